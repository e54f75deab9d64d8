#pragma once

#include "auth/Vault.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ornavel::gateway {

using SystemClock = std::function<std::chrono::system_clock::time_point()>;

/// Signed device cookies: a browser or app that logged in as a user before proves it with one,
/// and its logins are then throttled by the cookie alone.
///
/// A cookie is base64url(id || issued) "." base64url(HMAC-SHA-256 over the user name's fold key
/// and that payload), so it is bound to one name and cannot be forged or moved to another. The
/// key is 32 random bytes kept in the data folder (owner-only), made once.
class DeviceCookies final
{
public:
    static constexpr std::chrono::hours lifetime{24 * 365}; ///< as long as the cookie's Max-Age

    /// Reads the key from `dataDir`/device-cookie.key, creating it on first use.
    [[nodiscard]] static Result<std::shared_ptr<DeviceCookies>> open(const QString &dataDir,
                                                                     SystemClock clock = {});
    /// Signs with `key`: the one all gateways of a service derive from their cluster key, so a
    /// cookie issued by one is known to every other.
    [[nodiscard]] static std::shared_ptr<DeviceCookies> withKey(SecretKey key, SystemClock clock = {});
    Q_DISABLE_COPY_MOVE(DeviceCookies)

    /// A new cookie value for this user name.
    [[nodiscard]] QByteArray issue(const QString &userName) const;
    /// The cookie's id when it is genuine, unexpired and issued for this name; empty otherwise.
    [[nodiscard]] QByteArray verify(const QByteArray &cookie, const QString &userName) const;

    [[nodiscard]] static QString keyFileName() { return QStringLiteral("device-cookie.key"); }

private:
    DeviceCookies(SecretKey key, SystemClock clock);
    [[nodiscard]] QByteArray mac(const QString &userName, const QByteArray &payload) const;

    SecretKey m_key;
    SystemClock m_clock;
};

} // namespace ornavel::gateway
