// The gateway's bounds over loopback: long values cut, huge ones refused within the memory budget,
// results past the budget refused as busy, one user's hanging host unable to take every worker,
// and host-name look-ups bounded in time and threads.

#include "LimitsSupport.h"

#include "../gateway_targets/ExplorerCalls.h"
#include "targets/HostResolver.h"

#include <sqlite3.h>

#include <resolv.h>

#include <QElapsedTimer>
#include <QScopeGuard>

#include <atomic>
#include <mutex>
#include <thread>

using namespace limitstest;

namespace {

// Counters that the look-up threads write and the test thread reads, hence atomics. They are held
// through a shared_ptr because a look-up can still be waiting on its server after the callers that
// asked for it have given up.
struct LookupProbe
{
    // Look-ups started so far. It only grows, so it shows whether several requests for one name
    // shared a look-up.
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    // The highest value `running` has reached, which is compared with the resolver's thread limit.
    std::atomic<int> peak{0};
};

// A look-up that asks a name server which never answers, as the system's resolver would ask a
// dead one, waiting `seconds` for it.
HostResolver::Lookup askSilentServer(sockaddr_in server, int seconds, std::shared_ptr<LookupProbe> probe)
{
    // Captures by value, so the closure depends on nothing from the frame that made it and may run
    // later on another thread.
    return [server, seconds, probe](const QString &host) -> Result<QStringList> {
        ++probe->calls;
        const int now = ++probe->running;
        // Raises `peak` to `now` without a lock. A failed exchange reloads the local `peak`, so
        // the loop ends once the stored value is at least `now`. For example, with now = 2 and a
        // stored 1 it writes 2, but if another thread has stored 3 meanwhile it stops and leaves
        // the 3.
        for (int peak = probe->peak; now > peak && !probe->peak.compare_exchange_weak(peak, now);) {
        }
        // A zeroed resolver state of its own, as res_ninit() expects, so that the name server set
        // below applies to this query and not to the rest of the process.
        struct __res_state state
        {
        };
        res_ninit(&state);
        // These settings must follow res_ninit(), which fills the state from the system's
        // configuration and would overwrite them. With one server and one try, the query waits
        // about `seconds` in total.
        state.nscount = 1;
        state.nsaddr_list[0] = server;
        state.retrans = seconds;
        state.retry = 1;
        unsigned char answer[512];
        // A negative size means a time-out or failure. Both outcomes become an Error, and the
        // answer's bytes are not parsed; the message only tells whether the server stayed quiet.
        const int size =
            res_nquery(&state, host.toUtf8().constData(), ns_c_in, ns_t_a, answer, sizeof answer);
        res_nclose(&state);
        --probe->running;
        return Error{ErrorKind::Database,
                     size < 0 ? QStringLiteral("no answer") : QStringLiteral("an answer")};
    };
}

// `times` counts units, not bytes: the two-byte "\xc3\xa9" repeated 1500000 times gives 3000000
// bytes.
QByteArray repeated(const QByteArray &unit, int times)
{
    return unit.repeated(times);
}

} // namespace

// The tests of long and huge values share one gateway, user and database built in initTestCase().
// The busy and hanging-host tests start gateways of their own because they need other limits, and
// the look-up test drives a HostResolver directly, without a gateway.
class TstGatewayLimits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<Account> m_user;
    // The fixture's long values, by key.
    QHash<QString, QByteArray> m_values;

    // Only the reply size differs from the defaults. The 1 MiB cut of a value and the 64 MiB and
    // 128 MiB bounds that the tests expect rest on what SqlLimits sets by itself.
    static SqlLimits fixtureLimits()
    {
        SqlLimits limits;
        limits.maxReplyBytes = 3 * 1024 * 1024; // the detail view's page of long values is cut
        return limits;
    }

    static ConnectionProfile sqliteProfile(const QString &file)
    {
        ConnectionProfile profile;
        profile.DB_TYPE_CD = QStringLiteral("SQLITE");
        profile.DB_NAME = file;
        return profile;
    }

    // Creates table `big` with one row for each text plus a row keyed "blob". Column `v` has no
    // declared type, so SQLite stores texts as text and the blob as a blob. The path must not
    // already hold that table, or CREATE TABLE fails. A failed QCOMPARE returns from this helper
    // only: the caller carries on, with the test already marked as failed.
    static void writeDatabase(const QString &path, const QList<QPair<QString, QByteArray>> &texts,
                              const QByteArray &blob)
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE big(k TEXT PRIMARY KEY, v)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?1, ?2)", -1, &insert, nullptr), SQLITE_OK);
        for (const auto &[key, value] : texts) {
            const QByteArray k = key.toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which the key needs because `k` is
            // gone at the end of the loop pass.
            sqlite3_bind_text(insert, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        // The length -1 means up to the terminating zero, and a literal outlives the statement, so
        // no copy is needed. The blob below passes its length because it contains zero bytes.
        sqlite3_bind_text(insert, 1, "blob", -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        // Finalized before the close, since sqlite3_close() refuses to close a connection that
        // still has open statements.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    // Builds the expected note with US English digit grouping, whatever the machine's locale:
    // 1048576 of 5000000 becomes "1,048,576 of 5,000,000 bytes". Both numbers count bytes of the
    // stored value, not characters shown.
    static QString cutNote(qint64 shown, qint64 total)
    {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        return QStringLiteral(" \u2026 [value cut to its first %1 of %2 bytes]")
            .arg(english.toString(shown), english.toString(total));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_gateway =
            std::make_unique<TestGateway>(HttpLimits{}, ThrottleOptions{}, QString(), fixtureLimits());
        QVERIFY(m_gateway->ready());
        m_values.insert(QStringLiteral("ascii"), repeated("x", 5000000));
        // One byte, then two-byte characters: the cap falls inside a character.
        m_values.insert(QStringLiteral("two-byte"), "a" + repeated("\xc3\xa9", 1500000));
        m_values.insert(QStringLiteral("at the cap"), repeated("y", 1024 * 1024));
        QList<QPair<QString, QByteArray>> texts;
        for (const QString &key :
             {QStringLiteral("ascii"), QStringLiteral("two-byte"), QStringLiteral("at the cap")})
            texts.append({key, m_values.value(key)});
        // The pattern repeats every 251 bytes, an odd length, so a piece shifted by a power-of-two
        // block size would show up in the hex digits.
        QByteArray blob(3000000, '\0');
        for (int i = 0; i < blob.size(); ++i)
            blob[i] = char(i % 251);
        m_values.insert(QStringLiteral("blob"), blob);
        // Written once the gateway is ready, because its data directory is where the profile's
        // plain file name "big.db" is expected to be found.
        writeDatabase(m_gateway->dataDir() + QLatin1String("/big.db"), texts, blob);
        m_user = std::make_unique<Account>(*m_gateway, QStringLiteral("reader"),
                                           sqliteProfile(QStringLiteral("big.db")));
        QVERIFY(m_user->ready());
    }

    void cleanupTestCase()
    {
        m_user.reset();
        m_gateway.reset();
    }

    void longValuesAreCutWithANote_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("note");
        // For the two-byte text, the 'a' and 524287 whole characters take 1 + 1048574 = 1048575
        // bytes; one more character would need 1048577. The value is therefore cut at cap - 1, out
        // of 1 + 3000000 bytes.
        const qint64 cap = 1024 * 1024;
        QTest::newRow("ascii") << "ascii" << QString(int(cap), QLatin1Char('x')) << cutNote(cap, 5000000);
        QTest::newRow("cut before a character the cap splits")
            << "two-byte" << QLatin1Char('a') + QString(int(cap / 2 - 1), QChar(0xe9))
            << cutNote(cap - 1, 3000001);
        QTest::newRow("at the cap, whole")
            << "at the cap" << QString(int(cap), QLatin1Char('y')) << QString();
        const QByteArray blob = m_values.value(QStringLiteral("blob"));
        // A blob is shown as hex, two digits for each byte, so the cap allows (1048576 - 83) / 2 =
        // 524246 bytes. The note counts these blob bytes, not the digits.
        const int bytes = int((cap - 83) / 2); // room for the note within the cap
        QTest::newRow("blob") << "blob"
                              << QStringLiteral("X'%1'").arg(
                                     QString::fromLatin1(blob.left(bytes).toHex().toUpper()))
                              << cutNote(bytes, blob.size());
    }

    void longValuesAreCutWithANote()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(QString, note);
        const SoapReply reply = m_user->sql(QStringLiteral("SELECT v FROM big WHERE k = '%1'").arg(key));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        const QString cell = onlyCell(reply);
        // The size is compared first and failure messages are kept short, so a mismatch does not
        // print megabytes of text. Size, prefix and tail together pin down the whole cell.
        QCOMPARE(cell.size(), shown.size() + note.size());
        QVERIFY2(cell.startsWith(shown), qPrintable(cell.left(80)));
        QCOMPARE(cell.mid(shown.size()), note);
    }

    void detailViewPageCutsValuesAndItsSize()
    {
        const auto caller = m_user->signedIn();
        targettest::Explorer explorer(*caller, m_user->userId, m_user->connectionId);
        const SoapReply tables = explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        // The detail tab is asked for with the table's row from the object list, so the listing
        // has to succeed first.
        const Document table = targettest::rowWith(tables.document, "TABLE_NAME", QStringLiteral("big"));
        QVERIFY2(table, qPrintable(tables.error()));
        const SoapReply page = explorer.detailTab(QStringLiteral("TABLE"), QStringLiteral("main"), table,
                                                  QStringLiteral("DATA"));
        QVERIFY2(page.error().isEmpty(), qPrintable(page.error()));
        const Document ascii = targettest::rowWith(page.document, "k", QStringLiteral("ascii"));
        QVERIFY(ascii);
        const QString cell = ascii.childText("v");
        QCOMPARE(cell.size(), 1024 * 1024 + cutNote(1024 * 1024, 5000000).size());
        QVERIFY(cell.endsWith(cutNote(1024 * 1024, 5000000)));
        // Four values of a megabyte each do not fit the 3 MiB reply limit: the page says it is cut.
        QVERIFY(page.document.childCount() < 4);
        // The note must give the number of rows really on the page, so the expected text is built
        // from the page itself: with two rows it reads "first 2 rows".
        QCOMPARE(page.document.attribute("Truncated"),
                 QStringLiteral("first %1 rows (reply size limit of 3 MiB)").arg(page.document.childCount()));
    }

    // An empty message marks a statement that succeeds with a NULL cell; otherwise the error must
    // contain the message.
    void hugeValuesStayWithinTheBudget_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        const QString tooLarge = QStringLiteral("larger than the 64 MiB the gateway can hold for one value");
        // SQLite's printf gives NULL for a text longer than the connection's limit on values.
        QTest::newRow("1 GB of text") << "SELECT printf('%.*c', 1000000000, 'x')" << QString();
        QTest::newRow("1 GB blob") << "SELECT randomblob(1000000000)" << tooLarge;
        QTest::newRow("1 GB of zeros") << "SELECT zeroblob(1000000000)" << tooLarge;
        // The result would be one small number, but SQLite has to build the gigabyte before
        // measuring it, so the bound must act inside the statement and not only on its result.
        QTest::newRow("a 1 GB value that is only measured")
            << "SELECT length(randomblob(1000000000))" << tooLarge;
        // Each value is about 48 MiB and passes the 64 MiB bound for one value, but the three
        // together come to about 143 MiB, more than the statement's 128 MiB.
        QTest::newRow("a row of values each within the cap")
            << "SELECT randomblob(50000000), randomblob(50000000), randomblob(50000000)"
            << "needs more memory than the 128 MiB the gateway gives one statement";
    }

    void hugeValuesStayWithinTheBudget()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        // The test gateway runs in this process, so the process's own memory figures include it.
        // The current size is read and the peak reset just before the statement, to leave earlier
        // peaks out of the measurement.
        const double before = residentMiB("VmRSS");
        resetPeakMemory();
        const SoapReply reply = m_user->sql(sql);
        const double peak = residentMiB();
        if (message.isEmpty()) {
            QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
            QCOMPARE(reply.document.firstChild().firstChild().attribute("IsNull"), QStringLiteral("yes"));
        } else {
            QVERIFY2(reply.error().contains(message), qPrintable(reply.error()));
        }
        // Generous: without the bounds each of these took the process past 1 GiB.
        QVERIFY2(peak - before < 512,
                 qPrintable(QStringLiteral("%1 MiB before, %2 MiB at the peak").arg(before).arg(peak)));
        // The refusal must leave the user's connection profile usable for a further statement.
        QCOMPARE(onlyCell(m_user->sql(QStringLiteral("SELECT 'still here'"))), QStringLiteral("still here"));
        // Polled, because a reply reaching the client does not by itself show that the server has
        // handed its memory back.
        QTRY_COMPARE(m_gateway->services().memory()->used(), qint64(0));
    }

    void resultsPastTheBudgetAreRefusedAsBusy()
    {
        SqlLimits limits;
        limits.memoryBudgetBytes = 2 * 1024 * 1024;
        TestGateway gateway(HttpLimits{}, ThrottleOptions{}, QString(), limits);
        QVERIFY(gateway.ready());
        writeDatabase(gateway.dataDir() + QLatin1String("/small.db"), {}, QByteArray("b"));
        const Account user(gateway, QStringLiteral("spender"), sqliteProfile(QStringLiteral("small.db")));
        QVERIFY(user.ready());
        // About 4 MB of spooled rows, twice the budget.
        const SoapReply big =
            user.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM n LIMIT 40000) SELECT i, printf('%.*c', 90, 'x') FROM n"));
        QCOMPARE(big.error(), MemoryBudget::busyMessage());
        // Compared once rather than polled: by the time the client has read the refusal, what the
        // statement had reserved must already be released. The small query that follows then has
        // the whole budget again.
        QCOMPARE(gateway.services().memory()->used(), qint64(0));
        const SoapReply small = user.sql(QStringLiteral("SELECT 'fits'"));
        QVERIFY2(small.error().isEmpty(), qPrintable(small.error()));
        QCOMPARE(onlyCell(small), QStringLiteral("fits"));
        QTRY_COMPARE(gateway.services().memory()->used(), qint64(0));
    }

    void otherUsersAreServedWhileOneUsersHostHangs_data()
    {
        QTest::addColumn<bool>("hangingNameServer");
        QTest::addColumn<QString>("message");
        QTest::newRow("a host that never answers") << false << "timeout expired";
        QTest::newRow("a name server that never answers")
            << true << "could not be looked up within the connect time-out";
    }

    // Floods the gateway with 40 requests from one user whose target hangs, then checks three
    // things: another user is answered meanwhile, the hanging requests end with the expected
    // error, and just the user's share was accepted.
    void otherUsersAreServedWhileOneUsersHostHangs()
    {
        QFETCH(bool, hangingNameServer);
        QFETCH(QString, message);
        const SilentTcpHost silentHost;
        const SilentNameServer silentServer;
        QVERIFY(silentHost.port() != 0);
        HttpLimits http;
        http.workers = 16; // a quarter for each user; as many of the queue's 16 places
        http.queueLength = 16;
        TargetOptions targets;
        targets.connectTimeout = std::chrono::seconds(3); // ample for the other user's call
        // The look-up would take 20 s; the connect time-out must end the wait for it.
        targets.resolver = std::make_shared<HostResolver>(
            4, 64, askSilentServer(silentServer.address(), 20, std::make_shared<LookupProbe>()));
        TestGateway gateway(http, ThrottleOptions{}, QString(), SqlLimits{}, targets);
        QVERIFY(gateway.ready());
        writeDatabase(gateway.dataDir() + QLatin1String("/other.db"), {}, QByteArray("b"));

        ConnectionProfile hanging;
        hanging.DB_TYPE_CD = QStringLiteral("PG");
        // The top-level domain .test is reserved, so the name belongs to no real host. In that
        // case the look-up fails before port 5432 matters.
        hanging.DB_HOST_NAME =
            hangingNameServer ? QStringLiteral("db.never-answers.test") : QStringLiteral("127.0.0.1");
        hanging.DB_PORT_ID = QString::number(hangingNameServer ? 5432 : silentHost.port());
        hanging.DB_NAME = QStringLiteral("app");
        hanging.DB_USER_NAME = QStringLiteral("app");
        // Both users log in and save their profiles before the flood, so this set-up does not
        // compete with it for workers.
        const Account stuck(gateway, QStringLiteral("stuck"), hanging);
        const Account other(gateway, QStringLiteral("other"), sqliteProfile(QStringLiteral("other.db")));
        QVERIFY(stuck.ready() && other.ready());

        std::mutex mutex;
        std::vector<SoapReply> stuckReplies;
        std::vector<std::thread> requests;
        // Runs twice on the normal path, once explicitly and once from the guard; joinable() makes
        // the second run do nothing.
        const auto joinAll = [&requests] {
            for (std::thread &request : requests) {
                if (request.joinable())
                    request.join();
            }
        };
        // A failed check returns from the test at once, and destroying a thread that is still
        // joinable terminates the process. Declared after the threads and what they refer to, the
        // guard joins them before any of it is destroyed.
        const auto joinOnFailure = qScopeGuard(joinAll);
        for (int i = 0; i < 40; ++i) {
            requests.emplace_back([&] {
                // The call is made before taking the lock, so a request that hangs does not block
                // the others or the check below.
                SoapReply reply = stuck.sql(QStringLiteral("SELECT 1"));
                const std::lock_guard lock(mutex);
                stuckReplies.push_back(std::move(reply));
            });
        }
        // The stuck user's connects are under way (as many as its profile may open)...
        QTRY_COMPARE_WITH_TIMEOUT(gateway.services().targets().openCount(), 4, 10000);
        // ... and the other user is served meanwhile, before any of them has ended.
        const SoapReply served = other.sql(QStringLiteral("SELECT 'served'"));
        // Counts only replies with status 200, since requests refused with 503 may well be back
        // already. Zero shows that the other user did not have to wait for a hanging connect to
        // time out.
        int endedBefore = 0;
        {
            const std::lock_guard lock(mutex);
            for (const SoapReply &reply : stuckReplies)
                endedBefore += reply.status == 200 ? 1 : 0;
        }
        QCOMPARE(served.status, 200);
        QVERIFY2(served.error().isEmpty(), qPrintable(served.error()));
        QCOMPARE(onlyCell(served), QStringLiteral("served"));
        QCOMPARE(endedBefore, 0);

        // With the threads joined, the replies can be read without the lock.
        joinAll();
        int accepted = 0;
        for (const SoapReply &reply : stuckReplies) {
            if (reply.status == 503)
                continue; // past the user's share of the queue
            // Of 16 workers and 16 queue places, a quarter each gives 4 running and 4 waiting, so
            // 8 of the 40 requests are accepted.
            ++accepted;
            QVERIFY2(reply.error().contains(message), qPrintable(reply.error()));
        }
        // The user's share of the workers and of the queue.
        QCOMPARE(accepted, 8);
    }

    void lookUpsAreBoundedInTimeAndThreads()
    {
        const SilentNameServer silentServer;
        const auto probe = std::make_shared<LookupProbe>();
        // Two threads and eight waiting names. A look-up takes about 5 s while callers wait 300
        // ms, so the first one is still running when the second batch starts.
        HostResolver resolver(2, 8, askSilentServer(silentServer.address(), 5, probe));
        const auto resolveAll = [&resolver](const QStringList &names) {
            // Sized up front, so each thread writes its own element and needs no lock; Error{}
            // only fills the places until then.
            std::vector<Result<QStringList>> results(std::size_t(names.size()), Error{});
            std::vector<std::thread> threads;
            for (int i = 0; i < names.size(); ++i) {
                // `i` is captured by value because the loop changes it while the threads run. The
                // rest is captured by reference, which holds because the threads are joined before
                // the lambda returns.
                threads.emplace_back([&, i] {
                    results[std::size_t(i)] = resolver.resolve(
                        names.at(i), std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            QStringList messages;
            for (const Result<QStringList> &result : results)
                messages << result.message();
            return messages;
        };

        // Ten requests for one name wait for one look-up, and each stops at its own deadline.
        QElapsedTimer timer;
        timer.start();
        const QStringList same = resolveAll(QStringList(10, QStringLiteral("same.never-answers.test")));
        // Well under the 5 s of the look-up, so the callers left at their deadlines and did not
        // wait for it to end.
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(same.filter(QStringLiteral("within the connect time-out")).size(), 10);
        QCOMPARE(probe->calls.load(), 1);

        // One thread is still held by that look-up: one more name is looked up, eight wait, and
        // the names past that are refused at once instead of piling up.
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("name%1.never-answers.test").arg(i);
        const QStringList distinct = resolveAll(names);
        // Of twelve names, one gets the free thread and eight wait, which makes nine that time
        // out; the other three find the queue full.
        QCOMPARE(distinct.filter(QStringLiteral("too many names are waiting")).size(), 3);
        QCOMPARE(distinct.filter(QStringLiteral("within the connect time-out")).size(), 9);
        QVERIFY(probe->peak.load() <= 2);

        // A numeric address needs no look-up; the system's resolver knows localhost.
        QCOMPARE(resolver.resolve(QStringLiteral("127.0.0.1"), std::chrono::steady_clock::now()).value(),
                 QStringList{QStringLiteral("127.0.0.1")});
        // This one asks the machine's real resolver, which may answer with IPv4, IPv6 or both, so
        // either loopback address is accepted.
        const Result<QStringList> local = HostResolver::systemLookup(QStringLiteral("localhost"));
        QVERIFY2(local.ok(), qPrintable(local.message()));
        QVERIFY(local.value().contains(QStringLiteral("127.0.0.1")) ||
                local.value().contains(QStringLiteral("::1")));
    }
};

QTEST_GUILESS_MAIN(TstGatewayLimits)
#include "tst_gateway_limits.moc"
