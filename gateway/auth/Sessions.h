#pragma once

#include "auth/ClusterKey.h"
#include "auth/Vault.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ornavel::gateway {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct SessionOptions
{
    std::chrono::seconds idleTimeout{30 * 60};           ///< a session unused this long is gone
    std::chrono::seconds absoluteLifetime{12 * 60 * 60}; ///< and none lives longer than this
    /// A memory bound only: when full, new logins are refused; no one else's session is dropped.
    int maxSessions = 100000;
    /// Beyond it a new login of the user ends that user's oldest session.
    int maxSessionsPerUser = 20;
};

/// What an operation learns from a valid session. The data key opens the user's sealed
/// passwords; it is wiped when the last copy of this info and the session are gone.
struct SessionInfo
{
    qint64 userId = 0;
    QString userName;
    std::shared_ptr<const SecretKey> dataKey;
    QByteArray keyCheck; ///< Vault::keyCheck of dataKey
    /// credentialCheck() of the password hash at login: once the stored hash differs (a password
    /// change or reset, even from another process), the session is over.
    QByteArray credentialCheck;
    /// Set by a request's session check when the stored key check matched keyCheck, so the
    /// request's reads need not look again.
    bool keyConfirmed = false;
    /// The user's password hash, key check and profile list version as read for this request:
    /// sessions in the store read them with the session's row, so the request's session check need
    /// not read them again; the check sets them for the rest of the request.
    std::optional<SessionCredentials> credentials;
};

/// The live login sessions. Thread-safe.
///
/// Without a cluster key they live in this process's memory and end with it. With one (keepIn),
/// they live in the store, where every gateway that shares the store and the key serves them and
/// a restart keeps them: the token only as its hash, the data key only wrapped under the cluster
/// key. Each request then reads its session's row, so a logout, a cap or a removal on another
/// gateway holds at once; the unwrapped key is kept here only for a row that is still there.
class Sessions final
{
public:
    /// clock defaults to std::chrono::steady_clock::now; tests pass their own.
    explicit Sessions(SessionOptions options = {}, SteadyClock clock = {});
    Q_DISABLE_COPY_MOVE(Sessions)

    /// From now on sessions live in `store`, their data keys wrapped under `key`. Called once,
    /// before the first session.
    void keepIn(Store &store, std::shared_ptr<const ClusterKey> key);
    [[nodiscard]] bool inStore() const { return m_store != nullptr; }
    /// Live sessions in the store made with another cluster key: this gateway refuses them.
    [[nodiscard]] Result<int> sessionsOfOtherKeys() const;

    /// Starts a session and returns its token: 256 random bits as base64url text (43 characters),
    /// fit for a cookie value. The token itself is not kept, only its hash. Empty when the
    /// gateway holds maxSessions live sessions.
    [[nodiscard]] QByteArray create(qint64 userId, const QString &userName, SecretKey dataKey,
                                    const QByteArray &credentialCheck = {});
    /// A short digest of a stored password hash, for SessionInfo::credentialCheck.
    [[nodiscard]] static QByteArray credentialCheck(const QByteArray &passwordHash);
    /// The session of a token, refreshing its idle time; none when unknown or expired. When the
    /// session exists but cannot be served here (another cluster key, an unreadable store),
    /// *refusal says why.
    [[nodiscard]] std::optional<SessionInfo> touch(const QByteArray &token, QString *refusal = nullptr);
    /// The user of a live session, without refreshing it; 0 when unknown or expired. Never reads
    /// the store (it runs on a socket's thread): a session this gateway has not served yet is 0.
    [[nodiscard]] qint64 userOf(const QByteArray &token) const;
    /// Logs out one session.
    void remove(const QByteArray &token);
    /// Logs out every session of a user (after a removal or a password reset).
    void removeUser(qint64 userId);
    /// Drops expired sessions (and their data keys); create() does this, and touch() once a minute.
    void purgeExpired();
    [[nodiscard]] int count() const;
    [[nodiscard]] const SessionOptions &options() const { return m_options; }

private:
    struct Entry
    {
        SessionInfo info;
        std::chrono::steady_clock::time_point created;
        std::chrono::steady_clock::time_point lastUsed;
        qint64 storedCreatedAt = 0; ///< the store's row this entry caches (its createdAt)
    };
    using Map = std::unordered_map<std::string, Entry>;
    /// A session of this user that starts now, holding its data key.
    [[nodiscard]] Entry newEntry(qint64 userId, const QString &userName, SecretKey dataKey,
                                 const QByteArray &credentialCheck) const;
    [[nodiscard]] bool expired(const Entry &entry, std::chrono::steady_clock::time_point now) const;
    // The rest with m_mutex held.
    void sweepLocked(std::chrono::steady_clock::time_point now);
    Map::iterator eraseLocked(Map::iterator it);
    void dropOldestOfLocked(qint64 userId);
    /// Seconds since the epoch, advancing with m_clock: the store's sessions expire by it.
    [[nodiscard]] qint64 wallNow() const;
    [[nodiscard]] qint64 wallNowMs() const;
    [[nodiscard]] QByteArray createInStore(qint64 userId, const QString &userName, SecretKey dataKey,
                                           const QByteArray &credentialCheck);
    [[nodiscard]] std::optional<SessionInfo> touchInStore(const std::string &key, QString *refusal);

    SessionOptions m_options;
    SteadyClock m_clock;
    mutable QMutex m_mutex;
    Map m_entries; // keyed by the token's hash
    std::unordered_map<qint64, int> m_perUser;
    std::chrono::steady_clock::time_point m_lastSweep{};
    Store *m_store = nullptr;
    qint64 m_lastSweepWall = 0;
    std::shared_ptr<const ClusterKey> m_clusterKey;
    std::chrono::system_clock::time_point m_wallStart;
    std::chrono::steady_clock::time_point m_clockStart;
};

} // namespace ornavel::gateway
