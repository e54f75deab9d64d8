/*
 * Runs blocking name look-ups on detached threads and lets callers wait for them with a deadline.
 * resolve() queues a name or joins the entry already there, a thread in serve() takes it, looks it
 * up without the lock, stores the result in the shared entry and wakes the waiters. Results are
 * not cached: the entry leaves the map as soon as its look-up ends, so the next request looks the
 * name up again.
 */
#include "targets/HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ornavel::gateway {

// Owned jointly by the resolver and its threads. The mutex guards the queue, the map, the results
// and the stop flag; the limit and the look-up function are set before the threads start and stay
// unchanged.
struct HostResolver::State
{
    struct Pending
    {
        // Empty until the look-up ends, then holds its addresses or its error.
        std::optional<Result<QStringList>> result;
    };

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<QString> queue;
    std::map<QString, std::shared_ptr<Pending>> running; // queued or being looked up, by name
    bool stopping = false;
    int maxWaitingNames = 64;
    Lookup lookup;

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            const QString host = queue.front();
            queue.pop_front();
            // The lock is released for the look-up, so other names can be queued and served
            // meanwhile. Several threads may therefore call the look-up function at once.
            lock.unlock();
            Result<QStringList> found = lookup(host);
            lock.lock();
            const auto entry = running.find(host);
            if (entry != running.end()) {
                entry->second->result = std::move(found);
                // Waiters keep their own pointer to the entry, so they can still read the result
                // after it has left the map.
                running.erase(entry);
            }
            // Waiters for different names share this condition, so all are woken and each checks
            // its own entry.
            done.notify_all();
        }
    }
};

namespace {

bool isNumericAddress(const QString &host)
{
    // A character outside Latin-1 becomes a question mark, which no address contains. Short forms
    // such as "127.1" are not accepted by inet_pton and go through the look-up.
    const QByteArray text = host.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

} // namespace

HostResolver::HostResolver(int threads, int maxWaitingNames, Lookup lookup)
    : m_state(std::make_shared<State>())
{
    m_state->maxWaitingNames = std::max(1, maxWaitingNames);
    m_state->lookup = lookup ? std::move(lookup) : Lookup(&HostResolver::systemLookup);
    for (int i = 0; i < std::max(1, threads); ++i) {
        // Each thread keeps the state alive, so a look-up that outlives the resolver ends safely.
        std::thread([state = m_state] {
            // Blocks signals here, so that they are delivered to other threads of the process.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            state->serve();
        }).detach();
    }
}

HostResolver::~HostResolver()
{
    {
        // Set under the mutex, so a thread that has just found the queue empty cannot miss the
        // wake-up. Nothing is joined: that could wait on a hanging look-up.
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->work.notify_all();
}

std::shared_ptr<HostResolver> HostResolver::shared()
{
    static const auto resolver = std::make_shared<HostResolver>();
    return resolver;
}

Result<QStringList> HostResolver::resolve(const QString &host, std::chrono::steady_clock::time_point deadline)
{
    if (isNumericAddress(host))
        return QStringList{host};
    // Host names ignore case, so "DB1" and "db1" share one look-up.
    const QString name = host.toLower();
    std::unique_lock lock(m_state->mutex);
    std::shared_ptr<State::Pending> pending;
    const auto found = m_state->running.find(name);
    if (found != m_state->running.end()) {
        pending = found->second;
    } else {
        // Counts the names still queued, not those being looked up: with 4 threads and a limit of
        // 64, up to 68 names can be in progress. Joining a name already there is not refused.
        if (int(m_state->queue.size()) >= m_state->maxWaitingNames)
            return Error{ErrorKind::Database,
                         QStringLiteral("The host name \"%1\" cannot be looked up now: too many names are "
                                        "waiting for the name server. Try again in a moment.")
                             .arg(host)};
        pending = std::make_shared<State::Pending>();
        m_state->running.emplace(name, pending);
        m_state->queue.push_back(name);
        m_state->work.notify_one();
    }
    // A waiter that times out leaves the entry in place, so the look-up goes on and a later caller
    // can join it.
    if (!m_state->done.wait_until(lock, deadline, [&] { return pending->result.has_value(); }))
        return Error{ErrorKind::Database,
                     QStringLiteral("The host name \"%1\" could not be looked up within the connect "
                                    "time-out: the name server did not answer.")
                         .arg(host)};
    return *pending->result;
}

Result<QStringList> HostResolver::systemLookup(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int failed = getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list);
    if (failed != 0)
        return Error{ErrorKind::Database, QStringLiteral("The host name \"%1\" cannot be resolved: %2.")
                                              .arg(host, QString::fromUtf8(gai_strerror(failed)))};
    QStringList addresses;
    for (const addrinfo *at = list; at; at = at->ai_next) {
        char text[NI_MAXHOST];
        // NI_NUMERICHOST formats the address without a reverse look-up. Duplicates are dropped and
        // the order from getaddrinfo is kept.
        if (getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            !addresses.contains(QLatin1String(text)))
            addresses << QString::fromLatin1(text);
    }
    freeaddrinfo(list);
    if (addresses.isEmpty())
        return Error{ErrorKind::Database,
                     QStringLiteral("The host name \"%1\" has no address to connect to.").arg(host)};
    return addresses;
}

} // namespace ornavel::gateway
