#pragma once

#include "auth/Sessions.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <chrono>
#include <string>
#include <unordered_map>

namespace ornavel::gateway {

/// How failures of one key (a user name, a client address or a device) are slowed and then refused.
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
                           10, std::chrono::minutes(5), std::chrono::minutes(5)};
    // Higher, since many users may share one address.
    ThrottleLimits perAddress{20,  std::chrono::seconds(1), std::chrono::seconds(30),
                              100, std::chrono::minutes(5), std::chrono::minutes(5)};
    // A device that logged in before: only its own failures slow it.
    ThrottleLimits perDevice{5,  std::chrono::seconds(1), std::chrono::seconds(30),
                             10, std::chrono::minutes(5), std::chrono::minutes(5)};
    int maxTracked = 100000; ///< keys kept at most per kind; the oldest are forgotten first
    std::chrono::milliseconds settleWait{10000}; ///< longest wait for earlier attempts to settle
};

/// Counts failed logins per user name (whether or not the user exists, so a refusal tells
/// nothing about existence) and per client address, or, for a login from a known device, per
/// device alone: an attacker guessing a name then cannot lock its owner out.
/// Thread-safe; the clock is injectable.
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

    /// One admitted attempt, held until settle(): attempts beyond the free failures wait for the
    /// ones before them to settle, so concurrent guesses are counted as if they came one by one.
    struct Reservation
    {
        Verdict verdict;
        std::string nameKey;    ///< empty for a known device
        std::string addressKey; ///< empty for a known device
        std::string deviceKey;  ///< set for a known device
    };

    /// Admits an attempt or refuses it (nothing counted then). `deviceId` is the id of a valid
    /// device cookie for this name, or empty. May wait up to `settleWait` for earlier attempts.
    [[nodiscard]] Reservation reserve(const QString &userName, const QString &address,
                                      const QByteArray &deviceId = {});
    /// Every admitted reservation is settled once: a failure is counted, a success clears the
    /// name's (or device's) failures; the address keeps its failures either way.
    void settle(const Reservation &reservation, bool succeeded);

    /// Whether a client without a device cookie may try now, counting nothing.
    [[nodiscard]] Verdict check(const QString &userName, const QString &address);

private:
    struct Entry
    {
        int failures = 0;
        int pending = 0; ///< admitted attempts not settled yet
        std::chrono::steady_clock::time_point lastFailure;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    using Map = std::unordered_map<std::string, Entry>;
    [[nodiscard]] std::chrono::milliseconds waitFor(Map &map, const std::string &key,
                                                    const ThrottleLimits &limits,
                                                    std::chrono::steady_clock::time_point now);
    /// 0 when a try may start now, -1 when it must wait for pending ones, else how long it is refused.
    [[nodiscard]] std::chrono::milliseconds admission(Map &map, const std::string &key,
                                                      const ThrottleLimits &limits,
                                                      std::chrono::steady_clock::time_point now);
    void fail(Map &map, const std::string &key, const ThrottleLimits &limits,
              std::chrono::steady_clock::time_point now);
    void prune(Map &map, const ThrottleLimits &limits, std::chrono::steady_clock::time_point now);

    ThrottleOptions m_options;
    SteadyClock m_clock;
    QMutex m_mutex;
    QWaitCondition m_settled;
    Map m_names;
    Map m_addresses;
    Map m_devices;
};

} // namespace ornavel::gateway
