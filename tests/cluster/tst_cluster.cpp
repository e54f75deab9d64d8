// Several real gateway processes over one PostgreSQL store behind a real HAProxy, as scripts/cluster
// starts them: one session served by every gateway, a gateway lost or restarted without a new
// login, and a gateway with another cluster key that refuses the store's sessions.

#include "../gateway/GatewayTestSupport.h"
#include "../gateway_targets/PgScratch.h"
#include "operations/ErrorCodes.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace gatewaytest;

namespace {

QString setting(const char *name)
{
    return qEnvironmentVariable(name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// scripts/cluster as a child process, stopped (and its store dropped) with the object.
class Cluster
{
public:
    Cluster(int gateways, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("bash"),
                        QStringList{QStringLiteral(ORNAVEL_CLUSTER_SCRIPT), QStringLiteral("-n"),
                                    QString::number(gateways), QStringLiteral("--gateway"),
                                    QStringLiteral(ORNAVEL_GATEWAY_EXE)} +
                            extra);
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("cluster: dir ") || !out.endsWith('\n')) {
            if (!m_process.waitForReadyRead(1000) &&
                (m_process.state() != QProcess::Running || waited.elapsed() > 60000))
                return;
            out += m_process.readAllStandardOutput();
        }
        const QRegularExpression ready(
            QStringLiteral("cluster: ready http://127.0.0.1:(\\d+)\\ncluster: dir (\\S+)"));
        const auto match = ready.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
            dir = match.captured(2);
        }
    }
    ~Cluster()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    Q_DISABLE_COPY_MOVE(Cluster)

    [[nodiscard]] bool ok() const { return port > 0; }
    [[nodiscard]] QString config(int gateway) const
    {
        return dir + QStringLiteral("/gateway-%1.ini").arg(gateway);
    }
    [[nodiscard]] QByteArray log(int gateway) const
    {
        return readAll(dir + QStringLiteral("/gateway-%1.log").arg(gateway));
    }
    /// The process id of gateway `gateway` (1-based) as the state file names it.
    [[nodiscard]] qint64 pid(int gateway) const
    {
        for (const QByteArray &line : readAll(dir + QStringLiteral("/gateways")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0].toInt() == gateway)
                return parts[1].toLongLong();
        }
        return 0;
    }
    /// How many SOAP calls of `operation` gateway `gateway` logged.
    [[nodiscard]] int served(int gateway, const QByteArray &operation) const
    {
        return int(log(gateway).count(" POST /VAZEdaZor/DOVEdivizEduZidIduredev " + operation + ' '));
    }

    /// Runs the gateway's command line with gateway 1's configuration; its exit code.
    int command(const QStringList &args, const QByteArray &input = {}, QByteArray *err = nullptr) const
    {
        QProcess p;
        p.start(QStringLiteral(ORNAVEL_GATEWAY_EXE),
                args + QStringList{QStringLiteral("--config"), config(1)});
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    /// The port gateway `gateway` listens on.
    [[nodiscard]] int gatewayPort(int gateway) const
    {
        for (const QByteArray &line : readAll(dir + QStringLiteral("/gateways")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0].toInt() == gateway)
                return parts[2].toInt();
        }
        return 0;
    }

    /// Stops gateway `gateway` with `signal` and waits until it is gone.
    bool stop(int gateway, int signal) const
    {
        const qint64 id = pid(gateway);
        if (id <= 0 || ::kill(pid_t(id), signal) != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            if (::kill(pid_t(id), 0) != 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    /// Starts gateway `gateway` again with `configFile` (its own by default), recorded in the state
    /// file so that the script stops it too; its log goes on in the same file.
    bool restart(int gateway, const QString &configFile = {}) const
    {
        QProcess p;
        p.setProgram(QStringLiteral(ORNAVEL_GATEWAY_EXE));
        p.setArguments({QStringLiteral("serve"), QStringLiteral("--config"),
                        configFile.isEmpty() ? config(gateway) : configFile});
        p.setStandardOutputFile(dir + QStringLiteral("/gateway-%1.out").arg(gateway), QIODevice::Append);
        p.setStandardErrorFile(dir + QStringLiteral("/gateway-%1.log").arg(gateway), QIODevice::Append);
        qint64 id = 0;
        if (!p.startDetached(&id))
            return false;
        QByteArray lines;
        int port = 0;
        for (const QByteArray &line : readAll(dir + QStringLiteral("/gateways")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3)
                continue;
            if (parts[0].toInt() == gateway) {
                port = parts[2].toInt();
                lines += QByteArray::number(gateway) + ' ' + QByteArray::number(id) + ' ' + parts[2] + '\n';
            } else {
                lines += line + '\n';
            }
        }
        QFile state(dir + QStringLiteral("/gateways"));
        if (!state.open(QIODevice::WriteOnly) || state.write(lines) != lines.size())
            return false;
        state.close();
        // Serving again once its health check answers, and HAProxy's (every half second) has seen it.
        const auto healthy = [](int on) {
            HttpClient probe(on);
            const auto health = probe.request(boost::beast::http::verb::get, "/health", {});
            return health && health->status == 200;
        };
        for (int i = 0; i < 200; ++i) {
            if (healthy(port) && healthy(this->port))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    int port = 0;
    QString dir;

private:
    QProcess m_process;
};

ConnectionProfile targetProfile(qint64 userId = 0)
{
    ConnectionProfile p;
    p.USERGUID = userId;
    p.DB_TYPE_CD = QStringLiteral("PG");
    p.CONNECTION_NAME = QStringLiteral("cluster target");
    p.DB_HOST_NAME = setting("ORNAVEL_TEST_PG_HOST");
    p.DB_PORT_ID = setting("ORNAVEL_TEST_PG_PORT");
    p.DB_NAME = setting("ORNAVEL_TEST_PG_DATABASE");
    p.DB_USER_NAME = setting("ORNAVEL_TEST_PG_USER");
    p.DB_USER_PASSWORD = setting("ORNAVEL_TEST_PG_PASSWORD");
    return p;
}

SoapReply sql(SoapCaller &caller, qint64 userId, qint64 profileId, const QString &text)
{
    return caller.post(QStringLiteral("SqlEditor"),
                       QStringLiteral("<o:params>%1%2%3%4</o:params>")
                           .arg(element(QStringLiteral("CONNECTIONID"), QString::number(profileId)),
                                element(QStringLiteral("QUERY_STRING"), text),
                                element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1")),
                                element(QStringLiteral("USERGUID"), QString::number(userId))));
}

const QByteArray password = "cluster-password-1";

// One validateLogin on a connection of its own, with a device cookie when one is given, and the
// cookies its reply sets.
struct Login
{
    SoapReply reply;
    std::string session;
    std::string device;

    [[nodiscard]] bool ok() const { return !session.empty() && reply.error().isEmpty(); }
    /// A password was checked: a throttled attempt gets another answer.
    [[nodiscard]] bool checked() const
    {
        return reply.error() == QLatin1String("Invalid user name or password.");
    }
    [[nodiscard]] bool throttled() const
    {
        return reply.error().startsWith(QLatin1String("Too many failed logins"));
    }
};

Login loginAt(int port, const QString &name, const QString &password, const std::string &device = {})
{
    HttpClient http(port);
    Headers headers{{"SOAPAction", "\"validateLogin\""}, {"Content-Type", "text/xml; charset=utf-8"}};
    if (!device.empty())
        headers.emplace_back("Cookie", std::string(cookies::deviceName) + '=' + device);
    const std::string body =
        envelope(QStringLiteral("validateLogin"),
                 element(QStringLiteral("userName"), name) + element(QStringLiteral("password"), password))
            .toStdString();
    Login login;
    const auto result = http.request(boost::beast::http::verb::post, soap::endpointPath, headers, body);
    if (!result) {
        login.reply.transportError = http.lastError;
        return login;
    }
    login.reply.status = result->status;
    login.reply.body = result->body;
    readEnvelope(login.reply);
    for (const std::string &line : result->headerValues("Set-Cookie")) {
        const std::size_t equals = line.find('=');
        const std::string cookie = line.substr(0, equals);
        const std::string value = line.substr(equals + 1, line.find(';') - equals - 1);
        if (cookie == cookies::sessionName)
            login.session = value;
        else if (cookie == cookies::deviceName)
            login.device = value;
    }
    return login;
}

// What 32 wrong passwords for `name`, sent at once to the ports in turn, met.
struct Attack
{
    int checked = 0;
    int other = 0;              ///< neither checked nor throttled
    QMap<int, int> throttledOn; ///< port: how many were refused there
};

Attack guessAtOnce(const QString &name, const QList<int> &ports)
{
    constexpr int guesses = 32;
    std::vector<Login> replies(guesses);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < guesses; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < guesses)
                std::this_thread::yield();
            replies[std::size_t(i)] =
                loginAt(ports.at(i % ports.size()), name, QStringLiteral("wrong-%1").arg(i));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    Attack attack;
    for (int i = 0; i < guesses; ++i) {
        const Login &reply = replies[std::size_t(i)];
        if (reply.checked())
            ++attack.checked;
        else if (reply.throttled())
            ++attack.throttledOn[ports.at(i % ports.size())];
        else
            ++attack.other;
    }
    return attack;
}

} // namespace

class TestCluster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneSessionIsServedByBothGatewaysInTurn();
    void aGatewayRestartedKeepsItsSessions();
    void aDrainingGatewayHandsItsRequestsOver();
    void failedLoginsAndTheSessionCapHoldAcrossGateways();

private:
    bool m_ready = false;
};

void TestCluster::initTestCase()
{
    if (setting("ORNAVEL_TEST_PG_HOST").isEmpty())
        QSKIP("No PostgreSQL server is configured (scripts/start-postgres).");
    if (QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        QSKIP("haproxy is missing (scripts/install-deps).");
}

// Round robin with no stickiness: consecutive requests of one session go to both gateways; one
// killed mid-run costs no login and nothing committed; a password change through one ends the
// session on the other.
void TestCluster::oneSessionIsServedByBothGatewaysInTurn()
{
    const Cluster cluster(2);
    QVERIFY2(cluster.ok(), "scripts/cluster did not get ready");
    QCOMPARE(cluster.command({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("alice")},
                             password + '\n'),
             0);

    SoapCaller alice(cluster.port);
    const qint64 userId = alice.login(QStringLiteral("alice"), QString::fromUtf8(password));
    QVERIFY(userId > 0);
    SoapReply saved;
    const qint64 profileId = alice.save(targetProfile(userId), &saved);
    QVERIFY2(profileId > 0, saved.body.c_str());
    for (int i = 0; i < 6; ++i) {
        SoapReply listed;
        QCOMPARE(alice.list(userId, &listed).size(), 1);
        QVERIFY2(listed.error().isEmpty(), qPrintable(listed.error()));
    }
    const SoapReply schemas = alice.post(QStringLiteral("SchemasName"), connectionArgument([&] {
                                             ConnectionProfile p = targetProfile();
                                             p.CONNECTION_ID = profileId;
                                             p.USERGUID = userId;
                                             return p;
                                         }()));
    QVERIFY2(schemas.status == 200 && schemas.error().isEmpty(), schemas.body.c_str());
    for (int i = 0; i < 2; ++i) {
        const SoapReply answer = sql(alice, userId, profileId, QStringLiteral("SELECT 40 + 2 AS answer"));
        QVERIFY2(answer.error().isEmpty() && answer.body.find("42") != std::string::npos,
                 answer.body.c_str());
    }
    // Six lists in a row, three on each: every other request went to the other gateway.
    // (A line is written once its reply is out.)
    QTRY_COMPARE(cluster.served(1, "GetConnections"), 3);
    QTRY_COMPARE(cluster.served(2, "GetConnections"), 3);
    QTRY_COMPARE(cluster.served(1, "SqlEditor"), 1);
    QTRY_COMPARE(cluster.served(2, "SqlEditor"), 1);

    // Gateway 1 is killed: every next request is served by gateway 2, with the same session, and
    // the profile saved before is all there: its password, opened with the session's data key,
    // still connects.
    QVERIFY(cluster.stop(1, SIGKILL));
    const int before = cluster.served(2, "GetConnections");
    for (int i = 0; i < 4; ++i) {
        SoapReply listed;
        const QList<ConnectionProfile> profiles = alice.list(userId, &listed);
        QVERIFY2(profiles.size() == 1, listed.body.c_str());
        QCOMPARE(profiles.first().CONNECTION_NAME, targetProfile().CONNECTION_NAME);
    }
    const SoapReply afterKill = sql(alice, userId, profileId, QStringLiteral("SELECT 40 + 2 AS answer"));
    QVERIFY2(afterKill.error().isEmpty() && afterKill.body.find("42") != std::string::npos,
             afterKill.body.c_str());
    QTRY_COMPARE(cluster.served(2, "GetConnections"), before + 4);
    QTRY_COMPARE(cluster.served(2, "SqlEditor"), 2);
    QVERIFY(cluster.restart(1));

    // A password change through gateway 1's configuration ends the session wherever it is served.
    QCOMPARE(cluster.command({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("alice")},
                             password + '\n' + "cluster-password-2\n"),
             0);
    for (int i = 0; i < 2; ++i) {
        SoapReply listed;
        QVERIFY(alice.list(userId, &listed).isEmpty());
        QCOMPARE(listed.errorCode(), codes::session);
    }
}

// One gateway restarted, after SIGTERM and after SIGKILL, serves its sessions without a new
// login; started with another cluster key it refuses them and says why.
void TestCluster::aGatewayRestartedKeepsItsSessions()
{
    const Cluster cluster(1);
    QVERIFY2(cluster.ok(), "scripts/cluster did not get ready");
    QCOMPARE(cluster.command({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("bob")},
                             password + '\n'),
             0);
    SoapCaller bob(cluster.port);
    const qint64 userId = bob.login(QStringLiteral("bob"), QString::fromUtf8(password));
    QVERIFY(userId > 0);
    QVERIFY(bob.save(targetProfile(userId)) > 0);
    for (const int signal : {SIGTERM, SIGKILL}) {
        QVERIFY(cluster.stop(1, signal));
        QVERIFY(cluster.restart(1));
        SoapReply listed;
        const int count = int(bob.list(userId, &listed).size());
        QVERIFY2(count == 1 && listed.error().isEmpty(), listed.body.c_str());
    }

    // The same gateway with a key of its own: it says at start that it will refuse the store's
    // sessions, and refuses this one with the reason.
    QCOMPARE(cluster.command({QStringLiteral("store"), QStringLiteral("init-key"),
                              cluster.dir + QStringLiteral("/other.key")}),
             0);
    QByteArray config = readAll(cluster.config(1));
    config.replace(QFile::encodeName(cluster.dir) + "/cluster.key",
                   QFile::encodeName(cluster.dir) + "/other.key");
    const QString otherConfig = cluster.dir + QStringLiteral("/gateway-other.ini");
    QFile file(otherConfig);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(config) == config.size());
    file.close();
    QVERIFY(cluster.stop(1, SIGTERM));
    QVERIFY(cluster.restart(1, otherConfig));
    QTRY_VERIFY(cluster.log(1).contains("live sessions made with another cluster key"));
    SoapReply refused;
    QVERIFY(bob.list(userId, &refused).isEmpty());
    QCOMPARE(refused.errorCode(), codes::session);
    QVERIFY2(refused.error().contains(QStringLiteral("another cluster key")), qPrintable(refused.error()));
}

// SIGTERM while a statement runs: the gateway stops listening and answers its own health check
// with 503 at once, HAProxy sends every new request to the other gateway, and the user whose
// statement was stopped goes on there with the same session.
void TestCluster::aDrainingGatewayHandsItsRequestsOver()
{
    const Cluster cluster(2);
    QVERIFY2(cluster.ok(), "scripts/cluster did not get ready");
    QCOMPARE(cluster.command({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("carol")},
                             password + '\n'),
             0);
    SoapCaller carol(cluster.port);
    const qint64 userId = carol.login(QStringLiteral("carol"), QString::fromUtf8(password));
    QVERIFY(userId > 0);
    const qint64 profileId = carol.save(targetProfile(userId));
    QVERIFY(profileId > 0);

    // A slow statement straight to gateway 1, on a connection of its own.
    SoapCaller direct(cluster.gatewayPort(1));
    direct.cookie = carol.cookie;
    HttpClient health(cluster.gatewayPort(1));
    QCOMPARE(health.request(boost::beast::http::verb::get, "/health", {}).value_or(HttpResult{}).status, 200);
    SoapReply slow;
    std::thread running;
    // Joined however the test ends: a check that fails must not leave the thread running.
    const auto joined = qScopeGuard([&] {
        if (running.joinable())
            running.join();
    });
    running = std::thread(
        [&] { slow = sql(direct, userId, profileId, QStringLiteral("SELECT pg_sleep(20) AS drained")); });
    QTRY_COMPARE(
        targettest::PgAdmin().scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query = "
                                                    "'SELECT pg_sleep(20) AS drained' AND state = 'active'")),
        QStringLiteral("1"));
    const qint64 draining = cluster.pid(1);
    QVERIFY(::kill(pid_t(draining), SIGTERM) == 0);
    // Its health check fails at once (503 on a connection still open, none on a new one), so
    // HAProxy's checks take it out.
    QTRY_VERIFY(health.request(boost::beast::http::verb::get, "/health", {}).value_or(HttpResult{}).status !=
                200);
    // Meanwhile every request through HAProxy is served, by gateway 2.
    const int before = cluster.served(2, "GetConnections");
    for (int i = 0; i < 6; ++i) {
        SoapReply listed;
        QVERIFY2(carol.list(userId, &listed).size() == 1, listed.body.c_str());
    }
    QTRY_COMPARE(cluster.served(2, "GetConnections"), before + 6);
    running.join();
    QVERIFY2(slow.error().contains(QStringLiteral("stopping")), slow.body.c_str());
    // The stopped statement's user runs it again through HAProxy, without a new login.
    const SoapReply again = sql(carol, userId, profileId, QStringLiteral("SELECT 40 + 2 AS answer"));
    QVERIFY2(again.error().isEmpty() && again.body.find("42") != std::string::npos, again.body.c_str());
    QTRY_VERIFY(::kill(pid_t(draining), 0) != 0);
}

// Guesses spread over both gateways are counted once: 32 wrong passwords at once, through HAProxy
// and straight at each gateway, get no more password checks than the same attack on one gateway
// (a check is a reply "Invalid user name or password."; a throttled attempt is refused before its
// hash), and both gateways refuse the rest. A device that logged in before logs in on either while
// its name is attacked. The per-user session cap counts the sessions of both gateways.
void TestCluster::failedLoginsAndTheSessionCapHoldAcrossGateways()
{
    const Cluster cluster(2);
    QVERIFY2(cluster.ok(), "scripts/cluster did not get ready");
    for (const char *name : {"dave", "alice", "erin"})
        QCOMPARE(cluster.command({QStringLiteral("user"), QStringLiteral("add"), QString::fromLatin1(name)},
                                 password + '\n'),
                 0);
    const QString right = QString::fromUtf8(password);
    const int one = cluster.gatewayPort(1);
    const int two = cluster.gatewayPort(2);

    const Login known = loginAt(cluster.port, QStringLiteral("alice"), right);
    QVERIFY2(known.ok() && !known.device.empty(), known.reply.body.c_str());

    const Attack onOne = guessAtOnce(QStringLiteral("dave"), {one});
    QCOMPARE(onOne.other, 0);
    // The five free failures and the one that starts the wait.
    QCOMPARE(onOne.checked, 6);

    Login knownDuring;
    std::thread device([&] { knownDuring = loginAt(one, QStringLiteral("alice"), right, known.device); });
    const Attack spread = guessAtOnce(QStringLiteral("alice"), {cluster.port, one, two});
    device.join();
    QCOMPARE(spread.other, 0);
    QCOMPARE(spread.checked, onOne.checked);
    QVERIFY(spread.throttledOn.value(one) > 0 && spread.throttledOn.value(two) > 0);
    QVERIFY2(knownDuring.ok(), knownDuring.reply.body.c_str());
    // Its cookie, signed with the key both derive from the cluster key, is known to the other too.
    for (const int port : {one, two}) {
        const Login again = loginAt(port, QStringLiteral("alice"), right, known.device);
        QVERIFY2(again.ok(), again.reply.body.c_str());
    }

    // Twenty sessions at most (the default), counted over both gateways: the 21st login, on either,
    // ends the oldest on both.
    std::vector<Login> sessions;
    for (int i = 0; i < 21; ++i) {
        sessions.push_back(loginAt(i % 2 ? two : one, QStringLiteral("erin"), right));
        QVERIFY2(sessions.back().ok(), sessions.back().reply.body.c_str());
    }
    const qint64 erin = sessions.front().reply.document.firstChild().attribute("UserId").toLongLong();
    for (const int port : {one, two}) {
        SoapCaller caller(port);
        SoapReply listed;
        caller.cookie = sessions.front().session;
        (void)caller.list(erin, &listed);
        QCOMPARE(listed.errorCode(), codes::session);
        caller.cookie = sessions.at(1).session;
        (void)caller.list(erin, &listed);
        QVERIFY2(listed.error().isEmpty(), qPrintable(listed.error()));
    }
}

QTEST_GUILESS_MAIN(TestCluster)
#include "tst_cluster.moc"
