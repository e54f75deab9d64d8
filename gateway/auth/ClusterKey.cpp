/*
 * Makes the cluster key file and derives from it the keys that gateways sharing the file have in
 * common. create writes a random master key once; load checks the file's mode, reads it and
 * derives a session key, a device cookie key and an id, keeping only these and the path. The
 * session key then seals each session's data key, bound to its token hash and user, and
 * unwrapSessionKey opens it only when given the same pair.
 */
#include "auth/ClusterKey.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ornavel::gateway {

namespace {

// The context is exactly the eight bytes libsodium reads, plus the closing NUL. Changing it or a
// subkey number changes what is derived from the same file, so session keys wrapped earlier would
// no longer open.
constexpr char kdfContext[crypto_kdf_CONTEXTBYTES + 1] = "ornavelc";
constexpr quint64 sessionSubkey = 1;
constexpr quint64 deviceSubkey = 2;
constexpr quint64 idSubkey = 3;

Error keyError(const QString &path, const QString &what)
{
    return Error{ErrorKind::Storage, QStringLiteral("The cluster key %1 %2.").arg(path, what)};
}

// Authenticated but not stored with the ciphertext, so wrapping and unwrapping must build it
// alike. For user 7 it is "session:7:" and the token hash; the ':' after the number keeps the two
// parts from running together.
QByteArray associatedData(const QByteArray &tokenHash, qint64 userId)
{
    return "session:" + QByteArray::number(userId) + ':' + tokenHash;
}

} // namespace

ClusterKey::ClusterKey(QString path, SecretKey sessionKey, SecretKey deviceKey, QByteArray id)
    : m_path(std::move(path)), m_sessionKey(std::move(sessionKey)), m_deviceKey(std::move(deviceKey)),
      m_id(std::move(id))
{
}

Status ClusterKey::create(const QString &path)
{
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("libsodium cannot be initialised.")};
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the check and the creation one step, so an existing key is never overwritten
    // even if two processes try at once. The mode applies from the start, leaving no moment when
    // others can read the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return keyError(
            path,
            errno == EEXIST
                ? QStringLiteral("exists already; it is not replaced")
                : QStringLiteral("cannot be created: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    SecretKey key = SecretKey::random();
    const bool written =
        ::write(fd, key.data(), SecretKey::size) == ssize_t(SecretKey::size) && ::fsync(fd) == 0;
    ::close(fd);
    // A short write counts as a failure too. The partial file is removed, or the next try would
    // stop at "exists already".
    if (!written) {
        ::unlink(name.constData());
        return keyError(path, QStringLiteral("cannot be written"));
    }
    return {};
}

Result<std::shared_ptr<const ClusterKey>> ClusterKey::load(const QString &path)
{
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("libsodium cannot be initialised.")};
    struct stat info
    {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return keyError(
            path, QStringLiteral("cannot be read (make it with `ornavel-gateway store init-key FILE`)"));
    // Any permission bit for group or others is refused: 0640 fails, while 0600 and 0400 pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return keyError(path, QStringLiteral("may be read by others than its owner; chmod 600 it"));
    const Result<SecretKey> masterKey = SecretKey::readFile(path);
    if (!masterKey)
        return keyError(path, masterKey.error().message);
    SecretKey sessionKey;
    SecretKey deviceKey;
    unsigned char id[16];
    const unsigned char *master = masterKey.value().data();
    // Derivation is deterministic, so the same file gives the same keys and id in each process.
    // The distinct subkey numbers keep the three results independent of each other.
    crypto_kdf_derive_from_key(sessionKey.data(), SecretKey::size, sessionSubkey, kdfContext, master);
    crypto_kdf_derive_from_key(deviceKey.data(), SecretKey::size, deviceSubkey, kdfContext, master);
    crypto_kdf_derive_from_key(id, sizeof id, idSubkey, kdfContext, master);
    return std::shared_ptr<const ClusterKey>(
        new ClusterKey(path, std::move(sessionKey), std::move(deviceKey),
                       QByteArray(reinterpret_cast<const char *>(id), sizeof id)));
}

// The result is the 24-byte nonce, the encrypted key and the 16-byte tag in one array, 40 bytes
// longer than the key. A nonce of that length can be drawn at random for each call without a
// counter.
QByteArray ClusterKey::wrapSessionKey(const SecretKey &dataKey, const QByteArray &tokenHash,
                                      qint64 userId) const
{
    const QByteArray ad = associatedData(tokenHash, userId);
    QByteArray out(int(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + SecretKey::size +
                       crypto_aead_xchacha20poly1305_ietf_ABYTES),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length, dataKey.data(), SecretKey::size,
        reinterpret_cast<const unsigned char *>(ad.constData()), static_cast<unsigned long long>(ad.size()),
        nullptr, nonce, m_sessionKey.data());
    return out;
}

Result<SecretKey> ClusterKey::unwrapSessionKey(const QByteArray &nonceAndCiphertext,
                                               const QByteArray &tokenHash, qint64 userId) const
{
    const Error refused{ErrorKind::Crypto,
                        QStringLiteral("The session's key does not open with this cluster key.")};
    // Checked first, because the decryption below reads the nonce and subtracts its length from
    // the size, which would wrap round on a shorter input.
    if (nonceAndCiphertext.size() != int(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + SecretKey::size +
                                         crypto_aead_xchacha20poly1305_ietf_ABYTES))
        return refused;
    const QByteArray ad = associatedData(tokenHash, userId);
    const auto *nonce = reinterpret_cast<const unsigned char *>(nonceAndCiphertext.constData());
    SecretKey key;
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            key.data(), &length, nullptr, nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            static_cast<unsigned long long>(nonceAndCiphertext.size()) -
                crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char *>(ad.constData()),
            static_cast<unsigned long long>(ad.size()), nonce, m_sessionKey.data()) != 0 ||
        length != SecretKey::size)
        return refused;
    return key;
}

// Hands out a copy, so this object keeps its own key and can be asked again.
SecretKey ClusterKey::deviceCookieKey() const
{
    SecretKey copy;
    std::memcpy(copy.data(), m_deviceKey.data(), SecretKey::size);
    return copy;
}

} // namespace ornavel::gateway
