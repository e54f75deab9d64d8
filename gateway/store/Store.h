#pragma once

#include "core/Result.h"
#include "store/ConnectionProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ornavel::gateway::storedb {
class Database;
class Connection;
} // namespace ornavel::gateway::storedb

namespace ornavel::gateway {

struct StoreOptions
{
    QString dataDir;                                     ///< created (mode 0700) when missing
    QString fileName = QStringLiteral("gateway.sqlite"); ///< inside dataDir
    int busyTimeoutMs = 10000;                           ///< how long a writer waits for another one
    /// postgresql://USER@HOST:PORT/DATABASE: the store lives in that database instead of the file,
    /// shared by every gateway of a service. dataDir is still the gateway's own folder.
    QString url;
    /// The password of the store's login, in a file only its owner may read: kept out of the
    /// configuration. Overrides a password in url.
    QString passwordFile;
};

/// The data key of a user, wrapped by a key derived from the login password (see Vault).
struct WrappedKeyRecord
{
    QByteArray salt;       ///< argon2id salt of the wrapping key
    QByteArray nonce;      ///< XChaCha20-Poly1305 nonce
    QByteArray ciphertext; ///< the sealed data key
    quint64 opsLimit = 0;  ///< argon2id cost the wrapping key was derived with
    quint64 memLimit = 0;
    QByteArray check; ///< a keyed hash of the data key: tells a session whether its key is current
};

struct UserRecord
{
    qint64 id = 0;
    QString name;
    QByteArray passwordHash; ///< crypto_pwhash_str text
    WrappedKeyRecord key;
    qint64 createdAt = 0; ///< seconds since the epoch, UTC
};

/// A profile as stored: the sealed password instead of the plain one (empty when there is none).
struct StoredProfile
{
    ConnectionProfile fields; ///< DB_USER_PASSWORD is always empty here
    QByteArray sealedPassword;
};

/// A profile row as the database hands it out, UTF-8 and unconverted: valid only while it is visited.
struct StoredProfileView
{
    qint64 id = 0;
    qint64 ownerId = 0;
    /// In profileTextFields() order; the password's place is empty (it is sealedPassword).
    std::array<std::string_view, 14> texts;
    std::string_view sealedPassword;
};

/// What says whether a login still stands: the user's password hash and data-key check.
struct SessionCredentials
{
    QByteArray passwordHash;
    QByteArray keyCheck;
    /// The version of the user's profile list, read with them (none when the store has none).
    std::optional<qint64> profilesVersion;
};

/// A login session as the store keeps it, for every gateway of the service. Times are seconds
/// since the epoch, UTC.
struct SessionRow
{
    QByteArray tokenHash;
    qint64 userId = 0;
    QString userName; ///< read from the user's row, not stored with the session
    QByteArray keyId; ///< which cluster key wrapped the data key
    QByteArray keyNonce;
    QByteArray keyWrapped;
    QByteArray credentialCheck;
    qint64 createdAt = 0;
    /// The same in milliseconds: which of a user's sessions is the oldest, when several began in
    /// one second.
    qint64 createdAtMs = 0;
    qint64 lastUsed = 0;
    SessionCredentials user; ///< the user's, read with the session in the same statement
};

/// One counter of failed logins, kept in the store for every gateway of the service.
struct LoginKey
{
    enum class Kind : std::uint8_t { Name = 0, Address = 1, Device = 2 };
    Kind kind = Kind::Name;
    QByteArray hash;              ///< of the name, address or device id: the store keeps none of them
    int freeFailures = 0;         ///< failures allowed without waiting
    qint64 forgetAfterMs = 0;     ///< failures this old no longer count
    bool clearedBySuccess = true; ///< a good login forgets the failures (not for an address)
};

/// How the store answered a login attempt.
struct LoginAdmission
{
    enum class Verdict : std::uint8_t {
        Admitted, ///< every key holds one more pending attempt until it is settled
        Wait,     ///< a key's unsettled attempts could still use up its free failures
        Blocked,  ///< a key is blocked until blockedUntilMs
    };
    Verdict verdict = Verdict::Admitted;
    qint64 blockedUntilMs = 0;
};

/// Given a key's index, its failures counted now and its block so far, the failures to keep and
/// the time it is blocked until; decided while the key's row is held.
using LoginBlockRule =
    std::function<std::pair<int, qint64>(std::size_t key, int failures, qint64 blockedUntilMs)>;

/// The gateway's own database: users and their connection profiles, in one SQLite file (the
/// default) or in a PostgreSQL database that several gateways share.
///
/// Safe to use from many threads at once. SQLite: each thread gets its own connection, closed
/// when the thread ends or the store is destroyed; the file runs in WAL mode with a busy
/// time-out and every write is one IMMEDIATE transaction, so concurrent writers wait for each
/// other instead of failing or losing a write. PostgreSQL: a pool of connections; a write holds
/// the rows it depends on, and one that lost a deadlock runs again.
/// Destroy it only after every thread has stopped using it.
class Store final
{
public:
    /// Opens or creates the store file and brings its schema to currentSchemaVersion().
    /// A file written by a newer gateway (higher version) is refused, not downgraded.
    [[nodiscard]] static Result<std::shared_ptr<Store>> open(const StoreOptions &options);
    ~Store();
    Q_DISABLE_COPY_MOVE(Store)

    [[nodiscard]] static int currentSchemaVersion();
    [[nodiscard]] int schemaVersion() const;
    /// The SQLite file; empty for a store on PostgreSQL.
    [[nodiscard]] QString filePath() const { return m_filePath; }
    /// The file, or the PostgreSQL server and database without a password: for messages.
    [[nodiscard]] QString location() const;
    [[nodiscard]] bool sharedDatabase() const { return m_filePath.isEmpty(); }
    /// Connections open now (SQLite: one per thread that used the store and still runs).
    [[nodiscard]] int openConnections() const;
    /// Whether the store can still be opened and read where it was opened, on a connection of
    /// its own: the pooled ones would go on working on a file that was removed or whose folder is
    /// gone. Waits at most about two seconds.
    [[nodiscard]] Status check() const;

    // Users. Names are stored as UserNames::canonical gives them.
    /// Adds a user; Conflict when a name equal to it in UserNames::foldKey is taken. The data key is wrapped
    /// with the new id as associated data, so `wrapKey` is called inside the transaction with that id; its
    /// error rolls the insert back. user.key is ignored. Returns the new id.
    [[nodiscard]] Result<qint64>
    insertUser(const UserRecord &user, const std::function<Result<WrappedKeyRecord>(qint64 id)> &wrapKey);
    /// The user of this canonical name (case-sensitive), or of the name as typed and trimmed.
    [[nodiscard]] Result<UserRecord> userByName(const QString &typedName) const;
    [[nodiscard]] Result<UserRecord> userById(qint64 id) const;
    /// All users by name; hashes and keys are included, callers show only names and ids.
    [[nodiscard]] Result<QList<UserRecord>> users() const;
    /// Removes the user and all their profiles in one transaction.
    [[nodiscard]] Status removeUser(qint64 id);
    /// Replaces hash and wrapped key (a password change that kept the data key).
    [[nodiscard]] Status updateUserSecrets(qint64 id, const QByteArray &passwordHash,
                                           const WrappedKeyRecord &key);
    /// Replaces hash and wrapped key with ones for a new data key, and in the same transaction
    /// clears every sealed password of the user's profiles (they cannot be opened any more).
    /// Returns how many profiles lost their password.
    [[nodiscard]] Result<int> resetUserSecrets(qint64 id, const QByteArray &passwordHash,
                                               const WrappedKeyRecord &key);

    // Profiles. Every look-up is by id and owner: another user's profile reads as NotFound.
    /// The owner's profiles in id order, each handed to `visit` straight from the statement; an
    /// error from `visit` ends the read and is returned.
    [[nodiscard]] Status visitProfilesOf(qint64 ownerId,
                                         const std::function<Status(const StoredProfileView &)> &visit) const;
    /// The owner's profiles as the list reply is written from them: no password, only whether one
    /// is saved. A list read before is handed out again while the store says the owner's profiles
    /// are unchanged since (one narrow read instead of every row); any write to them, on any
    /// gateway or by any process, is seen by the next call.
    /// `knownVersion`: the list's version as read earlier in the same request (with the
    /// credentials), so it need not be read again.
    [[nodiscard]] Result<std::shared_ptr<const ProfileTexts>>
    profileTextsOf(qint64 ownerId, std::optional<qint64> knownVersion = std::nullopt) const;
    /// The user's password hash and key check, read on every request; NotFound when the user is gone.
    [[nodiscard]] Result<SessionCredentials> credentialsOf(qint64 userId) const;
    /// Whether the user exists and keyCheck is their current key check: one narrow read of a
    /// statement prepared once per connection, so a session from before a password reset or a
    /// removal is caught on every request, also after a change made by another process.
    [[nodiscard]] Result<bool> keyCheckIsCurrent(qint64 userId, const QByteArray &keyCheck) const;
    [[nodiscard]] Result<StoredProfile> profile(qint64 id, qint64 ownerId) const;
    /// Inserts a profile for ownerId. SessionExpired when the owner is gone or keyCheck is not the
    /// owner's current key check (a session from before a reset must not seal with a dead key).
    /// The password is sealed with the new row's id, so `seal` is called inside the transaction
    /// with that id and returns the sealed password (empty for none); an error from it rolls the
    /// insert back. Returns the new id.
    [[nodiscard]] Result<qint64> insertProfile(qint64 ownerId, const QByteArray &keyCheck,
                                               const ConnectionProfile &fields,
                                               const std::function<Result<QByteArray>(qint64 id)> &seal);
    /// Updates the owner's profile fields.CONNECTION_ID, and its sealed password unless that is
    /// none (empty removes it); NotFound when it is not theirs, SessionExpired as for insertProfile.
    [[nodiscard]] Status updateProfile(qint64 ownerId, const QByteArray &keyCheck,
                                       const ConnectionProfile &fields,
                                       const std::optional<QByteArray> &sealedPassword);
    /// Deletes the owner's profile; NotFound when it is not theirs.
    [[nodiscard]] Status deleteProfile(qint64 id, qint64 ownerId);

    // Sessions. A session is live while lastUsed >= idleCutoff and createdAt >= lifeCutoff.
    /// Adds a session and, in the same transaction, ends the user's oldest ones beyond `perUserCap`;
    /// two gateways logging one user in at once take turns. False when the user is gone.
    [[nodiscard]] Result<bool> insertSession(const SessionRow &session, int perUserCap);
    [[nodiscard]] Result<std::optional<SessionRow>> sessionByHash(const QByteArray &tokenHash) const;
    /// Sets lastUsed to `now` where it is older than `before`: a session is written at most once
    /// in a while, not on every request.
    [[nodiscard]] Status refreshSession(const QByteArray &tokenHash, qint64 now, qint64 before);
    [[nodiscard]] Status deleteSession(const QByteArray &tokenHash);
    [[nodiscard]] Status deleteSessionsOf(qint64 userId);
    [[nodiscard]] Status purgeSessions(qint64 idleCutoff, qint64 lifeCutoff);
    /// Live sessions; with `otherThanKeyId`, only those wrapped under another cluster key.
    [[nodiscard]] Result<int> countSessions(qint64 idleCutoff, qint64 lifeCutoff,
                                            const QByteArray &otherThanKeyId = {}) const;

    // Failed logins, counted for every gateway of the store. Times are milliseconds since the
    // epoch. Each call is one transaction, and each key's count one INSERT ... ON CONFLICT DO
    // UPDATE, so attempts on several gateways at once are counted one after the other.
    /// Admits an attempt for every key, or for none: Blocked wins over Wait. A pending attempt
    /// older than `leaseMs` (its gateway died before settling it) holds no one back.
    [[nodiscard]] Result<LoginAdmission> admitLoginAttempt(const QList<LoginKey> &keys, qint64 nowMs,
                                                           qint64 leaseMs);
    /// Settles an admitted attempt that failed: one more failure for every key, and the block
    /// `rule` gives for it.
    [[nodiscard]] Status countLoginFailure(const QList<LoginKey> &keys, qint64 nowMs,
                                           const LoginBlockRule &rule);
    /// Settles an admitted attempt that succeeded; drops what no longer holds anything.
    [[nodiscard]] Status settleLoginSuccess(const QList<LoginKey> &keys, qint64 nowMs);
    /// The latest time any of the keys is blocked until; 0 when none is.
    [[nodiscard]] Result<qint64> loginBlockedUntil(const QList<LoginKey> &keys) const;
    /// Drops the counters whose every count ran out before `nowMs`.
    [[nodiscard]] Status purgeLoginKeys(qint64 nowMs);

private:
    Store(QString filePath, std::shared_ptr<storedb::Database> database);
    [[nodiscard]] Status migrate();
    /// Runs body(connection) in one write transaction, rolled back when it fails, and once more
    /// when PostgreSQL chose it to lose a deadlock.
    template <typename Body> auto write(Body &&body) const;
    /// Runs body(connection) for a read.
    template <typename Body> auto read(Body &&body) const;

    QString m_filePath;
    std::shared_ptr<storedb::Database> m_db;
    struct ListedProfiles
    {
        qint64 version = 0;
        std::shared_ptr<const ProfileTexts> texts;
    };
    mutable std::mutex m_listedMutex;
    mutable std::unordered_map<qint64, ListedProfiles> m_listed; ///< by owner
    mutable std::size_t m_listedBytes = 0;
};

} // namespace ornavel::gateway
