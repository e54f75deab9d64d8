#include "GuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTimer>

using namespace guitest;
using ornavel::test::SoapTestServer;

namespace {
const QString wsdlPath = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
const QString endpointPath = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev");

// The reachability probe goes to the same server; only the description and the calls count here.
QList<ornavel::test::RecordedRequest> descriptionRequests(const SoapTestServer &server)
{
    QList<ornavel::test::RecordedRequest> gets;
    for (const auto &request : server.requests(QString())) {
        if (request.method == "GET")
            gets.append(request);
    }
    return gets;
}

int serviceRequests(const SoapTestServer &server)
{
    int count = 0;
    for (const auto &request : server.requests())
        count += request.method == "HEAD" ? 0 : 1;
    return count;
}
} // namespace

class tst_settings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void blankAddressIsRefused_data();
    void blankAddressIsRefused();
    void confirmedAddressIsTrimmedStoredAndLeadsToLogin_data();
    void confirmedAddressIsTrimmedStoredAndLeadsToLogin();
    void refusedAddressChangesNothing_data();
    void refusedAddressChangesNothing();
    void faultsAreShown_data();
    void faultsAreShown();
    void offlineSaveSendsNothing();
    void showingAgainDiscardsTyping();
    void exitEndsTheApplicationWithCodeZero();

private:
    void startOnSettings(const QUrl &probe);
    void typeAndSave(const QString &address);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }

    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_settings::init()
{
    ORNAVELMODEL::resetForTesting();
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    m_server = std::make_unique<SoapTestServer>();
    QVERIFY(m_server->start());
}

void tst_settings::cleanup()
{
    closeAllBoxes();
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

void tst_settings::startOnSettings(const QUrl &probe)
{
    m_application = std::make_unique<ORNAVEL>(probe);
    QVERIFY(m_application->start());
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The first verdict of the probe, whichever it is.
    QTRY_VERIFY(!m_application->reachabilityMonitor()->isRunning());
}

void tst_settings::typeAndSave(const QString &address)
{
    typeInto(findShown(window(), "txtWebserverpath"), address);
    click(findShown(window(), "btnSave"));
}

void tst_settings::blankAddressIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("online");
    QTest::newRow("empty, online") << QString() << true;
    QTest::newRow("blanks, online") << QStringLiteral("   ") << true;
    // Validation comes before the network notice.
    QTest::newRow("empty, offline") << QString() << false;
    QTest::newRow("blanks, offline") << QStringLiteral("    ") << false;
}

void tst_settings::blankAddressIsRefused()
{
    QFETCH(QString, address);
    QFETCH(bool, online);
    startOnSettings(online ? QUrl(m_server->rootUrl()) : unreachable());
    QCOMPARE(ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable(), online);

    typeAndSave(address);
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Webserver Path Required.")});
    QCOMPARE(serviceRequests(*m_server), 0);
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

void tst_settings::confirmedAddressIsTrimmedStoredAndLeadsToLogin_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << QStringLiteral("%1") << QString();
    QTest::newRow("surrounding blanks") << QStringLiteral("  %1 ") << QString();
    // A trailing slash is kept: the service paths follow it, giving a double slash.
    QTest::newRow("trailing slash") << QStringLiteral(" %1/") << QStringLiteral("/");
}

void tst_settings::confirmedAddressIsTrimmedStoredAndLeadsToLogin()
{
    QFETCH(QString, typed);
    QFETCH(QString, suffix);
    startOnSettings(QUrl(m_server->rootUrl()));
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"), 300);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString root = m_server->rootUrl() + suffix;

    typeAndSave(typed.arg(m_server->rootUrl()));
    // Busy while the server is asked; the inputs wait.
    QVERIFY(model->showbusycursor());
    QVERIFY(find(window(), "busyIndicator")->isVisible());
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QVERIFY(!model->showbusycursor());
    QVERIFY(openMessages().isEmpty());

    const auto descriptions = descriptionRequests(*m_server);
    QCOMPARE(descriptions.size(), 1);
    // Qt's HTTP stack normalises the path of the request line, so a double slash in the address
    // arrives as one; the addresses themselves keep it (checked on the model and the store below).
    QVERIFY(QString::fromUtf8(descriptions.constFirst().target).endsWith(wsdlPath));
    const auto checks = m_server->requests(QStringLiteral("ValidateServerUrl"));
    QCOMPARE(checks.size(), 1);
    QVERIFY(QString::fromUtf8(checks.constFirst().target).endsWith(endpointPath));
    QVERIFY(!checks.constFirst().target.contains('?'));
    QVERIFY(checks.constFirst().argumentNames().isEmpty());

    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), root);
    QCOMPARE(model->WEB_SERVER_PATH(), root + wsdlPath);
    QCOMPARE(IsolatedSettings::storedRoot().toString(), root);
    QCOMPARE(findShown(window(), "txtUserName")->property("text").toString(), QString());
    QCOMPARE(findShown(window(), "txtPassword")->property("text").toString(), QString());
}

void tst_settings::refusedAddressChangesNothing_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("false") << QStringLiteral("false");
    QTest::newRow("not a boolean") << QStringLiteral("maybe");
}

void tst_settings::refusedAddressChangesNothing()
{
    QFETCH(QString, reply);
    IsolatedSettings::storeRoot(QStringLiteral("http://old.example"));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
    QVERIFY(m_application->start());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    click(findShown(window(), "btnSettings"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(),
             QStringLiteral("http://old.example"));

    m_server->setReply(QStringLiteral("ValidateServerUrl"), reply);
    typeAndSave(m_server->rootUrl());
    QVERIFY(m_server->waitForRequests(QStringLiteral("ValidateServerUrl"), 1));
    QTRY_VERIFY(!model->showbusycursor());

    QVERIFY(openMessages().isEmpty());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(), m_server->rootUrl());
    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), QStringLiteral("http://old.example"));
    QCOMPARE(IsolatedSettings::storedRoot().toString(), QStringLiteral("http://old.example"));
}

void tst_settings::faultsAreShown_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("fault of the call")
        << QStringLiteral("fault") << QStringLiteral("ERROR:Server busy, try later");
    QTest::newRow("no description") << QStringLiteral("no description") << QString();
    QTest::newRow("connection dropped") << QStringLiteral("drop") << QString();
}

void tst_settings::faultsAreShown()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    startOnSettings(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (failure == QLatin1String("fault"))
        m_server->setFault(QStringLiteral("ValidateServerUrl"), QStringLiteral("Server busy, try later"));
    else if (failure == QLatin1String("drop"))
        m_server->setDrop(QStringLiteral("ValidateServerUrl"));
    else
        m_server->setWsdlResponse(404, "text/plain", "not found");

    typeAndSave(m_server->rootUrl());
    QTRY_COMPARE(openMessages().size(), 1);
    const InformationBox *box = InformationBox::openBoxes().constFirst();
    QCOMPARE(box->title(), QStringLiteral("ERROR"));
    if (!message.isEmpty())
        QCOMPARE(openMessages().constFirst(), message);
    else
        QVERIFY2(!box->message().trimmed().isEmpty(), "a failure says what went wrong");
    QVERIFY(!model->showbusycursor());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QVERIFY(!IsolatedSettings::storedRoot().isValid());

    // The user may correct and try again.
    closeAllBoxes();
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
    if (failure == QLatin1String("no description"))
        return;
    click(findShown(window(), "btnSave"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
}

void tst_settings::offlineSaveSendsNothing()
{
    startOnSettings(unreachable());
    QVERIFY(!ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable());
    typeAndSave(m_server->rootUrl());
    // The typed address is probed before the verdict is given.
    QTRY_COMPARE(openMessages(),
                 QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(InformationBox::openBoxes().constFirst()->icon(), Icons::imageUrl(QStringLiteral("InfoIcon")));
    QCOMPARE(serviceRequests(*m_server), 0);
}

void tst_settings::showingAgainDiscardsTyping()
{
    startOnSettings(QUrl(m_server->rootUrl()));
    typeInto(findShown(window(), "txtWebserverpath"), QStringLiteral("http://half-typed"));
    m_application->dialogUtils()->DisplayLoginDialog();
    m_application->dialogUtils()->DisplaySettingsDialog();
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(), QString());
}

void tst_settings::exitEndsTheApplicationWithCodeZero()
{
    startOnSettings(unreachable());
    QTimer::singleShot(0, this, [this] { click(findShown(window(), "btnLogout")); });
    // Should the button not end the loop, this does, with a code the test refuses.
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(3); });
    QCOMPARE(QGuiApplication::exec(), 0);
    QVERIFY(!IsolatedSettings::storedRoot().isValid());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_settings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
