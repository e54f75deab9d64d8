#pragma once

#include "auth/Sessions.h"

#include <QMutex>
#include <QString>

#include <chrono>
#include <string>
#include <unordered_map>

namespace ornavel::gateway {

/// How failures of one key (a user name, or a client address) are slowed and then refused.
struct ThrottleLimits
{
    int freeFailures;                     ///< failures allowed without waiting
    std::chrono::milliseconds firstDelay; ///< wait before the next try after that; doubles each time
    std::chrono::milliseconds maxDelay;
    int lockAfter;                    ///< failures that refuse every try for lockFor
    std::chrono::seconds lockFor;     ///< a lock-out always ends; it is never permanent
    std::chrono::seconds forgetAfter; ///< failures this old no longer count
};

struct ThrottleOptions
{
    ThrottleLimits perName{5,  std::chrono::seconds(1), std::chrono::seconds(30),
                           10, std::chrono::minutes(5), std::chrono::minutes(15)};
    // Higher, since many users may share one address.
    ThrottleLimits perAddress{20,  std::chrono::seconds(1), std::chrono::seconds(30),
                              100, std::chrono::minutes(5), std::chrono::minutes(15)};
    int maxTracked = 100000; ///< keys kept at most; the oldest are forgotten first
};

/// Counts failed logins per user name (whether or not the user exists, so a refusal tells
/// nothing about existence) and per client address. Thread-safe; the clock is injectable.
class LoginThrottle final
{
public:
    explicit LoginThrottle(ThrottleOptions options = {}, SteadyClock clock = {});
    Q_DISABLE_COPY_MOVE(LoginThrottle)

    struct Verdict
    {
        bool allowed = true;
        std::chrono::milliseconds retryAfter{0}; ///< when refused: how long until a try is allowed
    };
    /// Asked before a password is checked; a refused try is not counted again.
    [[nodiscard]] Verdict check(const QString &userName, const QString &address);
    void recordFailure(const QString &userName, const QString &address);
    /// Clears the name's failures (not the address's: one good account must not wash an address).
    void recordSuccess(const QString &userName);

private:
    struct Entry
    {
        int failures = 0;
        std::chrono::steady_clock::time_point lastFailure;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    using Map = std::unordered_map<std::string, Entry>;
    [[nodiscard]] std::chrono::milliseconds waitFor(Map &map, const std::string &key,
                                                    const ThrottleLimits &limits,
                                                    std::chrono::steady_clock::time_point now);
    void fail(Map &map, const std::string &key, const ThrottleLimits &limits,
              std::chrono::steady_clock::time_point now);
    void prune(Map &map, const ThrottleLimits &limits, std::chrono::steady_clock::time_point now);

    ThrottleOptions m_options;
    SteadyClock m_clock;
    QMutex m_mutex;
    Map m_names;
    Map m_addresses;
};

} // namespace ornavel::gateway
