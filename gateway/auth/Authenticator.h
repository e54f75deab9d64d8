#pragma once

#include "auth/DeviceCookies.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "core/Result.h"
#include "store/Store.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>

namespace ornavel::gateway {

struct LoginSuccess
{
    QByteArray token;       ///< the session cookie's value
    QByteArray deviceToken; ///< a fresh device cookie's value for this user
    qint64 userId = 0;
    QString userName;
};

/// The login flow: reserve an attempt with the throttle, verify, unwrap the data key, start a
/// session, settle the attempt.
class Authenticator final
{
public:
    /// At most maxConcurrentHashes logins hash at once; each takes the hasher's memory cost
    /// (64 MiB by default), so a burst of logins cannot exhaust the machine's memory.
    /// Without `devices` no device cookie is read or issued.
    Authenticator(Store &store, const PasswordHasher &hasher, Sessions &sessions, LoginThrottle &throttle,
                  int maxConcurrentHashes = 4, std::shared_ptr<const DeviceCookies> devices = {});
    Q_DISABLE_COPY_MOVE(Authenticator)

    /// BadCredentials (same message and cost for an unknown name and a wrong password),
    /// Throttled (message says when to try again) or Storage. `address` is the client's address;
    /// `deviceCookie` the device cookie it sent, if any: a valid one for this name is throttled
    /// by itself alone.
    [[nodiscard]] Result<LoginSuccess> login(const QString &userName, const QByteArray &password,
                                             const QString &address, const QByteArray &deviceCookie = {});

    /// "Invalid user name or password."
    [[nodiscard]] static QString badCredentialsMessage();

private:
    Store &m_store;
    const PasswordHasher &m_hasher;
    Sessions &m_sessions;
    LoginThrottle &m_throttle;
    QSemaphore m_hashSlots;
    std::shared_ptr<const DeviceCookies> m_devices;
};

} // namespace ornavel::gateway
