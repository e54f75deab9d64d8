#pragma once

#include "auth/PasswordHasher.h"
#include "core/Result.h"
#include "store/Store.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace ornavel::gateway {

/// A 256-bit key in memory; wiped (sodium_memzero) when destroyed. Move-only.
class SecretKey final
{
public:
    static constexpr std::size_t size = 32;
    SecretKey();
    ~SecretKey();
    SecretKey(SecretKey &&other) noexcept;
    SecretKey &operator=(SecretKey &&other) noexcept;
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;

    /// A fresh random key (randombytes_buf).
    [[nodiscard]] static SecretKey random();
    /// The key a file holds: exactly `size` bytes. The error's message says what is wrong with
    /// the file ("cannot be read", "is damaged ..."), for a sentence that names it.
    [[nodiscard]] static Result<SecretKey> readFile(const QString &path);
    [[nodiscard]] const unsigned char *data() const { return m_bytes->data(); }
    [[nodiscard]] unsigned char *data() { return m_bytes->data(); }

private:
    std::unique_ptr<std::array<unsigned char, size>> m_bytes;
};

/// The sealing of stored secrets.
///
/// Each user has a random data key. It is stored only wrapped (XChaCha20-Poly1305) under a key
/// derived with argon2id from the user's login password, with the user id as associated data.
/// Database passwords are sealed under the data key with the user id and profile id as
/// associated data, so a sealed value moved to another row or user does not open.
namespace Vault {

/// A keyed hash of the data key (not the key): stored beside the wrapped key.
[[nodiscard]] QByteArray keyCheck(const SecretKey &dataKey);
/// Wraps the data key under the password, with a fresh salt and nonce; fills check too.
[[nodiscard]] Result<WrappedKeyRecord> wrapKey(const SecretKey &dataKey, const QByteArray &password,
                                               qint64 userId, Argon2Cost cost);
/// Crypto when the password is wrong or the record was altered.
[[nodiscard]] Result<SecretKey> unwrapKey(const WrappedKeyRecord &wrapped, const QByteArray &password,
                                          qint64 userId);

/// nonce || ciphertext. An empty plaintext seals to an empty result (no password stored).
[[nodiscard]] Result<QByteArray> seal(const SecretKey &dataKey, const QByteArray &plaintext, qint64 userId,
                                      qint64 profileId);
/// The inverse of seal; an empty input opens to an empty text. Crypto on any mismatch.
[[nodiscard]] Result<QByteArray> open(const SecretKey &dataKey, const QByteArray &sealed, qint64 userId,
                                      qint64 profileId);
/// As open(), into `out`, which has room for sealed.size() bytes: the length of the text, or -1
/// on any mismatch. Nothing is allocated, so a list of profiles opens without a copy per password.
[[nodiscard]] std::ptrdiff_t openInto(const SecretKey &dataKey, std::string_view sealed, qint64 userId,
                                      qint64 profileId, char *out);

} // namespace Vault

} // namespace ornavel::gateway
