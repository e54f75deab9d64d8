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
};

} // namespace ornavel::gateway
