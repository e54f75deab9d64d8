/*
 * Wraps libsodium's password hashing, turning its failures into an Error or a plain false. The
 * constructor prepares a hash at the same cost as hash() uses, and verifyDummy() later runs
 * verify() against it to spend the time of a real check.
 */
#include "auth/PasswordHasher.h"

#include <sodium.h>

namespace ornavel::gateway {

Argon2Cost Argon2Cost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

Argon2Cost Argon2Cost::minimum()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool Argon2Cost::isAtLeastRecommended() const
{
    // OWASP's lowest argon2id row: 19 MiB with two passes.
    return opsLimit >= 2 && memLimit >= std::size_t(19) * 1024 * 1024;
}

bool ensureSodium()
{
    // The static runs sodium_init() once even when threads race here. It returns 1 if the library
    // was already started, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

PasswordHasher::PasswordHasher(Argon2Cost cost) : m_cost(cost)
{
    (void)ensureSodium();
    // Made now, not on the first unknown name, so that first one costs no more than any other.
    QByteArray seed(32, '\0');
    // A random text, so no known password matches the dummy hash.
    randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    const Result<QByteArray> made = hash(seed.toHex());
    m_dummyHash = made.ok() ? made.value() : QByteArray();
}

Result<QByteArray> PasswordHasher::hash(const QByteArray &password) const
{
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("The cryptography library could not start.")};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                          m_cost.opsLimit, m_cost.memLimit) != 0) {
        return Error{ErrorKind::Crypto, QStringLiteral("Hashing the password ran out of memory.")};
    }
    // The text in `out` is NUL-terminated, and the copy stops there.
    return QByteArray(out);
}

// The cost is read from the stored hash, not from m_cost, so hashes made at another cost still
// verify.
bool PasswordHasher::verify(const QByteArray &storedHash, const QByteArray &password) const
{
    if (!ensureSodium() || storedHash.isEmpty())
        return false;
    // crypto_pwhash_str_verify wants a NUL-terminated string; QByteArray always has one.
    return crypto_pwhash_str_verify(storedHash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

void PasswordHasher::verifyDummy(const QByteArray &password) const
{
    (void)verify(m_dummyHash, password);
}

} // namespace ornavel::gateway
