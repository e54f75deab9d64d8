/*
 * Runs one thread that sleeps until the earliest deadline among the armed entries and then calls
 * that entry's cancel. A Guard arms an entry when built and disarms it when destroyed; one mutex
 * protects the entries and flags both sides share. Disarming waits for a cancel of the same entry
 * to end, so whatever the callback uses must outlive the guard.
 */
#include "targets/StatementWatchdog.h"

namespace ornavel::gateway {

StatementWatchdog::StatementWatchdog() : m_thread([this] { run(); }) {}

StatementWatchdog::~StatementWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

StatementWatchdog &StatementWatchdog::shared()
{
    static StatementWatchdog watchdog;
    return watchdog;
}

std::uint64_t StatementWatchdog::arm(std::chrono::milliseconds timeout, std::function<void()> cancel)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_entries.emplace(id, Entry{Clock::now() + timeout, std::move(cancel), false});
    }
    m_wake.notify_all();
    return id;
}

void StatementWatchdog::disarm(std::uint64_t id)
{
    std::unique_lock lock(m_mutex);
    // Only a cancel of this very entry is waited for, not another's. A cancel must not destroy its
    // own guard, since it would wait here for itself.
    m_cancelDone.wait(lock, [&] { return m_cancelling != id; });
    m_entries.erase(id);
}

bool StatementWatchdog::fired(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.fired;
}

void StatementWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        auto next = Clock::time_point::max();
        // 0 can mean "nothing to do" because ids start at 1.
        std::uint64_t due = 0;
        for (const auto &[id, entry] : m_entries) {
            if (!entry.fired && entry.deadline < next) {
                next = entry.deadline;
                due = id;
            }
        }
        if (due == 0) {
            m_wake.wait(lock);
            continue;
        }
        if (Clock::now() < next) {
            // Arming wakes this wait, and the search starts over: with 30 s left on one entry, a
            // new one of 5 s shortens the sleep.
            m_wake.wait_until(lock, next);
            continue;
        }
        Entry &entry = m_entries.at(due);
        // Set before the call, so the entry is not picked again and fired() is already true when
        // the interrupted statement returns.
        entry.fired = true;
        m_cancelling = due;
        std::function<void()> cancel = entry.cancel;
        lock.unlock();
        // Outside the lock: PQcancel waits on the network, and other statements keep arming.
        cancel();
        lock.lock();
        m_cancelling = 0;
        m_cancelDone.notify_all();
    }
}

StatementWatchdog::Guard::Guard(StatementWatchdog &watchdog, std::chrono::milliseconds timeout,
                                std::function<void()> cancel)
    : m_watchdog(watchdog), m_id(watchdog.arm(timeout, std::move(cancel)))
{
}

StatementWatchdog::Guard::~Guard()
{
    m_watchdog.disarm(m_id);
}

bool StatementWatchdog::Guard::fired() const
{
    return m_watchdog.fired(m_id);
}

} // namespace ornavel::gateway
