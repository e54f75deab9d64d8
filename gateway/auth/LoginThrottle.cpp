#include "auth/LoginThrottle.h"

#include "store/UserNames.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace ornavel::gateway {

namespace {

// "Alice" and "alice " share one count.
std::string nameKey(const QString &name)
{
    return UserNames::throttleKey(name);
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
    if (entry.pending == 0 && now - entry.lastFailure >= limits.forgetAfter)
        map.erase(it);
    return std::chrono::milliseconds(0);
}

std::chrono::milliseconds LoginThrottle::admission(Map &map, const std::string &key,
                                                   const ThrottleLimits &limits,
                                                   std::chrono::steady_clock::time_point now)
{
    const std::chrono::milliseconds wait = waitFor(map, key, limits, now);
    if (wait.count() > 0)
        return wait;
    const auto it = map.find(key);
    if (it == map.end())
        return wait;
    const int failures = now - it->second.lastFailure >= limits.forgetAfter ? 0 : it->second.failures;
    // Were every pending attempt to fail, would this one still be free? If not, their outcome decides.
    const int pending = it->second.pending;
    return pending > 0 && failures + pending > limits.freeFailures ? std::chrono::milliseconds(-1) : wait;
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
        const bool stale = it->second.pending == 0 && now >= it->second.blockedUntil &&
                           now - it->second.lastFailure >= limits.forgetAfter;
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
        it = it->second.pending == 0 && it->second.lastFailure < cut ? map.erase(it) : std::next(it);
}

LoginThrottle::Reservation LoginThrottle::reserve(const QString &userName, const QString &address,
                                                  const QByteArray &deviceId)
{
    Reservation reservation;
    if (deviceId.isEmpty()) {
        reservation.nameKey = nameKey(userName);
        reservation.addressKey = addressKey(address);
    } else {
        reservation.deviceKey = deviceId.toStdString();
    }
    QMutexLocker locker(&m_mutex);
    QDeadlineTimer deadline(m_options.settleWait);
    for (;;) {
        const auto now = m_clock();
        std::chrono::milliseconds wait;
        if (!reservation.deviceKey.empty()) {
            wait = admission(m_devices, reservation.deviceKey, m_options.perDevice, now);
        } else {
            const auto byName = admission(m_names, reservation.nameKey, m_options.perName, now);
            const auto byAddress = admission(m_addresses, reservation.addressKey, m_options.perAddress, now);
            // A refusal of either wins; else a wait of either; else the try may start.
            wait = std::max(byName, byAddress);
            if (wait.count() == 0 && std::min(byName, byAddress).count() < 0)
                wait = std::chrono::milliseconds(-1);
        }
        if (wait.count() > 0) {
            reservation.verdict = Verdict{false, wait};
            return reservation;
        }
        if (wait.count() == 0)
            break;
        if (deadline.hasExpired() || !m_settled.wait(&m_mutex, deadline)) {
            const auto limits = reservation.deviceKey.empty() ? m_options.perName : m_options.perDevice;
            reservation.verdict = Verdict{false, limits.firstDelay};
            return reservation;
        }
    }
    if (reservation.deviceKey.empty()) {
        ++m_names[reservation.nameKey].pending;
        ++m_addresses[reservation.addressKey].pending;
    } else {
        ++m_devices[reservation.deviceKey].pending;
    }
    reservation.verdict = Verdict{true, std::chrono::milliseconds(0)};
    return reservation;
}

void LoginThrottle::settle(const Reservation &reservation, bool succeeded)
{
    if (!reservation.verdict.allowed)
        return;
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    const auto release = [&](Map &map, const std::string &key, const ThrottleLimits &limits, bool clear) {
        Entry &entry = map[key];
        entry.pending = std::max(0, entry.pending - 1);
        if (!succeeded) {
            fail(map, key, limits, now);
        } else {
            if (clear) {
                entry.failures = 0;
                entry.blockedUntil = {};
            }
            if (entry.pending == 0 && entry.failures == 0 && now >= entry.blockedUntil)
                map.erase(key);
        }
    };
    if (!reservation.deviceKey.empty()) {
        release(m_devices, reservation.deviceKey, m_options.perDevice, true);
    } else {
        release(m_names, reservation.nameKey, m_options.perName, true);
        // One good account must not wash an address.
        release(m_addresses, reservation.addressKey, m_options.perAddress, false);
    }
    m_settled.wakeAll();
}

LoginThrottle::Verdict LoginThrottle::check(const QString &userName, const QString &address)
{
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    const auto wait = std::max(waitFor(m_names, nameKey(userName), m_options.perName, now),
                               waitFor(m_addresses, addressKey(address), m_options.perAddress, now));
    return Verdict{wait.count() == 0, wait};
}

} // namespace ornavel::gateway
