#include "targets/MemoryBudget.h"

#include <malloc.h>
#include <pthread.h>

#include <csignal>

namespace ornavel::gateway {

namespace {

// Holds grow in steps, so that a result growing row by row asks the budget now and then only.
constexpr qint64 holdStep = 256 * 1024;
// Freed result memory stays with the allocator's arenas; once this much came back (or all that
// was taken), the arenas' free pages are handed back to the system.
constexpr qint64 trimAfterBytes = 16 * 1024 * 1024;
// Returns that follow each other closely are trimmed once.
constexpr std::chrono::milliseconds trimDelay{200};

} // namespace

MemoryBudget::MemoryBudget(qint64 bytes) : m_limit(std::max<qint64>(bytes, 1))
{
    m_trimmer = std::thread([this] {
        // Signals belong to the thread the gateway set aside for them.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        trimLoop();
    });
}

MemoryBudget::~MemoryBudget()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_trimWake.notify_all();
    m_trimmer.join();
}

qint64 MemoryBudget::used() const
{
    const std::lock_guard lock(m_mutex);
    return m_used;
}

bool MemoryBudget::take(qint64 bytes, std::chrono::milliseconds wait)
{
    if (bytes <= 0)
        return true;
    std::unique_lock lock(m_mutex);
    return m_freed.wait_for(lock, wait, [&] {
        if (m_used + bytes > m_limit)
            return false;
        m_used += bytes;
        return true;
    });
}

void MemoryBudget::giveBack(qint64 bytes)
{
    if (bytes <= 0)
        return;
    bool trim = false;
    {
        const std::lock_guard lock(m_mutex);
        m_used = std::max<qint64>(0, m_used - bytes);
        m_returnedSinceTrim += bytes;
        trim = trimDue();
    }
    m_freed.notify_all();
    if (trim)
        m_trimWake.notify_one();
}

bool MemoryBudget::trimDue() const
{
    // Once much came back, or all of it after a burst: what is left then is the process's own.
    return m_returnedSinceTrim >= trimAfterBytes || (m_used == 0 && m_returnedSinceTrim > 0);
}

QString MemoryBudget::busyMessage()
{
    return QStringLiteral("The gateway is busy: the memory it keeps for results is taken by other "
                          "requests. Try again in a moment.");
}

void MemoryBudget::trimLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_trimWake.wait(lock, [this] { return m_stopping || trimDue(); });
        if (m_stopping)
            break;
        m_trimWake.wait_for(lock, trimDelay, [this] { return m_stopping; });
        m_returnedSinceTrim = 0;
        lock.unlock();
        malloc_trim(0);
        lock.lock();
    }
}

MemoryHold::MemoryHold(MemoryHold &&other) noexcept
    : m_budget(std::move(other.m_budget)), m_held(std::exchange(other.m_held, 0))
{
}

MemoryHold &MemoryHold::operator=(MemoryHold &&other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::move(other.m_budget);
        m_held = std::exchange(other.m_held, 0);
    }
    return *this;
}

bool MemoryHold::growTo(qint64 total, std::chrono::milliseconds wait)
{
    const qint64 bytes = total - MemoryBudget::freeBytes;
    if (bytes <= m_held)
        return true;
    if (!m_budget) {
        m_held = bytes;
        return true;
    }
    const qint64 rounded = (bytes + holdStep - 1) / holdStep * holdStep;
    // The rounded step first, without waiting; a budget nearly spent may still fit the bytes.
    if (m_budget->take(rounded - m_held, std::chrono::milliseconds(0))) {
        m_held = rounded;
        return true;
    }
    if (!m_budget->take(bytes - m_held, wait))
        return false;
    m_held = bytes;
    return true;
}

void MemoryHold::release()
{
    if (m_budget && m_held > 0)
        m_budget->giveBack(m_held);
    m_held = 0;
}

} // namespace ornavel::gateway
