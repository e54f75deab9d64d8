#include "auth/Authenticator.h"

#include "auth/Vault.h"

#include <algorithm>
#include <chrono>

namespace ornavel::gateway {

Authenticator::Authenticator(Store &store, const PasswordHasher &hasher, Sessions &sessions,
                             LoginThrottle &throttle, int maxConcurrentHashes)
    : m_store(store), m_hasher(hasher), m_sessions(sessions), m_throttle(throttle),
      m_hashSlots(std::max(1, maxConcurrentHashes))
{
}

QString Authenticator::badCredentialsMessage()
{
    return QStringLiteral("Invalid user name or password.");
}

Result<LoginSuccess> Authenticator::login(const QString &userName, const QByteArray &password,
                                          const QString &address)
{
    const LoginThrottle::Verdict verdict = m_throttle.check(userName, address);
    if (!verdict.allowed) {
        const qint64 seconds =
            std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(verdict.retryAfter).count());
        return Error{ErrorKind::Throttled,
                     seconds == 1
                         ? QStringLiteral("Too many failed logins. Try again in 1 second.")
                         : QStringLiteral("Too many failed logins. Try again in %1 seconds.").arg(seconds)};
    }
    const Result<UserRecord> user = m_store.userByName(userName);
    if (!user.ok() && user.kind() != ErrorKind::NotFound)
        return user.error();
    m_hashSlots.acquire();
    const QSemaphoreReleaser slot(m_hashSlots);
    const bool known = user.ok();
    const bool verified = known ? m_hasher.verify(user.value().passwordHash, password) : false;
    if (!known)
        m_hasher.verifyDummy(password);
    if (!verified) {
        m_throttle.recordFailure(userName, address);
        return Error{ErrorKind::BadCredentials, badCredentialsMessage()};
    }
    Result<SecretKey> dataKey = Vault::unwrapKey(user.value().key, password, user.value().id);
    if (!dataKey.ok()) {
        // The hash matched, so the key record itself is damaged: no use counting it as a guess.
        return Error{ErrorKind::Storage, QStringLiteral("The stored key of this user is damaged.")};
    }
    m_throttle.recordSuccess(userName);
    LoginSuccess success;
    success.userId = user.value().id;
    success.userName = user.value().name;
    success.token = m_sessions.create(success.userId, success.userName, std::move(dataKey).value());
    return success;
}

} // namespace ornavel::gateway
