/*
 * Protects saved passwords in two layers: Argon2id turns the user's password into a wrapping key,
 * which encrypts a random data key, and the data key encrypts each saved password. Both layers use
 * XChaCha20-Poly1305 with a fresh random nonce and with associated data made of a label and ids,
 * so opening needs the same ids as sealing. Keys are held in SecretKey, which can be moved and
 * wipes its bytes when it ends. A new password therefore needs only the data key wrapped again,
 * not every saved password.
 */
#include "auth/Vault.h"

#include <sodium.h>

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace ornavel::gateway {

// The bytes live on the heap so that a move hands over the pointer and leaves no copy of the key
// at the old place.
SecretKey::SecretKey() : m_bytes(std::make_unique<std::array<unsigned char, size>>())
{
    m_bytes->fill(0);
}

SecretKey::~SecretKey()
{
    // Unlike a plain memset before freeing, sodium_memzero is not optimized away.
    if (m_bytes)
        sodium_memzero(m_bytes->data(), size);
}

SecretKey::SecretKey(SecretKey &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    // The moved-from key gets a new zeroed buffer, so data() still points to valid memory.
    other.m_bytes = std::make_unique<std::array<unsigned char, size>>();
    other.m_bytes->fill(0);
}

// Wipes the old key before the swap, so the source is left with zeros and not with the replaced
// key. Without the self-check, assigning a key to itself would erase it.
SecretKey &SecretKey::operator=(SecretKey &&other) noexcept
{
    if (this != &other) {
        sodium_memzero(m_bytes->data(), size);
        std::swap(m_bytes, other.m_bytes);
    }
    return *this;
}

SecretKey SecretKey::random()
{
    (void)ensureSodium();
    SecretKey key;
    randombytes_buf(key.data(), size);
    return key;
}

Result<SecretKey> SecretKey::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorKind::Storage, QStringLiteral("cannot be read")};
    // Asks for one byte more than a key has, to notice files that are too long: 40 bytes read as
    // 33 and 31 as 31, and both are refused.
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() != int(size)) {
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
        return Error{ErrorKind::Storage, QStringLiteral("is damaged (it must hold 32 bytes)")};
    }
    SecretKey key;
    std::memcpy(key.data(), bytes.constData(), size);
    // The key now lives in SecretKey; this buffer would otherwise be freed with the key still in
    // it.
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    return key;
}

namespace {

constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// A SecretKey is handed to the cipher as it is, so the sizes must agree.
static_assert(SecretKey::size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// Associated data: a purpose label and the ids, so a sealed value opens only where it was made.
QByteArray associatedData(const char *purpose, qint64 first, qint64 second = 0)
{
    // The label is followed by two 8-byte ids in fixed byte order, so the result is the same on
    // every platform: 11 characters of ornavel-key and 16 bytes make 27. Changing the label or the
    // order makes everything sealed before unreadable.
    QByteArray ad(purpose);
    char buffer[8];
    qToLittleEndian<qint64>(first, buffer);
    ad.append(buffer, 8);
    qToLittleEndian<qint64>(second, buffer);
    ad.append(buffer, 8);
    return ad;
}

// The output is the plaintext followed by a 16-byte tag, so a 32-byte key becomes 48 bytes. The
// caller must pass a nonce not yet used with this key.
QByteArray encrypt(const unsigned char *key, const QByteArray &plaintext, const QByteArray &ad,
                   const unsigned char *nonce)
{
    QByteArray out(plaintext.size() + int(tagSize), Qt::Uninitialized);
    unsigned long long outLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(out.data()), &outLength,
                                               reinterpret_cast<const unsigned char *>(plaintext.constData()),
                                               static_cast<unsigned long long>(plaintext.size()),
                                               reinterpret_cast<const unsigned char *>(ad.constData()),
                                               static_cast<unsigned long long>(ad.size()), nullptr, nonce,
                                               key);
    out.resize(int(outLength));
    return out;
}

// Needs room in out for the ciphertext less its tag. False means the tag did not match, whether
// the key, the nonce, the associated data or the ciphertext differs.
bool decrypt(const unsigned char *key, const QByteArray &ciphertext, const QByteArray &ad,
             const unsigned char *nonce, unsigned char *out, unsigned long long *outLength)
{
    if (std::size_t(ciphertext.size()) < tagSize)
        return false;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               out, outLength, nullptr, reinterpret_cast<const unsigned char *>(ciphertext.constData()),
               static_cast<unsigned long long>(ciphertext.size()),
               reinterpret_cast<const unsigned char *>(ad.constData()),
               static_cast<unsigned long long>(ad.size()), nonce, key) == 0;
}

Error cryptoError(const char *text)
{
    return Error{ErrorKind::Crypto, QString::fromLatin1(text)};
}

} // namespace

namespace Vault {

// A BLAKE2b hash of a fixed label, keyed with the data key: equal keys give equal checks, so two
// keys can be compared without showing either. The terminator is left out of the label, and a
// changed label would make every stored check differ.
QByteArray keyCheck(const SecretKey &dataKey)
{
    (void)ensureSodium();
    static const char label[] = "ornavel data key check";
    QByteArray out(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), 32,
                       reinterpret_cast<const unsigned char *>(label), sizeof label - 1, dataKey.data(),
                       SecretKey::size);
    return out;
}

Result<WrappedKeyRecord> wrapKey(const SecretKey &dataKey, const QByteArray &password, qint64 userId,
                                 Argon2Cost cost)
{
    if (!ensureSodium())
        return cryptoError("The cryptography library could not start.");
    WrappedKeyRecord record;
    record.salt.resize(crypto_pwhash_SALTBYTES);
    randombytes_buf(record.salt.data(), crypto_pwhash_SALTBYTES);
    record.nonce.resize(int(nonceSize));
    randombytes_buf(record.nonce.data(), nonceSize);
    // Cost and salt are kept with the record because unwrapKey must derive the very same key, even
    // after the configured cost has changed.
    record.opsLimit = cost.opsLimit;
    record.memLimit = cost.memLimit;

    SecretKey wrappingKey;
    if (crypto_pwhash(wrappingKey.data(), SecretKey::size, password.constData(),
                      static_cast<unsigned long long>(password.size()),
                      reinterpret_cast<const unsigned char *>(record.salt.constData()), cost.opsLimit,
                      cost.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return cryptoError("Deriving the key ran out of memory.");
    }
    // Borrows the key's bytes without copying them, so no second copy is left unwiped; dataKey
    // must outlive it.
    const QByteArray plain =
        QByteArray::fromRawData(reinterpret_cast<const char *>(dataKey.data()), SecretKey::size);
    record.ciphertext = encrypt(wrappingKey.data(), plain, associatedData("ornavel-key", userId),
                                reinterpret_cast<const unsigned char *>(record.nonce.constData()));
    record.check = keyCheck(dataKey);
    return record;
}

Result<SecretKey> unwrapKey(const WrappedKeyRecord &wrapped, const QByteArray &password, qint64 userId)
{
    if (!ensureSodium())
        return cryptoError("The cryptography library could not start.");
    // Must come before the calls below: crypto_pwhash reads a full salt whatever the array's size,
    // and dataKey has room for 32 bytes, so the ciphertext must be exactly 32 + 16 = 48.
    if (wrapped.salt.size() != crypto_pwhash_SALTBYTES || std::size_t(wrapped.nonce.size()) != nonceSize ||
        std::size_t(wrapped.ciphertext.size()) != SecretKey::size + tagSize || wrapped.opsLimit == 0 ||
        wrapped.memLimit == 0) {
        return cryptoError("The stored key is damaged.");
    }
    SecretKey wrappingKey;
    if (crypto_pwhash(wrappingKey.data(), SecretKey::size, password.constData(),
                      static_cast<unsigned long long>(password.size()),
                      reinterpret_cast<const unsigned char *>(wrapped.salt.constData()), wrapped.opsLimit,
                      static_cast<std::size_t>(wrapped.memLimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return cryptoError("Deriving the key ran out of memory.");
    }
    SecretKey dataKey;
    unsigned long long length = 0;
    // A wrong password derives another wrapping key, and the tag then fails to match. A different
    // user id or an altered ciphertext ends the same way, so the message cannot tell them apart.
    if (!decrypt(wrappingKey.data(), wrapped.ciphertext, associatedData("ornavel-key", userId),
                 reinterpret_cast<const unsigned char *>(wrapped.nonce.constData()), dataKey.data(),
                 &length) ||
        length != SecretKey::size) {
        return cryptoError("The key does not open with this password.");
    }
    return dataKey;
}

Result<QByteArray> seal(const SecretKey &dataKey, const QByteArray &plaintext, qint64 userId,
                        qint64 profileId)
{
    // An empty password is stored as empty, and open and openInto return it as such without using
    // the key.
    if (plaintext.isEmpty())
        return QByteArray();
    if (!ensureSodium())
        return cryptoError("The cryptography library could not start.");
    QByteArray nonce(int(nonceSize), Qt::Uninitialized);
    randombytes_buf(nonce.data(), nonceSize);
    // The nonce is stored in front because opening needs it: a password of 8 bytes takes 24 + 8 +
    // 16 = 48.
    return nonce + encrypt(dataKey.data(), plaintext, associatedData("ornavel-pwd", userId, profileId),
                           reinterpret_cast<const unsigned char *>(nonce.constData()));
}

// Writes the plaintext straight into out, which needs room for sealed.size() less 40 bytes, and
// returns its length. It adds no terminator. 0 stands for an empty value and -1 for one that is
// too short or does not open, so callers must check the sign before using the length.
std::ptrdiff_t openInto(const SecretKey &dataKey, std::string_view sealed, qint64 userId, qint64 profileId,
                        char *out)
{
    if (sealed.empty())
        return 0;
    if (sealed.size() < nonceSize + tagSize)
        return -1;
    // The associated data as associatedData() builds it, on the stack.
    static constexpr char purpose[] = "ornavel-pwd";
    // sizeof counts the terminator, so this is 12 - 1 + 16 = 27 bytes. They must equal what
    // associatedData gives seal, or no sealed password opens.
    unsigned char ad[sizeof purpose - 1 + 16];
    std::memcpy(ad, purpose, sizeof purpose - 1);
    qToLittleEndian<qint64>(userId, ad + sizeof purpose - 1);
    qToLittleEndian<qint64>(profileId, ad + sizeof purpose - 1 + 8);
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed.data());
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(out), &length, nullptr,
                                                   bytes + nonceSize, sealed.size() - nonceSize, ad,
                                                   sizeof ad, bytes, dataKey.data()) != 0)
        return -1;
    return std::ptrdiff_t(length);
}

Result<QByteArray> open(const SecretKey &dataKey, const QByteArray &sealed, qint64 userId, qint64 profileId)
{
    if (sealed.isEmpty())
        return QByteArray();
    // openInto gives -1 for this as well; checking here first lets damage have its own message.
    if (std::size_t(sealed.size()) < nonceSize + tagSize)
        return cryptoError("A saved password is damaged.");
    // Larger than needed by nonce and tag: 48 sealed bytes leave 8 after the resize below.
    QByteArray plain(sealed.size(), Qt::Uninitialized);
    const std::ptrdiff_t length =
        openInto(dataKey, std::string_view(sealed.constData(), std::size_t(sealed.size())), userId, profileId,
                 plain.data());
    if (length < 0)
        return cryptoError("A saved password does not open with this user's key.");
    plain.resize(qsizetype(length));
    return plain;
}

} // namespace Vault

} // namespace ornavel::gateway
