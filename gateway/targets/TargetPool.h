#pragma once

#include "targets/Target.h"

#include <QByteArray>
#include <QMutex>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ornavel::gateway {

class TargetPool;

/// A connection borrowed from the pool; it goes back when the lease ends, or is closed when it
/// can no longer be reused.
class TargetLease final
{
public:
    TargetLease() = default;
    TargetLease(TargetLease &&other) noexcept;
    TargetLease &operator=(TargetLease &&other) noexcept;
    ~TargetLease();
    Q_DISABLE_COPY(TargetLease)

    [[nodiscard]] TargetConnection *operator->() const { return m_connection.get(); }
    [[nodiscard]] TargetConnection &connection() const { return *m_connection; }
    /// True when the connection came from the pool rather than being opened for this lease.
    [[nodiscard]] bool reused() const { return m_reused; }
    /// Closes the connection instead of returning it (after it failed in a way that may recur).
    void discard();

private:
    friend class TargetPool;
    void release();

    TargetPool *m_pool = nullptr;
    std::pair<qint64, qint64> m_key; // (gateway user, profile)
    QByteArray m_fingerprint;
    QByteArray m_server;
    std::unique_ptr<TargetConnection> m_connection;
    bool m_reused = false;
};

/// Connections per (gateway user, profile). A connection never serves another gateway user, nor
/// a profile whose connect settings changed since it was opened. Open connections, in use or idle,
/// are capped per profile and per user (options.maxConnectionsPerProfile, maxConnectionsPerUser):
/// a request past a cap waits for a connection within the statement time-out, then fails. When a
/// server refuses a new connection as full, the idle connections to it, every user's, are closed
/// and the connect is tried again. Idle ones are closed after options.idleTimeout by a sweeper
/// thread. Thread-safe.
class TargetPool final
{
public:
    explicit TargetPool(TargetOptions options);
    ~TargetPool();
    Q_DISABLE_COPY_MOVE(TargetPool)

    [[nodiscard]] const TargetOptions &options() const { return m_options; }
    /// An idle connection of this user's profile, or a new one. The profile must already be
    /// known to belong to userId. A wait for a connection ends when `cancel` is cancelled.
    [[nodiscard]] Result<TargetLease> acquire(qint64 userId, const ConnectionProfile &profile,
                                              RequestCancel *cancel = nullptr);
    /// Closes every idle connection of a profile (after the profile was changed or removed).
    void forget(qint64 userId, qint64 profileId);
    [[nodiscard]] int idleCount() const;
    /// Connections open, in use or idle, being opened included.
    [[nodiscard]] int openCount() const;
    /// Closes idle connections older than the idle time-out; the sweeper calls it.
    void sweep();

private:
    friend class TargetLease;
    using Key = std::pair<qint64, qint64>;
    struct Idle
    {
        std::unique_ptr<TargetConnection> connection;
        QByteArray fingerprint;
        QByteArray server;
        std::chrono::steady_clock::time_point since;
    };
    void giveBack(Key key, QByteArray fingerprint, QByteArray server,
                  std::unique_ptr<TargetConnection> connection);
    /// A leased connection was closed instead of coming back.
    void closed(Key key);
    // The rest with m_mutex held; what they take out is closed by the caller after the lock.
    void countClosedLocked(Key key);
    bool takeOldestIdleOfUserLocked(qint64 userId, std::vector<Idle> &closing);
    void takeIdleLocked(const std::function<bool(const Idle &)> &which, std::vector<Idle> &closing);
    [[nodiscard]] int openOfLocked(Key key) const;
    [[nodiscard]] int openOfUserLocked(qint64 userId) const;

    TargetOptions m_options;
    mutable std::mutex m_mutex;
    std::map<Key, std::vector<Idle>> m_idle;
    std::map<Key, int> m_open;           ///< in use, idle or being opened, per (user, profile)
    std::map<qint64, int> m_openPerUser; ///< the same per user
    std::condition_variable m_changed;   ///< a connection came back or was closed
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_sweeper;
};

} // namespace ornavel::gateway
