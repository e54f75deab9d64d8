// Accounts, sessions and request reading under attack, over real HTTP on loopback: each case is a
// fault an attacker on the network could use.

#include "GatewayProcess.h"
#include "GatewayTestSupport.h"

#include "store/UserNames.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace gatewaytest;
using namespace std::chrono_literals;

namespace {

// Several data rows and stdin inputs below spell this text out again, as in "alicepass1&#0;zzz"
// and "alicepass1\nnewpass22\n", so a new value has to be changed there too.
const QString alicePassword = QStringLiteral("alicepass1");

// One client with its own cookie jar (session and device cookie), as a browser or the app keeps it.
class Client
{
public:
    explicit Client(int port) : m_http(port) {}

    // Bare cookie values without name or attributes, sent with the next request when not empty.
    // They are public so that a test can clear one or plant another client's value.
    std::string session;
    std::string device;
    std::vector<std::string> setCookies; ///< of the last reply

    // Sends the body bytes as given, so a test can post what envelope() would not build. The
    // stored cookies go out with the request, but the ones that come back land only in setCookies;
    // login() is what moves them into session and device.
    SoapReply postRaw(const std::string &body, const std::string &action)
    {
        Headers headers{{"SOAPAction", "\"" + action + "\""}, {"Content-Type", "text/xml; charset=utf-8"}};
        std::string cookies;
        if (!session.empty())
            cookies += std::string(cookies::sessionName) + "=" + session;
        // The separator is written only when a session cookie came before, so a client holding
        // just a device cookie sends no leading "; ".
        if (!device.empty())
            cookies +=
                (cookies.empty() ? "" : "; ") + std::string(cookies::deviceName) + "=" + device;
        if (!cookies.empty())
            headers.emplace_back("Cookie", cookies);
        SoapReply reply;
        const auto result = m_http.request(boost::beast::http::verb::post, soap::endpointPath, headers, body);
        // When no reply arrives, only transportError is filled in, and setCookies still holds the
        // lines of the reply before.
        if (!result) {
            reply.transportError = m_http.lastError;
            return reply;
        }
        reply.status = result->status;
        reply.body = result->body;
        setCookies = result->headerValues("Set-Cookie");
        readEnvelope(reply);
        return reply;
    }

    // The operation name serves both as the body's element and as the SOAPAction header, so the
    // two agree here; postRaw() lets them differ.
    SoapReply post(const QString &operation, const QString &arguments)
    {
        return postRaw(envelope(operation, arguments).toStdString(), operation.toStdString());
    }

    /// The cookie of that name from the last reply, with its attributes; empty when none was set.
    [[nodiscard]] std::string cookieLine(const char *name) const
    {
        // The "=" belongs to the prefix, so a cookie whose name merely begins with this one does
        // not match.
        const std::string prefix = std::string(name) + "=";
        for (const std::string &line : setCookies) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        return {};
    }

    /// validateLogin, keeping whatever cookies it sets.
    SoapReply login(const QString &name, const QString &password)
    {
        const SoapReply reply =
            post(QStringLiteral("validateLogin"),
                 element(QStringLiteral("userName"), name) + element(QStringLiteral("password"), password));
        // A reply that sets no cookie leaves the stored values alone, so a client whose login
        // failed goes on sending the device cookie it had.
        keep(cookies::sessionName, session);
        keep(cookies::deviceName, device);
        return reply;
    }

    // The tests use this as the probe for a live session: an empty error means the session cookie
    // was accepted, error code "1" is what they expect once the session has ended.
    SoapReply connections(qint64 userId)
    {
        return post(QStringLiteral("GetConnections"),
                    element(QStringLiteral("userId"), QString::number(userId)));
    }

private:
    // Takes the text between "=" and the first ";". With the name "n" and the line "n=abc;
    // HttpOnly", start is 2, the ";" is at 5, and substr(2, 3) gives "abc". Without a ";" the
    // length becomes huge and substr stops at the end of the line.
    void keep(const char *name, std::string &into)
    {
        const std::string line = cookieLine(name);
        if (line.empty())
            return;
        const std::size_t start = std::strlen(name) + 1;
        into = line.substr(start, line.find(';') - start);
    }

    HttpClient m_http;
};

// The document is tested first, because a reply that failed in transport or did not parse has no
// first child to ask for its UserId.
bool loggedIn(const SoapReply &reply)
{
    return reply.document && reply.error().isEmpty() &&
           reply.document.firstChild().attribute("UserId").toLongLong() > 0;
}

// Matches just the opening words, since the rest of the message varies, for instance with the
// seconds to wait. A wrong password gives another message, so the tests can tell a guess that was
// checked from one that was turned away.
bool throttled(const SoapReply &reply)
{
    return reply.error().startsWith(QLatin1String("Too many failed logins"));
}

// Guesses at a name from a client without a device cookie until the name is locked out; the
// test clock skips each delay, as a patient attacker would wait it out.
void lockOut(TestGateway &gw, const QString &name)
{
    // Each round ends in one of three ways: a wrong password is counted, a short delay is skipped
    // by 31 seconds, or the 300 second lock is reached. The lock is looked for before the clock
    // moves, so the caller finds it with its full time still to run.
    Client attacker(gw.port());
    for (int i = 0; i < 40; ++i) {
        const SoapReply reply = attacker.login(name, QStringLiteral("guess%1").arg(i));
        if (reply.error().contains(QLatin1String("300 seconds")))
            return;
        if (throttled(reply))
            gw.advanceClock(31s);
    }
    // QFAIL returns from this helper alone: the test is marked as failed, but the caller carries
    // on with its next line.
    QFAIL("the name was never locked out");
}

ThrottleOptions slowThrottle()
{
    // Delays long enough that no test depends on how fast the machine is.
    ThrottleOptions options;
    // The first number is how many failures are free; the next one is still checked and starts the
    // delay. Five therefore lets six guesses through and twenty lets 21 through, and the loops and
    // counts in the tests below depend on exactly that.
    options.perName = ThrottleLimits{5, 60s, 60s, 10, 5min, 5min};
    options.perAddress = ThrottleLimits{20, 60s, 60s, 100, 5min, 5min};
    options.perDevice = ThrottleLimits{5, 60s, 60s, 10, 5min, 5min};
    return options;
}

// Options first, so a name after "--" stays a name.
QString user(const QStringList &args, const QString &data, const QByteArray &input, int expectedExit = 0)
{
    // Returns an empty string when the process ended with the expected exit code and a description
    // otherwise, so that QCOMPARE with QString() prints the exit code and both outputs on failure.
    const ProcessResult r =
        runGateway(QStringList{QStringLiteral("user"), QStringLiteral("--data"), data} + args, input);
    // The two outputs go into one arg() call, which fills both places at once; a "%3" inside the
    // program's own output is then left as it is.
    if (r.exitCode != expectedExit)
        return QStringLiteral("exit %1: %2 %3").arg(r.exitCode).arg(r.out, r.err);
    return {};
}

} // namespace

// No state lives in the object: each test builds its own gateway or data folder, so locks,
// sessions and moved clocks do not leak into the next one. Qt runs a slot ending in _data first
// and then its namesake once for each row.
class TestGatewaySecurity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownDeviceIsNotLockedOutByGuessesAtItsName_data();
    void knownDeviceIsNotLockedOutByGuessesAtItsName();
    void knownDeviceIsNotBlockedByItsAddress();
    void knownDeviceIsThrottledByItselfAlone();
    void concurrentGuessesAreCountedBeforeHashing();
    void deviceCookiesOutliveARestartButNotTheirYear();
    void sessionsEndOnPasswordChangeResetAndRemoval_data();
    void sessionsEndOnPasswordChangeResetAndRemoval();
    void oneUserCannotEvictAnothersSession();
    void forbiddenCharacterReferencesAreFaults_data();
    void forbiddenCharacterReferencesAreFaults();
    void utf16RequestsAreScannedToo();
    void nodeFloodIsRefusedAndRealRequestsPass();
    void lookAlikeNamesAreRefused_data();
    void lookAlikeNamesAreRefused();
    void namesAreStoredInNfcAndLogInFromEitherForm();
    void commandLineTakesDashNamesAndRefusesInvalidUtf8();
};

void TestGatewaySecurity::knownDeviceIsNotLockedOutByGuessesAtItsName_data()
{
    // The cookie column holds a label, not a cookie, because the real values exist only after the
    // logins in the test. The empty label matches no branch there and so leaves the client without
    // a device cookie.
    QTest::addColumn<QString>("cookie");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("her device cookie") << QStringLiteral("valid") << true;
    QTest::newRow("no cookie") << QString() << false;
    QTest::newRow("cookie with an altered signature") << QStringLiteral("tampered") << false;
    QTest::newRow("another user's device cookie") << QStringLiteral("bob") << false;
    QTest::newRow("not a device cookie") << QStringLiteral("garbage") << false;
}

// An attacker guessing at ALICE (case-folded onto alice) locks the name; her own device still
// logs in with her password, any other client still meets the lock.
void TestGatewaySecurity::knownDeviceIsNotLockedOutByGuessesAtItsName()
{
    QFETCH(QString, cookie);
    QFETCH(bool, admitted);
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    QVERIFY(gw.addUser(QStringLiteral("bob"), QStringLiteral("bobpass")) > 0);

    Client alice(gw.port());
    QVERIFY(loggedIn(alice.login(QStringLiteral("alice"), alicePassword)));
    // Read right after the login, because cookieLine() sees just the last reply's cookies.
    const std::string line = alice.cookieLine(cookies::deviceName);
    QVERIFY2(!alice.device.empty(), "a login sets a device cookie");
    // 31536000 seconds are 365 days of 86400 seconds, the same year after which verify() must turn
    // the cookie down in the restart test.
    for (const char *attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=31536000"})
        QVERIFY2(line.find(attribute) != std::string::npos, line.c_str());
    Client bob(gw.port());
    QVERIFY(loggedIn(bob.login(QStringLiteral("bob"), QStringLiteral("bobpass"))));

    // Must come after both logins: once the name is locked, alice could no longer obtain a device
    // cookie to try.
    lockOut(gw, QStringLiteral("ALICE"));

    // A new client with no session, so the device cookie planted below is all that sets one row
    // apart from another.
    Client next(gw.port());
    if (cookie == QLatin1String("valid")) {
        next.device = alice.device;
    } else if (cookie == QLatin1String("tampered")) {
        next.device = alice.device;
        // Choosing B when the character is A, and A otherwise, makes sure that the cookie really
        // changes whatever was there.
        char &signature = next.device[next.device.size() - 10];
        signature = signature == 'A' ? 'B' : 'A';
    } else if (cookie == QLatin1String("bob")) {
        next.device = bob.device;
    } else if (cookie == QLatin1String("garbage")) {
        next.device = "not-a-cookie.at-all";
    }
    // The password is right in every row, so a refusal can come only from the lock and not from
    // the credentials.
    const SoapReply reply = next.login(QStringLiteral("alice"), alicePassword);
    if (admitted) {
        QVERIFY2(loggedIn(reply), qPrintable(reply.error()));
        // The device value was copied from alice, so it would still be equal if the reply had set
        // no device cookie.
        QVERIFY2(next.device != alice.device, "a new device cookie replaces the old one");
        QVERIFY(
            next.connections(reply.document.firstChild().attribute("UserId").toLongLong()).error().isEmpty());
    } else {
        QVERIFY2(throttled(reply), qPrintable(reply.error()));
    }
}

// Behind one proxy or NAT: one client's failures slow the address, not a device that logged in before.
void TestGatewaySecurity::knownDeviceIsNotBlockedByItsAddress()
{
    TestGateway gw({}, slowThrottle());
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    Client alice(gw.port());
    QVERIFY(loggedIn(alice.login(QStringLiteral("alice"), alicePassword)));
    // With the session gone, the device cookie is the one thing that sets her later login apart
    // from a stranger's.
    alice.session.clear();

    Client neighbour(gw.port());
    // Twenty free failures plus the one that starts the delay make 21. Every guess uses a new
    // name, so no name gathers more than one failure and the refusal that follows must come from
    // the address.
    for (int i = 0; i < 21; ++i)
        QCOMPARE(neighbour.login(QStringLiteral("someone%1").arg(i), QStringLiteral("guess")).error(),
                 Authenticator::badCredentialsMessage());
    QVERIFY(throttled(neighbour.login(QStringLiteral("someone-else"), QStringLiteral("guess"))));

    // The right password from the same loopback address is refused for want of a device cookie;
    // alice's own client then passes with hers while the address is still slowed.
    Client newDevice(gw.port());
    QVERIFY2(throttled(newDevice.login(QStringLiteral("alice"), alicePassword)), "the address is slowed");
    const SoapReply reply = alice.login(QStringLiteral("alice"), alicePassword);
    QVERIFY2(loggedIn(reply), qPrintable(reply.error()));
}

// A known device's wrong passwords count against that device only, never against the name.
void TestGatewaySecurity::knownDeviceIsThrottledByItselfAlone()
{
    TestGateway gw({}, slowThrottle());
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    Client device(gw.port());
    // This login earns the device cookie, which login() keeps and sends along with the wrong
    // passwords that follow.
    QVERIFY(loggedIn(device.login(QStringLiteral("alice"), alicePassword)));

    // Five free failures, then the device must wait.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(device.login(QStringLiteral("alice"), QStringLiteral("wrong")).error(),
                 Authenticator::badCredentialsMessage());
    // The seventh attempt is refused although its password is right: while the device has to wait,
    // the password does not help.
    QVERIFY(throttled(device.login(QStringLiteral("alice"), alicePassword)));

    // Without a device cookie this client is judged by name and address. Had the six failures
    // counted against the name, which has five free, it would be throttled here; the address, with
    // twenty free, would not show the difference.
    Client fresh(gw.port());
    const SoapReply reply = fresh.login(QStringLiteral("alice"), alicePassword);
    QVERIFY2(loggedIn(reply), qPrintable(reply.error()));
}

// 32 wrong passwords at once: each is counted before its hash, so only the free ones plus the one
// that starts the delay are checked, as if they had come one after another.
void TestGatewaySecurity::concurrentGuessesAreCountedBeforeHashing()
{
    HttpLimits limits;
    // More workers than the 32 clients, so that no guess has to queue for one. With few workers
    // the guesses would be handled in turn and the test would no longer show what happens when
    // they overlap.
    limits.workers = 40;
    TestGateway gw(limits, slowThrottle());
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("carol"), QStringLiteral("carolpass")) > 0);

    constexpr int clients = 32;
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    // A starting gate: each thread builds its client, counts itself and yields until all 32 have
    // done so, so the logins leave as close together as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            Client client(gw.port());
            ++ready;
            while (ready < clients)
                std::this_thread::yield();
            // The outcome goes into atomic counters, and the comparisons wait until the threads
            // are joined. A reply that is neither a wrong password nor a throttle, such as a
            // transport error, is counted in neither, so the totals below would fall short of 32.
            const SoapReply reply = client.login(QStringLiteral("carol"), QStringLiteral("wrong%1").arg(i));
            if (reply.error() == Authenticator::badCredentialsMessage())
                ++checked;
            else if (throttled(reply))
                ++refused;
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Five free guesses plus the one that starts the delay are checked, which leaves 26 refused.
    // The delay of 60 seconds keeps another guess from becoming due while the threads run.
    QCOMPARE(checked.load(), 6);
    QCOMPARE(refused.load(), clients - 6);
}

// The key is made once and kept in the data folder: a restarted gateway still knows its devices.
void TestGatewaySecurity::deviceCookiesOutliveARestartButNotTheirYear()
{
    QTemporaryDir dir;
    auto now = std::chrono::system_clock::now();
    // The clock captures now by reference, so adding to now further down moves the time for every
    // DeviceCookies object opened with it.
    const SystemClock clock = [&now] { return now; };
    const auto first = DeviceCookies::open(dir.path(), clock);
    QVERIFY2(first.ok(), qPrintable(first.message()));
    const QByteArray cookie = first.value()->issue(QStringLiteral("alice"));
    // Opening the folder has already written the key file, so its permissions can be read at this
    // point.
    const QFileDevice::Permissions mode = QFile::permissions(dir.filePath(DeviceCookies::keyFileName()));
    QVERIFY(mode.testFlag(QFileDevice::ReadOwner));
    QVERIFY2(!(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther)),
             "owner only");

    // A second open() of the same folder stands in for the restart: it can accept the cookie only
    // by reading the key that the first one stored.
    const auto restarted = DeviceCookies::open(dir.path(), clock);
    QVERIFY(restarted.ok());
    // verify() answers with something non-empty for a good cookie and with an empty value
    // otherwise. Outer spaces and letter case do not matter to the name, so " Alice" matches a
    // cookie issued to "alice", while "alicia" does not.
    QVERIFY(!restarted.value()->verify(cookie, QStringLiteral(" Alice")).isEmpty());
    QVERIFY(restarted.value()->verify(cookie, QStringLiteral("alicia")).isEmpty());
    // Another folder gets a key of its own, so a cookie from the first one means nothing there.
    QTemporaryDir elsewhere;
    QVERIFY(DeviceCookies::open(elsewhere.path(), clock)
                .value()
                ->verify(cookie, QStringLiteral("alice"))
                .isEmpty());

    // 364 days lie inside the year; the two days added next make 366, one past the 365 that are
    // allowed.
    now += std::chrono::hours(24 * 364);
    QVERIFY(!restarted.value()->verify(cookie, QStringLiteral("alice")).isEmpty());
    now += std::chrono::hours(24 * 2);
    QVERIFY2(restarted.value()->verify(cookie, QStringLiteral("alice")).isEmpty(), "older than a year");
}

void TestGatewaySecurity::sessionsEndOnPasswordChangeResetAndRemoval_data()
{
    // The input column is what the command reads from standard input: passwd takes the old
    // password and then the new one, reset just the new one, and remove nothing.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("passwd") << QStringList{QStringLiteral("passwd"), QStringLiteral("alice")}
                            << QByteArray("alicepass1\nnewpass22\n");
    QTest::newRow("reset") << QStringList{QStringLiteral("reset"), QStringLiteral("alice")}
                           << QByteArray("newpass22\n");
    QTest::newRow("remove") << QStringList{QStringLiteral("remove"), QStringLiteral("alice")} << QByteArray();
}

// The `user` command runs as its own process beside the serving one, as an administrator runs it.
void TestGatewaySecurity::sessionsEndOnPasswordChangeResetAndRemoval()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("alice")}, data, "alicepass1\n"), QString());
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("bob")}, data, "bobpass1\n"), QString());
    // Started after both accounts exist and left running through the command below. Port 0 lets
    // the system pick a free port, which gateway.port() then reports.
    ServingGateway gateway;
    QVERIFY2(gateway.start(
                 {QStringLiteral("--data"), data, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}),
             qPrintable(gateway.err()));

    Client alice(gateway.port());
    const SoapReply login = alice.login(QStringLiteral("alice"), alicePassword);
    QVERIFY2(loggedIn(login), qPrintable(login.error()));
    const qint64 aliceId = login.document.firstChild().attribute("UserId").toLongLong();
    Client bob(gateway.port());
    const SoapReply bobLogin = bob.login(QStringLiteral("bob"), QStringLiteral("bobpass1"));
    QVERIFY(loggedIn(bobLogin));
    // Shows that the session works before the command, so the error found afterwards is the
    // command's doing.
    QVERIFY(alice.connections(aliceId).error().isEmpty());

    QCOMPARE(user(command, data, input), QString());

    // The same client with the same cookie is now refused without a restart of the serving
    // process, while bob's session, which the command did not concern, goes on working.
    const SoapReply after = alice.connections(aliceId);
    QCOMPARE(after.errorCode(), QStringLiteral("1"));
    QCOMPARE(bob.connections(bobLogin.document.firstChild().attribute("UserId").toLongLong()).error(),
             QString());
    // After a removal there is no account left to log in to; in the other rows the new password
    // has to work.
    if (command.first() != QLatin1String("remove"))
        QVERIFY(loggedIn(alice.login(QStringLiteral("alice"), QStringLiteral("newpass22"))));
}

// Logins as bob beyond his cap end bob's oldest sessions, never alice's.
void TestGatewaySecurity::oneUserCannotEvictAnothersSession()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 aliceId = gw.addUser(QStringLiteral("alice"), alicePassword);
    const qint64 bobId = gw.addUser(QStringLiteral("bob"), QStringLiteral("bobpass"));
    Client alice(gw.port());
    // She logs in before bob, so hers is the oldest session of all. If the cap dropped the oldest
    // session regardless of its owner, hers would be the first to go.
    QVERIFY(loggedIn(alice.login(QStringLiteral("alice"), alicePassword)));

    const int cap = SessionOptions{}.maxSessionsPerUser;
    std::vector<std::string> bobSessions;
    Client bob(gw.port());
    // Five logins more than the cap, all by one client; its session value is overwritten each
    // time, hence the list. The first in the list must then have ended and the last must still
    // work.
    for (int i = 0; i < cap + 5; ++i) {
        QVERIFY(loggedIn(bob.login(QStringLiteral("bob"), QStringLiteral("bobpass"))));
        bobSessions.push_back(bob.session);
    }
    QVERIFY(alice.connections(aliceId).error().isEmpty());
    bob.session = bobSessions.front();
    QCOMPARE(bob.connections(bobId).errorCode(), QStringLiteral("1"));
    bob.session = bobSessions.back();
    QCOMPARE(bob.connections(bobId).error(), QString());
    // Bob's sessions stand exactly at the cap, and the one added is alice's.
    QCOMPARE(gw.services().sessions().count(), cap + 1);
}

void TestGatewaySecurity::forbiddenCharacterReferencesAreFaults_data()
{
    // Most refused rows start with the complete right password, so a parser that stopped at the
    // forbidden character would log in. 65534 is U+FFFE, and 4294967296 is 2 to the power of 32,
    // which becomes 0 in a 32-bit number. The plain reference &#49; is the digit 1 and completes
    // "alicepass1", so it is the one row that logs in; the others that pass the scan merely carry
    // a wrong password.
    QTest::addColumn<QString>("passwordMarkup");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<bool>("logsIn");
    QTest::newRow("NUL") << QStringLiteral("alicepass1&#0;zzz") << false << false;
    QTest::newRow("NUL in hex") << QStringLiteral("alicepass1&#x0;zzz") << false << false;
    QTest::newRow("C0 control") << QStringLiteral("alicepass1&#x1;") << false << false;
    QTest::newRow("surrogate") << QStringLiteral("alicepass1&#xD800;") << false << false;
    QTest::newRow("U+FFFE") << QStringLiteral("alicepass1&#65534;") << false << false;
    QTest::newRow("beyond Unicode") << QStringLiteral("alicepass1&#x110000;") << false << false;
    QTest::newRow("wraps to NUL in 32 bits") << QStringLiteral("alicepass1&#4294967296;") << false << false;
    QTest::newRow("no semicolon: not a reference") << QStringLiteral("alicepass1&amp;#0zzz") << true << false;
    QTest::newRow("no semicolon, raw") << QStringLiteral("alicepass1&#0zzz") << true << false;
    QTest::newRow("plain reference") << QStringLiteral("alicepass&#49;") << true << true;
    QTest::newRow("tab") << QStringLiteral("alicepass1&#x9;") << true << false;
    QTest::newRow("CDATA keeps the text") << QStringLiteral("<![CDATA[alicepass1&#0;]]>") << true << false;
}

// A reference XML 1.0 forbids is a fault, never a value cut short at a NUL.
void TestGatewaySecurity::forbiddenCharacterReferencesAreFaults()
{
    QFETCH(QString, passwordMarkup);
    QFETCH(bool, wellFormed);
    QFETCH(bool, logsIn);
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    Client client(gw.port());
    // The password element is written by hand because element() escapes its text, which would turn
    // the reference under test into plain characters.
    const QString arguments = element(QStringLiteral("userName"), QStringLiteral("alice")) +
                              QStringLiteral("<o:password>%1</o:password>").arg(passwordMarkup);
    const SoapReply reply = client.post(QStringLiteral("validateLogin"), arguments);
    if (!wellFormed) {
        QCOMPARE(reply.status, 500);
        QVERIFY2(reply.faultString.contains(QLatin1String("not well-formed")), qPrintable(reply.faultString));
        QVERIFY(client.session.empty());
        return;
    }
    // A well-formed request must get past the XML stage in any case; whether it logs in is then a
    // matter of the password alone.
    QVERIFY2(reply.faultString.isEmpty(), qPrintable(reply.faultString));
    QCOMPARE(loggedIn(reply), logsIn);
}

// The parser reads UTF-16 as well, so the scan before it must not be blind to it.
void TestGatewaySecurity::utf16RequestsAreScannedToo()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    // Puts the little-endian byte order mark FF FE before the string's own 16-bit units, two bytes
    // each. The units are in the machine's byte order, so the mark is right on a little-endian
    // machine. toStdString() keeps the zero bytes that UTF-16 puts beside ASCII letters.
    const auto utf16 = [](const QString &password) {
        const QString xml = envelope(QStringLiteral("validateLogin"),
                                     element(QStringLiteral("userName"), QStringLiteral("alice")) +
                                         QStringLiteral("<o:password>%1</o:password>").arg(password));
        QByteArray bytes("\xff\xfe");
        bytes += QByteArray(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
        return bytes.toStdString();
    };
    Client client(gw.port());
    const SoapReply cut = client.postRaw(utf16(QStringLiteral("alicepass1&#0;zzz")), "validateLogin");
    QVERIFY2(cut.faultString.contains(QLatin1String("not well-formed")), qPrintable(cut.faultString));
    // The same encoding with a plain password logs in, which shows that the refusal above was for
    // the character reference and not for UTF-16 itself.
    const SoapReply good = client.postRaw(utf16(alicePassword), "validateLogin");
    QVERIFY2(loggedIn(good), qPrintable(good.faultString + good.error()));
}

void TestGatewaySecurity::nodeFloodIsRefusedAndRealRequestsPass()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    Client client(gw.port());
    // Three ways past 10000 nodes: 100000 elements, 5000 elements with three attributes each, and
    // 100000 comments with as many texts between them. The second has just 5000 elements, so it is
    // refused only if attributes count as well. The largest is 800000 bytes, below the 1 MiB body
    // cap, so it is the node count that stops them.
    for (const QByteArray &flood :
         {QByteArray("<a/>").repeated(100000), QByteArray("<a b='' c='' d=''/>").repeated(5000),
          QByteArray("<!---->x").repeated(100000)}) {
        const QString arguments =
            element(QStringLiteral("userName"), QStringLiteral("alice")) +
            QStringLiteral("<o:password>%1</o:password>").arg(QString::fromLatin1(flood));
        const SoapReply reply = client.post(QStringLiteral("validateLogin"), arguments);
        QCOMPARE(reply.status, 500);
        QVERIFY2(reply.faultString.contains(QLatin1String("more than 10000 XML nodes")),
                 qPrintable(reply.faultString));
    }
    // What a real request needs: one large text (SQL is the largest part) passes, within the
    // 1 MiB body cap once escaped.
    const SoapReply large = client.post(
        QStringLiteral("validateLogin"),
        element(QStringLiteral("userName"), QStringLiteral("alice")) +
            element(QStringLiteral("password"), QStringLiteral("select 1 < 2 & 'x';\n").repeated(30000)));
    // The text is 20 characters repeated 30000 times, 600000 in all; with "<" and "&" escaped each
    // line takes 27 bytes, about 810000. The answer about bad credentials proves that it was
    // parsed and got as far as the password check.
    QVERIFY2(large.faultString.isEmpty(), qPrintable(large.faultString));
    QCOMPARE(large.error(), Authenticator::badCredentialsMessage());
    QVERIFY(loggedIn(client.login(QStringLiteral("alice"), alicePassword)));
}

void TestGatewaySecurity::lookAlikeNamesAreRefused_data()
{
    // The expected kind travels as an int, so the enum needs no metatype to be a table column.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("NFD form of a taken NFC name") << QStringLiteral("jose\u0301") << int(ErrorKind::Conflict);
    QTest::newRow("other case of a taken name") << QStringLiteral("JOS\u00c9") << int(ErrorKind::Conflict);
    QTest::newRow("zero-width space") << QStringLiteral("ali\u200bce") << int(ErrorKind::Invalid);
    QTest::newRow("right-to-left override") << QStringLiteral("\u202eecila") << int(ErrorKind::Invalid);
    QTest::newRow("byte order mark") << QStringLiteral("\ufeffalice") << int(ErrorKind::Invalid);
    QTest::newRow("private use") << QStringLiteral("alice\ue000") << int(ErrorKind::Invalid);
    QTest::newRow("control") << QStringLiteral("ali\u0007ce") << int(ErrorKind::Invalid);
    QTest::newRow("replacement character from invalid UTF-8")
        << QStringLiteral("ali\ufffdce") << int(ErrorKind::Invalid);
    QTest::newRow("129 characters") << QString(129, QLatin1Char('x')) << int(ErrorKind::Invalid);
    // The limit counts characters, not UTF-16 units: 128 emoji take 256 units and are accepted,
    // and one more is refused.
    QString emoji;
    for (int i = 0; i < 128; ++i)
        emoji += QStringLiteral("\U0001F600");
    QTest::newRow("128 characters of two UTF-16 units") << emoji << int(ErrorKind::None);
    QTest::newRow("129 characters of two UTF-16 units")
        << emoji + QStringLiteral("\U0001F600") << int(ErrorKind::Invalid);
    QTest::newRow("a different name") << QStringLiteral("jos\u00e9e") << int(ErrorKind::None);
}

void TestGatewaySecurity::lookAlikeNamesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    TestGateway gw;
    QVERIFY(gw.ready());
    // The name already taken is in composed form; the two Conflict rows differ from it in
    // composition or in case alone.
    QVERIFY(gw.addUser(QStringLiteral("jos\u00e9"), QStringLiteral("pw")) > 0);
    // Adds through the user service directly, so the kind of the error can be compared, not just
    // its message.
    const Result<qint64> added = gw.services().users().add(name, "pw");
    QCOMPARE(int(added.kind()), kind);
    if (kind != int(ErrorKind::None))
        QVERIFY(!added.message().isEmpty());
}

void TestGatewaySecurity::namesAreStoredInNfcAndLogInFromEitherForm()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    // Has outer spaces and an "e" followed by a combining accent. The list below must show it
    // trimmed and with the two joined into one character.
    QVERIFY(gw.addUser(QStringLiteral("  rene\u0301 "), QStringLiteral("pw")) > 0);
    const Result<QList<UserSummary>> users = gw.services().users().list();
    QVERIFY(users.ok());
    QCOMPARE(users.value().size(), 1);
    QCOMPARE(users.value().first().name, QStringLiteral("ren\u00e9"));
    for (const QString &typed : {QStringLiteral("ren\u00e9"), QStringLiteral("rene\u0301")}) {
        Client client(gw.port());
        QVERIFY2(loggedIn(client.login(typed, QStringLiteral("pw"))), qPrintable(typed));
    }

    // A name stored in NFD before names were made canonical still logs in and can be removed.
    const QString legacy = QStringLiteral("zoe\u0308");
    // The lowest cost keeps the hashing in this test quick.
    const PasswordHasher hasher(Argon2Cost::minimum());
    UserRecord record;
    record.name = legacy;
    record.passwordHash = hasher.hash("pw").value();
    const SecretKey key = SecretKey::random();
    // Goes straight to the store, because adding through users() would have composed the name
    // first. The callback receives the id of the new row, which wrapKey() needs, so the key cannot
    // be wrapped before the insert. Hash and key use the same password, the one typed at the login
    // below.
    QVERIFY(gw.services()
                .store()
                .insertUser(record,
                            [&](qint64 id) { return Vault::wrapKey(key, "pw", id, Argon2Cost::minimum()); })
                .ok());
    Client client(gw.port());
    QVERIFY(loggedIn(client.login(legacy, QStringLiteral("pw"))));
    QVERIFY(gw.services().users().remove(legacy).ok());
}

void TestGatewaySecurity::commandLineTakesDashNamesAndRefusesInvalidUtf8()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("--admin")}, data, "admin-pw\n"),
             QString());
    ProcessResult listed =
        runGateway({QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--data"), data});
    // The tab before and the newline after pin the whole name, so "--admin" as part of a longer
    // one would not do.
    QVERIFY2(listed.out.contains(QLatin1String("\t--admin\n")), qPrintable(listed.out));
    // Without the "--" the same word is read as an option, and the program ends with exit code 2;
    // the invalid name further down gives 1.
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("--admin")}, data, "admin-pw\n", 2), QString());
    // Leaves the folder without users, so the empty list at the end can show that the refused name
    // was not stored.
    QCOMPARE(user({QStringLiteral("remove"), QStringLiteral("--"), QStringLiteral("--admin")}, data, {}),
             QString());

    // Raw bytes that are not UTF-8 reach the program only through a shell.
    QProcess shell;
    // The arguments after the script become $0, the program, and $1, the data folder, so neither
    // path needs quoting inside the script. The octal \377 is the byte FF, which never occurs in
    // valid UTF-8.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf 'alice-pw\\n' | \"$0\" user add \"$(printf 'ali\\377ce')\" --data \"$1\""),
                 gatewayExecutable(), data});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY2(QString::fromUtf8(shell.readAllStandardError()).contains(QLatin1String("not valid UTF-8")),
             "invalid UTF-8 is refused, not turned into U+FFFD");
    listed = runGateway({QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--data"), data});
    // Nothing is listed, so the refused command did not store the name in some altered form
    // either.
    QCOMPARE(listed.out, QString());
}

QTEST_GUILESS_MAIN(TestGatewaySecurity)
#include "tst_gateway_security.moc"
