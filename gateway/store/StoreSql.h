#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace ornavel::gateway::storedb {

enum class Dialect : std::uint8_t { Sqlite, Postgres };

/// Every statement the store runs. Each is written once with `?` for its parameters, and in a
/// dialect of its own only where SQLite and PostgreSQL must differ.
enum class Sql : std::uint8_t {
    SchemaVersion,
    UserByName,
    UserById,
    Users,
    UserNames,
    LockUsersForInsert, ///< SQLite: nothing, its write transaction already holds the file
    InsertUser,
    SetUserKey,
    DeleteUser,
    WriteSecrets,
    ClearSealedPasswords,
    Credentials,
    KeyCheck,
    /// The key check, read with the user's row held: a reset waits until the write is done, and a
    /// write after a reset sees the new check.
    HoldUserKeyCheck,
    ProfilesOf,
    /// A value that changes with every write to the owner's profiles (triggers keep it), so a
    /// list read before may be served again while it is unchanged, on any gateway of the store.
    ProfilesVersion,
    ProfileById,
    InsertProfile,
    SetSealedPassword,
    UpdateProfile,
    UpdateProfileKeepingPassword,
    DeleteProfile,
    /// The user's row held until the write ends (SQLite: the file is), so two logins of one user
    /// on two gateways count their sessions one after the other.
    HoldUser,
    InsertSession,
    /// Drops the user's sessions beyond the newest N.
    TrimSessionsOf,
    SessionByHash,
    RefreshSession,
    DeleteSession,
    DeleteSessionsOf,
    PurgeSessions,
    CountSessions,
    /// Live sessions wrapped under another cluster key than the given one.
    CountForeignSessions,
    /// Failed logins, one row per counted key (a name, an address or a device), by its hash.
    /// Admits an attempt (one more pending) unless the key is blocked or its pending attempts
    /// could still use up its free failures; returns the verdict and blocked_until.
    AdmitLoginAttempt,
    /// Takes back an admission when another key of the same attempt refused it.
    WithdrawLoginAttempt,
    /// Settles a failed attempt: one more failure (the old ones forgotten after their time);
    /// returns the failures and blocked_until.
    CountLoginFailure,
    /// The block and failures a counted failure leads to, set while the row is held.
    BlockLoginKey,
    /// Settles a good attempt, clearing the failures of a name or device but not of an address.
    SettleLoginSuccess,
    /// Drops a row that holds nothing any more.
    DropClearLoginKey,
    LoginKeyBlockedUntil,
    /// Rows whose every count has run out.
    PurgeLoginKeys,
    Count
};

constexpr int statementCount = int(Sql::Count);

/// The statement's text in a dialect: `?` placeholders for SQLite, `$1`, `$2`, ... for PostgreSQL.
/// Empty for a statement the dialect does without.
[[nodiscard]] const QByteArray &statementText(Sql statement, Dialect dialect);
/// How many parameters it takes.
[[nodiscard]] int parameterCount(Sql statement);

/// The text to start a write transaction: SQLite takes its write lock at once, so two writers
/// queue on the busy time-out instead of one failing when it upgrades a read lock.
[[nodiscard]] QByteArray beginWrite(Dialect dialect);

/// The schema, one step per version, in the dialect. A step runs once, in the transaction that
/// records it.
[[nodiscard]] QList<QByteArray> migrationSteps(Dialect dialect);
[[nodiscard]] int schemaVersion();

/// PostgreSQL: taken in the migrating transaction, so gateways or operators migrating at once
/// wait for each other.
[[nodiscard]] QByteArray migrationLock();

} // namespace ornavel::gateway::storedb
