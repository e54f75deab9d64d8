#pragma once

#include "auth/Sessions.h"
#include "store/Store.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <chrono>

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
    std::chrono::milliseconds settleWait{10000}; ///< longest wait for earlier attempts to settle
    /// An admitted attempt not settled by then (its gateway died mid-login) holds no one back.
    std::chrono::milliseconds pendingLease{60000};
};

/// Counts failed logins per user name (whether or not the user exists, so a refusal tells
/// nothing about existence) and per client address, or, for a login from a known device, per
/// device alone: an attacker guessing a name then cannot lock its owner out.
///
/// The counts live in the store, so every gateway of a service counts the same attempts: a guess
/// on one gateway slows and locks the name on all of them. Thread-safe; the clock is injectable.
class LoginThrottle final
{
public:
    LoginThrottle(Store &store, ThrottleOptions options = {}, SteadyClock clock = {});
    Q_DISABLE_COPY_MOVE(LoginThrottle)

    struct Verdict
    {
        bool allowed = true;
        std::chrono::milliseconds retryAfter{0}; ///< when refused: how long until a try is allowed
    };

    /// One admitted attempt, held until settle(): attempts beyond the free failures wait for the
    /// ones before them to settle, on any gateway, so concurrent guesses are counted as if they
    /// came one by one.
    struct Reservation
    {
        Verdict verdict;
        QList<LoginKey> keys; ///< the name and address, or the known device alone
        QString failure;      ///< set when the store could not be asked: refused, not admitted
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
    [[nodiscard]] QList<LoginKey> keysFor(const QString &userName, const QString &address,
                                          const QByteArray &deviceId) const;
    [[nodiscard]] const ThrottleLimits &limitsOf(const LoginKey &key) const;
    /// Milliseconds since the epoch, advancing with m_clock: every gateway's counts share it.
    [[nodiscard]] qint64 wallNowMs() const;
    void purgeNowAndThen(qint64 nowMs);

    Store &m_store;
    ThrottleOptions m_options;
    SteadyClock m_clock;
    std::chrono::system_clock::time_point m_wallStart;
    std::chrono::steady_clock::time_point m_clockStart;
    std::atomic<qint64> m_lastPurgeMs{0};
    // Wakes this gateway's waiting attempts when one of its own settles; those of other gateways
    // are seen by asking the store again.
    QMutex m_mutex;
    QWaitCondition m_settled;
};

} // namespace ornavel::gateway
