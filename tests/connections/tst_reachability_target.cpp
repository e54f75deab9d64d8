/*
 * Checks that the client's verdict on the network does not depend on whether its server answers.
 * Each test run gets fresh settings, a fresh local test server and a reset model from init(). The
 * test then stores an address and calls start() itself, because the client picks its first view
 * from the stored address. An unreachable address comes from deadRoot(), and the outcome is read
 * from the model, the message boxes and the requests the test server recorded.
 */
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
    // Listening without a port makes the system pick a free one. The number is read while the
    // server still holds it, and the server closes on return, so a connection to that port is then
    // refused at once and does not have to time out.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

} // namespace

// The notice about a missing network is about the device's network, as the platform reports it
// (up on this machine); a server that does not answer is the request's own fault, said as such.
class tst_reachability_target final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so the two rows below do not share a model,
    // settings or server.
    void init();
    void cleanup();

    void theServerIsNotProbed();
    void aServerThatIsDownIsNotAMissingNetwork_data();
    void aServerThatIsDownIsNotAMissingNetwork();

private:
    // Separate from init() because each test must store its address before the client is created.
    void start();
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }

    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_reachability_target::init()
{
    // The model is a singleton that outlives the application object, so without the reset a view
    // or address from the previous run would carry over.
    ORNAVELMODEL::resetForTesting();
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    m_server = std::make_unique<SoapTestServer>();
    QVERIFY(m_server->start());
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
}

// Takes things down in the reverse order of their creation: the client ends while its server and
// settings still exist.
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

void tst_reachability_target::theServerIsNotProbed()
{
    IsolatedSettings::storeRoot(m_server->rootUrl());
    start();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    // The verdict is there at once, from the device, and no request went out for it.
    QVERIFY(model->IsInternetConnectionAvailable());
    // A request sent late would be missed by an immediate count, so the event loop runs for a
    // while before zero is accepted as proof.
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 0);
    // Pointing the model at a dead address must leave the verdict as it was.
    model->setWEB_SERVER_ROOT_PATH(deadRoot());
    QVERIFY(model->IsInternetConnectionAvailable());
}

void tst_reachability_target::aServerThatIsDownIsNotAMissingNetwork_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("a typed address") << true;
    QTest::newRow("the stored address, at login") << false;
}

// With true, a working address is stored and the dead one is typed into the settings. With false,
// the dead one is already stored and the login runs into it. Both must end in the same single
// message.
void tst_reachability_target::aServerThatIsDownIsNotAMissingNetwork()
{
    QFETCH(bool, fromSettings);
    const QString dead = deadRoot();
    IsolatedSettings::storeRoot(fromSettings ? m_server->rootUrl() : dead);
    start();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (fromSettings) {
        m_application->dialogUtils()->DisplaySettingsDialog();
        typeInto(findShown(window(), "txtWebserverpath"), dead);
        click(findShown(window(), "btnSave"));
    } else {
        typeInto(findShown(window(), "txtUserName"), QStringLiteral("scott"));
        typeInto(findShown(window(), "txtPassword"), QStringLiteral("tiger"));
        click(findShown(window(), "btnLogin"));
    }
    // Exactly one box is expected: a second notice, say about a missing network, would fail here.
    QTRY_COMPARE(openMessages().size(), 1);
    const QString message = openMessages().constFirst();
    QVERIFY2(message.startsWith(QLatin1String("ERROR:The server 127.0.0.1:")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("refused the connection. Is the gateway running on that port?")),
             qPrintable(message));
    QVERIFY(model->IsInternetConnectionAvailable());
    QVERIFY(!model->showbusycursor());
    // A typed address that failed must not replace the stored one, so the first case still holds
    // the working root. In the second nothing was typed, and the dead root stays.
    QCOMPARE(IsolatedSettings::storedRoot().toString(), fromSettings ? m_server->rootUrl() : dead);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_reachability_target test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reachability_target.moc"
