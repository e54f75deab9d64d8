#pragma once

#include "auth/Sessions.h"
#include "operations/GatewayServices.h"
#include "store/ConnectionProfile.h"
#include "store/Result.h"

#include <QString>

#include <memory>

struct pg_conn;
struct sqlite3;

namespace ornavel::gateway {

/// One open connection to the database of a user's own profile, on that user's database login.
class UserConnection final
{
public:
    enum class Kind { Sqlite, Postgres };

    /// Opens the session user's profile `connectionId`; another user's profile reads as NotFound.
    [[nodiscard]] static Result<std::unique_ptr<UserConnection>>
    open(GatewayServices &services, const SessionInfo &session, qint64 connectionId);
    ~UserConnection();
    Q_DISABLE_COPY_MOVE(UserConnection)

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] pg_conn *postgres() const { return m_pg; }
    [[nodiscard]] sqlite3 *sqlite() const { return m_sqlite; }
    [[nodiscard]] const ConnectionProfile &profile() const { return m_profile; }

private:
    UserConnection() = default;

    Kind m_kind = Kind::Sqlite;
    pg_conn *m_pg = nullptr;
    sqlite3 *m_sqlite = nullptr;
    ConnectionProfile m_profile;
};

} // namespace ornavel::gateway
