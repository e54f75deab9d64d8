#pragma once

#include "core/Result.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace ornavel::gateway {

class TargetConnection;

/// The statements one request runs on databases, and their cancel. The HTTP side cancels a
/// request whose client closed its connection, and every request when the gateway stops: a
/// statement running then is interrupted on its database (PostgreSQL's cancel request, SQLite's
/// interrupt), and one that would start later is refused. Thread-safe.
class RequestCancel final
{
public:
    enum class Reason { None, ClientGone, Stopping };

    RequestCancel() = default;
    Q_DISABLE_COPY_MOVE(RequestCancel)

    /// Marks the request cancelled (the first reason holds) and interrupts what runs for it now.
    /// An interrupt of PostgreSQL waits on the network: call it off the I/O threads.
    void cancel(Reason reason);
    [[nodiscard]] Reason reason() const { return m_reason.load(); }
    [[nodiscard]] bool cancelled() const { return reason() != Reason::None; }
    /// Whether the cancel stopped a statement or kept one from starting.
    [[nodiscard]] bool cutWork() const { return m_cut.load(); }
    /// A connection stopped or refused a statement for this request's cancel.
    void markCut() { m_cut = true; }
    /// What the request's work ends with once it is cancelled.
    [[nodiscard]] Error error() const;
    /// Why the request ended early, for the access log; empty while it is not cancelled.
    [[nodiscard]] QString logText() const;

    /// While a Scope lives, the connection works for the request: a cancel interrupts it, and it
    /// starts no statement once the request is cancelled. Destroying the scope waits for an
    /// interrupt under way, so the connection can go back to the pool at once. A null request:
    /// nothing to cancel.
    class Scope final
    {
    public:
        Scope(RequestCancel *request, TargetConnection &connection);
        ~Scope();
        Q_DISABLE_COPY_MOVE(Scope)

    private:
        RequestCancel *m_request;
        TargetConnection &m_connection;
        std::uint64_t m_id = 0;
    };

private:
    std::atomic<Reason> m_reason{Reason::None};
    std::atomic<bool> m_cut{false};
    std::mutex m_mutex;
    std::condition_variable m_interruptDone;
    std::map<std::uint64_t, TargetConnection *> m_running;
    std::uint64_t m_nextId = 1;
    int m_interrupting = 0; ///< cancel() calls interrupting connections right now
};

} // namespace ornavel::gateway
