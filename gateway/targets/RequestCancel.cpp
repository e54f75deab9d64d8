/*
 * Registers the connections that work for one request and interrupts them when it is cancelled. A
 * Scope keeps its connection in m_running for as long as it lives; cancel() stores the reason,
 * copies the registered connections under the mutex and interrupts them after unlocking.
 * m_interrupting counts such calls, and a Scope's destructor waits for it to reach zero.
 */
#include "targets/RequestCancel.h"

#include "targets/Target.h"

#include <vector>

namespace ornavel::gateway {

void RequestCancel::cancel(Reason reason)
{
    if (reason == Reason::None)
        return;
    Reason none = Reason::None;
    // Only a swap from None succeeds, so a later reason changes nothing. The store comes before
    // the lock: a connection registered after the copy below is missed by it, but the reason is
    // already set by then.
    m_reason.compare_exchange_strong(none, reason);
    std::vector<TargetConnection *> running;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &entry : m_running)
            running.push_back(entry.second);
        if (running.empty())
            return;
        ++m_interrupting;
        m_cut = true;
    }
    // Outside the lock: PostgreSQL's cancel request waits on the network.
    for (TargetConnection *connection : running)
        connection->interrupt();
    {
        const std::lock_guard lock(m_mutex);
        --m_interrupting;
    }
    m_interruptDone.notify_all();
}

Error RequestCancel::error() const
{
    if (reason() == Reason::Stopping)
        return Error{ErrorKind::Database,
                     QStringLiteral("The gateway is stopping, so the statement was cancelled. Run it "
                                    "again once the gateway is back.")};
    return Error{ErrorKind::Database,
                 QStringLiteral("The statement was cancelled: the client closed its connection.")};
}

QString RequestCancel::logText() const
{
    switch (reason()) {
    case Reason::None:
        return {};
    case Reason::ClientGone:
        return cutWork() ? QStringLiteral("client gone, statement cancelled") : QStringLiteral("client gone");
    case Reason::Stopping:
        return cutWork() ? QStringLiteral("gateway stopping, statement cancelled")
                         : QStringLiteral("gateway stopping");
    }
    return {};
}

RequestCancel::Scope::Scope(RequestCancel *request, TargetConnection &connection)
    : m_request(request), m_connection(connection)
{
    if (!m_request)
        return;
    {
        const std::lock_guard lock(m_request->m_mutex);
        m_id = m_request->m_nextId++;
        m_request->m_running.emplace(m_id, &connection);
    }
    m_connection.m_request = m_request;
}

RequestCancel::Scope::~Scope()
{
    if (!m_request)
        return;
    m_connection.m_request = nullptr;
    std::unique_lock lock(m_request->m_mutex);
    m_request->m_running.erase(m_id);
    // A cancel() may have copied this connection before the erase. Leaving now would let it
    // interrupt the connection during someone else's work.
    m_request->m_interruptDone.wait(lock, [this] { return m_request->m_interrupting == 0; });
}

} // namespace ornavel::gateway
