/*
 * Decides whether a login may be tried now, from failure counts that the store keeps under hashed
 * keys. reserve() builds the keys and asks the store until the attempt is admitted, blocked or has
 * waited too long; the caller then tries the password and hands the reservation to settle(), which
 * records the outcome and wakes waiting attempts. check() only reads. This object itself holds
 * just the clock's starting points, the time of the last purge and the means to wait.
 */
#include "auth/LoginThrottle.h"

#include "store/UserNames.h"

#include <sodium.h>

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

namespace ornavel::gateway {

namespace {

// Waiting attempts ask the store again this often: another gateway's settling wakes no one here.
constexpr std::chrono::milliseconds pollInterval{20};
constexpr qint64 purgeEveryMs = 60 * 1000;

// The store keeps a digest, never the typed name (sometimes a password typed in the wrong box)
// or the address.
QByteArray keyHash(const QByteArray &bytes)
{
    static const QByteArray context = QByteArrayLiteral("ornavel-login-throttle-1");
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    // The zero byte ends the context, so context and input cannot run into each other. Changing
    // the context gives every key a new digest and so loses sight of the counts already stored.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(context.constData()),
                              std::size_t(context.size() + 1)); // with its terminating zero
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(bytes.constData()),
                              std::size_t(bytes.size()));
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(digest.data()),
                             std::size_t(digest.size()));
    return digest;
}

qint64 millisecondsOf(std::chrono::milliseconds duration)
{
    return qint64(duration.count());
}

} // namespace

// m_clock must stay declared before m_clockStart, whose initialiser calls it. The two start times
// are taken together as a pair for wallNowMs().
LoginThrottle::LoginThrottle(Store &store, ThrottleOptions options, SteadyClock clock)
    : m_store(store), m_options(options),
      m_clock(clock ? std::move(clock) : SteadyClock([] { return std::chrono::steady_clock::now(); })),
      m_wallStart(std::chrono::system_clock::now()), m_clockStart(m_clock())
{
    (void)ensureSodium();
}

// Adds the steady time elapsed to the wall time at construction, so setting the system clock later
// neither shortens nor stretches a block. Started at 1000000 ms, it gives 1002500 after 2500 ms.
qint64 LoginThrottle::wallNowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (m_wallStart + (m_clock() - m_clockStart)).time_since_epoch())
        .count();
}

const ThrottleLimits &LoginThrottle::limitsOf(const LoginKey &key) const
{
    switch (key.kind) {
    case LoginKey::Kind::Address:
        return m_options.perAddress;
    case LoginKey::Kind::Device:
        return m_options.perDevice;
    case LoginKey::Kind::Name:
        break;
    }
    return m_options.perName;
}

QList<LoginKey> LoginThrottle::keysFor(const QString &userName, const QString &address,
                                       const QByteArray &deviceId) const
{
    const auto key = [this](LoginKey::Kind kind, const QByteArray &bytes, bool clearedBySuccess) {
        LoginKey made;
        made.kind = kind;
        // The hash does not cover the kind: a name and an address with the same bytes hash alike,
        // and only `kind` tells them apart.
        made.hash = keyHash(bytes);
        // limitsOf() looks at the kind alone, so it can be asked before the key is complete.
        const ThrottleLimits &limits = limitsOf(made);
        made.freeFailures = limits.freeFailures;
        made.forgetAfterMs = millisecondsOf(limits.forgetAfter);
        made.clearedBySuccess = clearedBySuccess;
        return made;
    };
    // The order matters: reserve() takes its fallback delay from the first key, so the device or
    // the name must lead.
    if (!deviceId.isEmpty())
        return {key(LoginKey::Kind::Device, deviceId, true)};
    // "Alice" and "alice " share one count; one good account must not wash an address.
    return {key(LoginKey::Kind::Name, QByteArray::fromStdString(UserNames::throttleKey(userName)), true),
            key(LoginKey::Kind::Address, address.left(128).toUtf8(), false)};
}

void LoginThrottle::purgeNowAndThen(qint64 nowMs)
{
    qint64 last = m_lastPurgeMs.load();
    // Also sweeps when the time is behind the last purge, which would otherwise put off purging
    // until it caught up. The initial 0 makes the first call sweep.
    if (nowMs - last < purgeEveryMs && nowMs >= last)
        return;
    // The time is claimed before the sweep, so of several threads only one goes on, and a failed
    // sweep is tried again a minute later.
    if (!m_lastPurgeMs.compare_exchange_strong(last, nowMs))
        return; // another thread of this gateway sweeps
    (void)m_store.purgeLoginKeys(nowMs);
}

LoginThrottle::Reservation LoginThrottle::reserve(const QString &userName, const QString &address,
                                                  const QByteArray &deviceId)
{
    Reservation reservation;
    reservation.keys = keysFor(userName, address, deviceId);
    const ThrottleLimits &firstLimits = limitsOf(reservation.keys.first());
    // Set once, outside the loop, so settleWait limits all the waiting together and not each
    // round.
    QDeadlineTimer deadline(m_options.settleWait);
    for (;;) {
        // Read anew each round, so that blocks and leases can run out while this attempt waits.
        const qint64 now = wallNowMs();
        purgeNowAndThen(now);
        const Result<LoginAdmission> admission =
            m_store.admitLoginAttempt(reservation.keys, now, millisecondsOf(m_options.pendingLease));
        if (!admission.ok()) {
            // Unable to count it, so it is not made: a guess the store did not see is not free.
            reservation.verdict = Verdict{false, firstLimits.firstDelay};
            reservation.failure = admission.message();
            return reservation;
        }
        switch (admission.value().verdict) {
        case LoginAdmission::Verdict::Admitted:
            reservation.verdict = Verdict{true, std::chrono::milliseconds(0)};
            return reservation;
        case LoginAdmission::Verdict::Blocked:
            // At least 1 ms, so a refusal never says "retry after 0": a block that ends at exactly
            // `now` would give that.
            reservation.verdict = Verdict{false, std::chrono::milliseconds(std::max<qint64>(
                                                     1, admission.value().blockedUntilMs - now))};
            return reservation;
        case LoginAdmission::Verdict::Wait:
            break;
        }
        // Tested after the store has answered, so even a settleWait of zero gets one real try.
        if (deadline.hasExpired()) {
            reservation.verdict = Verdict{false, firstLimits.firstDelay};
            return reservation;
        }
        // The lock is held only while waiting, never during a store call. A settle() between the
        // store's answer and this wait goes unnoticed, which costs at most one poll interval; an
        // early wake-up only asks the store once more.
        QMutexLocker locker(&m_mutex);
        (void)m_settled.wait(&m_mutex, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(),
                                                                       millisecondsOf(pollInterval))));
    }
}

void LoginThrottle::settle(const Reservation &reservation, bool succeeded)
{
    // A refused reservation was not counted, so there is nothing to release.
    if (!reservation.verdict.allowed)
        return;
    const qint64 now = wallNowMs();
    if (succeeded) {
        (void)m_store.settleLoginSuccess(reservation.keys, now);
    } else {
        // Maps a key's failure count to the count to keep and the time its block ends. With the
        // per-name defaults a count of 5 adds no delay, 6 gives 1 s, 7 gives 2 s, 9 gives 8 s, and
        // 10 locks for 5 minutes and returns to 0.
        const auto rule = [&](std::size_t index, int failures,
                              qint64 blockedUntil) -> std::pair<int, qint64> {
            // The index refers to reservation.keys, the same list that is passed to the store.
            const ThrottleLimits &limits = limitsOf(reservation.keys.at(qsizetype(index)));
            // After the lock-out the count starts again: slowed again, locked again, never for good.
            if (failures >= limits.lockAfter)
                return {0, now + millisecondsOf(limits.lockFor)};
            if (failures > limits.freeFailures) {
                // The cap of 20 keeps the shift and the product within 64 bits; maxDelay then cuts
                // the result. Per address, a count of 26 gives 5 doublings, 32 s, cut to 30 s.
                const int doublings = std::min(failures - limits.freeFailures - 1, 20);
                const std::chrono::milliseconds delay = std::min<std::chrono::milliseconds>(
                    limits.firstDelay * (qint64(1) << doublings), limits.maxDelay);
                return {failures, now + millisecondsOf(delay)};
            }
            // Still within the free failures: a block already set stays as it is.
            return {failures, blockedUntil};
        };
        (void)m_store.countLoginFailure(reservation.keys, now, rule);
    }
    // Taking the mutex means a waiter is either asleep or has yet to lock, not halfway between.
    // All are woken, since they may wait on different keys.
    const QMutexLocker locker(&m_mutex);
    m_settled.wakeAll();
}

LoginThrottle::Verdict LoginThrottle::check(const QString &userName, const QString &address)
{
    const qint64 now = wallNowMs();
    // The answer can be outdated at once, as it holds no place for the client; only reserve() does
    // that.
    const Result<qint64> until = m_store.loginBlockedUntil(keysFor(userName, address, {}));
    if (!until.ok())
        return Verdict{false, m_options.perName.firstDelay};
    // An end in the past gives zero or less, which means allowed; 1500 against a `now` of 1200
    // leaves 300 ms.
    const qint64 wait = until.value() - now;
    return wait > 0 ? Verdict{false, std::chrono::milliseconds(wait)}
                    : Verdict{true, std::chrono::milliseconds(0)};
}

} // namespace ornavel::gateway
