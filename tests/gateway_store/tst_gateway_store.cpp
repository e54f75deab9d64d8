#include "auth/Authenticator.h"
#include "auth/ClusterKey.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "auth/UserAdmin.h"
#include "profiles/ProfileService.h"
#include "store/Store.h"

#include "../gateway_targets/PgScratch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ornavel::gateway;

namespace {

// Where a test's store lives: the global data row of every test function.
enum class Backend { Sqlite, Postgres };

// The test server's scratch database for the PostgreSQL rows, made once for the run.
std::unique_ptr<targettest::PgScratchDatabase> g_scratch;

// Set by init() from the global data row.
Backend g_backend = Backend::Sqlite;

Backend currentBackend()
{
    return g_backend;
}

QString scratchUrl()
{
    using targettest::pgSetting;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(pgSetting("ORNAVEL_TEST_PG_HOST"));
    url.setPort(pgSetting("ORNAVEL_TEST_PG_PORT").toInt());
    url.setUserName(pgSetting("ORNAVEL_TEST_PG_USER"));
    url.setPassword(pgSetting("ORNAVEL_TEST_PG_PASSWORD"));
    url.setPath(QLatin1Char('/') + g_scratch->name());
    return url.toString();
}

// The options of a store in `dataDir` on the current row's backend.
StoreOptions storeOptions(const QString &dataDir, int busyTimeoutMs = 10000)
{
    return {dataDir, QStringLiteral("gateway.sqlite"), busyTimeoutMs,
            currentBackend() == Backend::Postgres ? scratchUrl() : QString(), QString()};
}

// The PostgreSQL rows start from an empty database, as the SQLite ones from an empty folder.
void emptyScratch()
{
    if (currentBackend() != Backend::Postgres)
        return;
    targettest::PgAdmin admin(g_scratch->name());
    const QString error = admin.exec(QStringLiteral("DROP TABLE IF EXISTS profile_versions, login_throttle, "
                                                    "sessions, profiles, users, schema_version CASCADE"));
    if (!error.isEmpty())
        qFatal("emptying the scratch database failed: %s", qPrintable(error));
}

// SQL straight on the store's database, around the gateway: what someone with access to it does.
QString execAround(const Store &store, const QString &sql)
{
    if (currentBackend() == Backend::Postgres) {
        targettest::PgAdmin admin(g_scratch->name());
        return admin.exec(sql);
    }
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("around"));
        db.setDatabaseName(store.filePath());
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        if (!query.exec(sql))
            error = query.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("around"));
    return error;
}

// One value read straight from the store's database.
QString scalarAround(const Store &store, const QString &sql)
{
    if (currentBackend() == Backend::Postgres)
        return targettest::PgAdmin(g_scratch->name()).scalar(sql);
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("around"));
        db.setDatabaseName(store.filePath());
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("around"));
    return value;
}

// The gateway's parts over one store (a temporary folder, or the scratch database emptied), at
// the cheapest argon2 cost.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    PasswordHasher hasher{Argon2Cost::minimum()};
    Sessions sessions;
    std::unique_ptr<LoginThrottle> throttle;
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<UserAdmin> admin;
    std::unique_ptr<ProfileService> profiles;

    bool open()
    {
        emptyScratch();
        auto opened = Store::open(storeOptions(dir.path()));
        if (!opened.ok()) {
            qWarning() << opened.message();
            return false;
        }
        store = opened.value();
        throttle = std::make_unique<LoginThrottle>(*store);
        auth = std::make_unique<Authenticator>(*store, hasher, sessions, *throttle);
        admin = std::make_unique<UserAdmin>(*store, hasher);
        profiles = std::make_unique<ProfileService>(*store);
        return true;
    }

    SessionInfo login(const QString &name, const QByteArray &password)
    {
        const auto result = auth->login(name, password, QStringLiteral("127.0.0.1"));
        if (!result.ok())
            qFatal("login of %s failed: %s", qPrintable(name), qPrintable(result.message()));
        return *sessions.touch(result.value().token);
    }

    SessionInfo addAndLogin(const QString &name, const QByteArray &password)
    {
        const auto id = admin->add(name, password);
        if (!id.ok())
            qFatal("adding %s failed: %s", qPrintable(name), qPrintable(id.message()));
        return login(name, password);
    }

    // Every byte the gateway stored: the database and its WAL and shm files, or every row of the
    // store's tables as the server prints them.
    QByteArray allStoredBytes() const
    {
        QByteArray bytes;
        if (currentBackend() == Backend::Postgres) {
            targettest::PgAdmin admin(g_scratch->name());
            for (const char *table : {"users", "profiles", "sessions", "login_throttle", "schema_version"})
                bytes += admin
                             .scalar(QStringLiteral("SELECT string_agg(t::text, ' ') FROM %1 t")
                                         .arg(QLatin1String(table)))
                             .toUtf8();
            return bytes;
        }
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
};

ConnectionProfile sampleProfile(const QString &tag)
{
    ConnectionProfile p;
    p.DB_TYPE_CD = QStringLiteral("PG");
    p.CONNECTION_NAME = QStringLiteral("name ") + tag;
    p.CONNECTION_DESCRIPTION = QStringLiteral("a <description> & \"quotes\" ") + tag;
    p.DB_HOST_NAME = QStringLiteral("host-") + tag + QStringLiteral(".example");
    p.DB_PORT_ID = QStringLiteral("5432");
    p.DB_NAME = QStringLiteral("sales");
    p.DB_USER_NAME = QStringLiteral("app_user");
    p.DB_USER_PASSWORD = QStringLiteral("Pässwörd-") + tag + QStringLiteral("-'; DROP TABLE profiles; --");
    p.CONNECTION_GROUP_NAME = QStringLiteral("group");
    p.CONNECTION_ENV_CD = QStringLiteral("PROD");
    p.DB_ACCESS_MODE_CD = QStringLiteral("RW");
    p.REPO_FILE_NAME = QStringLiteral("repo.xml");
    p.REPO_DATE_TIME = QStringLiteral("2026-12-23 10:00:00");
    p.DB_VERSION = QStringLiteral("15.4");
    return p;
}

} // namespace

class TestGatewayStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();
    void createsTheStoreOwnerOnlyAndReopensIt();
    void refusesAnUnusableStoreAddress_data();
    void refusesAnUnusableStoreAddress();
    void twoStoresOnOneDatabaseKeepNamesUnique();
    void clusterKeyFileRules();
    void sessionsInTheStoreServeEveryGateway();
    void sessionCapAndExpiryHoldAcrossGateways();
    void failedLoginsCountOnceForEveryGateway();
    void concurrentGuessesOnTwoGatewaysAreCheckedAsOnOne();
    void refusesAStoreFromANewerGateway();
    void aClosedStoreLeavesNoConnectionOpen();
    void profilesRoundTripEveryField();
    void theProfileListFollowsEveryWrite();
    void storeFilesHoldNoPasswordInTheClear();
    void anotherUsersProfileIsOutOfReach();
    void aSealedPasswordMovedToAnotherRowDoesNotOpen();
    void concurrentWritersLoseAndDuplicateNothing();
    void userAdminChecksNamesAndPasswords_data();
    void userAdminChecksNamesAndPasswords();
    void removingAUserRemovesTheirProfilesAndEndsTheirSessions();
    void passwdRewrapsSoSavedPasswordsStillOpen();
    void adminResetSaysThePasswordsAreLost();
};

// Every test runs over both stores: a SQLite file, and a database of the PostgreSQL server that
// scripts/start-postgres provides (skipped where it provides none).
void TestGatewayStore::initTestCase_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestGatewayStore::initTestCase()
{
    QVERIFY(ensureSodium());
    if (targettest::pgConfigured()) {
        g_scratch = std::make_unique<targettest::PgScratchDatabase>();
        QVERIFY2(g_scratch->ok(), qPrintable(g_scratch->error()));
    }
}

void TestGatewayStore::init()
{
    QFETCH_GLOBAL(bool, postgres);
    g_backend = postgres ? Backend::Postgres : Backend::Sqlite;
    if (currentBackend() == Backend::Postgres && !g_scratch)
        QSKIP("No PostgreSQL server is configured (scripts/start-postgres).");
}

void TestGatewayStore::cleanupTestCase()
{
    g_scratch.reset();
}

void TestGatewayStore::createsTheStoreOwnerOnlyAndReopensIt()
{
    QTemporaryDir parent;
    const QString dataDir = parent.path() + QStringLiteral("/nested/data");
    const bool sqlite = currentBackend() == Backend::Sqlite;
    emptyScratch();
    {
        auto opened = Store::open(storeOptions(dataDir, 1000));
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        QCOMPARE(opened.value()->schemaVersion(), Store::currentSchemaVersion());
        QCOMPARE(opened.value()->sharedDatabase(), !sqlite);
        QVERIFY(opened.value()->check().ok());
        if (sqlite)
            QCOMPARE(QFile::permissions(opened.value()->filePath()),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser);
        else
            QVERIFY(!opened.value()->location().contains(targettest::pgSetting("ORNAVEL_TEST_PG_PASSWORD")));
        QCOMPARE(QFile::permissions(dataDir) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        PasswordHasher hasher(Argon2Cost::minimum());
        UserAdmin admin(*opened.value(), hasher);
        QVERIFY(admin.add(QStringLiteral("kept"), "pw").ok());
    }
    // A second open of the same store, and two stores on it at once, see the same data.
    auto first = Store::open(storeOptions(dataDir, 1000));
    auto second = Store::open(storeOptions(dataDir, 1000));
    QVERIFY(first.ok() && second.ok());
    QVERIFY(first.value()->userByName(QStringLiteral("kept")).ok());
    QVERIFY(second.value()->userByName(QStringLiteral("kept")).ok());

    QFile blocker(parent.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto notAFolder = Store::open(storeOptions(blocker.fileName(), 1000));
    QCOMPARE(notAFolder.kind(), ErrorKind::Storage);
    QCOMPARE(Store::open(storeOptions(QString(), 1000)).kind(), ErrorKind::Invalid);
    if (!sqlite)
        return;

    // A file that is not a store is reported and left as it was.
    QFile garbage(parent.path() + QStringLiteral("/garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    const QByteArray junk(4096, 'j');
    garbage.write(junk);
    garbage.close();
    const auto notAStore =
        Store::open({parent.path(), QStringLiteral("garbage.sqlite"), 1000, QString(), QString()});
    QCOMPARE(notAStore.kind(), ErrorKind::Storage);
    QVERIFY(garbage.open(QIODevice::ReadOnly));
    QCOMPARE(garbage.readAll(), junk);
}

void TestGatewayStore::refusesAStoreFromANewerGateway()
{
    QTemporaryDir dir;
    emptyScratch();
    {
        auto opened = Store::open(storeOptions(dir.path(), 1000));
        QVERIFY(opened.ok());
        const QString error =
            execAround(*opened.value(), QStringLiteral("UPDATE schema_version SET version = 99"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const auto reopened = Store::open(storeOptions(dir.path(), 1000));
    QCOMPARE(reopened.kind(), ErrorKind::Storage);
    QVERIFY2(reopened.message().contains(QStringLiteral("newer")), qPrintable(reopened.message()));
}

// SQLite removes the write-ahead log when the last connection to the file closes: a connection
// kept open by a statement prepared on it, in this thread or another, would leave it behind.
void TestGatewayStore::aClosedStoreLeavesNoConnectionOpen()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "ann-login");
    QVERIFY(f.profiles->save(ann, sampleProfile(QStringLiteral("1"))).ok());
    std::thread other([&] { QCOMPARE(f.profiles->listTexts(ann).value()->size(), std::size_t(1)); });
    other.join();
    QCOMPARE(f.profiles->listTexts(ann).value()->size(), std::size_t(1));
    const QString wal = f.store->filePath() + QStringLiteral("-wal");
    const bool sqlite = currentBackend() == Backend::Sqlite;
    // The server's count of the store's sessions, from another login.
    const auto serverSessions = [] {
        targettest::PgAdmin admin;
        return admin
            .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1'")
                        .arg(g_scratch->name()))
            .toInt();
    };
    QVERIFY(sqlite ? QFileInfo::exists(wal) : serverSessions() > 0);
    f.profiles.reset();
    f.admin.reset();
    f.auth.reset();
    f.store.reset();
    if (sqlite)
        QVERIFY(!QFileInfo::exists(wal));
    else
        QTRY_COMPARE_WITH_TIMEOUT(serverSessions(), 0, 20000); // a busy server ends its backends late
}

// The list is served again while the store says it is unchanged: every write, from another
// gateway or by hand, must show in the next list. The store starts at the schema before the
// list's versions, so the upgrade is covered too.
void TestGatewayStore::theProfileListFollowsEveryWrite()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "ann-login");
    QVERIFY(f.profiles->save(ann, sampleProfile(QStringLiteral("1"))).ok());
    const bool sqlite = currentBackend() == Backend::Sqlite;
    const QString downgrade =
        sqlite ? QStringLiteral("DROP TRIGGER user_profile_version; DROP TRIGGER profile_inserted;"
                                " DROP TRIGGER profile_updated; DROP TRIGGER profile_deleted;")
               : QStringLiteral("DROP TRIGGER user_profile_version ON users;"
                                " DROP TRIGGER profile_written ON profiles;");
    for (const QString &statement :
         (downgrade + QStringLiteral("DROP TABLE profile_versions; UPDATE schema_version SET version = %1")
                          .arg(Store::currentSchemaVersion() - 1))
             .split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QCOMPARE(execAround(*f.store, statement), QString());
    auto other = Store::open(storeOptions(f.dir.path()));
    QVERIFY2(other.ok(), qPrintable(other.message()));
    QCOMPARE(scalarAround(*f.store, QStringLiteral("SELECT count(*) FROM profile_versions")),
             QStringLiteral("1"));
    ProfileService otherProfiles(*other.value());

    const auto names = [&] {
        QStringList listed;
        const auto texts = f.profiles->listTexts(ann);
        if (!texts.ok())
            return QStringList{texts.message()};
        for (std::size_t row = 0; row < texts.value()->size(); ++row) {
            const std::string_view name = texts.value()->text(row, 1);
            listed << QString::fromUtf8(name.data(), qsizetype(name.size())) +
                          (texts.value()->passwordSaved(row) ? QStringLiteral("+") : QString());
        }
        return listed;
    };
    QCOMPARE(profileTextFields()[1].member, &ConnectionProfile::CONNECTION_NAME);
    QCOMPARE(names(), QStringList{QStringLiteral("name 1+")});
    QCOMPARE(names(), QStringList{QStringLiteral("name 1+")});
    const Result<qint64> second = otherProfiles.save(ann, sampleProfile(QStringLiteral("2")));
    QVERIFY(second.ok());
    QCOMPARE(names(), (QStringList{QStringLiteral("name 1+"), QStringLiteral("name 2+")}));
    QCOMPARE(
        execAround(*f.store, QStringLiteral("UPDATE profiles SET connection_name = 'renamed' WHERE id = %1")
                                 .arg(second.value())),
        QString());
    QCOMPARE(names(), (QStringList{QStringLiteral("name 1+"), QStringLiteral("renamed+")}));
    QCOMPARE(execAround(*f.store, QStringLiteral("UPDATE profiles SET password_sealed = NULL")), QString());
    QCOMPARE(names(), (QStringList{QStringLiteral("name 1"), QStringLiteral("renamed")}));
    QVERIFY(otherProfiles.remove(ann, second.value()).ok());
    QCOMPARE(names(), QStringList{QStringLiteral("name 1")});
    QCOMPARE(execAround(*f.store, QStringLiteral("DELETE FROM profiles")), QString());
    QCOMPARE(names(), QStringList());
    // A user added after the upgrade has a version of their own, and a removed one takes theirs along.
    const SessionInfo bob = f.addAndLogin(QStringLiteral("bob"), "bob-login");
    QCOMPARE(scalarAround(*f.store, QStringLiteral("SELECT count(*) FROM profile_versions")),
             QStringLiteral("2"));
    QVERIFY(f.admin->remove(QStringLiteral("bob")).ok());
    QCOMPARE(scalarAround(*f.store, QStringLiteral("SELECT count(*) FROM profile_versions")),
             QStringLiteral("1"));
    Q_UNUSED(bob);
}

void TestGatewayStore::profilesRoundTripEveryField()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "ann-login");

    const ConnectionProfile original = sampleProfile(QStringLiteral("1"));
    const auto id = f.profiles->save(ann, original);
    QVERIFY2(id.ok(), qPrintable(id.message()));
    QVERIFY(id.value() > 0);

    ConnectionProfile expected = original;
    expected.CONNECTION_ID = id.value();
    expected.USERGUID = ann.userId;
    auto listed = f.profiles->list(ann);
    QVERIFY(listed.ok());
    QCOMPARE(listed.value().size(), 1);
    QVERIFY(listed.value().first() == expected);

    // Every field changes on an update. An empty password keeps the saved one, as a list never
    // sends it back; asked to, the update forgets it, and a typed one is saved again.
    ConnectionProfile edited = sampleProfile(QStringLiteral("2"));
    edited.CONNECTION_ID = id.value();
    edited.DB_USER_PASSWORD.clear();
    QCOMPARE(f.profiles->save(ann, edited).value(), id.value());
    auto got = f.profiles->get(ann, id.value());
    QVERIFY(got.ok());
    edited.USERGUID = ann.userId;
    edited.DB_USER_PASSWORD = original.DB_USER_PASSWORD;
    QVERIFY(got.value() == edited);

    edited.DB_USER_PASSWORD.clear();
    edited.forgetPassword = true;
    QVERIFY(f.profiles->save(ann, edited).ok());
    got = f.profiles->get(ann, id.value());
    QVERIFY(got.ok());
    QVERIFY(got.value() == edited);
    QVERIFY(got.value().DB_USER_PASSWORD.isEmpty());
    QCOMPARE(f.profiles->listTexts(ann).value()->passwordSaved(0), false);

    edited.forgetPassword = false;
    edited.DB_USER_PASSWORD = QStringLiteral("back again");
    QVERIFY(f.profiles->save(ann, edited).ok());
    QCOMPARE(f.profiles->get(ann, id.value()).value().DB_USER_PASSWORD, QStringLiteral("back again"));

    const auto second = f.profiles->save(ann, sampleProfile(QStringLiteral("3")));
    QVERIFY(second.ok());
    QVERIFY(second.value() > id.value());
    listed = f.profiles->list(ann);
    QCOMPARE(listed.value().size(), 2);
    QCOMPARE(listed.value().at(0).CONNECTION_ID, id.value());
    QCOMPARE(listed.value().at(1).CONNECTION_ID, second.value());

    // The list is read as UTF-8 into one buffer: the same texts as a profile read on its own,
    // also past the first growth of that buffer (a long description) and outside ASCII.
    ConnectionProfile big = sampleProfile(QStringLiteral("big"));
    big.CONNECTION_DESCRIPTION = QStringLiteral("\u00e9t\u00e9 \u6771\u4eac \U0001F600 ").repeated(900);
    big.DB_USER_PASSWORD = QStringLiteral("p\u00e4ss\r\nw\u00f6rd");
    const auto bigId = f.profiles->save(ann, big);
    QVERIFY(bigId.ok());
    big.CONNECTION_ID = bigId.value();
    big.USERGUID = ann.userId;
    listed = f.profiles->list(ann);
    QVERIFY2(listed.ok(), qPrintable(listed.message()));
    QCOMPARE(listed.value().size(), 3);
    for (const ConnectionProfile &p : listed.value())
        QVERIFY(p == f.profiles->get(ann, p.CONNECTION_ID).value());
    QVERIFY(listed.value().last() == big);
    // The list's texts are the same, but for the password, which is only marked as saved.
    const auto texts = f.profiles->listTexts(ann);
    QVERIFY(texts.ok());
    QCOMPARE(texts.value()->size(), std::size_t(3));
    const auto &fields = profileTextFields();
    for (std::size_t row = 0; row < texts.value()->size(); ++row) {
        const ConnectionProfile &p = listed.value().at(qsizetype(row));
        QCOMPARE(texts.value()->id(row), p.CONNECTION_ID);
        QCOMPARE(texts.value()->passwordSaved(row), !p.DB_USER_PASSWORD.isEmpty());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string_view text = texts.value()->text(row, k);
            const QString expectedText =
                fields[k].member == &ConnectionProfile::DB_USER_PASSWORD ? QString() : p.*fields[k].member;
            QCOMPARE(QString::fromUtf8(text.data(), qsizetype(text.size())), expectedText);
        }
    }
    QVERIFY(f.profiles->remove(ann, big.CONNECTION_ID).ok());

    QVERIFY(f.profiles->remove(ann, id.value()).ok());
    QCOMPARE(f.profiles->remove(ann, id.value()).kind(), ErrorKind::NotFound);
    QCOMPARE(f.profiles->get(ann, id.value()).kind(), ErrorKind::NotFound);
    ConnectionProfile gone = edited;
    QCOMPARE(f.profiles->save(ann, gone).kind(), ErrorKind::NotFound);
    QCOMPARE(f.profiles->list(ann).value().size(), 1);

    ConnectionProfile negative = sampleProfile(QStringLiteral("4"));
    negative.CONNECTION_ID = -5;
    QCOMPARE(f.profiles->save(ann, negative).kind(), ErrorKind::Invalid);
}

void TestGatewayStore::storeFilesHoldNoPasswordInTheClear()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "Ann-Login-Password-9");
    QStringList secrets;
    for (int i = 0; i < 5; ++i) {
        ConnectionProfile p = sampleProfile(QString::number(i));
        p.DB_USER_PASSWORD = QStringLiteral("UniqueDbSecret%1xyz").arg(i);
        secrets << p.DB_USER_PASSWORD;
        const auto id = f.profiles->save(ann, p);
        QVERIFY(id.ok());
        p.CONNECTION_ID = id.value();
        p.DB_USER_PASSWORD = QStringLiteral("EditedDbSecret%1xyz").arg(i);
        secrets << p.DB_USER_PASSWORD;
        QVERIFY(f.profiles->save(ann, p).ok());
    }
    const QByteArray bytes = f.allStoredBytes();
    // The scan does see the store's contents: the plain fields are there.
    QVERIFY(bytes.contains("host-3.example"));
    QVERIFY(bytes.contains("ann"));
    secrets << QStringLiteral("Ann-Login-Password-9");
    for (const QString &secret : std::as_const(secrets)) {
        QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
        QVERIFY2(!bytes.contains(
                     QByteArray(reinterpret_cast<const char *>(secret.utf16()), int(secret.size()) * 2)),
                 qPrintable(secret));
    }
    // And they still open for their owner.
    const auto listed = f.profiles->list(ann);
    QVERIFY(listed.ok());
    QCOMPARE(listed.value().at(4).DB_USER_PASSWORD, QStringLiteral("EditedDbSecret4xyz"));
}

void TestGatewayStore::anotherUsersProfileIsOutOfReach()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "a");
    const SessionInfo bob = f.addAndLogin(QStringLiteral("bob"), "b");
    const ConnectionProfile annsProfile = sampleProfile(QStringLiteral("ann"));
    const qint64 annsId = f.profiles->save(ann, annsProfile).value();

    QVERIFY(f.profiles->list(bob).value().isEmpty());
    QCOMPARE(f.profiles->get(bob, annsId).kind(), ErrorKind::NotFound);

    ConnectionProfile hijack = sampleProfile(QStringLiteral("bob"));
    hijack.CONNECTION_ID = annsId;
    hijack.USERGUID = ann.userId;
    const auto edit = f.profiles->save(bob, hijack);
    QCOMPARE(edit.kind(), ErrorKind::NotFound);
    QCOMPARE(f.profiles->remove(bob, annsId).kind(), ErrorKind::NotFound);

    // Ann's profile is as she left it, and Bob got nothing out of the attempts.
    auto annsList = f.profiles->list(ann);
    QCOMPARE(annsList.value().size(), 1);
    QCOMPARE(annsList.value().first().CONNECTION_NAME, annsProfile.CONNECTION_NAME);
    QCOMPARE(annsList.value().first().DB_USER_PASSWORD, annsProfile.DB_USER_PASSWORD);
    QVERIFY(f.profiles->list(bob).value().isEmpty());

    // A USERGUID naming Ann on a new profile still makes it Bob's.
    ConnectionProfile claimed = sampleProfile(QStringLiteral("claimed"));
    claimed.USERGUID = ann.userId;
    const qint64 claimedId = f.profiles->save(bob, claimed).value();
    QCOMPARE(f.profiles->list(bob).value().first().USERGUID, bob.userId);
    QCOMPARE(f.profiles->list(ann).value().size(), 1);
    QCOMPARE(f.profiles->get(ann, claimedId).kind(), ErrorKind::NotFound);

    // A session whose user id was swapped but whose key is Bob's opens nothing of Ann's.
    SessionInfo forged = bob;
    forged.userId = ann.userId;
    QCOMPARE(f.profiles->list(forged).kind(), ErrorKind::SessionExpired);
}

void TestGatewayStore::aSealedPasswordMovedToAnotherRowDoesNotOpen()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "a");
    const qint64 first = f.profiles->save(ann, sampleProfile(QStringLiteral("1"))).value();
    const qint64 second = f.profiles->save(ann, sampleProfile(QStringLiteral("2"))).value();
    // Someone with write access to the store swaps the sealed values between two rows.
    const QString error =
        execAround(*f.store, QStringLiteral("UPDATE profiles SET password_sealed = (SELECT "
                                            "password_sealed FROM profiles WHERE id = %1) WHERE id = %2")
                                 .arg(first)
                                 .arg(second));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(f.profiles->get(ann, first).value().DB_USER_PASSWORD,
             sampleProfile(QStringLiteral("1")).DB_USER_PASSWORD);
    const auto moved = f.profiles->get(ann, second);
    QCOMPARE(moved.kind(), ErrorKind::Crypto);
    QVERIFY(!moved.message().contains(sampleProfile(QStringLiteral("1")).DB_USER_PASSWORD));
    QCOMPARE(f.profiles->list(ann).kind(), ErrorKind::Crypto);
    // The list reply opens nothing, so it still lists both; connecting is what fails.
    QCOMPARE(f.profiles->listTexts(ann).value()->size(), std::size_t(2));
    // Saving the profile with a password typed again repairs it.
    ConnectionProfile repaired = sampleProfile(QStringLiteral("2"));
    repaired.CONNECTION_ID = second;
    QVERIFY(f.profiles->save(ann, repaired).ok());
    QCOMPARE(f.profiles->list(ann).value().size(), 2);
}

void TestGatewayStore::concurrentWritersLoseAndDuplicateNothing()
{
    Fixture f;
    QVERIFY(f.open());
    constexpr int users = 4;
    constexpr int threadsPerUser = 8;
    constexpr int perThread = 12;
    std::vector<SessionInfo> sessions;
    for (int u = 0; u < users; ++u)
        sessions.push_back(f.addAndLogin(QStringLiteral("user%1").arg(u), "pw"));
    const int connectionsBefore = f.store->openConnections();

    std::atomic<int> failures{0};
    QStringList errors;
    QMutex errorsMutex;
    auto fail = [&](const QString &what) {
        ++failures;
        QMutexLocker locker(&errorsMutex);
        errors << what;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < users * threadsPerUser; ++t) {
        threads.emplace_back([&, t] {
            const SessionInfo &session = sessions[std::size_t(t % users)];
            std::vector<qint64> ids;
            for (int i = 0; i < perThread; ++i) {
                ConnectionProfile p = sampleProfile(QStringLiteral("t%1-%2").arg(t).arg(i));
                const auto id = f.profiles->save(session, p);
                if (!id.ok()) {
                    fail(id.message());
                    continue;
                }
                ids.push_back(id.value());
                if (!f.profiles->list(session).ok())
                    fail(QStringLiteral("list failed"));
            }
            for (std::size_t i = 0; i < ids.size(); ++i) {
                ConnectionProfile p = sampleProfile(QStringLiteral("t%1-%2").arg(t).arg(i));
                p.CONNECTION_ID = ids[i];
                p.CONNECTION_DESCRIPTION = QStringLiteral("edited by t%1").arg(t);
                p.DB_USER_PASSWORD = QStringLiteral("pw-t%1-%2").arg(t).arg(i);
                if (const auto saved = f.profiles->save(session, p); !saved.ok())
                    fail(saved.message());
                if (i % 2 == 0) {
                    if (const Status removed = f.profiles->remove(session, ids[i]); !removed.ok())
                        fail(removed.message());
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY2(failures == 0, qPrintable(errors.join(QLatin1Char('\n'))));
    // SQLite: each thread's connection went with the thread. PostgreSQL: a thread held at most one
    // at a time, and gave it back.
    if (currentBackend() == Backend::Sqlite)
        QCOMPARE(f.store->openConnections(), connectionsBefore);
    else
        QVERIFY2(f.store->openConnections() <= users * threadsPerUser,
                 qPrintable(QString::number(f.store->openConnections())));

    QSet<qint64> allIds;
    for (int u = 0; u < users; ++u) {
        const auto listed = f.profiles->list(sessions[std::size_t(u)]);
        QVERIFY(listed.ok());
        QSet<QString> expected;
        for (int t = u; t < users * threadsPerUser; t += users) {
            for (int i = 1; i < perThread; i += 2)
                expected.insert(QStringLiteral("name t%1-%2").arg(t).arg(i));
        }
        QSet<QString> names;
        for (const ConnectionProfile &p : listed.value()) {
            names.insert(p.CONNECTION_NAME);
            allIds.insert(p.CONNECTION_ID);
            const QString thread =
                p.CONNECTION_NAME.section(QLatin1Char(' '), 1).section(QLatin1Char('-'), 0, 0);
            QCOMPARE(p.CONNECTION_DESCRIPTION, QStringLiteral("edited by ") + thread);
            QCOMPARE(p.DB_USER_PASSWORD,
                     QStringLiteral("pw-") + p.CONNECTION_NAME.section(QLatin1Char(' '), 1));
        }
        QCOMPARE(listed.value().size(), threadsPerUser * perThread / 2);
        QCOMPARE(names, expected);
    }
    QCOMPARE(allIds.size(), users * threadsPerUser * perThread / 2);
}

void TestGatewayStore::userAdminChecksNamesAndPasswords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("kind");

    QTest::newRow("ordinary") << QStringLiteral("carol") << QByteArray("pw") << int(ErrorKind::None);
    QTest::newRow("unicode") << QStringLiteral("Zoë Ångström") << QByteArray("pw") << int(ErrorKind::None);
    QTest::newRow("taken") << QStringLiteral("taken") << QByteArray("pw") << int(ErrorKind::Conflict);
    QTest::newRow("taken after trimming")
        << QStringLiteral(" taken\t") << QByteArray("pw") << int(ErrorKind::Conflict);
    QTest::newRow("empty") << QString() << QByteArray("pw") << int(ErrorKind::Invalid);
    QTest::newRow("blank") << QStringLiteral("   ") << QByteArray("pw") << int(ErrorKind::Invalid);
    QTest::newRow("control character")
        << QStringLiteral("a\nb") << QByteArray("pw") << int(ErrorKind::Invalid);
    QTest::newRow("128 characters") << QString(128, QLatin1Char('x')) << QByteArray("pw")
                                    << int(ErrorKind::None);
    QTest::newRow("129 characters") << QString(129, QLatin1Char('y')) << QByteArray("pw")
                                    << int(ErrorKind::Invalid);
    QTest::newRow("empty password") << QStringLiteral("dave") << QByteArray() << int(ErrorKind::Invalid);
}

void TestGatewayStore::userAdminChecksNamesAndPasswords()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, password);
    QFETCH(int, kind);
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(f.admin->add(QStringLiteral("taken"), "pw").ok());

    const auto added = f.admin->add(name, password);
    QCOMPARE(int(added.kind()), kind);
    const auto listed = f.admin->list();
    QVERIFY(listed.ok());
    QCOMPARE(listed.value().size(), added.ok() ? 2 : 1);
    if (added.ok()) {
        QVERIFY(std::any_of(listed.value().cbegin(), listed.value().cend(), [&](const UserSummary &user) {
            return user.id == added.value() && user.name == name.trimmed() && user.createdAt > 0;
        }));
        QVERIFY(f.auth->login(name.trimmed(), password, QStringLiteral("::1")).ok());
    }
}

void TestGatewayStore::removingAUserRemovesTheirProfilesAndEndsTheirSessions()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo ann = f.addAndLogin(QStringLiteral("ann"), "a");
    const SessionInfo bob = f.addAndLogin(QStringLiteral("bob"), "b");
    QVERIFY(f.profiles->save(ann, sampleProfile(QStringLiteral("1"))).ok());
    QVERIFY(f.profiles->save(bob, sampleProfile(QStringLiteral("2"))).ok());

    QVERIFY(f.admin->remove(QStringLiteral("ann")).ok());
    QCOMPARE(f.admin->remove(QStringLiteral("ann")).kind(), ErrorKind::NotFound);
    int rows = 0;
    QVERIFY(f.store
                ->visitProfilesOf(ann.userId,
                                  [&](const StoredProfileView &) {
                                      ++rows;
                                      return Status{};
                                  })
                .ok());
    QCOMPARE(rows, 0);
    QCOMPARE(f.profiles->list(bob).value().size(), 1);
    // A session that outlived its user (removed from another process) can do nothing more.
    QCOMPARE(f.profiles->list(ann).kind(), ErrorKind::SessionExpired);
    QCOMPARE(f.profiles->save(ann, sampleProfile(QStringLiteral("3"))).kind(), ErrorKind::SessionExpired);
    QCOMPARE(f.auth->login(QStringLiteral("ann"), "a", QStringLiteral("::1")).kind(),
             ErrorKind::BadCredentials);

    // A new user of the same name starts empty.
    const SessionInfo again = f.addAndLogin(QStringLiteral("ann"), "a");
    QVERIFY(again.userId != ann.userId);
    QVERIFY(f.profiles->list(again).value().isEmpty());
}

void TestGatewayStore::passwdRewrapsSoSavedPasswordsStillOpen()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo before = f.addAndLogin(QStringLiteral("ann"), "old password");
    ConnectionProfile p = sampleProfile(QStringLiteral("1"));
    const qint64 id = f.profiles->save(before, p).value();

    QCOMPARE(f.admin->passwd(QStringLiteral("ann"), "not it", "new password").kind(),
             ErrorKind::BadCredentials);
    QCOMPARE(f.admin->passwd(QStringLiteral("ann"), "old password", "").kind(), ErrorKind::Invalid);
    QCOMPARE(f.admin->passwd(QStringLiteral("nobody"), "x", "y").kind(), ErrorKind::NotFound);
    const QByteArray keyBefore = f.store->userByName(QStringLiteral("ann")).value().key.ciphertext;
    QVERIFY(f.admin->passwd(QStringLiteral("ann"), "old password", "new password").ok());
    QVERIFY(f.store->userByName(QStringLiteral("ann")).value().key.ciphertext != keyBefore);

    QCOMPARE(f.auth->login(QStringLiteral("ann"), "old password", QStringLiteral("::1")).kind(),
             ErrorKind::BadCredentials);
    const SessionInfo after = f.login(QStringLiteral("ann"), "new password");
    QCOMPARE(f.profiles->get(after, id).value().DB_USER_PASSWORD, p.DB_USER_PASSWORD);
    // The same data key lives on, so a session from before the change keeps working.
    QCOMPARE(f.profiles->get(before, id).value().DB_USER_PASSWORD, p.DB_USER_PASSWORD);
    QVERIFY(f.profiles->save(before, sampleProfile(QStringLiteral("2"))).ok());
    QCOMPARE(f.profiles->list(after).value().size(), 2);
}

void TestGatewayStore::adminResetSaysThePasswordsAreLost()
{
    Fixture f;
    QVERIFY(f.open());
    const SessionInfo before = f.addAndLogin(QStringLiteral("ann"), "forgotten");
    const SessionInfo bob = f.addAndLogin(QStringLiteral("bob"), "b");
    const qint64 first = f.profiles->save(before, sampleProfile(QStringLiteral("1"))).value();
    QVERIFY(f.profiles->save(before, sampleProfile(QStringLiteral("2"))).ok());
    ConnectionProfile noPassword = sampleProfile(QStringLiteral("3"));
    noPassword.DB_USER_PASSWORD.clear();
    QVERIFY(f.profiles->save(before, noPassword).ok());
    QVERIFY(f.profiles->save(bob, sampleProfile(QStringLiteral("bob"))).ok());

    const auto lost = f.admin->resetPassword(QStringLiteral("ann"), "fresh");
    QVERIFY2(lost.ok(), qPrintable(lost.message()));
    QCOMPARE(lost.value(), 2);
    const QString message = UserAdmin::resetLossMessage(lost.value());
    QVERIFY2(message.contains(QStringLiteral("2")) && message.contains(QStringLiteral("lost")),
             qPrintable(message));
    QVERIFY(!UserAdmin::resetLossMessage(0).contains(QStringLiteral("are lost")));

    // The old session must neither read nor seal with the key that is gone.
    QCOMPARE(f.profiles->list(before).kind(), ErrorKind::SessionExpired);
    QCOMPARE(f.profiles->save(before, sampleProfile(QStringLiteral("4"))).kind(), ErrorKind::SessionExpired);
    ConnectionProfile edit = sampleProfile(QStringLiteral("1"));
    edit.CONNECTION_ID = first;
    QCOMPARE(f.profiles->save(before, edit).kind(), ErrorKind::SessionExpired);

    QCOMPARE(f.auth->login(QStringLiteral("ann"), "forgotten", QStringLiteral("::1")).kind(),
             ErrorKind::BadCredentials);
    const SessionInfo after = f.login(QStringLiteral("ann"), "fresh");
    const auto listed = f.profiles->list(after);
    QVERIFY2(listed.ok(), qPrintable(listed.message()));
    QCOMPARE(listed.value().size(), 3);
    for (const ConnectionProfile &p : listed.value()) {
        QVERIFY(p.DB_USER_PASSWORD.isEmpty());
        QVERIFY(p.CONNECTION_NAME.startsWith(QStringLiteral("name ")));
    }
    // Bob is untouched, and Ann can save a password again under her new key.
    QCOMPARE(f.profiles->list(bob).value().first().DB_USER_PASSWORD,
             sampleProfile(QStringLiteral("bob")).DB_USER_PASSWORD);
    edit.DB_USER_PASSWORD = QStringLiteral("typed again");
    QVERIFY(f.profiles->save(after, edit).ok());
    QCOMPARE(f.profiles->get(after, first).value().DB_USER_PASSWORD, QStringLiteral("typed again"));
    QCOMPARE(f.admin->resetPassword(QStringLiteral("nobody"), "x").kind(), ErrorKind::NotFound);
}

void TestGatewayStore::refusesAnUnusableStoreAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("passwordInAPassfile");
    QTest::addColumn<int>("passwordFileMode"); ///< 0: no [store] password_file
    QTest::addColumn<int>("kind");
    using targettest::pgSetting;
    const QString server =
        pgSetting("ORNAVEL_TEST_PG_HOST") + QLatin1Char(':') + pgSetting("ORNAVEL_TEST_PG_PORT");
    const QString login = pgSetting("ORNAVEL_TEST_PG_USER");
    // The scratch database: a row that opens the store creates its tables there.
    const QString db = g_scratch ? g_scratch->name() : pgSetting("ORNAVEL_TEST_PG_DATABASE");
    const QString base = QStringLiteral("postgresql://%1@%2/").arg(login, server);
    QTest::newRow("another scheme") << QStringLiteral("mysql://%1@%2/%3").arg(login, server, db) << false << 0
                                    << int(ErrorKind::Invalid);
    QTest::newRow("no database") << base << false << 0 << int(ErrorKind::Invalid);
    // Only settings it knows: none that would change what the connection runs.
    QTest::newRow("a setting of its own") << base + db + QStringLiteral("?options=-c%20search_path%3Dother")
                                          << false << 0 << int(ErrorKind::Invalid);
    QTest::newRow("an unknown sslmode")
        << base + db + QStringLiteral("?sslmode=sometimes") << false << 0 << int(ErrorKind::Invalid);
    QTest::newRow("a wrong password")
        << QStringLiteral("postgresql://%1:Wrong-Store-Secret-7@%2/%3").arg(login, server, db) << false << 0
        << int(ErrorKind::Storage);
    QTest::newRow("no such database")
        << base + QStringLiteral("ornavel_no_such_db") << false << 0 << int(ErrorKind::Storage);
    // The password file of the gateway's system user never logs the store in.
    QTest::newRow("password only in a passfile") << base + db << true << 0 << int(ErrorKind::Storage);
    QTest::newRow("password from its own file") << base + db << false << 0600 << int(ErrorKind::None);
    QTest::newRow("password file others may read") << base + db << false << 0640 << int(ErrorKind::Storage);
}

void TestGatewayStore::refusesAnUnusableStoreAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, passwordInAPassfile);
    QFETCH(int, passwordFileMode);
    QFETCH(int, kind);
    if (currentBackend() != Backend::Postgres)
        QSKIP("The address names a PostgreSQL store.");
    QTemporaryDir dir;
    const QByteArray password = targettest::pgSetting("ORNAVEL_TEST_PG_PASSWORD").toUtf8();
    QTemporaryFile passfile;
    if (passwordInAPassfile) {
        QVERIFY(passfile.open());
        passfile.write("*:*:*:*:" + password + "\n");
        passfile.close();
        QVERIFY(passfile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        qputenv("PGPASSFILE", QFile::encodeName(passfile.fileName()));
    }
    QString passwordFile;
    if (passwordFileMode != 0) {
        passwordFile = dir.filePath(QStringLiteral("store-password"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(password + "\n");
        file.close();
        QVERIFY(::chmod(QFile::encodeName(passwordFile).constData(), mode_t(passwordFileMode)) == 0);
    }
    const auto opened = Store::open({dir.path(), QStringLiteral("gateway.sqlite"), 1000, url, passwordFile});
    qunsetenv("PGPASSFILE");
    QCOMPARE(int(opened.kind()), kind);
    QVERIFY2(!opened.message().contains(QStringLiteral("Wrong-Store-Secret-7")),
             qPrintable(opened.message()));
}

// Two gateways on one store add users at once: names stay unique after folding case, which no
// index of the database checks.
void TestGatewayStore::twoStoresOnOneDatabaseKeepNamesUnique()
{
    QTemporaryDir dir;
    emptyScratch();
    auto first = Store::open(storeOptions(dir.path()));
    auto second = Store::open(storeOptions(dir.path()));
    QVERIFY(first.ok() && second.ok());
    const PasswordHasher hasher(Argon2Cost::minimum());
    const QStringList names{QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("ANNA"),
                            QStringLiteral("\t aNNa"), QStringLiteral("AnnA")};
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> added{0};
        std::atomic<int> conflicts{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 10; ++t) {
            threads.emplace_back([&, t] {
                UserAdmin admin(t % 2 ? *first.value() : *second.value(), hasher);
                const auto result = admin.add(names.at(t % names.size()) + QString::number(round), "pw");
                if (result.ok())
                    ++added;
                else if (result.kind() == ErrorKind::Conflict)
                    ++conflicts;
                else
                    qWarning() << result.message();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(added.load(), 1);
        QCOMPARE(conflicts.load(), 9);
    }
    QCOMPARE(first.value()->users().value().size(), 3);
    QCOMPARE(second.value()->users().value().size(), 3);
}

void TestGatewayStore::clusterKeyFileRules()
{
    if (currentBackend() != Backend::Sqlite)
        QSKIP("The key file is the same for both stores.");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cluster.key"));
    QVERIFY(ClusterKey::create(path).ok());
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray first = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QCOMPARE(first.size(), 32);
    // A key in use is never replaced: every session made with it would end.
    const Status again = ClusterKey::create(path);
    QCOMPARE(again.kind(), ErrorKind::Storage);
    QVERIFY2(again.message().contains(QStringLiteral("exists")), qPrintable(again.message()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first);
    file.close();

    const auto loaded = ClusterKey::load(path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.message()));
    QCOMPARE(loaded.value()->id(), ClusterKey::load(path).value()->id());
    QVERIFY(!first.contains(loaded.value()->id()));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const auto readable = ClusterKey::load(path);
    QCOMPARE(readable.kind(), ErrorKind::Storage);
    QVERIFY2(readable.message().contains(QStringLiteral("chmod 600")), qPrintable(readable.message()));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
    file.close();
    QVERIFY(ClusterKey::load(path).message().contains(QStringLiteral("32 bytes")));
    QVERIFY(ClusterKey::load(dir.filePath(QStringLiteral("none")))
                .message()
                .contains(QStringLiteral("init-key")));
}

namespace {

// A key file of its own in `dir`, loaded.
std::shared_ptr<const ClusterKey> newClusterKey(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!ClusterKey::create(path).ok())
        qFatal("cannot create %s", qPrintable(path));
    return ClusterKey::load(path).value();
}

// A clock the test moves, shared by the "gateways" of a test.
struct TestClock
{
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    SteadyClock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

} // namespace

// Two gateways (two Sessions over one store with one cluster key): a login on one is served by
// the other, a logout or a removal on one holds on the other, and a restart keeps the session.
void TestGatewayStore::sessionsInTheStoreServeEveryGateway()
{
    Fixture f;
    QVERIFY(f.open());
    const auto key = newClusterKey(f.dir, QStringLiteral("cluster.key"));
    Sessions gatewayA;
    Sessions gatewayB;
    gatewayA.keepIn(*f.store, key);
    gatewayB.keepIn(*f.store, key);
    Authenticator loginOnA(*f.store, f.hasher, gatewayA, *f.throttle);
    UserAdmin adminOnA(*f.store, f.hasher, &gatewayA);
    QVERIFY(adminOnA.add(QStringLiteral("ann"), "ann-login").ok());
    QVERIFY(adminOnA.add(QStringLiteral("bob"), "bob-login").ok());

    const auto annLogin = loginOnA.login(QStringLiteral("ann"), "ann-login", QStringLiteral("::1"));
    QVERIFY2(annLogin.ok(), qPrintable(annLogin.message()));
    const QByteArray token = annLogin.value().token;
    const auto onA = gatewayA.touch(token);
    QVERIFY(onA);
    const qint64 profileId = f.profiles->save(*onA, sampleProfile(QStringLiteral("1"))).value();

    // B opens the data key from the store alone: the saved password reads on B.
    QString refusal;
    const auto onB = gatewayB.touch(token, &refusal);
    QVERIFY2(onB, qPrintable(refusal));
    QCOMPARE(onB->userId, onA->userId);
    QCOMPARE(onB->userName, QStringLiteral("ann"));
    QCOMPARE(f.profiles->get(*onB, profileId).value().DB_USER_PASSWORD,
             sampleProfile(QStringLiteral("1")).DB_USER_PASSWORD);
    QCOMPARE(gatewayB.count(), 1);

    // The store holds the token only as its hash, and no key that opens it.
    const QByteArray stored = f.allStoredBytes();
    QVERIFY(!stored.contains(token));
    QVERIFY(!stored.contains(QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding)));

    // A restarted gateway (a new Sessions with the same key) serves it without a new login.
    {
        Sessions restarted;
        restarted.keepIn(*f.store, key);
        QVERIFY(restarted.touch(token));
        QCOMPARE(restarted.sessionsOfOtherKeys().value(), 0);
    }
    // One with another key refuses it, says why, and counts it.
    {
        Sessions otherKey;
        otherKey.keepIn(*f.store, newClusterKey(f.dir, QStringLiteral("other.key")));
        QString why;
        QVERIFY(!otherKey.touch(token, &why));
        QVERIFY2(why.contains(QStringLiteral("another cluster key")), qPrintable(why));
        QCOMPARE(otherKey.sessionsOfOtherKeys().value(), 1);
        // A forged token names no session at all.
        QString none;
        QVERIFY(!otherKey.touch(QByteArray(43, 'A'), &none));
        QVERIFY(none.isEmpty());
    }

    // A logout on A ends the session on B, where it was cached.
    gatewayA.remove(token);
    QVERIFY(!gatewayB.touch(token));

    // Removing a user on A ends their sessions on B; another user's stay.
    const QByteArray annAgain =
        loginOnA.login(QStringLiteral("ann"), "ann-login", QStringLiteral("::1")).value().token;
    const QByteArray bobs =
        loginOnA.login(QStringLiteral("bob"), "bob-login", QStringLiteral("::1")).value().token;
    QVERIFY(gatewayB.touch(annAgain) && gatewayB.touch(bobs));
    QVERIFY(adminOnA.remove(QStringLiteral("ann")).ok());
    QVERIFY(!gatewayB.touch(annAgain));
    QVERIFY(gatewayB.touch(bobs));
    // A password change on A ends the user's sessions on B.
    QVERIFY(adminOnA.passwd(QStringLiteral("bob"), "bob-login", "bob-new-login").ok());
    QVERIFY(!gatewayB.touch(bobs));
}

// The per-user cap counts the sessions of every gateway, and a use on one keeps the session alive
// on the other.
void TestGatewayStore::sessionCapAndExpiryHoldAcrossGateways()
{
    Fixture f;
    QVERIFY(f.open());
    const auto key = newClusterKey(f.dir, QStringLiteral("cluster.key"));
    const TestClock time;
    SessionOptions options;
    options.maxSessionsPerUser = 2;
    options.idleTimeout = std::chrono::seconds(60);
    options.absoluteLifetime = std::chrono::seconds(600);
    Sessions gatewayA(options, time.clock());
    Sessions gatewayB(options, time.clock());
    gatewayA.keepIn(*f.store, key);
    gatewayB.keepIn(*f.store, key);
    Authenticator loginOnA(*f.store, f.hasher, gatewayA, *f.throttle);
    Authenticator loginOnB(*f.store, f.hasher, gatewayB, *f.throttle);
    QVERIFY(f.admin->add(QStringLiteral("ann"), "pw").ok());
    std::vector<QByteArray> tokens;
    for (int i = 0; i < 3; ++i) {
        time.advance(std::chrono::seconds(1));
        Authenticator &login = i % 2 ? loginOnB : loginOnA;
        tokens.push_back(login.login(QStringLiteral("ann"), "pw", QStringLiteral("::1")).value().token);
    }
    QCOMPARE(gatewayA.count(), 2);
    QVERIFY(!gatewayA.touch(tokens[0]) && !gatewayB.touch(tokens[0]));
    QVERIFY(gatewayA.touch(tokens[1]) && gatewayB.touch(tokens[2]));

    // Used on B at 50 s, alive on A at 100 s; unused for 60 s, gone on both.
    time.advance(std::chrono::seconds(50));
    QVERIFY(gatewayB.touch(tokens[1]));
    time.advance(std::chrono::seconds(50));
    QVERIFY(gatewayA.touch(tokens[1]));
    QVERIFY(!gatewayA.touch(tokens[2]) && !gatewayB.touch(tokens[2]));
    // And none outlives its lifetime, however often it is used.
    for (int i = 0; i < 12; ++i) {
        time.advance(std::chrono::seconds(50));
        if (!gatewayB.touch(tokens[1]))
            break;
    }
    QVERIFY(!gatewayA.touch(tokens[1]));
    QCOMPARE(gatewayA.count(), 0);

    // Logins within one second: the cap still ends the oldest.
    tokens.clear();
    for (int i = 0; i < 5; ++i) {
        time.advance(std::chrono::milliseconds(10));
        Authenticator &login = i % 2 ? loginOnB : loginOnA;
        tokens.push_back(login.login(QStringLiteral("ann"), "pw", QStringLiteral("::1")).value().token);
    }
    for (int i = 0; i < 5; ++i)
        QCOMPARE(gatewayA.touch(tokens[std::size_t(i)]).has_value(), i >= 3);
}

namespace {

ThrottleOptions smallThrottle()
{
    using namespace std::chrono_literals;
    ThrottleOptions options;
    options.perName = ThrottleLimits{3, 1s, 4s, 6, 5min, 15min};
    options.perAddress = ThrottleLimits{10, 1s, 4s, 20, 5min, 15min};
    return options;
}

bool failOn(LoginThrottle &gateway, const QString &name, const QString &address)
{
    const LoginThrottle::Reservation attempt = gateway.reserve(name, address);
    if (!attempt.verdict.allowed)
        return false;
    gateway.settle(attempt, false);
    return true;
}

} // namespace

// Two gateways (two throttles over two connections to one store): failures on either count for
// both, a lock-out on one holds on the other, attempts in flight on one hold the other's back,
// and an attempt a dead gateway never settled holds no one back for long. The store keeps no
// name or address, and nothing after its time.
void TestGatewayStore::failedLoginsCountOnceForEveryGateway()
{
    using namespace std::chrono_literals;
    Fixture f;
    QVERIFY(f.open());
    auto other = Store::open(storeOptions(f.dir.path()));
    QVERIFY2(other.ok(), qPrintable(other.message()));
    const TestClock time;
    LoginThrottle a(*f.store, smallThrottle(), time.clock());
    LoginThrottle b(*other.value(), smallThrottle(), time.clock());
    const QString name = QStringLiteral("Mallory-Typed-Her-Password");
    const QString address = QStringLiteral("198.51.100.77");

    // Three free failures between them, then the name waits on both.
    for (int i = 0; i < 4; ++i)
        QVERIFY(failOn(i % 2 ? b : a, name, address));
    QVERIFY(!a.check(name, QStringLiteral("192.0.2.9")).allowed);
    const auto waiting = b.check(QStringLiteral(" mallory-typed-her-password"), QStringLiteral("192.0.2.9"));
    QVERIFY(!waiting.allowed);
    QCOMPARE(waiting.retryAfter, std::chrono::milliseconds(1s));
    const QByteArray stored = f.allStoredBytes();
    QVERIFY(!stored.contains(name.toUtf8()) && !stored.contains(name.toLower().toUtf8()));
    QVERIFY(!stored.contains(address.toUtf8()));

    // The sixth failure locks it out on both, for the lock's time.
    time.advance(1s);
    QVERIFY(failOn(b, name, address));
    time.advance(2s);
    QVERIFY(failOn(a, name, address));
    QCOMPARE(b.check(name, address).retryAfter, std::chrono::milliseconds(5min));
    QCOMPARE(a.reserve(name, address).verdict.retryAfter, std::chrono::milliseconds(5min));
    time.advance(5min);
    QVERIFY(a.check(name, address).allowed && b.check(name, address).allowed);

    // Four attempts in flight on A (three free failures, and the one that would start the wait):
    // a fifth on B waits for them, and their failures refuse it.
    const QString bea = QStringLiteral("bea");
    std::vector<LoginThrottle::Reservation> inFlight;
    for (int i = 0; i < 4; ++i) {
        inFlight.push_back(a.reserve(bea, QStringLiteral("10.1.0.%1").arg(i)));
        QVERIFY(inFlight.back().verdict.allowed);
    }
    std::atomic<int> fifth{0};
    std::thread onB([&] {
        const LoginThrottle::Reservation attempt = b.reserve(bea, QStringLiteral("10.1.0.9"));
        fifth = attempt.verdict.allowed ? 1 : 2;
        b.settle(attempt, false);
    });
    QTest::qWait(150);
    QCOMPARE(fifth.load(), 0);
    for (const LoginThrottle::Reservation &attempt : inFlight)
        a.settle(attempt, false);
    QTRY_COMPARE(fifth.load(), 2);
    onB.join();

    // Attempts of a gateway that died before settling them hold the name until their lease ends.
    const QString cy = QStringLiteral("cy");
    for (int i = 0; i < 4; ++i)
        QVERIFY(a.reserve(cy, QStringLiteral("10.2.0.%1").arg(i)).verdict.allowed);
    time.advance(std::chrono::duration_cast<std::chrono::seconds>(ThrottleOptions().pendingLease));
    const LoginThrottle::Reservation afterLease = b.reserve(cy, QStringLiteral("10.2.0.9"));
    QVERIFY(afterLease.verdict.allowed);
    b.settle(afterLease, true);

    // Counts past their time are swept; a good login's rows go at once.
    const QString countRows = QStringLiteral("SELECT count(*) FROM login_throttle");
    QVERIFY(scalarAround(*f.store, countRows).toInt() > 0);
    time.advance(20min);
    const LoginThrottle::Reservation fresh = a.reserve(QStringLiteral("dee"), QStringLiteral("10.3.0.1"));
    QVERIFY(fresh.verdict.allowed);
    QCOMPARE(scalarAround(*f.store, countRows), QStringLiteral("2"));
    a.settle(fresh, true);
    QCOMPARE(scalarAround(*f.store, countRows), QStringLiteral("0"));
}

// 32 wrong passwords for one name at once, half on each of two gateways, each taking a while to
// check: only the free failures and the one that starts the wait are checked, as on one gateway.
void TestGatewayStore::concurrentGuessesOnTwoGatewaysAreCheckedAsOnOne()
{
    Fixture f;
    QVERIFY(f.open());
    auto other = Store::open(storeOptions(f.dir.path()));
    QVERIFY2(other.ok(), qPrintable(other.message()));
    const TestClock time;
    LoginThrottle a(*f.store, smallThrottle(), time.clock());
    LoginThrottle b(*other.value(), smallThrottle(), time.clock());

    constexpr int attempts = 32;
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < attempts; ++i) {
        threads.emplace_back([&, i] {
            LoginThrottle &gateway = i % 2 ? b : a;
            ++ready;
            while (ready < attempts)
                std::this_thread::yield();
            const LoginThrottle::Reservation attempt =
                gateway.reserve(QStringLiteral("eve"), QStringLiteral("10.4.%1.1").arg(i));
            if (!attempt.verdict.allowed) {
                ++refused;
                return;
            }
            ++checked;
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the password hash
            gateway.settle(attempt, false);
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(checked.load(), 4);
    QCOMPARE(refused.load(), attempts - 4);
}

QTEST_GUILESS_MAIN(TestGatewayStore)
#include "tst_gateway_store.moc"
