#pragma once

#include <QtGlobal>

#include <chrono>

namespace ornavel::gateway {

/// Bounds on running a user's SQL text. The reply-size cap stays below what the client accepts
/// (64 MiB), so a large result is cut with a note instead of failing as a whole.
struct SqlLimits
{
    qint64 maxRows = 50000;
    qint64 maxReplyBytes = 32LL * 1024 * 1024;
    std::chrono::milliseconds statementTimeout{30000};
    /// A longer value shows its first bytes and a note; no one reads a megabyte in a grid cell.
    qint64 maxValueBytes = 1024 * 1024;
    /// All results at once, spooled, being received or waiting to be sent. Half of the 1 GiB a
    /// small server can give the gateway: the rest is for what is not counted (connections'
    /// caches, threads, the allocator's slack).
    qint64 memoryBudgetBytes = 512LL * 1024 * 1024;
};

} // namespace ornavel::gateway
