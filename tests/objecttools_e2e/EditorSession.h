#pragma once

// Where the object tools' and the big results' end-to-end tests start: the real app, logged in to
// an ornavel-gateway executable of its own, with one profile (a scratch PostgreSQL database, or an
// empty SQLite file that the tests fill) saved through the service and the explorer open on its
// tables.
#include "GatewayProcess.h"
#include "GuiTest.h"
#include "PgScratch.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace e2e {

#ifdef E2E_POSTGRES
inline constexpr const char *schemaName = "public";
#else
inline constexpr const char *schemaName = "main";
#endif
inline const QString userName = QStringLiteral("e2e");
inline const QString userPassword = QStringLiteral("e2e password 1");

class EditorSession
{
public:
    /// Every step; a failing one fails the running test. `config`: the gateway's configuration
    /// file, none when empty.
    void start(const QByteArray &config = {})
    {
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.filePath(QStringLiteral("data"));
        const gatewaytest::ProcessResult added = gatewaytest::runGateway(
            {QStringLiteral("user"), QStringLiteral("add"), userName, QStringLiteral("--data"), data},
            (userPassword + QLatin1Char('\n')).toUtf8());
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));

        const auto profile = ConnectionInfoVO::create();
        profile->setCONNECTION_NAME(QStringLiteral("e2e"));
#ifdef E2E_POSTGRES
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_database = std::make_unique<targettest::PgScratchDatabase>();
        QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
        profile->setDB_TYPE_CD(QStringLiteral("PG"));
        profile->setDB_HOST_NAME(targettest::pgSetting("ORNAVEL_TEST_PG_HOST"));
        profile->setDB_PORT_ID(targettest::pgSetting("ORNAVEL_TEST_PG_PORT"));
        profile->setDB_NAME(m_database->name());
        profile->setDB_USER_NAME(targettest::pgSetting("ORNAVEL_TEST_PG_USER"));
        profile->setDB_USER_PASSWORD(targettest::pgSetting("ORNAVEL_TEST_PG_PASSWORD"));
#else
        // An empty file is an empty SQLite database.
        QFile file(data + QStringLiteral("/e2e.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        profile->setDB_TYPE_CD(QStringLiteral("SQLITE"));
        profile->setDB_NAME(QStringLiteral("e2e.db"));
#endif
        QStringList arguments{QStringLiteral("--data"), data, QStringLiteral("--listen"),
                              QStringLiteral("127.0.0.1:0")};
        if (!config.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("gateway.ini"));
            QFile ini(path);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(config);
            ini.close();
            arguments << QStringLiteral("--config") << path;
        }
        QVERIFY2(m_gateway.start(arguments), qPrintable(m_gateway.out() + m_gateway.err()));
        QString root = m_gateway.root();
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);

        m_settings = std::make_unique<guitest::IsolatedSettings>();
        QVERIFY(m_settings->isValid());
        guitest::IsolatedSettings::storeRoot(root);
        startApplication();
        if (QTest::currentTestFailed())
            return;
        logIn();
        if (QTest::currentTestFailed())
            return;

        // The profile is saved through the service, then listed, then connected to.
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        profile->setUSERGUID(model->USER_INFO()->USER_ID());
        AppEventDispatcher::getInstance()->raise<ConnectionEvent>(
            ConnectionEvent::EVENT_CONNECTION, ConnectionEvent::EVENT_CREATE_CONNECTION, profile);
        QTRY_VERIFY_WITH_TIMEOUT(model->CONNECTIONS() && model->CONNECTIONS()->count() == 1, 20000);
        settle();
        model->setCONNECTION_VO(model->CONNECTIONS()->shared(0).objectCast<ConnectionInfoVO>());
        // Where the explorer stands after a connect: its schema and the table object type.
        const auto schema = SchemaVO::create();
        schema->setSCHEMA_NAME(QLatin1String(schemaName));
        model->setSELECTED_SCHEMA(schema);
        const auto tables = SchemaVO::create();
        tables->setOBJECT_TYPE_NAME(QStringLiteral("TABLE"));
        model->setSELECTED_SCHEMA_OBJECT(tables);
        m_application->dialogUtils()->DisplayDatabaseExplorerView();
        settle();
    }

    /// The app (again, after a restart) at tablet size, on the login screen.
    void startApplication()
    {
        m_application.reset();
        m_application = std::make_unique<ORNAVEL>(QUrl(m_gateway.root()));
        QVERIFY(m_application->start());
        window()->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        QTRY_VERIFY_WITH_TIMEOUT(model->IsInternetConnectionAvailable(), 20000);
        QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    }

    /// The test user logs in: the connection list follows.
    void logIn()
    {
        guitest::typeInto(control("txtUserName"), userName);
        guitest::typeInto(control("txtPassword"), userPassword);
        guitest::click(control("btnLogin"));
        QTRY_VERIFY_WITH_TIMEOUT(ORNAVELMODEL::getInstance()->CURRENT_VIEW() ==
                                         ViewNames::ConnectionsDialog ||
                                     !guitest::openMessages().isEmpty(),
                                 20000);
        settle();
    }

    /// The app, then the gateway (which must exit cleanly, unless killed), then the scratch database.
    void stop()
    {
        guitest::closeAllBoxes();
        m_application.reset();
        m_settings.reset();
        if (!m_gatewayKilled)
            QCOMPARE(m_gateway.stop(), 0);
        m_database.reset();
    }

    /// The gateway dies at once, as a crashed or unplugged server would: no reply is finished.
    void killGateway()
    {
        m_gatewayKilled = m_gateway.signal(SIGKILL);
        QVERIFY(m_gatewayKilled);
    }

    /// Waits for the request under way to end; fails on any message shown meanwhile.
    void settle(int timeoutMs = 30000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), timeoutMs);
        QVERIFY2(guitest::openMessages().isEmpty(),
                 qPrintable(guitest::openMessages().join(QLatin1Char('\n'))));
    }

    [[nodiscard]] QQuickWindow *window() const
    {
        return m_application->window();
    }
    [[nodiscard]] QQuickItem *control(const char *name) const
    {
        return guitest::findShown(window(), name);
    }
    [[nodiscard]] DialogUtils *navigator() const
    {
        return m_application->dialogUtils();
    }
    [[nodiscard]] gatewaytest::ServingGateway &gateway()
    {
        return m_gateway;
    }
    /// The scratch PostgreSQL database; null on SQLite.
    [[nodiscard]] targettest::PgScratchDatabase *database() const
    {
        return m_database.get();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<targettest::PgScratchDatabase> m_database;
    gatewaytest::ServingGateway m_gateway;
    std::unique_ptr<guitest::IsolatedSettings> m_settings;
    std::unique_ptr<ORNAVEL> m_application;
    bool m_gatewayKilled = false;
};

} // namespace e2e
