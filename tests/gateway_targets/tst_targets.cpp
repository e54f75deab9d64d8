// SQLite targets and the connection pool, over real files in a temporary data folder.

#include "targets/Catalog.h"
#include "targets/RealText.h"
#include "targets/SqliteTarget.h"
#include "targets/StatementWatchdog.h"
#include "targets/TargetPool.h"
#include "targets/UserSql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

using namespace ornavel::gateway;

namespace {

// Runs sql on a new file; the default creates the table t that the tests below read and write.
// QCOMPARE returns from the function it stands in, so a failure here is recorded but ends just
// this helper, not the slot that called it.
void makeDatabase(const QString &path, const char *sql = "CREATE TABLE t(a INTEGER, b TEXT, c BLOB)")
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The name is relative to the data folder of the options. The id matters to the pool tests, which
// tell one profile from another by it.
ConnectionProfile sqliteProfile(const QString &name, qint64 id = 1)
{
    ConnectionProfile p;
    p.CONNECTION_ID = id;
    p.DB_TYPE_CD = QStringLiteral("SQLITE");
    p.DB_NAME = name;
    return p;
}

} // namespace

// The slots run in the order of their declaration and share the files made in initTestCase. A test
// that writes to t in shop.db must leave it empty again, because
// poolKeepsConnectionsPerUserAndProfile counts its rows and expects 0.
class TargetsTest : public QObject
{
    Q_OBJECT

private:
    // Removes the folder with everything in it on destruction. The data folder lies one level
    // below, so that there is a real place outside it.
    QTemporaryDir m_root;
    QString m_data;
    TargetOptions m_options;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_data = m_root.path() + QLatin1String("/data");
        QVERIFY(QDir().mkpath(m_data + QLatin1String("/sub")));
        makeDatabase(m_data + QLatin1String("/shop.db"));
        makeDatabase(m_data + QLatin1String("/sub/inner.db"));
        // A real database like the others, so when it is refused the reason is that it is the
        // store, not its content.
        makeDatabase(m_data + QLatin1String("/gateway.sqlite"));
        // Lies above the data folder and can be opened, so a refusal of the paths that lead here
        // comes from the path check alone.
        makeDatabase(m_root.path() + QLatin1String("/outside.db"));
        QVERIFY(
            QFile::link(m_root.path() + QLatin1String("/outside.db"), m_data + QLatin1String("/link.db")));
        // A link to a folder: "up/outside.db" has no ".." and is relative, and leaves the data
        // folder only once the link is followed.
        QVERIFY(QFile::link(m_root.path(), m_data + QLatin1String("/up")));
        QFile text(m_data + QLatin1String("/notes.db"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The file must not be empty, since SQLite takes an empty file for a new database. These
        // bytes lack the SQLite header.
        text.write(QByteArray(4096, 'x'));
        m_options.dataDir = m_data;
        m_options.storeFile = m_data + QLatin1String("/gateway.sqlite");
    }

    void sizesReadAsSizeAndExactly_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 bytes";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("under a KiB") << qint64(1023) << "1,023 bytes";
        QTest::newRow("a KiB") << qint64(1024) << "1.0 KiB (1,024 bytes)";
        // 1048575 / 1024 is 1023.999, which one decimal would show as "1024.0 KiB"; the expected
        // text moves on to the next unit instead.
        QTest::newRow("rounds up into the next unit") << qint64(1048575) << "1.0 MiB (1,048,575 bytes)";
        // 10969088 / 1048576 is 10.46, shown as 10.5; the exact count in brackets keeps what the
        // rounding loses.
        QTest::newRow("a file") << qint64(10969088) << "10.5 MiB (10,969,088 bytes)";
        // The qint64 comes first so that the whole product is worked out in 64 bits; 5 * 1024^4
        // does not fit an int.
        QTest::newRow("terabytes") << qint64(5) * 1024 * 1024 * 1024 * 1024
                                   << "5.0 TiB (5,497,558,138,880 bytes)";
    }

    void sizesReadAsSizeAndExactly()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(byteSizeText(bytes), text);
    }

    // messagePart is a piece of the expected refusal, so a row passes only when the name is
    // refused for the right reason. It is not looked at for accepted names.
    void resolvesOnlyFilesInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("plain") << "shop.db" << true << "";
        QTest::newRow("subfolder") << "sub/inner.db" << true << "";
        QTest::newRow("parent") << "../outside.db" << false << "..";
        // This path ends at shop.db inside the folder, yet it is refused: the ".." itself is not
        // allowed, wherever it leads.
        QTest::newRow("parent inside") << "sub/../shop.db" << false << "..";
        QTest::newRow("absolute") << m_root.path() + QLatin1String("/outside.db") << false << "relative";
        QTest::newRow("file link out") << "link.db" << false << "out of";
        QTest::newRow("folder link out") << "up/outside.db" << false << "out of";
        QTest::newRow("uri") << "file:shop.db" << false << "relative";
        QTest::newRow("home") << "~/shop.db" << false << "relative";
        QTest::newRow("store") << "gateway.sqlite" << false << "own store";
        QTest::newRow("missing") << "missing.db" << false << "does not exist";
        // Two blanks count as no name at all.
        QTest::newRow("empty") << "  " << false << "required";
    }

    void resolvesOnlyFilesInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, messagePart);
        const Result<QString> resolved = SqliteTarget::resolveFile(m_data, name, m_options.storeFile);
        QCOMPARE(resolved.ok(), accepted);
        if (!accepted)
            QVERIFY2(resolved.message().contains(messagePart), qPrintable(resolved.message()));
        // Opening must agree with resolveFile() on each name, so a name refused there cannot be
        // opened by way of a profile either.
        const Result<std::unique_ptr<TargetConnection>> opened = openTarget(sqliteProfile(name), m_options);
        QCOMPARE(opened.ok(), accepted);
    }

    // notes.db exists inside the folder, so its name passes the path rules. sqlite3_open() does
    // not read the file's header, so openTarget() has to touch the content for the failure to show
    // here and not at the first query.
    void refusesAFileThatIsNoDatabase()
    {
        const Result<std::unique_ptr<TargetConnection>> opened =
            openTarget(sqliteProfile(QStringLiteral("notes.db")), m_options);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.kind(), ErrorKind::Database);
    }

    void namesTheSupportedTypes()
    {
        ConnectionProfile p = sqliteProfile(QStringLiteral("shop.db"));
        // The file name stays valid, so the type is the one thing that can be refused. The message
        // has to repeat the unknown type and list the ones that work.
        p.DB_TYPE_CD = QStringLiteral("ORA");
        const Result<std::unique_ptr<TargetConnection>> opened = openTarget(p, m_options);
        QVERIFY(!opened.ok());
        QVERIFY(opened.message().contains(QLatin1String("\"ORA\"")));
        QVERIFY(opened.message().contains(QLatin1String("SQLITE")));
        QVERIFY(opened.message().contains(QLatin1String("PG")));
    }

    void authorizerKeepsStatementsInsideTheFolder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("attach") << QStringLiteral("ATTACH DATABASE '%1/outside.db' AS o").arg(m_root.path());
        // The store lies inside the data folder, so being inside is not enough for ATTACH to be
        // let through.
        QTest::newRow("attach store") << QStringLiteral("ATTACH '%1/gateway.sqlite' AS g").arg(m_data);
        QTest::newRow("detach") << QStringLiteral("DETACH DATABASE main");
        QTest::newRow("load extension")
            << QStringLiteral("SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6')");
        QTest::newRow("vacuum into") << QStringLiteral("VACUUM INTO '%1/copy.db'").arg(m_root.path());
    }

    void authorizerKeepsStatementsInsideTheFolder()
    {
        QFETCH(QString, sql);
        // A new connection for each row, so that no statement depends on what an earlier one left
        // behind.
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), m_options);
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        const Result<Table> run = opened.value()->query(sql);
        QVERIFY(!run.ok());
        // VACUUM INTO writes a new file, so a failed result alone would not show that nothing
        // reached the disk. For the other rows this check holds anyway.
        QVERIFY(!QFile::exists(m_root.path() + QLatin1String("/copy.db")));
    }

    // The connection itself has the two-argument fts3_tokenizer off: the swap that crashes the
    // process fails even with the authorizer removed.
    void tokenizerSwapIsOffBeneathTheAuthorizer()
    {
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), m_options);
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        // The cast is valid because a SQLITE profile was opened.
        sqlite3 *db = static_cast<SqliteTarget &>(*opened.value()).handle();
        // A null callback takes the authorizer away; from here on just the settings of the
        // connection itself can stop the call.
        sqlite3_set_authorizer(db, nullptr, nullptr);
        char *message = nullptr;
        const int rc = sqlite3_exec(db, "SELECT fts3_tokenizer('simple', X'4141414141414141')", nullptr,
                                    nullptr, &message);
        // Copied before the message is freed. It stays null when sqlite3_exec() succeeds, hence
        // the fallback to an empty text.
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        QCOMPARE(rc, SQLITE_ERROR);
        // The exact text matters: a build without the function, or a mismatch of its arguments,
        // would also give SQLITE_ERROR.
        QCOMPARE(text, QStringLiteral("fts3tokenize disabled"));
    }

    // SQLite reads a NUL as the end of the text; the statement loop once spun on it until the
    // time-out.
    void userTextEndsAtANul()
    {
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), m_options);
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        SqlLimits limits;
        // Bounds the run, so a loop that does not end turns into a failed result instead of a
        // hanging test.
        limits.statementTimeout = std::chrono::milliseconds(1000);
        SqlResult result(limits, QStringLiteral("10"));
        // "SELECT 2;" stands behind the NUL and must not run, which is why one statement is
        // counted.
        opened.value()->runUserSql(QStringLiteral("SELECT 1;") + QChar(0) + QStringLiteral("SELECT 2;"),
                                   limits, StatementWatchdog::shared(), result);
        QVERIFY2(!result.failed(), qPrintable(result.error()));
        QCOMPARE(result.statementCount(), 1);
    }

    void streamsValuesAndBindsParameters()
    {
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), m_options);
        QVERIFY(opened.ok());
        TargetConnection &db = *opened.value();
        // Spliced into the SQL text, this would close the literal and drop the table. Bound as ?1
        // it has to come back unchanged.
        const QString hostile = QStringLiteral("x'); DROP TABLE t; --\"");
        QVERIFY(
            db.query(QStringLiteral("INSERT INTO t VALUES (1, ?1, x'00FF'), (2, '', NULL)"), {hostile}).ok());
        const Result<Table> rows = db.query(QStringLiteral("SELECT a, b, c FROM t ORDER BY a"));
        QVERIFY2(rows.ok(), qPrintable(rows.message()));
        QCOMPARE(rows.value().columns.size(), std::size_t(3));
        QCOMPARE(rows.value().columns[0].typeName, QStringLiteral("INTEGER"));
        QCOMPARE(rows.value().rows.size(), std::size_t(2));
        QCOMPARE(rows.value().text(0, 1), hostile);
        // A blob is shown as an SQL literal in hex, so its zero byte does not cut the text short.
        QCOMPARE(rows.value().text(0, 2), QStringLiteral("X'00FF'"));
        QVERIFY(rows.value().rows[1][1].has_value());  // '' is a value
        QVERIFY(!rows.value().rows[1][2].has_value()); // NULL is none
        // query() takes one statement; a second one makes the call invalid instead of being
        // silently left out.
        QCOMPARE(db.query(QStringLiteral("SELECT 1; SELECT 2")).kind(), ErrorKind::Invalid);
        // Empties the shared table for the tests that follow.
        QVERIFY(db.query(QStringLiteral("DELETE FROM t")).ok());
    }

    void interruptStopsALongStatement()
    {
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), m_options);
        QVERIFY(opened.ok());
        TargetConnection &db = *opened.value();
        // The pause gives query() on the main thread time to start, so the interrupt meets a
        // running statement.
        std::thread watchdog([&db] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            db.interrupt();
        });
        // The recursion has no end condition, so the statement cannot finish by itself and a
        // return proves that it was stopped.
        const Result<Table> run = db.query(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"));
        // Joined before the checks: a failing QVERIFY returns at once, and destroying a thread
        // that is still joinable ends the process.
        watchdog.join();
        QVERIFY(!run.ok());
        QVERIFY2(run.message().contains(QLatin1String("interrupt")), qPrintable(run.message()));
        // The interrupt must not stick to the connection and stop the next statement too.
        QVERIFY(db.query(QStringLiteral("SELECT 1")).ok());
    }

    void statementTimeOutStopsARunawayQuery()
    {
        // A copy, so that the short limit does not reach the other tests.
        TargetOptions options = m_options;
        options.statementTimeout = std::chrono::milliseconds(300);
        auto opened = openTarget(sqliteProfile(QStringLiteral("shop.db")), options);
        QVERIFY(opened.ok());
        const Result<Table> run = opened.value()->query(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"));
        QVERIFY(!run.ok());
        // The same query as in the interrupt test, but the message has to name the time-out, so
        // that a user can tell the two apart.
        QVERIFY2(run.message().contains(QLatin1String("time-out")), qPrintable(run.message()));
        QVERIFY(
            opened.value()->query(QStringLiteral("SELECT 1")).ok()); // the next statement has its own time
    }

    // Any double reads back as itself; where SQLite's own 15 digits were already exact, the text is
    // the one SQLite gave, so nothing a user saw before changes.
    void realTextReadsBackExactly()
    {
        // A fixed seed, so that a failure comes back on the next run.
        std::mt19937_64 random(20);
        RealText text;
        int compared = 0;
        for (int i = 0; i < 200000; ++i) {
            double value = 0;
            if (i % 2) {
                // Random bits reach what the other branch does not: huge and tiny exponents,
                // subnormals and values that need 17 digits. memcpy turns them into a double
                // without breaking the aliasing rules.
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            } else { // prices and measurements: a few digits, a few decimals
                // A whole number from -1000000000 to 1000000000 divided by 10^0 to 10^8: a draw of
                // 1000012345 gives 12345, and divided by 10^2 that is 123.45.
                value = double(std::int64_t(random() % 2000000001) - 1000000000) /
                        std::pow(10.0, int(random() % 9));
            }
            // Random bits also form NaN and infinities, which have no digits to compare.
            if (!std::isfinite(value))
                continue;
            const std::string shown(text.format(value));
            const double back = std::strtod(shown.c_str(), nullptr);
            // -0.0 == 0.0 is true, so the sign is compared separately; otherwise a lost minus on
            // zero would pass.
            QVERIFY2(back == value && std::signbit(back) == std::signbit(value), shown.c_str());
            // The format SQLite itself uses to turn a real into text. The "!" keeps a decimal
            // point, so 5 reads "5.0".
            char *own = sqlite3_mprintf("%!.15g", value);
            // Zero and subnormal values are not normal, so they have to read back exactly but are
            // not held to SQLite's text.
            const bool exact = std::strtod(own, nullptr) == value && std::isnormal(value);
            const std::string sqliteText(own);
            sqlite3_free(own);
            if (exact) {
                ++compared;
                QCOMPARE(shown, sqliteText);
            }
        }
        // Guards the comparison itself: were exact hardly ever true, the loop would pass without
        // testing it. The 100,000 even rounds have at most ten digits, which 15 digits hold.
        QVERIFY(compared > 50000);
    }

    void poolKeepsConnectionsPerUserAndProfile()
    {
        TargetPool pool(m_options);
        const ConnectionProfile profile = sqliteProfile(QStringLiteral("shop.db"), 7);
        TargetConnection *first = nullptr;
        {
            // The inner blocks matter: a lease gives its connection back when it is destroyed, so
            // each closing brace is the moment the pool gets it.
            Result<TargetLease> lease = pool.acquire(1, profile);
            QVERIFY(lease.ok());
            QVERIFY(!lease.value().reused());
            // Kept past the lease just to compare addresses, which shows that the same connection
            // comes back.
            first = &lease.value().connection();
        }
        QCOMPARE(pool.idleCount(), 1);
        {
            Result<TargetLease> again = pool.acquire(1, profile);
            QVERIFY(again.value().reused());
            QCOMPARE(&again.value().connection(), first);
            // Another gateway user with the same profile id never gets that connection.
            Result<TargetLease> other = pool.acquire(2, profile);
            QVERIFY(other.ok());
            QVERIFY(!other.value().reused());
        }
        QCOMPARE(pool.idleCount(), 2);
        ConnectionProfile moved = profile;
        // Same user and same profile id, but another file. Reusing the idle connection would run
        // statements on the database the profile no longer names.
        moved.DB_NAME = QStringLiteral("sub/inner.db");
        {
            Result<TargetLease> changed = pool.acquire(1, moved);
            QVERIFY(!changed.value().reused());
        }
        // A connection left inside a transaction is rolled back before it is pooled again.
        {
            Result<TargetLease> lease = pool.acquire(2, profile);
            // The lease ends with this transaction still open. Without a rollback the row would be
            // visible to the next lease, and the open transaction would go with it.
            QVERIFY(lease.value()->query(QStringLiteral("BEGIN")).ok());
            QVERIFY(lease.value()->query(QStringLiteral("INSERT INTO t VALUES (9, 'x', NULL)")).ok());
        }
        {
            Result<TargetLease> lease = pool.acquire(2, profile);
            QCOMPARE(lease.value()->query(QStringLiteral("SELECT count(*) FROM t")).value().text(0, 0),
                     QStringLiteral("0"));
            // Keeps user 2's connection out of the pool. Otherwise it would still be idle after
            // forget(1, 7), and the count below would be 1.
            lease.value().discard();
        }
        pool.forget(1, 7);
        QCOMPARE(pool.idleCount(), 0); // both connections of (user 1, profile 7), old and changed
    }

    void poolQueuesPastItsCaps()
    {
        TargetOptions options = m_options;
        options.maxConnectionsPerProfile = 2;
        options.maxConnectionsPerUser = 3;
        options.statementTimeout = std::chrono::milliseconds(300);
        TargetPool pool(options);
        const ConnectionProfile shop = sqliteProfile(QStringLiteral("shop.db"), 1);
        const ConnectionProfile inner = sqliteProfile(QStringLiteral("sub/inner.db"), 2);
        // Held in an optional so that the other thread can end this lease early; second keeps its
        // place until the end of the test.
        std::optional<TargetLease> first(pool.acquire(1, shop).value());
        const TargetLease second = pool.acquire(1, shop).value();

        // Past the profile's cap a request waits out the statement time-out, then says why.
        QElapsedTimer waited;
        waited.start();
        const Result<TargetLease> refused = pool.acquire(1, shop);
        // The limit is 300 ms; the 50 ms below it leave room for the precision of the timers.
        QVERIFY(waited.elapsed() >= 250);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.message().contains(QLatin1String("All 2 connections this connection profile")),
                 qPrintable(refused.message()));
        // Another user's connections are not this user's.
        QVERIFY(pool.acquire(2, shop).ok());

        // A connection given back while a request waits goes to that request.
        std::thread giver([&first] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            first.reset();
        });
        // The connection comes back after about 100 ms, well within the 300 ms this request may
        // wait.
        const Result<TargetLease> handedOver = pool.acquire(1, shop);
        giver.join();
        QVERIFY2(handedOver.ok(), qPrintable(handedOver.message()));
        QVERIFY(handedOver.value().reused());

        // The user's third connection, on another profile, reaches the user's cap...
        std::optional<TargetLease> onInner(pool.acquire(1, inner).value());
        // The same file under a new profile id, so the profile's cap of 2 is not in the way and
        // only the user's cap of 3 can refuse: second, handedOver and onInner are all held.
        const Result<TargetLease> overUser = pool.acquire(1, sqliteProfile(QStringLiteral("shop.db"), 3));
        QVERIFY(!overUser.ok());
        QVERIFY2(overUser.message().contains(QLatin1String("All 3 database connections your account")),
                 qPrintable(overUser.message()));
        // ... and once that one is idle, it is closed to make room at once.
        onInner.reset();
        QCOMPARE(pool.idleCount(), 2); // that one and user 2's
        waited.restart();
        QVERIFY(pool.acquire(1, sqliteProfile(QStringLiteral("shop.db"), 3)).ok());
        // Less than the shortest wait accepted above, so the request did not sit out the time-out.
        QVERIFY(waited.elapsed() < 250);
        QCOMPARE(pool.openCount(), 4); // three of user 1 (one now idle), one of user 2 (idle)
    }

    void poolClosesIdleConnections()
    {
        TargetOptions options = m_options;
        options.idleTimeout = std::chrono::seconds(1);
        TargetPool pool(options);
        {
            Result<TargetLease> lease = pool.acquire(1, sqliteProfile(QStringLiteral("shop.db")));
            QVERIFY(lease.ok());
        }
        QCOMPARE(pool.idleCount(), 1);
        // Polls while the event loop runs, and allows far more than the one second so that a busy
        // machine does not fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(pool.idleCount(), 0, 5000);
    }

    // An empty expected text means that the name is refused. That is unambiguous, since a quoted
    // name has at least its two quote marks.
    void quotesIdentifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "t"
                               << "\"t\"";
        QTest::newRow("quote") << "a\"b"
                               << "\"a\"\"b\"";
        QTest::newRow("trailing quote") << "x\""
                                        << "\"x\"\"\"";
        // Quote marks in the input are part of the name: "x" is not taken as quoted already, so
        // each mark is doubled and a new pair goes around them.
        QTest::newRow("already quoted") << "\"x\""
                                        << "\"\"\"x\"\"\"";
        // A NUL would end the SQL text in the middle of the name when it is read as a C string.
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void quotesIdentifiers()
    {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        const Result<QString> result = quoteIdentifier(name);
        QCOMPARE(result.ok(), !quoted.isEmpty());
        if (result.ok())
            QCOMPARE(result.value(), quoted);
    }
};

QTEST_GUILESS_MAIN(TargetsTest)
#include "tst_targets.moc"
