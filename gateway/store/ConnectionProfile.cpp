#include "store/ConnectionProfile.h"

namespace ornavel::gateway {

const std::array<ProfileTextField, 14> &profileTextFields()
{
    static const std::array<ProfileTextField, 14> fields{{
        {"DB_TYPE_CD", "db_typ_cd", &ConnectionProfile::DB_TYPE_CD},
        {"CONNECTION_NAME", "con_nme", &ConnectionProfile::CONNECTION_NAME},
        {"CONNECTION_DESCRIPTION", "con_description", &ConnectionProfile::CONNECTION_DESCRIPTION},
        {"DB_HOST_NAME", "db_host_nme", &ConnectionProfile::DB_HOST_NAME},
        {"DB_PORT_ID", "db_port_id", &ConnectionProfile::DB_PORT_ID},
        {"DB_NAME", "db_nme", &ConnectionProfile::DB_NAME},
        {"DB_USER_NAME", "db_usr_nme", &ConnectionProfile::DB_USER_NAME},
        {"DB_USER_PASSWORD", "db_usr_pwd", &ConnectionProfile::DB_USER_PASSWORD},
        {"CONNECTION_GROUP_NAME", "con_grp_nme", &ConnectionProfile::CONNECTION_GROUP_NAME},
        {"CONNECTION_ENV_CD", "con_env_cd", &ConnectionProfile::CONNECTION_ENV_CD},
        {"DB_ACCESS_MODE_CD", "db_access_mode_cd", &ConnectionProfile::DB_ACCESS_MODE_CD},
        {"REPO_FILE_NAME", "repo_file_nme", &ConnectionProfile::REPO_FILE_NAME},
        {"REPO_DATE_TIME", "repo_date_time", &ConnectionProfile::REPO_DATE_TIME},
        {"DB_VERSION", "db_Version", &ConnectionProfile::DB_VERSION},
    }};
    return fields;
}

bool ConnectionProfile::operator==(const ConnectionProfile &other) const
{
    if (CONNECTION_ID != other.CONNECTION_ID || USERGUID != other.USERGUID)
        return false;
    for (const ProfileTextField &field : profileTextFields()) {
        if (this->*field.member != other.*field.member)
            return false;
    }
    return true;
}

} // namespace ornavel::gateway
