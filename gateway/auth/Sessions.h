#pragma once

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
    int maxSessions = 10000; ///< beyond it the least recently used session is dropped
};

/// What an operation learns from a valid session. The data key opens the user's sealed
/// passwords; it is wiped when the last copy of this info and the session are gone.
struct SessionInfo
{
    qint64 userId = 0;
    QString userName;
    std::shared_ptr<const SecretKey> dataKey;
    QByteArray keyCheck; ///< Vault::keyCheck of dataKey
};

/// The live login sessions of this gateway process, in memory only. Thread-safe.
class Sessions final
{
public:
    /// clock defaults to std::chrono::steady_clock::now; tests pass their own.
    explicit Sessions(SessionOptions options = {}, SteadyClock clock = {});
    Q_DISABLE_COPY_MOVE(Sessions)

    /// Starts a session and returns its token: 256 random bits as base64url text (43 characters),
    /// fit for a cookie value. The token itself is not kept, only its hash.
    [[nodiscard]] QByteArray create(qint64 userId, const QString &userName, SecretKey dataKey);
    /// The session of a token, refreshing its idle time; none when unknown or expired.
    [[nodiscard]] std::optional<SessionInfo> touch(const QByteArray &token);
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
    };
    [[nodiscard]] bool expired(const Entry &entry, std::chrono::steady_clock::time_point now) const;
    void sweepLocked(std::chrono::steady_clock::time_point now); // m_mutex held

    SessionOptions m_options;
    SteadyClock m_clock;
    mutable QMutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries; // keyed by the token's hash
    std::chrono::steady_clock::time_point m_lastSweep{};
};

} // namespace ornavel::gateway
