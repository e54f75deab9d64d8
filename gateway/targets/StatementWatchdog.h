#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ornavel::gateway {

/// Cancels statements that outlive their deadline. Ours, not the database's: a user's own
/// `SET statement_timeout = 0` cannot switch it off. One thread serves every running statement.
class StatementWatchdog final
{
public:
    StatementWatchdog();
    ~StatementWatchdog();
    Q_DISABLE_COPY_MOVE(StatementWatchdog)

    /// The process-wide watchdog.
    [[nodiscard]] static StatementWatchdog &shared();

    /// While a Guard lives, `cancel` runs once on the watchdog's thread if `timeout` passes.
    /// Destroying the guard waits for a cancel under way, so a connection can be closed or reused
    /// safely right after.
    class Guard final
    {
    public:
        Guard(StatementWatchdog &watchdog, std::chrono::milliseconds timeout, std::function<void()> cancel);
        ~Guard();
        Q_DISABLE_COPY_MOVE(Guard)
        /// Whether the time-out fired and the cancel ran.
        [[nodiscard]] bool fired() const;

    private:
        StatementWatchdog &m_watchdog;
        std::uint64_t m_id = 0;
    };

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        Clock::time_point deadline;
        std::function<void()> cancel;
        bool fired = false;
    };

    std::uint64_t arm(std::chrono::milliseconds timeout, std::function<void()> cancel);
    void disarm(std::uint64_t id);
    [[nodiscard]] bool fired(std::uint64_t id) const;
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_cancelDone;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_cancelling = 0; ///< the entry whose cancel runs right now, 0 when none
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace ornavel::gateway
