/*
 * Lends out target connections per user and profile, keeps returned ones idle for reuse, and caps
 * how many are open. acquire() takes a matching idle connection or reserves a place in the counts
 * and opens a new one; the lease hands it back through giveBack() or reports its end through
 * closed(). One mutex guards the idle lists and both counts, which cover idle, lent and still
 * opening connections alike. Whatever frees a place or returns a connection wakes the waiting
 * requests, and a sweeper thread closes connections idle for too long.
 */
#include "targets/TargetPool.h"

#include "targets/PostgresTarget.h"

#include <QCryptographicHash>

#include <csignal>
#include <limits>
#include <pthread.h>

namespace ornavel::gateway {

namespace {

// After a server refused a connect as full and our idle connections to it were closed, their
// server processes take a moment to end: the connect is tried again this often, this far apart.
constexpr int fullServerRetries = 5;
constexpr std::chrono::milliseconds fullServerPause{100};
// How often a request waiting for a connection looks whether it was cancelled.
constexpr std::chrono::milliseconds cancelLook{100};

// What decides where a connection leads; a changed profile must not get an old connection.
QByteArray fingerprintOf(const ConnectionProfile &profile)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString *field : {&profile.DB_TYPE_CD, &profile.DB_HOST_NAME, &profile.DB_PORT_ID,
                                 &profile.DB_NAME, &profile.DB_USER_NAME, &profile.DB_USER_PASSWORD}) {
        const QByteArray bytes = field->toUtf8();
        // The length before each field keeps neighbours apart: "ab" and "c" hash as 2:ab1:c, "a"
        // and "bc" as 1:a2:bc, which would be the same bytes without it.
        hash.addData(QByteArray::number(bytes.size()));
        hash.addData(":");
        hash.addData(bytes);
    }
    return hash.result();
}

// The server a profile leads to, whoever connects to it; empty for a SQLite file.
QByteArray serverOf(const ConnectionProfile &profile)
{
    const Result<TargetType> type = targetTypeOf(profile.DB_TYPE_CD);
    if (!type.ok() || type.value() != TargetType::Postgres)
        return {};
    // Spellings of one server must give one key, since acquire() compares it to find idle
    // connections there: " DB1 " with no port becomes db1:5432.
    const QString host = profile.DB_HOST_NAME.trimmed().toLower();
    const QString port = profile.DB_PORT_ID.trimmed();
    return (host.isEmpty() ? QStringLiteral("localhost") : host).toUtf8() + ':' +
           (port.isEmpty() ? QStringLiteral("5432") : port).toUtf8();
}

} // namespace

// The source loses its pool pointer, so its destructor neither returns the connection nor lowers
// the counts a second time.
TargetLease::TargetLease(TargetLease &&other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_key(other.m_key),
      m_fingerprint(std::move(other.m_fingerprint)), m_server(std::move(other.m_server)),
      m_connection(std::move(other.m_connection)), m_reused(other.m_reused)
{
}

TargetLease &TargetLease::operator=(TargetLease &&other) noexcept
{
    if (this != &other) {
        // The connection held so far goes back to its pool first; overwriting the members would
        // leave it counted as open for good.
        release();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_key = other.m_key;
        m_fingerprint = std::move(other.m_fingerprint);
        m_server = std::move(other.m_server);
        m_connection = std::move(other.m_connection);
        m_reused = other.m_reused;
    }
    return *this;
}

TargetLease::~TargetLease()
{
    release();
}

void TargetLease::discard()
{
    // Closed before the count drops, so a request woken by closed() does not open its own while
    // this one still exists. Clearing the pool pointer afterwards keeps release() from counting it
    // again.
    m_connection.reset();
    if (m_pool)
        m_pool->closed(m_key);
    m_pool = nullptr;
}

void TargetLease::release()
{
    if (m_pool && m_connection && m_connection->reusable()) {
        m_pool->giveBack(m_key, std::move(m_fingerprint), std::move(m_server), std::move(m_connection));
    } else if (m_pool) {
        // Also reached with a pool but no connection, when the lease holds only a reserved place;
        // that place must be given up too.
        m_connection.reset();
        m_pool->closed(m_key);
    }
    m_connection.reset();
    m_pool = nullptr;
}

TargetPool::TargetPool(TargetOptions options) : m_options(std::move(options))
{
    m_sweeper = std::thread([this] {
        // Signals belong to the thread the gateway set aside for them, even when the pool
        // starts before the gateway blocks them.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            // With an idle time-out of 300 s it looks every 75 s, so a connection may stay idle
            // for up to about 375 s. The floor of one second keeps a very short time-out from
            // turning this into a busy loop.
            const auto period = std::max(std::chrono::seconds(1), m_options.idleTimeout / 4);
            m_wake.wait_for(lock, period);
            if (m_stopping)
                break;
            // sweep() locks the same mutex itself, and it is not recursive.
            lock.unlock();
            sweep();
            lock.lock();
        }
    });
}

TargetPool::~TargetPool()
{
    {
        // Set under the lock, so the sweeper cannot miss it between its check and its wait. Leases
        // hold a plain pointer to the pool and must be gone before it is destroyed.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_changed.notify_all();
    m_sweeper.join();
}

int TargetPool::openOfLocked(Key key) const
{
    const auto found = m_open.find(key);
    return found == m_open.end() ? 0 : found->second;
}

int TargetPool::openOfUserLocked(qint64 userId) const
{
    const auto found = m_openPerUser.find(userId);
    return found == m_openPerUser.end() ? 0 : found->second;
}

// Lowers both counts for one connection, with m_mutex held by the caller. Each connection that
// leaves the pool must pass here exactly once; entries that reach zero are erased, and the
// look-ups above read a missing one as 0.
void TargetPool::countClosedLocked(Key key)
{
    if (auto found = m_open.find(key); found != m_open.end() && --found->second <= 0)
        m_open.erase(found);
    if (auto found = m_openPerUser.find(key.first); found != m_openPerUser.end() && --found->second <= 0)
        m_openPerUser.erase(found);
}

bool TargetPool::takeOldestIdleOfUserLocked(qint64 userId, std::vector<Idle> &closing)
{
    auto oldest = m_idle.end();
    // Keys sort by user first, so starting at the smallest profile id visits just this user's
    // lists. Within a list the front is the oldest, because giveBack() appends, so comparing the
    // fronts is enough.
    for (auto entry = m_idle.lower_bound({userId, std::numeric_limits<qint64>::min()});
         entry != m_idle.end() && entry->first.first == userId; ++entry) {
        if (!entry->second.empty() &&
            (oldest == m_idle.end() || entry->second.front().since < oldest->second.front().since))
            oldest = entry;
    }
    if (oldest == m_idle.end())
        return false;
    const Key key = oldest->first;
    closing.push_back(std::move(oldest->second.front()));
    oldest->second.erase(oldest->second.begin());
    if (oldest->second.empty())
        m_idle.erase(oldest);
    countClosedLocked(key);
    return true;
}

// Moves the matching connections into closing and lowers their counts, but does not close them:
// the caller does that once the lock is released. m_mutex must be held.
void TargetPool::takeIdleLocked(const std::function<bool(const Idle &)> &which, std::vector<Idle> &closing)
{
    for (auto entry = m_idle.begin(); entry != m_idle.end();) {
        std::vector<Idle> &idle = entry->second;
        for (auto item = idle.begin(); item != idle.end();) {
            if (which(*item)) {
                closing.push_back(std::move(*item));
                item = idle.erase(item);
                countClosedLocked(entry->first);
            } else {
                ++item;
            }
        }
        entry = idle.empty() ? m_idle.erase(entry) : std::next(entry);
    }
}

Result<TargetLease> TargetPool::acquire(qint64 userId, const ConnectionProfile &profile,
                                        RequestCancel *cancel)
{
    TargetLease lease;
    lease.m_key = {userId, profile.CONNECTION_ID};
    lease.m_fingerprint = fingerprintOf(profile);
    lease.m_server = serverOf(profile);
    const Key key = lease.m_key;
    // A wait for a free connection lasts as long as a statement may run, or 30 s where statements
    // have no limit.
    const std::chrono::milliseconds patience =
        m_options.statementTimeout.count() > 0 ? m_options.statementTimeout : std::chrono::seconds(30);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A cap of 0 or less counts as 1; otherwise no request could ever get a connection.
    const int profileCap = std::max(1, m_options.maxConnectionsPerProfile);
    const int userCap = std::max(1, m_options.maxConnectionsPerUser);

    std::vector<Idle> closing; // closed outside the lock: a PostgreSQL goodbye may take a moment
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (auto found = m_idle.find(key); found != m_idle.end()) {
            std::vector<Idle> &idle = found->second;
            while (!idle.empty() && !lease.m_connection) {
                // The most recently returned one is tried first, which lets the older ones reach
                // the idle time-out. Those opened with other profile settings are set aside for
                // closing, and their places are free at once.
                Idle last = std::move(idle.back());
                idle.pop_back();
                if (last.fingerprint == lease.m_fingerprint) {
                    lease.m_connection = std::move(last.connection);
                    lease.m_reused = true;
                } else {
                    closing.push_back(std::move(last));
                    countClosedLocked(key);
                }
            }
            if (idle.empty())
                m_idle.erase(found);
        }
        if (lease.m_connection)
            break;
        const bool profileFull = openOfLocked(key) >= profileCap;
        const bool userFull = openOfUserLocked(userId) >= userCap;
        if (!profileFull && !userFull) {
            // The place is reserved before the lock is released, while the connection is opened
            // later without it. With 3 of 4 open, two requests arriving together cannot both take
            // the last place.
            ++m_open[key];
            ++m_openPerUser[userId];
            break;
        }
        // The user's idle connection to another profile makes room sooner than a wait would.
        if (!profileFull && takeOldestIdleOfUserLocked(userId, closing))
            continue;
        // Still full, but connections are waiting to be closed: do that now rather than hold them
        // through the wait, then look again, since things may have changed while the lock was off.
        if (!closing.empty()) {
            lock.unlock();
            closing.clear();
            lock.lock();
            continue;
        }
        if (cancel && cancel->cancelled()) {
            cancel->markCut();
            return cancel->error();
        }
        // In slices, so that a cancelled request stops waiting for a connection too.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + cancelLook);
        // A slice that ends before the deadline only leads to another round, which checks idle
        // connections, caps and cancellation afresh.
        if (m_stopping || (m_changed.wait_until(lock, slice) == std::cv_status::timeout &&
                           std::chrono::steady_clock::now() >= deadline)) {
            const double seconds = double(patience.count()) / 1000.0;
            if (profileFull)
                return Error{ErrorKind::Database,
                             QStringLiteral("All %1 connections this connection profile may keep open are "
                                            "in use by your other requests; this one waited %2 s for one. "
                                            "Try again when one of them has finished.")
                                 .arg(profileCap)
                                 .arg(seconds, 0, 'g', 6)};
            return Error{ErrorKind::Database,
                         QStringLiteral("All %1 database connections your account may keep open are in "
                                        "use by your other requests; this one waited %2 s for one. Try "
                                        "again when one of them has finished.")
                             .arg(userCap)
                             .arg(seconds, 0, 'g', 6)};
        }
    }
    lock.unlock();
    closing.clear();
    // From here on the lease owns the reserved place: if opening throws, its destructor gives the
    // place up.
    lease.m_pool = this;
    if (lease.m_connection)
        return lease;

    Result<std::unique_ptr<TargetConnection>> opened = openTarget(profile, m_options);
    // Our own idle connections may be what fills the server (or the role's or database's share
    // of it): close them, everyone's, and try again while their server processes end.
    bool closedAny = false;
    for (int attempt = 1;
         !opened.ok() && !lease.m_server.isEmpty() && PostgresTarget::serverIsFull(opened.message());
         ++attempt) {
        {
            const std::lock_guard<std::mutex> relock(m_mutex);
            // Goes by server rather than by key, so idle connections of other users and profiles
            // to the same host and port are closed too. A SQLite profile has an empty server and
            // does not enter this loop.
            takeIdleLocked([&lease](const Idle &idle) { return idle.server == lease.m_server; }, closing);
        }
        m_changed.notify_all();
        closedAny = closedAny || !closing.empty();
        closing.clear();
        // With nothing of ours closed so far, waiting would free nothing, so the server's error is
        // returned at once. The deadline is the one set on entry, so time spent waiting for a
        // place counts too.
        if (!closedAny || attempt > fullServerRetries ||
            std::chrono::steady_clock::now() + fullServerPause * attempt > deadline)
            break;
        // The pause grows with each attempt: 100, 200, 300, 400 and 500 ms, at most 1.5 s of sleep
        // over the five retries.
        std::this_thread::sleep_for(fullServerPause * attempt);
        opened = openTarget(profile, m_options);
    }
    if (!opened.ok()) {
        // Cleared first, because closed() gives up the place here and the lease's destructor would
        // do so again.
        lease.m_pool = nullptr;
        closed(key);
        return opened.error();
    }
    lease.m_connection = std::move(opened).value();
    return lease;
}

void TargetPool::giveBack(Key key, QByteArray fingerprint, QByteArray server,
                          std::unique_ptr<TargetConnection> connection)
{
    std::unique_ptr<TargetConnection> surplus;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Idle> &idle = m_idle[key];
        // Beyond the idle limit, or once the pool is stopping, the connection is not kept. It
        // moves to surplus, which is destroyed after the lock is released, so closing it does not
        // block other requests.
        if (m_stopping || int(idle.size()) >= m_options.maxIdlePerProfile) {
            surplus = std::move(connection);
            countClosedLocked(key);
            if (idle.empty())
                m_idle.erase(key);
        } else {
            // Appending keeps each list ordered by age, which taking the oldest and reusing the
            // newest both rely on. The counts stay as they are, since an idle connection is still
            // open.
            idle.push_back(Idle{std::move(connection), std::move(fingerprint), std::move(server),
                                std::chrono::steady_clock::now()});
        }
    }
    // Wakes all waiters, not one: they may wait for different profiles or users, and a single
    // wake-up could reach one that cannot use the change.
    m_changed.notify_all();
}

void TargetPool::closed(Key key)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        countClosedLocked(key);
    }
    m_changed.notify_all();
}

// Closes only the idle connections of this user and profile. One that is lent out stays counted
// and may come back to the pool, where the fingerprint decides whether it is used again.
void TargetPool::forget(qint64 userId, qint64 profileId)
{
    std::vector<Idle> closing;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_idle.find({userId, profileId});
        if (found == m_idle.end())
            return;
        closing = std::move(found->second);
        m_idle.erase(found);
        for (std::size_t i = 0; i < closing.size(); ++i)
            countClosedLocked({userId, profileId});
    }
    m_changed.notify_all();
}

int TargetPool::idleCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const auto &entry : m_idle)
        count += int(entry.second.size());
    return count;
}

int TargetPool::openCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    // Places reserved by acquire() for connections still being opened are included.
    for (const auto &entry : m_openPerUser)
        count += entry.second;
    return count;
}

void TargetPool::sweep()
{
    std::vector<Idle> closing; // closed outside the lock: a PostgreSQL goodbye may take a moment
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto cutoff = std::chrono::steady_clock::now() - m_options.idleTimeout;
        // A connection idle for exactly the time-out is closed as well.
        takeIdleLocked([cutoff](const Idle &idle) { return idle.since <= cutoff; }, closing);
    }
    if (!closing.empty())
        m_changed.notify_all();
}

} // namespace ornavel::gateway
