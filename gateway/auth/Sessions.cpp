#include "auth/Sessions.h"

#include <sodium.h>

#include <QMutexLocker>

#include <algorithm>

namespace ornavel::gateway {

namespace {

constexpr std::size_t tokenBytes = 32;
constexpr int tokenTextLength = 43; // base64url of 32 bytes without padding
constexpr std::chrono::minutes sweepInterval{1};

std::string tokenKey(const QByteArray &token)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

bool wellFormed(const QByteArray &token)
{
    if (token.size() != tokenTextLength)
        return false;
    return std::all_of(token.cbegin(), token.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

} // namespace

Sessions::Sessions(SessionOptions options, SteadyClock clock)
    : m_options(options),
      m_clock(clock ? std::move(clock) : SteadyClock([] { return std::chrono::steady_clock::now(); }))
{
    (void)ensureSodium();
}

bool Sessions::expired(const Entry &entry, std::chrono::steady_clock::time_point now) const
{
    return now - entry.lastUsed >= m_options.idleTimeout || now - entry.created >= m_options.absoluteLifetime;
}

QByteArray Sessions::credentialCheck(const QByteArray &passwordHash)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char *>(passwordHash.constData()),
                       static_cast<unsigned long long>(passwordHash.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
}

QByteArray Sessions::create(qint64 userId, const QString &userName, SecretKey dataKey,
                            const QByteArray &credentialCheck)
{
    unsigned char raw[tokenBytes];
    randombytes_buf(raw, sizeof raw);
    char text[sodium_base64_ENCODED_LEN(tokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    QByteArray token(text);
    sodium_memzero(text, sizeof text);

    Entry entry;
    entry.info.userId = userId;
    entry.info.userName = userName;
    entry.info.keyCheck = Vault::keyCheck(dataKey);
    entry.info.credentialCheck = credentialCheck;
    entry.info.dataKey = std::make_shared<const SecretKey>(std::move(dataKey));
    const auto now = m_clock();
    entry.created = now;
    entry.lastUsed = now;

    QMutexLocker locker(&m_mutex);
    sweepLocked(now);
    const int perUserCap = std::max(1, m_options.maxSessionsPerUser);
    while (m_perUser[userId] >= perUserCap)
        dropOldestOfLocked(userId);
    if (int(m_entries.size()) >= m_options.maxSessions) {
        if (m_perUser[userId] == 0)
            m_perUser.erase(userId);
        return {};
    }
    m_entries.emplace(tokenKey(token), std::move(entry));
    ++m_perUser[userId];
    return token;
}

Sessions::Map::iterator Sessions::eraseLocked(Map::iterator it)
{
    const auto count = m_perUser.find(it->second.info.userId);
    if (count != m_perUser.end() && --count->second <= 0)
        m_perUser.erase(count);
    return m_entries.erase(it);
}

void Sessions::dropOldestOfLocked(qint64 userId)
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.info.userId == userId &&
            (oldest == m_entries.end() || it->second.created < oldest->second.created))
            oldest = it;
    }
    if (oldest != m_entries.end())
        eraseLocked(oldest);
    else
        m_perUser.erase(userId);
}

std::optional<SessionInfo> Sessions::touch(const QByteArray &token)
{
    if (!wellFormed(token))
        return std::nullopt;
    const std::string key = tokenKey(token);
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    // An abandoned session's data key must not stay in memory until someone presents its token.
    if (now - m_lastSweep >= sweepInterval)
        sweepLocked(now);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    if (expired(it->second, now)) {
        eraseLocked(it);
        return std::nullopt;
    }
    it->second.lastUsed = now;
    return it->second.info;
}

qint64 Sessions::userOf(const QByteArray &token) const
{
    if (!wellFormed(token))
        return 0;
    const std::string key = tokenKey(token);
    const auto now = m_clock();
    const QMutexLocker locker(&m_mutex);
    const auto it = m_entries.find(key);
    return it == m_entries.end() || expired(it->second, now) ? 0 : it->second.info.userId;
}

void Sessions::remove(const QByteArray &token)
{
    if (!wellFormed(token))
        return;
    const std::string key = tokenKey(token);
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        eraseLocked(it);
}

void Sessions::removeUser(qint64 userId)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.info.userId == userId ? eraseLocked(it) : std::next(it);
}

void Sessions::purgeExpired()
{
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    sweepLocked(now);
}

void Sessions::sweepLocked(std::chrono::steady_clock::time_point now)
{
    m_lastSweep = now;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = expired(it->second, now) ? eraseLocked(it) : std::next(it);
}

int Sessions::count() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_entries.size());
}

} // namespace ornavel::gateway
