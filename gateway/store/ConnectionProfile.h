#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel::gateway {

/// One stored connection profile, with the field names the client sends (`ConnectionInfoVO`).
/// DB_USER_PASSWORD is plain text only in memory; the store keeps it sealed, and no list sends it.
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
    /// On a save: drop the saved password. Without it an empty DB_USER_PASSWORD keeps the saved
    /// one, since a list never sends it back to be saved again.
    bool forgetPassword = false;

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

/// Listed profiles as UTF-8 in one buffer, in the list reply's form: no string per field. The
/// password's field is always empty; whether one is saved is a flag of the row.
class ProfileTexts final
{
public:
    static constexpr std::size_t fieldCount = 14;

    [[nodiscard]] std::size_t size() const { return m_ids.size(); }
    [[nodiscard]] qint64 id(std::size_t row) const { return m_ids[row]; }
    [[nodiscard]] bool passwordSaved(std::size_t row) const { return m_passwordSaved[row] != 0; }
    /// Field `field` (in profileTextFields() order) of row `row`.
    [[nodiscard]] std::string_view text(std::size_t row, std::size_t field) const;

    /// Roughly what the list holds in memory.
    [[nodiscard]] std::size_t memoryBytes() const
    {
        return m_bytes.capacity() + m_ids.capacity() * sizeof(qint64) + m_passwordSaved.capacity() +
               m_ends.capacity() * sizeof(std::uint32_t);
    }
    /// Starts a row; its fieldCount fields follow in order.
    void beginRow(qint64 id, bool passwordSaved);
    void append(std::string_view utf8);

private:
    std::string m_bytes;
    std::vector<qint64> m_ids;
    std::vector<char> m_passwordSaved;
    std::vector<std::uint32_t> m_ends; ///< fieldCount field ends per row
};

/// The fourteen text fields in wire order (between CONNECTION_ID and USERGUID). CONNECTION_ID is
/// "con_id" in replies; USERGUID is not part of a listed profile.
[[nodiscard]] const std::array<ProfileTextField, 14> &profileTextFields();

} // namespace ornavel::gateway
