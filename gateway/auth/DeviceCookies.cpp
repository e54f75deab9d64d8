/*
 * Issues and checks HMAC-signed cookies and stores none of them: verify() works from the cookie,
 * the key and the clock alone. The key comes from a file in the data folder through open(), or
 * from the caller through withKey(). issue() and verify() share mac() and the payload layout, so a
 * change to either ends every cookie already issued.
 */
#include "auth/DeviceCookies.h"

#include "store/UserNames.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ornavel::gateway {

namespace {

constexpr int idBytes = 16;
// The id is followed by the issue time in seconds, 16 + 8 = 24 bytes.
constexpr int payloadBytes = idBytes + 8;
// A real cookie is shorter: 24 bytes make 32 characters and the 32-byte signature 43, so 76 with
// the dot.
constexpr int maxCookieLength = 128;

QByteArray base64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

Error keyError(const QString &path, const QString &what)
{
    return Error{ErrorKind::Storage, QStringLiteral("The device cookie key %1 %2.").arg(path, what)};
}

// Written to a private temporary file first and linked into place, which fails when another
// process got there first: every process then reads the one key that won.
Result<SecretKey> loadOrCreateKey(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        SecretKey fresh = SecretKey::random();
        const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(getpid()));
        // Mode 0600 holds from the moment the file exists, so the key is at no time readable by
        // others.
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return keyError(path, QStringLiteral("cannot be created"));
        // A short write counts as a failure, and the data is synced before the link so that the
        // final name does not appear ahead of its bytes.
        const bool written =
            ::write(fd, fresh.data(), SecretKey::size) == ssize_t(SecretKey::size) && ::fsync(fd) == 0;
        ::close(fd);
        // errno is read only after link() has failed; a failed write skips the link altogether.
        const bool linked =
            written &&
            (::link(temporary.constData(), QFile::encodeName(path).constData()) == 0 || errno == EEXIST);
        ::unlink(temporary.constData());
        if (!linked)
            return keyError(path, QStringLiteral("cannot be written"));
    }
    Result<SecretKey> key = SecretKey::readFile(path);
    if (!key)
        return keyError(path, key.error().message);
    return key;
}

} // namespace

Result<std::shared_ptr<DeviceCookies>> DeviceCookies::open(const QString &dataDir, SystemClock clock)
{
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("libsodium cannot be initialised.")};
    Result<SecretKey> key = loadOrCreateKey(QDir(dataDir).absoluteFilePath(keyFileName()));
    if (!key.ok())
        return key.error();
    if (!clock)
        clock = [] { return std::chrono::system_clock::now(); };
    return std::shared_ptr<DeviceCookies>(new DeviceCookies(std::move(key).value(), std::move(clock)));
}

// Touches no file, so unlike open() it has no storage error to report.
std::shared_ptr<DeviceCookies> DeviceCookies::withKey(SecretKey key, SystemClock clock)
{
    if (!clock)
        clock = [] { return std::chrono::system_clock::now(); };
    return std::shared_ptr<DeviceCookies>(new DeviceCookies(std::move(key), std::move(clock)));
}

DeviceCookies::DeviceCookies(SecretKey key, SystemClock clock)
    : m_key(std::move(key)), m_clock(std::move(clock))
{
}

QByteArray DeviceCookies::mac(const QString &userName, const QByteArray &payload) const
{
    // The fold key lets spellings of a name that fold alike share a cookie. The payload has a
    // fixed length and comes last, so the end of the name is never ambiguous.
    const QByteArray message = QByteArrayLiteral("ornavel-device-cookie-1") + '\0' +
                               UserNames::foldKey(userName).toUtf8() + '\0' + payload;
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256(reinterpret_cast<unsigned char *>(out.data()),
                           reinterpret_cast<const unsigned char *>(message.constData()),
                           static_cast<unsigned long long>(message.size()), m_key.data());
    return out;
}

QByteArray DeviceCookies::issue(const QString &userName) const
{
    QByteArray payload(payloadBytes, Qt::Uninitialized);
    // The random id makes two cookies for the same name differ.
    randombytes_buf(payload.data(), idBytes);
    const qint64 issued =
        std::chrono::duration_cast<std::chrono::seconds>(m_clock().time_since_epoch()).count();
    // Big-endian, highest byte first: 1000 seconds is 0x3E8, so the last two bytes become 03 and
    // E8. verify() reads them back in the same order.
    for (int i = 0; i < 8; ++i)
        payload[idBytes + i] = char((quint64(issued) >> (56 - 8 * i)) & 0xFF);
    return base64url(payload) + '.' + base64url(mac(userName, payload));
}

QByteArray DeviceCookies::verify(const QByteArray &cookie, const QString &userName) const
{
    // The length is checked first, so an oversized value is never decoded.
    if (cookie.isEmpty() || cookie.size() > maxCookieLength)
        return {};
    // base64url has no dot, so the first one is the separator; a second one lands in the signature
    // text and makes its decoding fail.
    const qsizetype dot = cookie.indexOf('.');
    if (dot < 0)
        return {};
    const auto decode = [](const QByteArray &text) {
        return QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals |
                                                        QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto payload = decode(cookie.left(dot));
    // 43 characters carry 258 bits for 256, so the last one has two spare bits, which the
    // comparison with the re-encoded text pins down.
    const auto signature = decode(cookie.mid(dot + 1));
    // Both sizes must be exact before going on: the comparison reads a full signature and the time
    // loop reads bytes 16 to 23.
    if (!payload || !signature || payload.decoded.size() != payloadBytes ||
        signature.decoded.size() != int(crypto_auth_hmacsha256_BYTES))
        return {};
    // Only the one canonical spelling: unused trailing bits must not make copies of one cookie.
    if (base64url(payload.decoded) + '.' + base64url(signature.decoded) != cookie)
        return {};
    const QByteArray expected = mac(userName, payload.decoded);
    // sodium_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a guessed signature was right.
    if (sodium_memcmp(expected.constData(), signature.decoded.constData(), std::size_t(expected.size())) != 0)
        return {};
    // Read only after the signature matched, so this is a time that a holder of the key wrote.
    quint64 issued = 0;
    for (int i = 0; i < 8; ++i)
        issued = (issued << 8) | quint8(payload.decoded.at(idBytes + i));
    const qint64 now = std::chrono::duration_cast<std::chrono::seconds>(m_clock().time_since_epoch()).count();
    // Negative when the cookie was issued by a clock ahead of this one; up to 86400 seconds of
    // that is accepted. At the other end an age of exactly 31536000 seconds (365 days) still
    // passes.
    const qint64 age = now - qint64(issued);
    // A little slack for a clock set back; nothing older than its lifetime.
    if (age < -24 * 3600 || age > std::chrono::duration_cast<std::chrono::seconds>(lifetime).count())
        return {};
    return payload.decoded.left(idBytes);
}

} // namespace ornavel::gateway
