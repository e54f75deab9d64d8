#include "GuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTcpServer>

using namespace guitest;
using ornavel::test::SoapTestServer;

namespace {

/// A loopback root with nothing listening on it.
QString deadRoot()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

} // namespace

// Which server the connectivity verdict is about: none before an address is known, the address
// being confirmed on the settings screen, the stored root afterwards.
class tst_reachability_target final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void withoutAnAddressTheDeviceDecides();
    void theStoredRootIsProbedAndFollowed();
    void settingsJudgeTheTypedAddress_data();
    void settingsJudgeTheTypedAddress();

private:
    void start();
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }

    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_reachability_target::init()
{
    ORNAVELMODEL::resetForTesting();
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    m_server = std::make_unique<SoapTestServer>();
    QVERIFY(m_server->start());
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
}

void tst_reachability_target::cleanup()
{
    closeAllBoxes();
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

void tst_reachability_target::start()
{
    m_application = std::make_unique<ORNAVEL>(QUrl());
    QVERIFY(m_application->start());
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void tst_reachability_target::withoutAnAddressTheDeviceDecides()
{
    start();
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // No HTTP probe: nothing to probe yet, and the device's network is up here.
    QVERIFY(ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable());
    QVERIFY(!m_application->reachabilityMonitor()->isRunning());
    QCOMPARE(m_application->reachabilityMonitor()->url(), QUrl());
}

void tst_reachability_target::theStoredRootIsProbedAndFollowed()
{
    IsolatedSettings::storeRoot(m_server->rootUrl());
    start();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    QCOMPARE(m_application->reachabilityMonitor()->url(), QUrl(m_server->rootUrl()));
    QVERIFY(!m_server->requests().isEmpty());
    QCOMPARE(m_server->requests().constFirst().method, QByteArray("HEAD"));

    // A new root is a new server to judge.
    const QString dead = deadRoot();
    model->setWEB_SERVER_ROOT_PATH(dead);
    QTRY_VERIFY(!model->IsInternetConnectionAvailable());
    QCOMPARE(m_application->reachabilityMonitor()->url(), QUrl(dead));
    model->setWEB_SERVER_ROOT_PATH(m_server->rootUrl());
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
}

void tst_reachability_target::settingsJudgeTheTypedAddress_data()
{
    QTest::addColumn<bool>("storedAlive");
    QTest::addColumn<bool>("typedAlive");
    // The server moved: the old root is gone, the new one must still be savable.
    QTest::newRow("stored gone, typed alive") << false << true;
    QTest::newRow("stored alive, typed gone") << true << false;
}

void tst_reachability_target::settingsJudgeTheTypedAddress()
{
    QFETCH(bool, storedAlive);
    QFETCH(bool, typedAlive);
    const QString dead = deadRoot();
    const QString stored = storedAlive ? m_server->rootUrl() : dead;
    const QString typed = typedAlive ? m_server->rootUrl() : dead;
    IsolatedSettings::storeRoot(stored);
    start();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_COMPARE(model->IsInternetConnectionAvailable(), storedAlive);

    m_application->dialogUtils()->DisplaySettingsDialog();
    typeInto(findShown(window(), "txtWebserverpath"), typed);
    click(findShown(window(), "btnSave"));
    if (typedAlive) {
        QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
        QCOMPARE(openMessages(), QStringList());
        QCOMPARE(IsolatedSettings::storedRoot().toString(), typed);
        QTRY_VERIFY(model->IsInternetConnectionAvailable());
    } else {
        QTRY_COMPARE(openMessages(),
                     QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
        QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
        QCOMPARE(IsolatedSettings::storedRoot().toString(), stored);
        QVERIFY(!model->showbusycursor());
        QCOMPARE(m_server->requests(QString()).size(), 1); // the start-up probe only, no description
    }
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_reachability_target test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reachability_target.moc"
