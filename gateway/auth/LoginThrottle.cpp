#include "auth/LoginThrottle.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace ornavel::gateway {

namespace {

// Case-folded and bounded, so "Alice" and "alice " share one count and a huge name costs nothing.
std::string nameKey(const QString &name)
{
    return name.trimmed().left(256).toCaseFolded().toStdString();
}

std::string addressKey(const QString &address)
{
    return address.left(128).toStdString();
}

} // namespace

LoginThrottle::LoginThrottle(ThrottleOptions options, SteadyClock clock)
    : m_options(options),
      m_clock(clock ? std::move(clock) : SteadyClock([] { return std::chrono::steady_clock::now(); }))
{
}

std::chrono::milliseconds LoginThrottle::waitFor(Map &map, const std::string &key,
                                                 const ThrottleLimits &limits,
                                                 std::chrono::steady_clock::time_point now)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::chrono::milliseconds(0);
    const Entry &entry = it->second;
    if (now < entry.blockedUntil)
        return std::chrono::ceil<std::chrono::milliseconds>(entry.blockedUntil - now);
    if (now - entry.lastFailure >= limits.forgetAfter)
        map.erase(it);
    return std::chrono::milliseconds(0);
}

void LoginThrottle::fail(Map &map, const std::string &key, const ThrottleLimits &limits,
                         std::chrono::steady_clock::time_point now)
{
    Entry &entry = map[key];
    if (entry.failures > 0 && now - entry.lastFailure >= limits.forgetAfter)
        entry.failures = 0;
    ++entry.failures;
    entry.lastFailure = now;
    if (entry.failures >= limits.lockAfter) {
        entry.blockedUntil = now + limits.lockFor;
        // After the lock-out the count starts again: slowed again, locked again, never for good.
        entry.failures = 0;
    } else if (entry.failures > limits.freeFailures) {
        const int doublings = std::min(entry.failures - limits.freeFailures - 1, 20);
        const std::chrono::milliseconds delay = std::min<std::chrono::milliseconds>(
            limits.firstDelay * (qint64(1) << doublings), limits.maxDelay);
        entry.blockedUntil = now + delay;
    }
    if (int(map.size()) > m_options.maxTracked)
        prune(map, limits, now);
}

void LoginThrottle::prune(Map &map, const ThrottleLimits &limits, std::chrono::steady_clock::time_point now)
{
    for (auto it = map.begin(); it != map.end();) {
        const bool stale =
            now >= it->second.blockedUntil && now - it->second.lastFailure >= limits.forgetAfter;
        it = stale ? map.erase(it) : std::next(it);
    }
    if (int(map.size()) <= m_options.maxTracked)
        return;
    // Still too many: forget the oldest half rather than grow without bound.
    std::vector<std::chrono::steady_clock::time_point> times;
    times.reserve(map.size());
    for (const auto &item : map)
        times.push_back(item.second.lastFailure);
    const auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const auto cut = *middle;
    for (auto it = map.begin(); it != map.end();)
        it = it->second.lastFailure < cut ? map.erase(it) : std::next(it);
}

LoginThrottle::Verdict LoginThrottle::check(const QString &userName, const QString &address)
{
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    const auto wait = std::max(waitFor(m_names, nameKey(userName), m_options.perName, now),
                               waitFor(m_addresses, addressKey(address), m_options.perAddress, now));
    return Verdict{wait.count() == 0, wait};
}

void LoginThrottle::recordFailure(const QString &userName, const QString &address)
{
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    fail(m_names, nameKey(userName), m_options.perName, now);
    fail(m_addresses, addressKey(address), m_options.perAddress, now);
}

void LoginThrottle::recordSuccess(const QString &userName)
{
    QMutexLocker locker(&m_mutex);
    m_names.erase(nameKey(userName));
}

} // namespace ornavel::gateway
