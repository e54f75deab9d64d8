#include "auth/Authenticator.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "auth/UserAdmin.h"
#include "profiles/ProfileService.h"
#include "store/Store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace ornavel::gateway;

namespace {

// The gateway's parts over one store in a temporary folder, at the cheapest argon2 cost.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    PasswordHasher hasher{Argon2Cost::minimum()};
    Sessions sessions;
    LoginThrottle throttle;
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<UserAdmin> admin;
    std::unique_ptr<ProfileService> profiles;

    bool open()
    {
        auto opened = Store::open({dir.path(), QStringLiteral("gateway.sqlite"), 10000});
        if (!opened.ok()) {
            qWarning() << opened.message();
            return false;
        }
        store = opened.value();
        auth = std::make_unique<Authenticator>(*store, hasher, sessions, throttle);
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

    // Every byte the gateway wrote into its data folder: the database and its WAL and shm files.
    QByteArray allStoredBytes() const
    {
        QByteArray bytes;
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
    void initTestCase();
    void createsTheStoreOwnerOnlyAndReopensIt();
    void refusesAStoreFromANewerGateway();
    void aClosedStoreLeavesNoConnectionOpen();
    void profilesRoundTripEveryField();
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

void TestGatewayStore::initTestCase()
{
    QVERIFY(ensureSodium());
}

void TestGatewayStore::createsTheStoreOwnerOnlyAndReopensIt()
{
    QTemporaryDir parent;
    const QString dataDir = parent.path() + QStringLiteral("/nested/data");
    {
        auto opened = Store::open({dataDir, QStringLiteral("gateway.sqlite"), 1000});
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        QCOMPARE(opened.value()->schemaVersion(), Store::currentSchemaVersion());
        QCOMPARE(QFile::permissions(opened.value()->filePath()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        QCOMPARE(QFile::permissions(dataDir) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        PasswordHasher hasher(Argon2Cost::minimum());
        UserAdmin admin(*opened.value(), hasher);
        QVERIFY(admin.add(QStringLiteral("kept"), "pw").ok());
    }
    // A second open of the same file, and two stores on it at once, see the same data.
    auto first = Store::open({dataDir, QStringLiteral("gateway.sqlite"), 1000});
    auto second = Store::open({dataDir, QStringLiteral("gateway.sqlite"), 1000});
    QVERIFY(first.ok() && second.ok());
    QVERIFY(first.value()->userByName(QStringLiteral("kept")).ok());
    QVERIFY(second.value()->userByName(QStringLiteral("kept")).ok());

    QFile blocker(parent.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto notAFolder = Store::open({blocker.fileName(), QStringLiteral("gateway.sqlite"), 1000});
    QCOMPARE(notAFolder.kind(), ErrorKind::Storage);
    QCOMPARE(Store::open({QString(), QStringLiteral("gateway.sqlite"), 1000}).kind(), ErrorKind::Invalid);

    // A file that is not a store is reported and left as it was.
    QFile garbage(parent.path() + QStringLiteral("/garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    const QByteArray junk(4096, 'j');
    garbage.write(junk);
    garbage.close();
    const auto notAStore = Store::open({parent.path(), QStringLiteral("garbage.sqlite"), 1000});
    QCOMPARE(notAStore.kind(), ErrorKind::Storage);
    QVERIFY(garbage.open(QIODevice::ReadOnly));
    QCOMPARE(garbage.readAll(), junk);
}

void TestGatewayStore::refusesAStoreFromANewerGateway()
{
    QTemporaryDir dir;
    {
        auto opened = Store::open({dir.path(), QStringLiteral("gateway.sqlite"), 1000});
        QVERIFY(opened.ok());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(dir.filePath(QStringLiteral("gateway.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    const auto reopened = Store::open({dir.path(), QStringLiteral("gateway.sqlite"), 1000});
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
    std::thread other([&] { QCOMPARE(f.profiles->listTexts(ann).value().size(), std::size_t(1)); });
    other.join();
    QCOMPARE(f.profiles->listTexts(ann).value().size(), std::size_t(1));
    const QString wal = f.store->filePath() + QStringLiteral("-wal");
    QVERIFY(QFileInfo::exists(wal));
    f.profiles.reset();
    f.admin.reset();
    f.auth.reset();
    f.store.reset();
    QVERIFY(!QFileInfo::exists(wal));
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
    QCOMPARE(f.profiles->listTexts(ann).value().passwordSaved(0), false);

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
    QCOMPARE(texts.value().size(), std::size_t(3));
    const auto &fields = profileTextFields();
    for (std::size_t row = 0; row < texts.value().size(); ++row) {
        const ConnectionProfile &p = listed.value().at(qsizetype(row));
        QCOMPARE(texts.value().id(row), p.CONNECTION_ID);
        QCOMPARE(texts.value().passwordSaved(row), !p.DB_USER_PASSWORD.isEmpty());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string_view text = texts.value().text(row, k);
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
    {
        // Someone with write access to the file swaps the sealed values between two rows.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(f.store->filePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            QStringLiteral("UPDATE profiles SET password_sealed = (SELECT password_sealed FROM profiles "
                           "WHERE id = %1) WHERE id = %2")
                .arg(first)
                .arg(second)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    QCOMPARE(f.profiles->get(ann, first).value().DB_USER_PASSWORD,
             sampleProfile(QStringLiteral("1")).DB_USER_PASSWORD);
    const auto moved = f.profiles->get(ann, second);
    QCOMPARE(moved.kind(), ErrorKind::Crypto);
    QVERIFY(!moved.message().contains(sampleProfile(QStringLiteral("1")).DB_USER_PASSWORD));
    QCOMPARE(f.profiles->list(ann).kind(), ErrorKind::Crypto);
    // The list reply opens nothing, so it still lists both; connecting is what fails.
    QCOMPARE(f.profiles->listTexts(ann).value().size(), std::size_t(2));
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
    const int connectionsBefore = int(QSqlDatabase::connectionNames().size());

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
    // Each thread's connection went with the thread.
    QCOMPARE(int(QSqlDatabase::connectionNames().size()), connectionsBefore);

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

QTEST_GUILESS_MAIN(TestGatewayStore)
#include "tst_gateway_store.moc"
