/*
 * Checks a user's password and, if it is right, opens a session that holds the user's unwrapped
 * data key. An attempt is reserved with the throttle before any lookup or hashing, and a scope
 * guard settles it once login returns. The password serves twice, first against the stored hash
 * and then to unwrap the key, so a login needs both to succeed.
 */
#include "auth/Authenticator.h"

#include "auth/Vault.h"
#include "store/UserNames.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>

namespace ornavel::gateway {

// At least one slot, since with none the acquire in login would wait forever.
Authenticator::Authenticator(Store &store, const PasswordHasher &hasher, Sessions &sessions,
                             LoginThrottle &throttle, int maxConcurrentHashes,
                             std::shared_ptr<const DeviceCookies> devices)
    : m_store(store), m_hasher(hasher), m_sessions(sessions), m_throttle(throttle),
      m_hashSlots(std::max(1, maxConcurrentHashes)), m_devices(std::move(devices))
{
}

QString Authenticator::badCredentialsMessage()
{
    return QStringLiteral("Invalid user name or password.");
}

Result<LoginSuccess> Authenticator::login(const QString &rawName, const QByteArray &password,
                                          const QString &address, const QByteArray &deviceCookie)
{
    const QString userName = UserNames::canonical(rawName);
    const QByteArray deviceId = m_devices ? m_devices->verify(deviceCookie, userName) : QByteArray();
    // Counted before the hash, so concurrent guesses cannot all pass one check.
    const LoginThrottle::Reservation attempt = m_throttle.reserve(userName, address, deviceId);
    if (!attempt.failure.isEmpty())
        return Error{ErrorKind::Storage, attempt.failure};
    if (!attempt.verdict.allowed) {
        // Rounded up and never below 1, so the message does not invite a retry too early: 1.2
        // seconds reads as 2.
        const qint64 seconds =
            std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(attempt.verdict.retryAfter).count());
        return Error{ErrorKind::Throttled,
                     seconds == 1
                         ? QStringLiteral("Too many failed logins. Try again in 1 second.")
                         : QStringLiteral("Too many failed logins. Try again in %1 seconds.").arg(seconds)};
    }
    // Settled as a failure on every way out but a login, a store failure included, so it never
    // becomes a free guess.
    bool succeeded = false;
    // Set up only after the two refusals above, which therefore return without settling. It
    // captures succeeded by reference, so the value at return is the one that counts.
    const auto settle = qScopeGuard([&] { m_throttle.settle(attempt, succeeded); });
    const Result<UserRecord> user = m_store.userByName(rawName);
    // An unknown name goes on to the dummy hash instead of returning here, or the quick answer
    // would reveal which names exist.
    if (!user.ok() && user.kind() != ErrorKind::NotFound)
        return user.error();
    // Waits for a free slot, which is held until login returns and so covers the key unwrapping
    // too.
    m_hashSlots.acquire();
    const QSemaphoreReleaser slot(m_hashSlots);
    const bool known = user.ok();
    const bool verified = known ? m_hasher.verify(user.value().passwordHash, password) : false;
    if (!known)
        m_hasher.verifyDummy(password);
    if (!verified)
        return Error{ErrorKind::BadCredentials, badCredentialsMessage()};
    Result<SecretKey> dataKey = Vault::unwrapKey(user.value().key, password, user.value().id);
    if (!dataKey.ok()) {
        // The hash matched, so the key record itself is damaged: no use counting it as a guess.
        succeeded = true;
        return Error{ErrorKind::Storage, QStringLiteral("The stored key of this user is damaged.")};
    }
    LoginSuccess success;
    success.userId = user.value().id;
    success.userName = user.value().name;
    success.token = m_sessions.create(success.userId, success.userName, std::move(dataKey).value(),
                                      Sessions::credentialCheck(user.value().passwordHash));
    // Set before the token is checked: the password was right, so a full session table does not
    // count as a failed guess.
    succeeded = true;
    if (success.token.isEmpty()) {
        return Error{ErrorKind::Storage,
                     QStringLiteral("The gateway holds as many sessions as it can. Try again later.")};
    }
    if (m_devices)
        success.deviceToken = m_devices->issue(userName);
    return success;
}

} // namespace ornavel::gateway
