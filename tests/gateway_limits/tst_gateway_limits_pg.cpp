// The gateway's bounds on the real PostgreSQL server: long values cut, a huge row refused within
// the memory budget, connections capped per profile and per user, and a full server given room.

#include "LimitsSupport.h"
#include "PgScratch.h"

#include <QLocale>

#include <atomic>
#include <thread>

using namespace limitstest;
using targettest::PgAdmin;
using targettest::PgScratchDatabase;

namespace {

QString cutNote(qint64 shown, qint64 total)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral(" \u2026 [value cut to its first %1 of %2 bytes]")
        .arg(english.toString(shown), english.toString(total));
}

/// The most connections the gateway had open to a database at once while `work` ran.
template <typename Work> int peakConnections(const QString &database, Work work)
{
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread watcher([&] {
        PgAdmin admin;
        const QString count = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                             "application_name = 'ornavel-gateway'")
                                  .arg(database);
        while (!done) {
            peak = std::max(peak.load(), admin.scalar(count).toInt());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    done = true;
    watcher.join();
    return peak;
}

/// Runs the texts at once, each on a connection of its own; the replies in the same order.
std::vector<SoapReply> atOnce(const Account &user, const std::vector<std::pair<qint64, QString>> &texts)
{
    std::vector<SoapReply> replies(texts.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i)
        threads.emplace_back([&, i] { replies[i] = user.sql(texts[i].second, texts[i].first); });
    for (std::thread &thread : threads)
        thread.join();
    return replies;
}

} // namespace

class TstGatewayLimitsPg : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PgScratchDatabase> m_database;
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<Account> m_user;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_database = std::make_unique<PgScratchDatabase>();
        QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
        m_gateway = std::make_unique<TestGateway>();
        QVERIFY(m_gateway->ready());
        m_user = std::make_unique<Account>(*m_gateway, QStringLiteral("reader"),
                                           targettest::pgProfile(m_database->name()));
        QVERIFY(m_user->ready());
    }

    void cleanupTestCase()
    {
        m_user.reset();
        m_gateway.reset(); // closes the pooled connections before the database is dropped
        m_database.reset();
    }

    void longValuesAreCutWithANote_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("note");
        const int cap = 1024 * 1024;
        QTest::newRow("text") << "SELECT repeat('x', 5000000)" << QString(cap, QLatin1Char('x'))
                              << cutNote(cap, 5000000);
        QTest::newRow("cut before a character the cap splits")
            << QStringLiteral("SELECT 'a' || repeat('\u00e9', 1500000)")
            << QLatin1Char('a') + QString(cap / 2 - 1, QChar(0xe9)) << cutNote(cap - 1, 3000001);
        QTest::newRow("at the cap, whole")
            << "SELECT repeat('y', 1048576)" << QString(cap, QLatin1Char('y')) << QString();
        QTest::newRow("bytea, as its hex text")
            << "SELECT decode(repeat('ab', 3000000), 'hex')"
            << QStringLiteral("\\x") + QStringLiteral("ab").repeated(cap / 2 - 1) << cutNote(cap, 6000002);
    }

    void longValuesAreCutWithANote()
    {
        QFETCH(QString, sql);
        QFETCH(QString, shown);
        QFETCH(QString, note);
        const SoapReply reply = m_user->sql(sql);
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        const QString cell = onlyCell(reply);
        QCOMPARE(cell.size(), shown.size() + note.size());
        QVERIFY2(cell.startsWith(shown), qPrintable(cell.left(80)));
        QCOMPARE(cell.mid(shown.size()), note);
    }

    void aHugeRowIsRefusedWithinTheBudget()
    {
        const double before = residentMiB("VmRSS");
        resetPeakMemory();
        // libpq holds a row twice before it hands it over: 800 MB without the bound.
        const SoapReply reply = m_user->sql(QStringLiteral("SELECT repeat('x', 400000000)"));
        const double peak = residentMiB();
        QVERIFY2(
            reply.error().contains(QLatin1String("larger than the 64 MiB the gateway can hold for one row")),
            qPrintable(reply.error()));
        // One read of libpq's takes what the socket holds, up to the whole row when the gateway's
        // thread is slow (a loaded machine): what the bound saves for sure is the second copy.
        QVERIFY2(peak - before < 600,
                 qPrintable(QStringLiteral("%1 MiB before, %2 MiB at the peak").arg(before).arg(peak)));
        // The connection that was cut off is gone; the next request gets a fresh one.
        QCOMPARE(onlyCell(m_user->sql(QStringLiteral("SELECT 'still here'"))), QStringLiteral("still here"));
        QTRY_COMPARE(m_gateway->services().memory()->used(), qint64(0));
    }

    void connectionsAreCappedPerProfileAndPerUser()
    {
        PgScratchDatabase database; // only this test's connections lead there
        QVERIFY2(database.ok(), qPrintable(database.error()));
        ConnectionProfile profile = targettest::pgProfile(database.name());
        const Account user(*m_gateway, QStringLiteral("capped"), profile);
        QVERIFY(user.ready());
        profile.CONNECTION_NAME = QStringLiteral("second");
        const qint64 second = user.addProfile(profile);
        profile.CONNECTION_NAME = QStringLiteral("third");
        const qint64 third = user.addProfile(profile);
        QVERIFY(second != 0 && third != 0);
        const QString sleep = QStringLiteral("SELECT pg_sleep(0.5)");

        // Eight at once on one profile: four connections, the others wait for one.
        std::vector<SoapReply> replies;
        const int onOneProfile = peakConnections(database.name(), [&] {
            replies = atOnce(user, std::vector<std::pair<qint64, QString>>(8, {user.connectionId, sleep}));
        });
        for (const SoapReply &reply : replies)
            QVERIFY2(reply.status == 200 && reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(onOneProfile, 4);

        // Four at once on each of three profiles: eight connections for the user in all.
        std::vector<std::pair<qint64, QString>> spread;
        for (const qint64 id : {user.connectionId, second, third})
            spread.insert(spread.end(), 4, {id, sleep});
        const int onThreeProfiles = peakConnections(database.name(), [&] { replies = atOnce(user, spread); });
        for (const SoapReply &reply : replies)
            QVERIFY2(reply.status == 200 && reply.error().isEmpty(), qPrintable(reply.error()));
        QVERIFY2(onThreeProfiles <= 8 && onThreeProfiles > 4, qPrintable(QString::number(onThreeProfiles)));
    }

    void aFullServerGetsRoomFromIdleConnections()
    {
        PgScratchDatabase small;
        QVERIFY2(small.ok(), qPrintable(small.error()));
        PgAdmin admin;
        QCOMPARE(admin.exec(QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT 2").arg(small.name())),
                 QString());
        const auto open = [&] {
            return admin
                .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1'")
                            .arg(small.name()))
                .toInt();
        };
        const Account first(*m_gateway, QStringLiteral("first"), targettest::pgProfile(small.name()));
        const Account second(*m_gateway, QStringLiteral("second"), targettest::pgProfile(small.name()));
        QVERIFY(first.ready() && second.ready());
        // The first user's two requests leave two idle connections: all the database takes.
        for (const SoapReply &reply :
             atOnce(first, {{first.connectionId, QStringLiteral("SELECT pg_sleep(0.3)")},
                            {first.connectionId, QStringLiteral("SELECT pg_sleep(0.3)")}}))
            QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(open(), 2);
        // Another user's first request still gets through.
        const SoapReply in = second.sql(QStringLiteral("SELECT 'in'"));
        QVERIFY2(in.error().isEmpty(), qPrintable(in.error()));
        QCOMPARE(onlyCell(in), QStringLiteral("in"));
        QVERIFY(open() <= 2);
    }
};

QTEST_GUILESS_MAIN(TstGatewayLimitsPg)
#include "tst_gateway_limits_pg.moc"
