#include "targets/TargetPool.h"

#include <QCryptographicHash>

#include <csignal>
#include <pthread.h>

namespace ornavel::gateway {

namespace {

// What decides where a connection leads; a changed profile must not get an old connection.
QByteArray fingerprintOf(const ConnectionProfile &profile)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString *field : {&profile.DB_TYPE_CD, &profile.DB_HOST_NAME, &profile.DB_PORT_ID,
                                 &profile.DB_NAME, &profile.DB_USER_NAME, &profile.DB_USER_PASSWORD}) {
        const QByteArray bytes = field->toUtf8();
        hash.addData(QByteArray::number(bytes.size()));
        hash.addData(":");
        hash.addData(bytes);
    }
    return hash.result();
}

} // namespace

TargetLease::TargetLease(TargetLease &&other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_key(other.m_key),
      m_fingerprint(std::move(other.m_fingerprint)), m_connection(std::move(other.m_connection)),
      m_reused(other.m_reused)
{
}

TargetLease &TargetLease::operator=(TargetLease &&other) noexcept
{
    if (this != &other) {
        release();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_key = other.m_key;
        m_fingerprint = std::move(other.m_fingerprint);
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
    m_connection.reset();
    m_pool = nullptr;
}

void TargetLease::release()
{
    if (m_pool && m_connection && m_connection->reusable())
        m_pool->giveBack(m_key, std::move(m_fingerprint), std::move(m_connection));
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
            const auto period = std::max(std::chrono::seconds(1), m_options.idleTimeout / 4);
            m_wake.wait_for(lock, period);
            if (m_stopping)
                break;
            lock.unlock();
            sweep();
            lock.lock();
        }
    });
}

TargetPool::~TargetPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_sweeper.join();
}

Result<TargetLease> TargetPool::acquire(qint64 userId, const ConnectionProfile &profile)
{
    TargetLease lease;
    lease.m_key = {userId, profile.CONNECTION_ID};
    lease.m_fingerprint = fingerprintOf(profile);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_idle.find(lease.m_key);
        if (found != m_idle.end()) {
            std::vector<Idle> &idle = found->second;
            while (!idle.empty()) {
                Idle last = std::move(idle.back());
                idle.pop_back();
                if (last.fingerprint == lease.m_fingerprint) {
                    lease.m_connection = std::move(last.connection);
                    lease.m_reused = true;
                    break;
                }
            }
            if (idle.empty())
                m_idle.erase(found);
        }
    }
    if (!lease.m_connection) {
        Result<std::unique_ptr<TargetConnection>> opened = openTarget(profile, m_options);
        if (!opened.ok())
            return opened.error();
        lease.m_connection = std::move(opened).value();
    }
    lease.m_pool = this;
    return lease;
}

void TargetPool::giveBack(std::pair<qint64, qint64> key, QByteArray fingerprint,
                          std::unique_ptr<TargetConnection> connection)
{
    std::unique_ptr<TargetConnection> surplus;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return;
    std::vector<Idle> &idle = m_idle[key];
    if (int(idle.size()) >= m_options.maxIdlePerProfile) {
        surplus = std::move(connection);
        return;
    }
    idle.push_back(Idle{std::move(connection), std::move(fingerprint), std::chrono::steady_clock::now()});
}

void TargetPool::forget(qint64 userId, qint64 profileId)
{
    std::vector<Idle> closing;
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_idle.find({userId, profileId});
    if (found == m_idle.end())
        return;
    closing = std::move(found->second);
    m_idle.erase(found);
}

int TargetPool::idleCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const auto &entry : m_idle)
        count += int(entry.second.size());
    return count;
}

void TargetPool::sweep()
{
    std::vector<Idle> closing; // closed outside the lock: a PostgreSQL goodbye may take a moment
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto cutoff = std::chrono::steady_clock::now() - m_options.idleTimeout;
        for (auto entry = m_idle.begin(); entry != m_idle.end();) {
            std::vector<Idle> &idle = entry->second;
            for (auto item = idle.begin(); item != idle.end();) {
                if (item->since <= cutoff) {
                    closing.push_back(std::move(*item));
                    item = idle.erase(item);
                } else {
                    ++item;
                }
            }
            entry = idle.empty() ? m_idle.erase(entry) : std::next(entry);
        }
    }
}

} // namespace ornavel::gateway
