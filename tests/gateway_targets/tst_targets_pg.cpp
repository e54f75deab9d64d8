// PostgreSQL targets against the real server of scripts/start-postgres.

#include "PgScratch.h"

#include "targets/TargetPool.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <thread>

using namespace ornavel::gateway;
using namespace targettest;

// The slots share one scratch database but open their own connections, so a session that is
// cancelled, timed out or ended in one test does not touch the next.
class TargetsPgTest : public QObject
{
    Q_OBJECT

private:
    // A pointer, because the database can be created only after initTestCase has found the server
    // settings.
    std::unique_ptr<PgScratchDatabase> m_db;
    TargetOptions m_options;

    // Returns null on failure after logging the reason. QVERIFY cannot stand here, as it returns
    // without a value, so callers check the pointer first.
    std::unique_ptr<TargetConnection> open()
    {
        auto opened = openTarget(pgProfile(m_db->name()), m_options);
        if (!opened.ok())
            qWarning("%s", qPrintable(opened.message()));
        return opened.ok() ? std::move(opened).value() : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a server the run fails instead of being skipped, so a missing setup is not
        // mistaken for a pass.
        QVERIFY2(pgConfigured(), "ORNAVEL_TEST_PG_* is not set: run eval \"$(bash scripts/start-postgres)\"");
        m_db = std::make_unique<PgScratchDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        // Keeps unansweringHostTimesOut short; the options are shared by the other connections
        // too.
        m_options.connectTimeout = std::chrono::seconds(2);
    }

    // Does nothing when m_db was never created.
    void cleanupTestCase() { m_db.reset(); }

    void streamsRowsAndBindsParameters()
    {
        auto db = open();
        QVERIFY(db);
        QVERIFY(db->serverVersion().startsWith(QLatin1String("PostgreSQL ")));
        const QString hostile = QStringLiteral("x'); DROP TABLE t; --\"");
        // The bound text and the two constants repeat on each of the three rows, and g counts 1 to
        // 3, so text(2, 3) below is "3". The NULL and the '' stand side by side to show that they
        // stay different.
        const Result<Table> rows = db->query(
            QStringLiteral(
                "SELECT $1::text AS a, NULL::int AS b, ''::text AS c, g FROM generate_series(1, 3) g"),
            {hostile});
        QVERIFY2(rows.ok(), qPrintable(rows.message()));
        QCOMPARE(rows.value().columns.size(), std::size_t(4));
        // The name as SQL spells it, although the statement wrote int.
        QCOMPARE(rows.value().columns[1].typeName, QStringLiteral("integer"));
        QCOMPARE(rows.value().rows.size(), std::size_t(3));
        QCOMPARE(rows.value().text(2, 0), hostile);
        QVERIFY(!rows.value().rows[0][1].has_value());
        QVERIFY(rows.value().rows[0][2].has_value());
        QCOMPARE(rows.value().text(2, 3), QStringLiteral("3"));

        // Stopping early leaves the connection ready for the next statement.
        const Result<Table> some =
            db->query(QStringLiteral("SELECT g FROM generate_series(1, 100000) g"), {}, 5);
        QVERIFY(some.ok());
        QCOMPARE(some.value().rows.size(), std::size_t(5));
        QVERIFY(db->reusable());
        // Rows of the stopped statement still on their way would show up here in place of 42.
        QCOMPARE(db->query(QStringLiteral("SELECT 42")).value().text(0, 0), QStringLiteral("42"));

        const Result<Table> bad = db->query(QStringLiteral("SELECT * FROM no_such_table"));
        QVERIFY(!bad.ok());
        QVERIFY2(bad.message().contains(QLatin1String("no_such_table")), qPrintable(bad.message()));
        // An error in a statement is no reason to give up the session.
        QVERIFY(db->reusable());
    }

    void interruptCancelsARunningStatement()
    {
        auto db = open();
        QVERIFY(db);
        // The pause lets the statement reach the server first; a cancel request with nothing
        // running has no effect.
        std::thread watchdog([&db] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            db->interrupt();
        });
        QElapsedTimer timer;
        timer.start();
        const Result<Table> run = db->query(QStringLiteral("SELECT pg_sleep(30)"));
        // Joined before the first check, since a failing check would return and destroy a running
        // thread.
        watchdog.join();
        QVERIFY(!run.ok());
        QVERIFY2(run.message().contains(QLatin1String("cancel")), qPrintable(run.message()));
        // pg_sleep would end by itself after 30 seconds, so less than 20 shows that it was cut
        // short.
        QVERIFY(timer.elapsed() < 20000);
        QVERIFY(db->reusable());
    }

    void statementTimeOutStopsAWaitingStatement()
    {
        // A table locked by another session: the read would wait for ever.
        PgAdmin locker(m_db->name());
        // exec() gives back the error text, so an empty string means success.
        QCOMPARE(locker.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS locked (x int)")), QString());
        // The lock lasts as long as the transaction, so it stays open until the ROLLBACK below.
        // ACCESS EXCLUSIVE is the mode that blocks even a plain SELECT.
        QCOMPARE(locker.exec(QStringLiteral("BEGIN; LOCK TABLE locked IN ACCESS EXCLUSIVE MODE")), QString());
        TargetOptions options = m_options;
        options.statementTimeout = std::chrono::milliseconds(500);
        auto opened = openTarget(pgProfile(m_db->name()), options);
        QVERIFY(opened.ok());
        const Result<Table> run = opened.value()->query(QStringLiteral("SELECT * FROM public.locked"));
        QVERIFY(!run.ok());
        QVERIFY2(run.message().contains(QLatin1String("statement timeout")), qPrintable(run.message()));
        QCOMPARE(locker.exec(QStringLiteral("ROLLBACK")), QString());
        // The same connection again: the time-out ended the statement, not the session, and with
        // the lock gone the read succeeds.
        QVERIFY(opened.value()->query(QStringLiteral("SELECT * FROM public.locked")).ok());
    }

    void refusesWhatWouldBypassTheProfile_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        // libpq reads more into a host than a name: a leading "/" is a socket folder, a leading
        // "@" an abstract socket, and a comma separates several hosts.
        QTest::newRow("socket path") << "/var/run/postgresql"
                                     << "";
        QTest::newRow("abstract socket") << "@pg"
                                         << "";
        QTest::newRow("host list") << "127.0.0.1,127.0.0.2"
                                   << "";
        QTest::newRow("port text") << "127.0.0.1"
                                   << "5432 options=x";
        // Ports end at 65535.
        QTest::newRow("port range") << "127.0.0.1"
                                    << "70000";
    }

    void refusesWhatWouldBypassTheProfile()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        // Starts from a profile that works, so only the replaced host or port can be the cause of
        // the refusal.
        ConnectionProfile p = pgProfile(m_db->name());
        p.DB_HOST_NAME = host;
        p.DB_PORT_ID = port;
        const auto opened = openTarget(p, m_options);
        QVERIFY(!opened.ok());
        // Invalid means that the profile itself was turned down; a refusal that comes from the
        // server is of the kind Database, as with the wrong password below.
        QCOMPARE(opened.kind(), ErrorKind::Invalid);
    }

    void connectStringTextStaysAValue()
    {
        // A database name that reads like connect options is just an (unknown) database name.
        ConnectionProfile p = pgProfile(QStringLiteral("dbname=%1 host=10.0.0.1").arg(m_db->name()));
        const auto opened = openTarget(p, m_options);
        QVERIFY(!opened.ok());
        // This answer comes from the server, so the connection went to the profile's own host with
        // the whole text as the name.
        QVERIFY2(opened.message().contains(QLatin1String("does not exist")), qPrintable(opened.message()));
    }

    void wrongPasswordIsAClearErrorWithoutThePassword()
    {
        ConnectionProfile p = pgProfile(m_db->name());
        p.DB_USER_PASSWORD = QStringLiteral("wrong-Secret-4711");
        const auto opened = openTarget(p, m_options);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.kind(), ErrorKind::Database);
        QVERIFY(opened.message().contains(QLatin1String("password")));
        // The message may reach a user or a log, so it must say what failed without repeating the
        // secret.
        QVERIFY(!opened.message().contains(p.DB_USER_PASSWORD));
    }

    void unansweringHostTimesOut()
    {
        // Accepts TCP connections (the kernel does) and never says a word.
        QTcpServer silent;
        // Port 0 lets the system pick a free one, which is read back below.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        ConnectionProfile p = pgProfile(m_db->name());
        p.DB_HOST_NAME = QStringLiteral("127.0.0.1");
        p.DB_PORT_ID = QString::number(silent.serverPort());
        QElapsedTimer timer;
        timer.start();
        const auto opened = openTarget(p, m_options);
        QVERIFY(!opened.ok());
        QVERIFY2(opened.message().contains(QLatin1String("timeout")), qPrintable(opened.message()));
        // The connect time-out is 2 seconds; the wide margin is for slow machines, and still
        // catches a wait without end.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void poolDropsAConnectionTheServerEnded()
    {
        TargetPool pool(m_options);
        ConnectionProfile profile = pgProfile(m_db->name());
        profile.CONNECTION_ID = 3;
        QString pid;
        {
            Result<TargetLease> lease = pool.acquire(1, profile);
            QVERIFY2(lease.ok(), qPrintable(lease.message()));
            // The server process behind this connection. The lease ends right after, so the
            // connection is idle in the pool when its process is ended.
            pid = lease.value()->query(QStringLiteral("SELECT pg_backend_pid()")).value().text(0, 0);
        }
        PgAdmin admin;
        // The "t" says that the signal was sent, not that the process is gone already.
        QCOMPARE(admin.scalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)),
                 QStringLiteral("t"));
        {
            Result<TargetLease> lease = pool.acquire(1, profile);
            // The pool still hands out the dead connection: nothing has been run on it since, so
            // the loss shows only with the next statement.
            QVERIFY(lease.value().reused());
            // Repeated until it fails, because a first SELECT may still be answered before the
            // signal takes effect.
            QTRY_VERIFY(!lease.value()->query(QStringLiteral("SELECT 1")).ok());
        }
        // The broken connection was dropped when the lease ended, not put back, so the next
        // request has to open a new one.
        QCOMPARE(pool.idleCount(), 0);
        Result<TargetLease> fresh = pool.acquire(1, profile);
        QVERIFY(!fresh.value().reused());
        QVERIFY(fresh.value()->query(QStringLiteral("SELECT 1")).ok());
    }
};

QTEST_GUILESS_MAIN(TargetsPgTest)
#include "tst_targets_pg.moc"
