/*
 * Issues random login tokens and turns them back into a user and data key, filing entries under a
 * hash of the token. Without a store the map m_entries is the authority; with one the store's row
 * decides, and the map only saves unwrapping the data key again. create and touch switch to their
 * store variants once keepIn has set m_store. m_mutex guards the map, the per-user counts and the
 * sweep times; the Locked methods expect it held, while store calls are made outside it.
 */
#include "auth/Sessions.h"

#include <sodium.h>

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace ornavel::gateway {

namespace {

constexpr std::size_t tokenBytes = 32;
constexpr int tokenTextLength = 43; // base64url of 32 bytes without padding
constexpr std::chrono::minutes sweepInterval{1};

/// A fresh session token: tokenBytes random bytes in URL-safe base64, no copy left behind.
QByteArray newToken()
{
    unsigned char raw[tokenBytes];
    randombytes_buf(raw, sizeof raw);
    // The encoded length counts the closing zero, so this holds 43 characters and a terminator,
    // which the QByteArray constructor below needs to find the end.
    char text[sodium_base64_ENCODED_LEN(tokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    QByteArray token(text);
    sodium_memzero(text, sizeof text);
    return token;
}

// Unkeyed BLAKE2b, so a token leads to the same key on every gateway. A fast hash without salt is
// enough because the token is itself 256 random bits.
std::string tokenKey(const QByteArray &token)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

// Looks at the shape only: a wrong length or a foreign character such as '=' is turned away before
// a hash or a store read is spent on it.
bool wellFormed(const QByteArray &token)
{
    if (token.size() != tokenTextLength)
        return false;
    return std::all_of(token.cbegin(), token.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

QByteArray bytesOf(const std::string &key)
{
    return QByteArray(key.data(), qsizetype(key.size()));
}

constexpr int nonceBytes = 24; // XChaCha20-Poly1305, as ClusterKey wraps

} // namespace

// Pairs a wall-clock reading with an m_clock reading, from which wallNowMs counts on. The store is
// held by plain pointer, so it must outlive this object.
void Sessions::keepIn(Store &store, std::shared_ptr<const ClusterKey> key)
{
    QMutexLocker locker(&m_mutex);
    m_store = &store;
    m_clusterKey = std::move(key);
    m_wallStart = std::chrono::system_clock::now();
    m_clockStart = m_clock();
}

// Adds the m_clock time elapsed since keepIn to the wall time noted there, so a later jump of the
// system clock does not expire sessions. Started at 1,000,000 ms and 2.5 s on, it gives 1,002,500,
// which wallNow cuts to 1,002. Meaningful only after keepIn.
qint64 Sessions::wallNowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (m_wallStart + (m_clock() - m_clockStart)).time_since_epoch())
        .count();
}

qint64 Sessions::wallNow() const
{
    return wallNowMs() / 1000;
}

Result<int> Sessions::sessionsOfOtherKeys() const
{
    if (!m_store)
        return 0;
    // Both cutoffs come from one reading: at 100,000 with the default limits they are 98,200 for
    // idle time and 56,800 for age.
    const qint64 now = wallNow();
    return m_store->countSessions(now - m_options.idleTimeout.count(),
                                  now - m_options.absoluteLifetime.count(), m_clusterKey->id());
}

Sessions::Entry Sessions::newEntry(qint64 userId, const QString &userName, SecretKey dataKey,
                                   const QByteArray &credentialCheck) const
{
    Entry entry;
    entry.info.userId = userId;
    entry.info.userName = userName;
    // Must come before dataKey is moved away below: a moved-from SecretKey holds only zeros, and
    // the check would be of those.
    entry.info.keyCheck = Vault::keyCheck(dataKey);
    entry.info.credentialCheck = credentialCheck;
    entry.info.dataKey = std::make_shared<const SecretKey>(std::move(dataKey));
    entry.created = m_clock();
    entry.lastUsed = entry.created;
    return entry;
}

// Writes the row first and caches the entry only once the insert has succeeded. A failed insert
// and one that answers false both return an empty token, with nothing cached.
QByteArray Sessions::createInStore(qint64 userId, const QString &userName, SecretKey dataKey,
                                   const QByteArray &credentialCheck)
{
    QByteArray token = newToken();
    const std::string key = tokenKey(token);

    SessionRow row;
    row.tokenHash = bytesOf(key);
    row.userId = userId;
    row.keyId = m_clusterKey->id();
    // The result is the nonce followed by the wrapped key, split here at 24 bytes. touchInStore
    // joins the parts in the same order and passes the same hash and user id to unwrap them.
    const QByteArray wrapped = m_clusterKey->wrapSessionKey(dataKey, row.tokenHash, userId);
    row.keyNonce = wrapped.left(nonceBytes);
    row.keyWrapped = wrapped.mid(nonceBytes);
    row.credentialCheck = credentialCheck;
    // One reading feeds both creation columns, so they cannot fall into different seconds: 5,999
    // ms is stored beside 5 s.
    const qint64 startedMs = wallNowMs();
    row.createdAt = startedMs / 1000;
    row.createdAtMs = startedMs;
    row.lastUsed = row.createdAt;
    const qint64 now = row.createdAt;
    (void)m_store->purgeSessions(now - m_options.idleTimeout.count(),
                                 now - m_options.absoluteLifetime.count());
    const Result<bool> inserted = m_store->insertSession(row, m_options.maxSessionsPerUser);
    if (!inserted.ok() || !inserted.value())
        return {};

    Entry entry = newEntry(userId, userName, std::move(dataKey), credentialCheck);
    // Ties the cached entry to this row; touchInStore uses the cached key only while the two
    // creation times agree.
    entry.storedCreatedAt = row.createdAt;
    QMutexLocker locker(&m_mutex);
    // Only a cache here: when it is full it starts again, and keys are unwrapped anew.
    if (int(m_entries.size()) >= m_options.maxSessions) {
        m_entries.clear();
        m_perUser.clear();
    }
    // Counts only when an entry was really added, since m_perUser must match what the map holds.
    if (m_entries.emplace(key, std::move(entry)).second)
        ++m_perUser[userId];
    return token;
}

// Reads the row before looking at the map, so a cached entry never vouches for a session by
// itself. A missing, expired or foreign-key row also drops the cached entry, while a failed read
// leaves it, because the row may still be there.
std::optional<SessionInfo> Sessions::touchInStore(const std::string &key, QString *refusal)
{
    const auto steadyNow = m_clock();
    const qint64 now = wallNow();
    const QByteArray hash = bytesOf(key);
    const Result<std::optional<SessionRow>> read = m_store->sessionByHash(hash);
    const auto forget = [&] {
        QMutexLocker locker(&m_mutex);
        if (const auto it = m_entries.find(key); it != m_entries.end())
            eraseLocked(it);
    };
    if (!read.ok()) {
        if (refusal)
            *refusal = read.message();
        return std::nullopt;
    }
    if (!read.value()) {
        forget();
        return std::nullopt;
    }
    const SessionRow &row = *read.value();
    const qint64 idle = m_options.idleTimeout.count();
    // Reaching a limit exactly already ends the session: last used at 1,000 with an idle timeout
    // of 1,800 s, it is live at 2,799 and over at 2,800.
    if (now - row.lastUsed >= idle || now - row.createdAt >= m_options.absoluteLifetime.count()) {
        forget();
        (void)m_store->deleteSession(hash);
        return std::nullopt;
    }
    // Unlike an expired row this one stays in the store, as a gateway holding its cluster key can
    // still serve it.
    if (row.keyId != m_clusterKey->id()) {
        forget();
        if (refusal)
            *refusal = QStringLiteral("Your session was started on a gateway with another cluster key than "
                                      "this one's, so this gateway cannot open it. Please log in again.");
        return std::nullopt;
    }
    // A written session is refreshed at most this often: requests read it, they rarely write it.
    const qint64 refreshEvery = std::clamp<qint64>(idle / 10, 1, 60);
    // An idle timeout of 1,800 s gives 180, clamped to 60; one of 5 s gives 0, raised to 1. The
    // stored lastUsed may thus lag behind the real last use by almost that interval.
    if (now - row.lastUsed >= refreshEvery)
        (void)m_store->refreshSession(hash, now, now);
    {
        QMutexLocker locker(&m_mutex);
        // Frees unwrapped keys of sessions no longer presented here. m_lastSweepWall starts at 0,
        // so the first request sweeps.
        if (now - m_lastSweepWall >= 60) {
            m_lastSweepWall = now;
            sweepLocked(steadyNow);
        }
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.storedCreatedAt == row.createdAt &&
            it->second.info.userId == row.userId) {
            it->second.lastUsed = steadyNow;
            SessionInfo info = it->second.info;
            // Taken from the row just read and never cached, so a changed password hash is seen on
            // the very next request.
            info.credentials = row.user;
            return info;
        }
    }
    // Runs without the lock, so two requests with the same token may both unwrap the key; the
    // later one replaces the earlier one's entry below.
    Result<SecretKey> dataKey =
        m_clusterKey->unwrapSessionKey(row.keyNonce + row.keyWrapped, hash, row.userId);
    if (!dataKey.ok()) {
        if (refusal)
            *refusal = QStringLiteral("Your session's key does not open with this gateway's cluster key. "
                                      "Please log in again.");
        return std::nullopt;
    }
    Entry entry;
    entry.info.userId = row.userId;
    entry.info.userName = row.userName;
    entry.info.keyCheck = Vault::keyCheck(dataKey.value());
    entry.info.credentialCheck = row.credentialCheck;
    entry.info.dataKey = std::make_shared<const SecretKey>(std::move(dataKey).value());
    entry.created = steadyNow;
    entry.lastUsed = steadyNow;
    entry.storedCreatedAt = row.createdAt;
    SessionInfo info = entry.info;
    info.credentials = row.user;
    QMutexLocker locker(&m_mutex);
    if (int(m_entries.size()) >= m_options.maxSessions) {
        m_entries.clear();
        m_perUser.clear();
    }
    // emplace would keep an existing entry, and the count below would then rise without a new
    // session behind it.
    if (const auto it = m_entries.find(key); it != m_entries.end())
        eraseLocked(it);
    m_entries.emplace(key, std::move(entry));
    ++m_perUser[row.userId];
    return info;
}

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

// A 16-byte unkeyed digest: the same stored hash gives the same value each time, so a difference
// shows that the password was set anew.
QByteArray Sessions::credentialCheck(const QByteArray &passwordHash)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char *>(passwordHash.constData()),
                       static_cast<unsigned long long>(passwordHash.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
}

// In memory mode the order matters: expired entries go first, so they do not cost a live session
// its place, then the user's own cap is applied, and last the overall bound.
QByteArray Sessions::create(qint64 userId, const QString &userName, SecretKey dataKey,
                            const QByteArray &credentialCheck)
{
    if (m_store)
        return createInStore(userId, userName, std::move(dataKey), credentialCheck);
    QByteArray token = newToken();

    Entry entry = newEntry(userId, userName, std::move(dataKey), credentialCheck);
    const auto now = entry.created;

    QMutexLocker locker(&m_mutex);
    sweepLocked(now);
    // A cap of 0 or less counts as 1; otherwise the loop below could never end. With 20 of 20
    // sessions it drops one, and the new session becomes the 20th.
    const int perUserCap = std::max(1, m_options.maxSessionsPerUser);
    while (m_perUser[userId] >= perUserCap)
        dropOldestOfLocked(userId);
    if (int(m_entries.size()) >= m_options.maxSessions) {
        // The lookup in the loop above created a zero count for a user without sessions; a refused
        // login must not leave it behind.
        if (m_perUser[userId] == 0)
            m_perUser.erase(userId);
        return {};
    }
    m_entries.emplace(tokenKey(token), std::move(entry));
    ++m_perUser[userId];
    return token;
}

// Lowers the user's count while the entry can still be read, then erases it. Returning the next
// position lets the callers erase while they walk the map.
Sessions::Map::iterator Sessions::eraseLocked(Map::iterator it)
{
    const auto count = m_perUser.find(it->second.info.userId);
    if (count != m_perUser.end() && --count->second <= 0)
        m_perUser.erase(count);
    return m_entries.erase(it);
}

// Scans the whole map for the earliest creation time. If the count claims sessions the map does
// not have, the count is erased, so that create's loop still ends.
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

std::optional<SessionInfo> Sessions::touch(const QByteArray &token, QString *refusal)
{
    if (!wellFormed(token))
        return std::nullopt;
    const std::string key = tokenKey(token);
    if (m_store)
        return touchInStore(key, refusal);
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    // An abandoned session's data key must not stay in memory until someone presents its token.
    if (now - m_lastSweep >= sweepInterval)
        sweepLocked(now);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    // Sweeps may be a minute apart, so an entry found here can have expired since the last one.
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
    // An expired entry is reported as 0 but left in place for a later touch or sweep, as this
    // method changes nothing.
    return it == m_entries.end() || expired(it->second, now) ? 0 : it->second.info.userId;
}

void Sessions::remove(const QByteArray &token)
{
    if (!wellFormed(token))
        return;
    const std::string key = tokenKey(token);
    // The row goes before the cached entry: in the other order, a request in between could read
    // the row and cache it again.
    if (m_store)
        (void)m_store->deleteSession(bytesOf(key));
    QMutexLocker locker(&m_mutex);
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        eraseLocked(it);
}

void Sessions::removeUser(qint64 userId)
{
    if (m_store)
        (void)m_store->deleteSessionsOf(userId);
    QMutexLocker locker(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.info.userId == userId ? eraseLocked(it) : std::next(it);
}

// Rows expire by wall seconds and cached entries by m_clock, so each side is purged with its own
// time.
void Sessions::purgeExpired()
{
    if (m_store) {
        const qint64 wall = wallNow();
        (void)m_store->purgeSessions(wall - m_options.idleTimeout.count(),
                                     wall - m_options.absoluteLifetime.count());
    }
    const auto now = m_clock();
    QMutexLocker locker(&m_mutex);
    sweepLocked(now);
}

void Sessions::sweepLocked(std::chrono::steady_clock::time_point now)
{
    // Noted for sweeps from create as well, which puts off the next one in touch.
    m_lastSweep = now;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = expired(it->second, now) ? eraseLocked(it) : std::next(it);
}

// A failed store read gives -1, which callers must not take for a number of sessions. In memory
// mode, entries that have expired since the last sweep are still counted.
int Sessions::count() const
{
    if (m_store) {
        const qint64 now = wallNow();
        const Result<int> live = m_store->countSessions(now - m_options.idleTimeout.count(),
                                                        now - m_options.absoluteLifetime.count());
        return live.ok() ? live.value() : -1;
    }
    QMutexLocker locker(&m_mutex);
    return int(m_entries.size());
}

} // namespace ornavel::gateway
