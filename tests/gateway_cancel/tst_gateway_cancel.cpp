// A statement cut short on its database, through the ornavel-gateway executable: its client closes
// the connection while it runs, or the gateway is told to stop (SIGTERM) and drains.

#include "GatewayProcess.h"
#include "GatewayTestSupport.h"
#include "RawConnection.h"
#ifdef CANCEL_POSTGRES
#include "PgScratch.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <signal.h>

using namespace gatewaytest;

namespace {

#ifdef CANCEL_POSTGRES
const QString longStatement = QStringLiteral("SELECT pg_sleep(60)");
#else
// Counts far beyond what it can reach before the test ends; only an interrupt stops it.
const QString longStatement =
    QStringLiteral("SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                   "WHERE i < 10000000000) SELECT i FROM n)");
#endif

// Whether a new connection is refused: the gateway no longer listens.
bool refused(int port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

int countOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

class TstGatewayCancel : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_data;
    QString m_password;
    std::unique_ptr<ServingGateway> m_gateway;
    qint64 m_userId = 0;
    qint64 m_profileId = 0;
    std::string m_cookie;
#ifdef CANCEL_POSTGRES
    std::unique_ptr<targettest::PgScratchDatabase> m_database;
#endif

    // A gateway of its own for each test, serving with these [server] settings.
    bool startGateway(const QByteArray &server)
    {
        const QString config = m_dir.filePath(QStringLiteral("gateway.ini"));
        QFile ini(config);
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        ini.write("[server]\nlisten = 127.0.0.1:0\n" + server);
        ini.close();
        m_gateway = std::make_unique<ServingGateway>();
        if (!m_gateway->start({QStringLiteral("--config"), config, QStringLiteral("--data"), m_data})) {
            qWarning() << m_gateway->out() << m_gateway->err();
            return false;
        }
        SoapCaller caller(m_gateway->port());
        m_userId = caller.login(QStringLiteral("demo"), m_password);
        m_cookie = caller.cookie;
        if (m_userId == 0)
            return false;
        if (m_profileId == 0) {
#ifdef CANCEL_POSTGRES
            ConnectionProfile profile = targettest::pgProfile(m_database->name());
#else
            ConnectionProfile profile;
            profile.DB_TYPE_CD = QStringLiteral("SQLITE");
            profile.DB_NAME = QStringLiteral("cancel.db");
#endif
            profile.CONNECTION_NAME = QStringLiteral("cancel");
            profile.USERGUID = m_userId;
            m_profileId = caller.save(profile);
        }
        return m_profileId != 0;
    }

    [[nodiscard]] std::string sqlRequest(const QString &text) const
    {
        const QString params = QStringLiteral("<o:params>%1%2%3%4</o:params>")
                                   .arg(element(QStringLiteral("CONNECTIONID"), QString::number(m_profileId)),
                                        element(QStringLiteral("QUERY_STRING"), text),
                                        element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1")),
                                        element(QStringLiteral("USERGUID"), QString::number(m_userId)));
        return soapPost(envelope(QStringLiteral("SqlEditor"), params).toStdString(),
                        "SOAPAction: \"SqlEditor\"\r\nContent-Type: text/xml; charset=utf-8\r\nCookie: " +
                            std::string(cookies::sessionName) + "=" + m_cookie + "\r\n");
    }

    // Waits until the long statement runs on its database.
    void waitUntilRunning()
    {
#ifdef CANCEL_POSTGRES
        targettest::PgAdmin admin(m_database->name());
        QTRY_COMPARE_WITH_TIMEOUT(admin.scalar(runningCount()), QStringLiteral("1"), 10000);
#else
        // SQLite shows nothing from outside: give the worker the time to start it.
        QTest::qWait(500);
#endif
    }

#ifdef CANCEL_POSTGRES
    static QString runningCount()
    {
        return QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query = '%1' AND state = 'active'")
            .arg(longStatement);
    }
#endif

    // The long statement no longer runs on its database, within `ms`.
    void verifyGoneWithin(int ms)
    {
#ifdef CANCEL_POSTGRES
        targettest::PgAdmin admin(m_database->name());
        QTRY_COMPARE_WITH_TIMEOUT(admin.scalar(runningCount()), QStringLiteral("0"), ms);
#else
        Q_UNUSED(ms);
#endif
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(m_data));
        QString error;
        m_password = setUpDemo(m_data, &error);
        QVERIFY2(!m_password.isEmpty(), qPrintable(error));
#ifdef CANCEL_POSTGRES
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_database = std::make_unique<targettest::PgScratchDatabase>();
        QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
#else
        QFile file(m_data + QStringLiteral("/cancel.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
#endif
    }

    void cleanup()
    {
        if (m_gateway)
            (void)m_gateway->stop();
        m_gateway.reset();
    }

    // A client that closes its connection cancels its statement, and that one only: with a single
    // worker, the requests another client pipelined behind it are answered once it is free.
    void aClosedConnectionCancelsItsStatementOnly()
    {
        QVERIFY(startGateway("workers = 1\n"));
        RawConnection leaving(m_gateway->port());
        QVERIFY(leaving.open());
        QVERIFY(leaving.send(sqlRequest(longStatement)));
        waitUntilRunning();
        RawConnection staying(m_gateway->port());
        QVERIFY(staying.send(sqlRequest(QStringLiteral("SELECT 'first-reply'")) +
                             sqlRequest(QStringLiteral("SELECT 'second-reply'"))));
        QTest::qWait(300);

        QElapsedTimer since;
        since.start();
        leaving.close();
        verifyGoneWithin(2000);
        const std::string replies = staying.readUntil(
            [](const std::string &got) { return got.find("second-reply") != std::string::npos; }, 5000);
        QVERIFY2(since.elapsed() < 2000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(countOf(replies, "HTTP/1.1 200 OK"), 2);
        QVERIFY2(replies.find("first-reply") < replies.find("second-reply") &&
                     replies.find("second-reply") != std::string::npos,
                 replies.c_str());
        QVERIFY(replies.find("cancelled") == std::string::npos);
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_gateway->err().contains(QLatin1String(" SqlEditor ")) &&
                m_gateway->err().contains(QLatin1String("cut: client gone, statement cancelled")),
            qPrintable(m_gateway->err()), 2000);
        // Only the request whose client left was cut.
        QCOMPARE(m_gateway->err().count(QLatin1String("cut:")), 1);
    }

    // SIGTERM or SIGINT: the listening socket closes at once, a request already begun is still
    // answered (/health with 503), the running statement is cancelled with the stop's error, and
    // the gateway exits well within drain_seconds.
    void aStopCancelsTheRunningStatementAndDrains_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aStopCancelsTheRunningStatementAndDrains()
    {
        QFETCH(int, signalNumber);
        QVERIFY(startGateway("workers = 2\ndrain_seconds = 8\n"));
        const int port = m_gateway->port();
        RawConnection running(port);
        QVERIFY(running.send(sqlRequest(longStatement)));
        waitUntilRunning();
        RawConnection health(port);
        QVERIFY(health.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        QTest::qWait(100);

        QElapsedTimer since;
        since.start();
        QVERIFY(m_gateway->signal(signalNumber));
        QTRY_VERIFY_WITH_TIMEOUT(refused(port), 2000);
        QVERIFY(health.send("\r\n"));
        const std::string healthReply = health.readUntil(
            [](const std::string &got) { return got.find("\"status\":\"stopping\"") != std::string::npos; },
            3000);
        QVERIFY2(healthReply.compare(0, 12, "HTTP/1.1 503") == 0 &&
                     healthReply.find("\"status\":\"stopping\"") != std::string::npos,
                 healthReply.c_str());
        const std::string reply = running.readUntil(
            [](const std::string &got) { return got.find("Envelope>") != std::string::npos; }, 5000);
        QVERIFY2(reply.find("The gateway is stopping") != std::string::npos, reply.c_str());
        verifyGoneWithin(2000);

        QCOMPARE(m_gateway->waitForExit(8000), 0);
        QVERIFY2(since.elapsed() < 4000, qPrintable(QString::number(since.elapsed())));
        QVERIFY2(m_gateway->err().contains(QRegularExpression(
                     QStringLiteral(" SqlEditor 200 \\d+ \\S+ cut: gateway stopping, statement cancelled"))),
                 qPrintable(m_gateway->err()));
    }

    // The drain has its limit: a request that does not end holds the exit back no longer than
    // drain_seconds, and a second signal ends the wait at once.
    void theDrainEndsOnTime_data()
    {
        QTest::addColumn<bool>("secondSignal");
        QTest::addColumn<int>("earliestMs");
        QTest::addColumn<int>("latestMs");
        QTest::newRow("drain time over") << false << 2000 << 4000;
        QTest::newRow("second signal") << true << 0 << 1500;
    }

    void theDrainEndsOnTime()
    {
        QFETCH(bool, secondSignal);
        QFETCH(int, earliestMs);
        QFETCH(int, latestMs);
        // A request begun and never finished is let finish, up to its own deadline of 30 s.
        QVERIFY(startGateway("drain_seconds = 2\nrequest_deadline_seconds = 30\n"));
        RawConnection slow(m_gateway->port());
        QVERIFY(slow.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        QTest::qWait(100);
        QElapsedTimer since;
        since.start();
        QVERIFY(m_gateway->signal(SIGTERM));
        if (secondSignal) {
            QTRY_VERIFY_WITH_TIMEOUT(refused(m_gateway->port()), 2000);
            QVERIFY(m_gateway->signal(SIGTERM));
        }
        const int exitCode = m_gateway->waitForExit(10000);
        const qint64 took = since.elapsed();
        QVERIFY2(took >= earliestMs && took < latestMs, qPrintable(QString::number(took)));
        QCOMPARE(exitCode, secondSignal ? 1 : 0);
        if (secondSignal)
            QVERIFY2(m_gateway->err().contains(QLatin1String("stopped at once on a second signal")),
                     qPrintable(m_gateway->err()));
    }
};

QTEST_GUILESS_MAIN(TstGatewayCancel)
#include "tst_gateway_cancel.moc"
