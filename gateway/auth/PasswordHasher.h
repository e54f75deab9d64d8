#pragma once

#include "core/Result.h"

#include <QByteArray>

#include <cstddef>

namespace ornavel::gateway {

/// Argon2id cost. The default is libsodium's interactive level (t=2, m=64 MiB), above OWASP's
/// minimum (t=2, m=19 MiB); minimum() is the library's floor, for tests only.
struct Argon2Cost
{
    unsigned long long opsLimit;
    std::size_t memLimit;

    [[nodiscard]] static Argon2Cost interactive();
    [[nodiscard]] static Argon2Cost minimum();
    /// Whether the cost meets the floor a deployment may configure (OWASP: t>=2 with m>=19 MiB).
    [[nodiscard]] bool isAtLeastRecommended() const;
};

/// Calls sodium_init() once; false when libsodium cannot start (then nothing here is usable).
[[nodiscard]] bool ensureSodium();

/// Hashes and verifies login passwords with argon2id (crypto_pwhash_str). Thread-safe.
class PasswordHasher final
{
public:
    /// Computes the dummy hash once, so construction costs one hash.
    explicit PasswordHasher(Argon2Cost cost = Argon2Cost::interactive());
    Q_DISABLE_COPY_MOVE(PasswordHasher)

    [[nodiscard]] Argon2Cost cost() const { return m_cost; }
    /// The crypto_pwhash_str text (salt and cost included).
    [[nodiscard]] Result<QByteArray> hash(const QByteArray &password) const;
    [[nodiscard]] bool verify(const QByteArray &storedHash, const QByteArray &password) const;
    /// Verifies against a fixed hash of this cost and returns false, so that an unknown user name
    /// costs as much time as a wrong password.
    void verifyDummy(const QByteArray &password) const;

private:
    Argon2Cost m_cost;
    QByteArray m_dummyHash;
};

} // namespace ornavel::gateway
