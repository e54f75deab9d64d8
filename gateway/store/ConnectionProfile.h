#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace ornavel::gateway {

/// One stored connection profile, with the field names the client sends (`ConnectionInfoVO`).
/// DB_USER_PASSWORD is plain text only in memory; the store keeps it sealed.
struct ConnectionProfile
{
    qint64 CONNECTION_ID = 0; ///< 0 for a profile not yet stored
    QString DB_TYPE_CD;
    QString CONNECTION_NAME;
    QString CONNECTION_DESCRIPTION;
    QString DB_HOST_NAME;
    QString DB_PORT_ID;
    QString DB_NAME;
    QString DB_USER_NAME;
    QString DB_USER_PASSWORD;
    QString CONNECTION_GROUP_NAME;
    QString CONNECTION_ENV_CD;
    QString DB_ACCESS_MODE_CD;
    QString REPO_FILE_NAME;
    QString REPO_DATE_TIME;
    QString DB_VERSION;
    qint64 USERGUID = 0; ///< the owner; on input ignored, the session's user is the owner

    [[nodiscard]] bool operator==(const ConnectionProfile &other) const;
    [[nodiscard]] bool operator!=(const ConnectionProfile &other) const { return !(*this == other); }
};

/// A text field of the profile: its request element name, its reply child name and the member.
struct ProfileTextField
{
    const char *wireName;  ///< element name in requests: "DB_TYPE_CD"
    const char *childName; ///< child name in the "GetConnections" reply: "db_typ_cd"
    QString ConnectionProfile::*member;
};

/// The fourteen text fields in wire order (between CONNECTION_ID and USERGUID). CONNECTION_ID is
/// "con_id" in replies; USERGUID is not part of a listed profile.
[[nodiscard]] const std::array<ProfileTextField, 14> &profileTextFields();

} // namespace ornavel::gateway
