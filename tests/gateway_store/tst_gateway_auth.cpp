/*
 * Runs the gateway's password hashing, key sealing, sessions, login throttle and login itself
 * through Qt Test. The early tests take each part alone; the last four join them, adding users to
 * a store and logging them in through an authenticator built over that store, a hasher, the
 * sessions and a throttle. One store in a temporary directory is opened before the first test and
 * shared by the later ones, while sessions and throttles are built afresh in each test. Tests
 * about time hand in a clock that moves only when they say so, so limits can be checked to the
 * exact minute or millisecond.
 */
#include "auth/Authenticator.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "auth/UserAdmin.h"
#include "auth/Vault.h"
#include "store/Store.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ornavel::gateway;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand, so expiry and lock-outs need no waiting.
struct FakeClock
{
    // Starts far from the clock's zero point, so taking away a window such as 15 minutes still
    // leaves a positive time.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    SteadyClock function()
    {
        // The returned function holds a pointer to this clock, so the clock must stay in place and
        // outlive whatever uses it. The tests declare it before the sessions or throttle, which
        // are therefore destroyed first.
        return [this] { return now; };
    }
};

// Copies the key's bytes, so the result can still be compared after the key itself has been moved
// away.
QByteArray bytesOf(const SecretKey &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), int(SecretKey::size));
}

} // namespace

// Qt Test calls the private slots in the order declared, with initTestCase first. A slot ending in
// _data is not a test: it supplies the rows for the slot of the same name.
class TestGatewayAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void defaultCostIsAtLeastRecommended();
    void hashesVerifyOnlyTheirPassword();
    void sealedPasswordOpensOnlyWhereItWasSealed_data();
    void sealedPasswordOpensOnlyWhereItWasSealed();
    void wrappedKeyOpensOnlyWithItsPasswordAndUser();
    void sessionTokensAreRandomAndOpaque();
    void sessionsExpireWhenIdleAndAtTheCap();
    void abandonedSessionsDoNotKeepTheirKeys();
    void sessionsAreCappedPerUserAndRefusedWhenFull();
    void sessionsOfAUserCanBeEnded();
    void throttleSlowsThenRefusesThenRecovers();
    void throttleCountsUnknownNamesAndAddresses();
    void throttleForgetsOldFailuresAndSuccessClearsTheName();
    void throttleLetsAttemptsPastTheFreeOnesWaitForEarlierOutcomes();
    void loginSucceedsWithTheRightPasswordOnly();
    void unknownNameAndWrongPasswordLookTheSame();
    void loginIsRefusedWhileThrottled();
    void concurrentLoginsEachGetTheirOwnSession();

private:
    // Declared before the store because members are destroyed in reverse order: the store pointer
    // is released before the directory is deleted.
    QTemporaryDir m_dir;
    // Users added by one test are still there for the next, so each test picks user names of its
    // own.
    std::shared_ptr<Store> m_store;
};

void TestGatewayAuth::initTestCase()
{
    // If a check in initTestCase fails, Qt Test runs none of the test functions, so none of them
    // needs to test for a missing store.
    QVERIFY(ensureSodium());
    QVERIFY(m_dir.isValid());
    auto opened = Store::open({m_dir.path(), QStringLiteral("gateway.sqlite"), 10000, QString(), QString()});
    QVERIFY2(opened.ok(), qPrintable(opened.message()));
    m_store = opened.value();
}

void TestGatewayAuth::defaultCostIsAtLeastRecommended()
{
    QVERIFY(Argon2Cost::interactive().isAtLeastRecommended());
    // The minimum cost falls below the recommended one and is there to make tests quick. A hasher
    // must be given it explicitly; one built without arguments has to meet the recommendation.
    QVERIFY(!Argon2Cost::minimum().isAtLeastRecommended());
    const PasswordHasher defaults;
    QVERIFY(defaults.cost().isAtLeastRecommended());
}

void TestGatewayAuth::hashesVerifyOnlyTheirPassword()
{
    const PasswordHasher hasher(Argon2Cost::minimum());
    const auto first = hasher.hash("correct horse");
    const auto second = hasher.hash("correct horse");
    QVERIFY(first.ok() && second.ok());
    // The algorithm's name opens the hash text, so a change of algorithm would show up here.
    QVERIFY(first.value().startsWith("$argon2id$"));
    QVERIFY2(first.value() != second.value(), "each hash has its own salt");
    QVERIFY(hasher.verify(first.value(), "correct horse"));
    QVERIFY(!hasher.verify(first.value(), "correct horsE"));
    QVERIFY(!hasher.verify(first.value(), ""));
    // An empty or malformed stored hash counts as a wrong password: verify answers false.
    QVERIFY(!hasher.verify(QByteArray(), "correct horse"));
    QVERIFY(!hasher.verify("not a hash", "correct horse"));
    // A hash made at another cost still verifies: the cost travels in the hash text.
    const PasswordHasher stronger(Argon2Cost{2, 1024 * 1024});
    QVERIFY(stronger.verify(first.value(), "correct horse"));
}

// The test always seals for user 7 and profile 42. Each row after the first changes one thing, so
// a row that opens by mistake points to the one input that was not bound to the sealed bytes.
void TestGatewayAuth::sealedPasswordOpensOnlyWhereItWasSealed_data()
{
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<qint64>("profileId");
    QTest::addColumn<int>("flipByte"); // -1: leave the bytes alone
    QTest::addColumn<bool>("opens");

    QTest::newRow("where it was sealed") << false << qint64(7) << qint64(42) << -1 << true;
    QTest::newRow("another profile of the user") << false << qint64(7) << qint64(43) << -1 << false;
    QTest::newRow("same profile id, another user") << false << qint64(8) << qint64(42) << -1 << false;
    QTest::newRow("another data key") << true << qint64(7) << qint64(42) << -1 << false;
    // The three offsets follow a layout of nonce, then ciphertext, then tag. A change of layout
    // would need new offsets for the row names to stay true, though a flip at any of them must
    // still be refused.
    QTest::newRow("nonce altered") << false << qint64(7) << qint64(42) << 0 << false;
    QTest::newRow("ciphertext altered") << false << qint64(7) << qint64(42) << 30 << false;
    QTest::newRow("tag altered") << false << qint64(7) << qint64(42) << 1000 << false;
}

void TestGatewayAuth::sealedPasswordOpensOnlyWhereItWasSealed()
{
    QFETCH(bool, otherKey);
    QFETCH(qint64, userId);
    QFETCH(qint64, profileId);
    QFETCH(int, flipByte);
    QFETCH(bool, opens);

    const SecretKey key = SecretKey::random();
    const QByteArray secret = "db p\xc3\xa4ssword";
    auto sealed = Vault::seal(key, secret, 7, 42);
    QVERIFY(sealed.ok());
    QVERIFY(!sealed.value().contains(secret));
    QByteArray bytes = sealed.value();
    if (flipByte >= 0) {
        // Offsets past the end are pulled back to the last byte, so 1000 means the final byte
        // however long the sealed value is.
        const int at = std::min(flipByte, int(bytes.size()) - 1);
        // Flipping the lowest bit changes the byte whatever its value was; writing a fixed value
        // could by chance leave it as it was.
        bytes[at] = char(bytes[at] ^ 0x01);
    }
    const SecretKey other = SecretKey::random();
    const auto openedValue = Vault::open(otherKey ? other : key, bytes, userId, profileId);
    // QCOMPARE leaves the function on a mismatch, so value() below is reached only when the open
    // really succeeded.
    QCOMPARE(openedValue.ok(), opens);
    if (opens)
        QCOMPARE(openedValue.value(), secret);
    else
        QCOMPARE(openedValue.kind(), ErrorKind::Crypto);
}

void TestGatewayAuth::wrappedKeyOpensOnlyWithItsPasswordAndUser()
{
    const SecretKey key = SecretKey::random();
    const auto wrapped = Vault::wrapKey(key, "login pw", 3, Argon2Cost::minimum());
    QVERIFY(wrapped.ok());
    // The check can be worked out again from the key alone, which lets a record or a session be
    // matched to its key by comparing checks. The login test relies on this.
    QCOMPARE(wrapped.value().check, Vault::keyCheck(key));
    QVERIFY(!wrapped.value().ciphertext.contains(bytesOf(key)));

    const auto back = Vault::unwrapKey(wrapped.value(), "login pw", 3);
    QVERIFY(back.ok());
    QCOMPARE(bytesOf(back.value()), bytesOf(key));
    // A password differing in one letter's case and a different user id both end in the same kind
    // of error, so the wrapping depends on each of them.
    QCOMPARE(Vault::unwrapKey(wrapped.value(), "login pW", 3).kind(), ErrorKind::Crypto);
    QCOMPARE(Vault::unwrapKey(wrapped.value(), "login pw", 4).kind(), ErrorKind::Crypto);
    // Works on a copy, so the good record stays whole. A salt of the wrong length must come back
    // as an ordinary Crypto error.
    WrappedKeyRecord damaged = wrapped.value();
    damaged.salt.chop(1);
    QCOMPARE(Vault::unwrapKey(damaged, "login pw", 3).kind(), ErrorKind::Crypto);
    QVERIFY(Vault::keyCheck(SecretKey::random()) != Vault::keyCheck(key));
}

void TestGatewayAuth::sessionTokensAreRandomAndOpaque()
{
    Sessions sessions;
    QSet<QByteArray> tokens;
    for (int i = 0; i < 200; ++i) {
        // Each session belongs to a different user, so the cap per user plays no part and all 200
        // stay alive together.
        const QByteArray token = sessions.create(i + 1, QStringLiteral("ann%1").arg(i), SecretKey::random());
        // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters once the padding
        // is left off.
        QCOMPARE(token.size(), 43);
        QCOMPARE(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                     .size(),
                 32);
        tokens.insert(token);
    }
    QCOMPARE(tokens.size(), 200);
    const QByteArray token = *tokens.begin();
    QVERIFY(sessions.touch(token).has_value());
    QVERIFY(!sessions.touch(QByteArray()).has_value());
    QVERIFY(!sessions.touch(token.left(42)).has_value());
    QVERIFY(!sessions.touch(token + "A").has_value());
    QByteArray altered = token;
    // Swaps in another character of the same alphabet, so the token keeps its length and form. The
    // place matters: the 43rd character carries 2 spare bits, and a change there might not alter
    // the decoded bytes.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    QVERIFY(!sessions.touch(altered).has_value());
}

void TestGatewayAuth::sessionsExpireWhenIdleAndAtTheCap()
{
    FakeClock clock;
    // Idle limit 30 minutes, absolute limit 2 hours, room for 100 sessions.
    Sessions sessions(SessionOptions{30min, 2h, 100}, clock.function());
    SecretKey key = SecretKey::random();
    // Taken before the key is moved into the session, as it can't be relied on afterwards.
    const QByteArray expectedKey = bytesOf(key);
    const QByteArray token = sessions.create(5, QStringLiteral("bo"), std::move(key));

    clock.now += 29min;
    auto info = sessions.touch(token);
    QVERIFY(info.has_value());
    QCOMPARE(info->userId, qint64(5));
    QCOMPARE(info->userName, QStringLiteral("bo"));
    QCOMPARE(bytesOf(*info->dataKey), expectedKey);
    QCOMPARE(info->keyCheck, Vault::keyCheck(*info->dataKey));

    // Use keeps it alive past the idle time, until the absolute cap.
    for (int i = 0; i < 3; ++i) {
        // Touches at 58, 87 and 116 minutes after login, each 29 minutes after the one before, so
        // neither limit is reached.
        clock.now += 29min;
        QVERIFY(sessions.touch(token).has_value());
    }
    clock.now += 29min; // 145 minutes after login
    // Only 29 minutes idle, so it is the 2 hour limit that ends the session. Finding it expired
    // also removes it, as the count shows.
    QVERIFY(!sessions.touch(token).has_value());
    QCOMPARE(sessions.count(), 0);

    const QByteArray idle = sessions.create(6, QStringLiteral("cy"), SecretKey::random());
    // Exactly 30 minutes is already too long: the session ends on reaching the limit, not after
    // passing it.
    clock.now += 30min;
    QVERIFY(!sessions.touch(idle).has_value());

    const QByteArray purged = sessions.create(7, QStringLiteral("di"), SecretKey::random());
    QCOMPARE(sessions.count(), 1);
    // Here the session is dropped by purgeExpired, with no touch in between to do it.
    clock.now += 31min;
    sessions.purgeExpired();
    QCOMPARE(sessions.count(), 0);
    QVERIFY(!sessions.touch(purged).has_value());
}

// A user who never comes back: their unwrapped data key goes once the session is over, without
// their token being shown again.
void TestGatewayAuth::abandonedSessionsDoNotKeepTheirKeys()
{
    FakeClock clock;
    Sessions sessions(SessionOptions{30min, 2h, 100}, clock.function());
    const QByteArray gone = sessions.create(1, QStringLiteral("a"), SecretKey::random());
    // A weak pointer watches the key without keeping it alive. The session info returned by touch
    // is a temporary that ends with this statement, so from here on the test holds no owner of the
    // key.
    std::weak_ptr<const SecretKey> goneKey = sessions.touch(gone)->dataKey;
    clock.now += 20min;
    const QByteArray active = sessions.create(2, QStringLiteral("b"), SecretKey::random());
    QCOMPARE(sessions.count(), 2);

    clock.now += 15min; // the first is idle for 35 minutes, the second for 15
    QVERIFY(sessions.touch(active).has_value());
    QCOMPARE(sessions.count(), 1);
    // The first token has not been shown since it expired, yet its key is already destroyed: using
    // another session was enough.
    QVERIFY(goneKey.expired());

    // The second session has now been idle for 31 minutes, and this time creating a session clears
    // it out. Without that the count below would be 2.
    clock.now += 31min;
    const QByteArray later = sessions.create(3, QStringLiteral("c"), SecretKey::random());
    QCOMPARE(sessions.count(), 1);
    QVERIFY(sessions.touch(later).has_value());
}

// One user's logins end only that user's oldest session; a full gateway refuses a login rather
// than end someone else's.
void TestGatewayAuth::sessionsAreCappedPerUserAndRefusedWhenFull()
{
    FakeClock clock;
    // Room for 4 sessions in all and 2 for each user. The one second steps below give every
    // session its own start time, so which one is oldest is never in doubt.
    Sessions sessions(SessionOptions{30min, 2h, 4, 2}, clock.function());
    const QByteArray alice = sessions.create(1, QStringLiteral("alice"), SecretKey::random());
    clock.now += 1s;
    const QByteArray bob1 = sessions.create(2, QStringLiteral("bob"), SecretKey::random());
    clock.now += 1s;
    const QByteArray bob2 = sessions.create(2, QStringLiteral("bob"), SecretKey::random());
    clock.now += 1s;
    QVERIFY(sessions.touch(bob1).has_value()); // recently used, but still bob's oldest
    const QByteArray bob3 = sessions.create(2, QStringLiteral("bob"), SecretKey::random());
    // Alice's session and bob's two newest; bob's third login pushed out his first.
    QCOMPARE(sessions.count(), 3);
    QVERIFY(!sessions.touch(bob1).has_value());
    QVERIFY(sessions.touch(bob2).has_value());
    QVERIFY(sessions.touch(bob3).has_value());
    QVERIFY(sessions.touch(alice).has_value());

    const QByteArray carol = sessions.create(3, QStringLiteral("carol"), SecretKey::random());
    QVERIFY(!carol.isEmpty());
    // A refused login is reported as an empty token, so callers have to test for it.
    QVERIFY2(sessions.create(4, QStringLiteral("dave"), SecretKey::random()).isEmpty(), "full: refused");
    QCOMPARE(sessions.count(), 4);
    // Bob gets in although the gateway is full, because he is at his own cap: his oldest session
    // makes way and the total stays at 4.
    QVERIFY(!sessions.create(2, QStringLiteral("bob"), SecretKey::random()).isEmpty());
    QVERIFY(sessions.touch(alice).has_value());
    QVERIFY(sessions.touch(carol).has_value());
    sessions.removeUser(2);
    // Alice and carol remain, which leaves room for the login that was refused before.
    QCOMPARE(sessions.count(), 2);
    QVERIFY(!sessions.create(4, QStringLiteral("dave"), SecretKey::random()).isEmpty());
}

void TestGatewayAuth::sessionsOfAUserCanBeEnded()
{
    Sessions sessions;
    const QByteArray first = sessions.create(1, QStringLiteral("a"), SecretKey::random());
    const QByteArray second = sessions.create(1, QStringLiteral("a"), SecretKey::random());
    const QByteArray other = sessions.create(2, QStringLiteral("b"), SecretKey::random());
    // Ends this one session only; the same user's other session goes on until removeUser.
    sessions.remove(first);
    QVERIFY(!sessions.touch(first).has_value());
    QVERIFY(sessions.touch(second).has_value());
    sessions.removeUser(1);
    QVERIFY(!sessions.touch(second).has_value());
    QVERIFY(sessions.touch(other).has_value());
}

namespace {

// Limits small enough to reach in a few steps. As the tests below show, a name has 3 free
// failures, then a wait starting at 1 second, a 5 minute lock-out at the sixth failure, and
// failures forgotten after 15 minutes. An address has 10 free failures, so the name's limit is met
// first unless many names share one address.
ThrottleOptions smallThrottle()
{
    ThrottleOptions options;
    options.perName = ThrottleLimits{3, 1s, 4s, 6, 5min, 15min};
    options.perAddress = ThrottleLimits{10, 1s, 4s, 20, 5min, 15min};
    return options;
}

// One attempt that was admitted and then failed (or succeeded).
void fail(LoginThrottle &throttle, const QString &name, const QString &address)
{
    // Each admitted reservation is settled once. QVERIFY in a helper returns from the helper only:
    // a refusal marks the test as failed, but the calling test carries on.
    const LoginThrottle::Reservation attempt = throttle.reserve(name, address);
    QVERIFY(attempt.verdict.allowed);
    throttle.settle(attempt, false);
}

// Uses an address of its own, so the success reaches the failing attempts only through the name.
void succeed(LoginThrottle &throttle, const QString &name)
{
    const LoginThrottle::Reservation attempt = throttle.reserve(name, QStringLiteral("192.0.2.1"));
    QVERIFY(attempt.verdict.allowed);
    throttle.settle(attempt, true);
}

} // namespace

void TestGatewayAuth::throttleSlowsThenRefusesThenRecovers()
{
    FakeClock clock;
    LoginThrottle throttle(*m_store, smallThrottle(), clock.function());
    const QString name = QStringLiteral("ann");
    const QString address = QStringLiteral("10.0.0.1");

    // Three free failures.
    for (int i = 0; i < 3; ++i) {
        // Asking with check does not count as an attempt; only a settled reservation does. The
        // address gathers 7 failures in this whole test, under its 10 free ones, so each refusal
        // comes from the name.
        QVERIFY(throttle.check(name, address).allowed);
        fail(throttle, name, address);
    }
    QVERIFY(throttle.check(name, address).allowed);
    // Then each failure makes the next try wait, doubling: 1 s, 2 s, then lock-out at the sixth.
    const std::chrono::milliseconds waits[] = {1s, 2s};
    for (const auto wait : waits) {
        fail(throttle, name, address);
        const auto verdict = throttle.check(name, address);
        QVERIFY(!verdict.allowed);
        QCOMPARE(verdict.retryAfter, wait);
        // A case variant of the name is the same name.
        QVERIFY(!throttle.check(QStringLiteral(" ANN"), QStringLiteral("10.9.9.9")).allowed);
        // Tests both sides of the limit: 1 ms early is still refused, and the exact end of the
        // wait is allowed.
        clock.now += wait - 1ms;
        QVERIFY(!throttle.check(name, address).allowed);
        clock.now += 1ms;
        QVERIFY(throttle.check(name, address).allowed);
    }
    fail(throttle, name, address);
    auto verdict = throttle.check(name, address);
    QVERIFY(!verdict.allowed);
    QCOMPARE(verdict.retryAfter, std::chrono::milliseconds(5min));
    clock.now += 4min;
    // A new address does not help, as the lock-out belongs to the name.
    QVERIFY(!throttle.check(name, QStringLiteral("192.168.1.1")).allowed);
    clock.now += 1min;
    QVERIFY2(throttle.check(name, address).allowed, "a lock-out ends");
    // After it the name has its free failures again.
    fail(throttle, name, address);
    QVERIFY(throttle.check(name, address).allowed);
}

void TestGatewayAuth::throttleCountsUnknownNamesAndAddresses()
{
    FakeClock clock;
    LoginThrottle throttle(*m_store, smallThrottle(), clock.function());
    // One address trying many names: the address is slowed though no name is.
    const QString address = QStringLiteral("203.0.113.5");
    // The address has 10 free failures, so the eleventh attempt is still admitted, and its failure
    // starts the first 1 second wait. Each name fails once only.
    for (int i = 0; i < 11; ++i) {
        const QString name = QStringLiteral("nobody%1").arg(i);
        QVERIFY(throttle.check(name, address).allowed);
        fail(throttle, name, address);
    }
    auto verdict = throttle.check(QStringLiteral("fresh"), address);
    QVERIFY(!verdict.allowed);
    QCOMPARE(verdict.retryAfter, std::chrono::milliseconds(1s));
    QVERIFY(throttle.check(QStringLiteral("fresh"), QStringLiteral("203.0.113.6")).allowed);
}

void TestGatewayAuth::throttleForgetsOldFailuresAndSuccessClearsTheName()
{
    FakeClock clock;
    LoginThrottle throttle(*m_store, smallThrottle(), clock.function());
    const QString name = QStringLiteral("bo");
    for (int i = 0; i < 3; ++i)
        fail(throttle, name, QStringLiteral("a%1").arg(i));
    // The next failure would be the fourth and bring a wait if the first three still counted.
    clock.now += 15min;
    fail(throttle, name, QStringLiteral("b"));
    QVERIFY2(throttle.check(name, QStringLiteral("b")).allowed, "failures 15 minutes old no longer count");

    fail(throttle, name, QStringLiteral("c"));
    fail(throttle, name, QStringLiteral("d"));
    // Three recent failures stand against the name here, still within the free ones, so this
    // attempt is admitted. Had it not cleared them, the failure after it would be the fourth and
    // the last check would be refused.
    succeed(throttle, name);
    fail(throttle, name, QStringLiteral("e"));
    QVERIFY(throttle.check(name, QStringLiteral("e")).allowed);
}

// Attempts beyond the free failures wait while earlier ones are being checked: a success lets
// them in, failures refuse them, exactly as if all had come one by one.
void TestGatewayAuth::throttleLetsAttemptsPastTheFreeOnesWaitForEarlierOutcomes()
{
    FakeClock clock;
    LoginThrottle throttle(*m_store, smallThrottle(), clock.function()); // three free failures per name
    const QString name = QStringLiteral("hal");
    const QString address = QStringLiteral("10.2.2.2");
    std::vector<LoginThrottle::Reservation> inFlight;
    // Four can be admitted at once: even if the first three all fail, the fourth would have been
    // allowed. A fifth depends on how these turn out.
    for (int i = 0; i < 4; ++i) {
        inFlight.push_back(throttle.reserve(name, address));
        QVERIFY(inFlight.back().verdict.allowed);
    }
    // Outcome 0 means still waiting, 1 admitted and 2 refused. The thread uses the test's
    // variables by reference, so it must be joined before they go. An admitted attempt is then
    // settled as a failure, which the second half of the test counts on.
    const auto later = [&](std::atomic<int> &outcome) {
        return std::thread([&] {
            const LoginThrottle::Reservation attempt = throttle.reserve(name, address);
            outcome = attempt.verdict.allowed ? 1 : 2;
            throttle.settle(attempt, false);
        });
    };
    std::atomic<int> fifth{0};
    std::thread waiting = later(fifth);
    // Gives the thread time to reach reserve; an attempt let through or refused at once would have
    // set its outcome by now.
    QTest::qWait(100);
    QCOMPARE(fifth.load(), 0);
    throttle.settle(inFlight[0], true); // the right password: the count starts again
    QTRY_COMPARE(fifth.load(), 1);
    // The outcome is set before the attempt is settled, so only the join makes sure its failure
    // has been counted before the next thread starts.
    waiting.join();

    // Now 1 failure and 3 in flight: a next attempt waits, and their failures refuse it.
    std::atomic<int> sixth{0};
    std::thread refused = later(sixth);
    QTest::qWait(100);
    QCOMPARE(sixth.load(), 0);
    // With the fifth attempt's failure this makes four, one past the free ones. The clock stands
    // still, so the 1 second wait can't run out before the last check.
    for (int i = 1; i < 4; ++i)
        throttle.settle(inFlight[std::size_t(i)], false);
    QTRY_COMPARE(sixth.load(), 2);
    refused.join();
    QVERIFY(!throttle.check(name, address).allowed);
}

void TestGatewayAuth::loginSucceedsWithTheRightPasswordOnly()
{
    const PasswordHasher hasher(Argon2Cost::minimum());
    UserAdmin admin(*m_store, hasher);
    // The spaces round the name are dropped when the user is added, as the login and the returned
    // name show.
    const auto id = admin.add(QStringLiteral("  eve "), "s3cret");
    QVERIFY2(id.ok(), qPrintable(id.message()));
    Sessions sessions;
    LoginThrottle throttle(*m_store);
    Authenticator auth(*m_store, hasher, sessions, throttle);

    const auto ok = auth.login(QStringLiteral("eve"), "s3cret", QStringLiteral("127.0.0.1"));
    QVERIFY2(ok.ok(), qPrintable(ok.message()));
    QCOMPARE(ok.value().userId, id.value());
    QCOMPARE(ok.value().userName, QStringLiteral("eve"));
    const auto info = sessions.touch(ok.value().token);
    QVERIFY(info.has_value());
    QCOMPARE(info->userId, id.value());
    // The key check in the session matches the one stored for the user, so the login unwrapped
    // this user's own data key.
    QCOMPARE(info->keyCheck, m_store->userById(id.value()).value().key.check);

    // Spaces in a password count, unlike those round a name given to add.
    QCOMPARE(auth.login(QStringLiteral("eve"), "s3cret ", QStringLiteral("127.0.0.1")).kind(),
             ErrorKind::BadCredentials);
    // Names are matched by exact case at login, though the throttle treats case variants as one
    // name.
    QCOMPARE(auth.login(QStringLiteral("Eve"), "s3cret", QStringLiteral("127.0.0.1")).kind(),
             ErrorKind::BadCredentials);
    QCOMPARE(auth.login(QStringLiteral("eve"), "", QStringLiteral("127.0.0.1")).kind(),
             ErrorKind::BadCredentials);
    QCOMPARE(sessions.count(), 1);
}

void TestGatewayAuth::unknownNameAndWrongPasswordLookTheSame()
{
    const PasswordHasher hasher(Argon2Cost::minimum());
    UserAdmin admin(*m_store, hasher);
    QVERIFY(admin.add(QStringLiteral("fay"), "right").ok());
    Sessions sessions;
    LoginThrottle throttle(*m_store);
    Authenticator auth(*m_store, hasher, sessions, throttle);

    const auto wrong = auth.login(QStringLiteral("fay"), "wrong", QStringLiteral("127.0.0.1"));
    const auto unknown = auth.login(QStringLiteral("nobody"), "wrong", QStringLiteral("127.0.0.1"));
    QCOMPARE(wrong.kind(), ErrorKind::BadCredentials);
    // Kind and text must both match, or the reply would tell a caller which names exist.
    QCOMPARE(unknown.kind(), wrong.kind());
    QCOMPARE(unknown.message(), wrong.message());
    QCOMPARE(wrong.message(), Authenticator::badCredentialsMessage());
    QVERIFY(!wrong.message().contains(QStringLiteral("fay")));
    QCOMPARE(sessions.count(), 0);
}

void TestGatewayAuth::loginIsRefusedWhileThrottled()
{
    const PasswordHasher hasher(Argon2Cost::minimum());
    UserAdmin admin(*m_store, hasher);
    QVERIFY(admin.add(QStringLiteral("gus2"), "pw").ok());
    FakeClock clock;
    Sessions sessions;
    LoginThrottle throttle(*m_store, smallThrottle(), clock.function());
    Authenticator auth(*m_store, hasher, sessions, throttle);

    // Three failures are free and the fourth is admitted too, but it starts a 1 second wait.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(auth.login(QStringLiteral("gus2"), "guess", QStringLiteral("10.1.1.1")).kind(),
                 ErrorKind::BadCredentials);
    // Even the right password is refused while the name must wait, and says for how long.
    const auto refused = auth.login(QStringLiteral("gus2"), "pw", QStringLiteral("10.1.1.2"));
    QCOMPARE(refused.kind(), ErrorKind::Throttled);
    QCOMPARE(refused.message(), QStringLiteral("Too many failed logins. Try again in 1 second."));
    QCOMPARE(sessions.count(), 0);
    clock.now += 1s;
    QVERIFY(auth.login(QStringLiteral("gus2"), "pw", QStringLiteral("10.1.1.2")).ok());
    // The success cleared the name's count.
    QCOMPARE(auth.login(QStringLiteral("gus2"), "guess", QStringLiteral("10.1.1.3")).kind(),
             ErrorKind::BadCredentials);
    // Without the reset the guess above would be the fifth failure, with a 2 second wait, and this
    // login would be refused.
    QVERIFY(auth.login(QStringLiteral("gus2"), "pw", QStringLiteral("10.1.1.3")).ok());
}

void TestGatewayAuth::concurrentLoginsEachGetTheirOwnSession()
{
    const PasswordHasher hasher(Argon2Cost::minimum());
    UserAdmin admin(*m_store, hasher);
    constexpr int users = 8;
    for (int u = 0; u < users; ++u)
        QVERIFY(admin.add(QStringLiteral("many%1").arg(u), QByteArray("pw") + QByteArray::number(u)).ok());
    Sessions sessions;
    LoginThrottle throttle(*m_store);
    Authenticator auth(*m_store, hasher, sessions, throttle, 2);

    // 32 threads over 8 users means 4 logins for each user, so sessions of the same user are made
    // side by side and must all stay valid.
    constexpr int threadCount = 32;
    // Sized before the threads start, and each thread writes only to its own slot, so no lock is
    // needed. The results are read after all threads are joined.
    std::vector<QByteArray> tokens(threadCount);
    std::vector<qint64> ids(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is copied because the loop goes on changing it; the rest can be shared
        // by reference, as the threads are joined within this function.
        threads.emplace_back([&, t] {
            const int u = t % users;
            const auto result =
                auth.login(QStringLiteral("many%1").arg(u), QByteArray("pw") + QByteArray::number(u),
                           QStringLiteral("10.0.%1.1").arg(t));
            // A failed login just leaves the slot's token empty, and the checks after the join
            // report it along with the thread's number.
            if (result.ok()) {
                tokens[std::size_t(t)] = result.value().token;
                ids[std::size_t(t)] = result.value().userId;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QSet<QByteArray> distinct;
    for (int t = 0; t < threadCount; ++t) {
        QVERIFY2(!tokens[std::size_t(t)].isEmpty(), qPrintable(QString::number(t)));
        const auto info = sessions.touch(tokens[std::size_t(t)]);
        QVERIFY(info.has_value());
        // The session found by the token must belong to the user that thread logged in as, which
        // would catch results mixed up between threads.
        QCOMPARE(info->userId, ids[std::size_t(t)]);
        QCOMPARE(info->userName, QStringLiteral("many%1").arg(t % users));
        distinct.insert(tokens[std::size_t(t)]);
    }
    QCOMPARE(distinct.size(), threadCount);
}

// Supplies main with a core application and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestGatewayAuth)
#include "tst_gateway_auth.moc"
