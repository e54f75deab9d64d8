#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ornavel::gateway {

/// The gateway's memory for results: rows spooled for a reply, replies waiting to be sent, and
/// rows a database library is still receiving. Work takes bytes before it holds them; past the
/// budget it waits briefly for others to give some back, then gives up with busyMessage(), so
/// many large results at once slow each other down instead of exhausting the machine.
/// Thread-safe.
class MemoryBudget final
{
public:
    /// How long work waits for bytes before it gives up.
    static constexpr std::chrono::milliseconds busyWait{2000};
    /// What each hold has without asking: a small result never waits for large ones, and what
    /// all of them hold so is bounded by the number of workers.
    static constexpr qint64 freeBytes = 1024 * 1024;

    explicit MemoryBudget(qint64 bytes);
    ~MemoryBudget();
    Q_DISABLE_COPY_MOVE(MemoryBudget)

    [[nodiscard]] qint64 limit() const { return m_limit; }
    [[nodiscard]] qint64 used() const;
    /// The most one row may take while a database library receives it: an eighth of the budget,
    /// so that several users' large rows fit at once. A larger row is refused, not cut: the
    /// library hands a row over only when it holds all of it.
    [[nodiscard]] qint64 largestRow() const { return m_limit / 8; }

    /// Takes bytes, waiting up to `wait` for others to give some back; false when they did not.
    [[nodiscard]] bool take(qint64 bytes, std::chrono::milliseconds wait);
    void giveBack(qint64 bytes);

    /// "The gateway is busy: ... Try again in a moment."
    [[nodiscard]] static QString busyMessage();

private:
    void trimLoop();
    [[nodiscard]] bool trimDue() const; // with m_mutex held

    const qint64 m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_used = 0;
    qint64 m_returnedSinceTrim = 0;
    bool m_stopping = false;
    std::condition_variable m_trimWake;
    std::thread m_trimmer;
};

/// Bytes one piece of work holds from a budget; all given back when the hold ends. Moves, but is
/// used by one thread at a time. Without a budget it only counts.
class MemoryHold final
{
public:
    MemoryHold() = default;
    explicit MemoryHold(std::shared_ptr<MemoryBudget> budget) : m_budget(std::move(budget)) {}
    MemoryHold(MemoryHold &&other) noexcept;
    MemoryHold &operator=(MemoryHold &&other) noexcept;
    ~MemoryHold() { release(); }
    Q_DISABLE_COPY(MemoryHold)

    /// Covers at least `bytes` in all (the first MemoryBudget::freeBytes are free), taking what is
    /// missing in steps; false when the budget could not give it within `wait` (what was held
    /// before stays held).
    [[nodiscard]] bool growTo(qint64 bytes, std::chrono::milliseconds wait = MemoryBudget::busyWait);
    /// What this hold took from the budget.
    [[nodiscard]] qint64 held() const { return m_held; }
    [[nodiscard]] MemoryBudget *budget() const { return m_budget.get(); }
    /// Gives everything back.
    void release();

private:
    std::shared_ptr<MemoryBudget> m_budget;
    qint64 m_held = 0;
};

} // namespace ornavel::gateway
