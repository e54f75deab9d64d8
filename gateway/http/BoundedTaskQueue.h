#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ornavel::gateway {

/// A fixed set of workers behind a queue of fixed length. When the queue is full the accepting
/// thread waits, so further connections wait in the kernel's backlog instead of piling up here.
class BoundedTaskQueue final : public httplib::TaskQueue
{
public:
    BoundedTaskQueue(std::size_t workers, std::size_t capacity);
    ~BoundedTaskQueue() override;
    BoundedTaskQueue(const BoundedTaskQueue &) = delete;
    BoundedTaskQueue &operator=(const BoundedTaskQueue &) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_shutdown = false;
};

} // namespace ornavel::gateway
