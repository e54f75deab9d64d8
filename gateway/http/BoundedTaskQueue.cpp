/*
 * Runs queued jobs on worker threads started by the constructor, with one mutex guarding the queue
 * and the shutdown flag. enqueue() and work() wake each other through two condition variables, and
 * shutdown() wakes both sides, then joins the workers once the queue is drained.
 */
#include "http/BoundedTaskQueue.h"

namespace ornavel::gateway {

// A capacity of 0 becomes 1, or enqueue() would wait for room that never comes.
BoundedTaskQueue::BoundedTaskQueue(std::size_t workers, std::size_t capacity)
    : m_capacity(capacity ? capacity : 1)
{
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

BoundedTaskQueue::~BoundedTaskQueue()
{
    shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> fn)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // After shutdown the job still runs: it owns a socket that must be closed.
        m_notFull.wait(lock, [this] { return m_jobs.size() < m_capacity || m_shutdown; });
        m_jobs.push_back(std::move(fn));
    }
    m_notEmpty.notify_one();
}

void BoundedTaskQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lets the destructor call this again after an explicit shutdown.
        if (m_shutdown && m_threads.empty())
            return;
        m_shutdown = true;
    }
    m_notEmpty.notify_all();
    m_notFull.notify_all();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
}

void BoundedTaskQueue::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_notEmpty.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
            // Empty here implies shutdown; while jobs remain, workers keep taking them.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The slot is free once the job is taken, not when it finishes.
        m_notFull.notify_one();
        job();
    }
}

} // namespace ornavel::gateway
