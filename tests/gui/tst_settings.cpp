/*
 * Drives the settings screen the way a user does, typing and clicking in the real window, and
 * checks the outcome on the screen, in the model, in the stored settings and in what a local SOAP
 * server received. Each test gets fresh settings, a fresh server and a reset model from init();
 * most then call startOnSettings() to bring up the application and typeAndSave() to submit an
 * address. Saving an address fetches the service description, calls ValidateServerUrl, and only on
 * success stores the root and moves to the login view. Application, server and tests share one
 * event loop, so results of network traffic are awaited with the QTRY macros.
 */
#include "GuiTest.h"
#include "SoapTestServer.h"
#include "TestCertificates.h"
#include "settings/ViewNames.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtQuickTest/quicktest.h>

using namespace guitest;
using ornavel::test::SoapTestServer;

namespace {
const QString wsdlPath = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
// The description address without its query: calls are posted here, while the query is used only
// to fetch the description.
const QString endpointPath = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev");

// The reachability probe goes to the same server; only the description and the calls count here.
QList<ornavel::test::RecordedRequest> descriptionRequests(const SoapTestServer &server)
{
    QList<ornavel::test::RecordedRequest> gets;
    for (const auto &request : server.requests(QString())) {
        // Keeps the description fetches and drops both the HEAD requests of the probe and the
        // calls themselves.
        if (request.method == "GET")
            gets.append(request);
    }
    return gets;
}

// Counts everything but HEAD, so one probe, one description fetch and one call give 2. A result of
// 0 means that saving sent nothing, however often the probe ran.
int serviceRequests(const SoapTestServer &server)
{
    int count = 0;
    for (const auto &request : server.requests())
        count += request.method == "HEAD" ? 0 : 1;
    return count;
}

QString pinnedAt(const QString &address)
{
    return QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
        .value(QStringLiteral("certificatepins/") + address)
        .toString();
}

// A missing item reads as empty text, so comparing it with expected words fails the test instead
// of crashing it.
QString textOf(QQuickItem *item)
{
    // Without the zero-width spaces that only say where a line may break.
    return item ? item->property("text").toString().remove(QChar(0x200B)) : QString();
}

// A missing item counts as unchecked.
bool isChecked(QQuickItem *item)
{
    return item && item->property("checked").toBool();
}

/// Dark or light, from what the main window is painted with.
bool paintedDark(QQuickWindow *window)
{
    // Lightness runs from 0 to 1, so the middle separates the two themes without tying the tests
    // to exact colours.
    return window->color().lightnessF() < 0.5;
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
    void connectionFaultsSayWhatHappened_data();
    void connectionFaultsSayWhatHappened();
    void anAddressWithoutSchemeIsCompleted_data();
    void anAddressWithoutSchemeIsCompleted();
    void anUntrustedCertificateIsConfirmedAndPinned();
    void backLeavesEverythingAsItWas_data();
    void backLeavesEverythingAsItWas();
    void theFirstStartHasNoWayBack();
    void themeIsAppliedAtOnceAndKept();
    void showingAgainDiscardsTyping();
    void exitEndsTheApplicationWithCodeZero();

private:
    // The probe address decides whether the application believes it is online: the test server's
    // root for yes, unreachable() for no. It is independent of the address typed into the form.
    void startOnSettings(const QUrl &probe);
    void typeAndSave(const QString &address);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }

    // Declared in the order they are needed, so that destruction in reverse takes the application
    // down before the server and the settings it uses.
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_settings::init()
{
    // The model outlives the single test, so the view, flag and addresses of the previous one must
    // go before a new application is built.
    ORNAVELMODEL::resetForTesting();
    // Has to be in place before an application exists, because the application reads the stored
    // address and theme when it starts.
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    // A new server for every test also means that request counts begin at zero.
    m_server = std::make_unique<SoapTestServer>();
    QVERIFY(m_server->start());
}

void tst_settings::cleanup()
{
    // Runs after failed tests too, so boxes may still be open and the application may not exist.
    // The boxes go first, while the application that showed them is still alive.
    closeAllBoxes();
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

void tst_settings::startOnSettings(const QUrl &probe)
{
    m_application = std::make_unique<ORNAVEL>(probe);
    QVERIFY(m_application->start());
    // A phone-sized window, so that the controls are clicked in the layout a phone would show.
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // Holds only while no address is stored; with one stored the application opens on the login
    // view, and a test has to reach the settings through btnSettings.
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The first verdict of the probe, whichever it is.
    QTRY_VERIFY(!m_application->reachabilityMonitor()->isRunning());
}

void tst_settings::typeAndSave(const QString &address)
{
    // Looks the field up among the shown items, so the settings view must be on screen before this
    // is called.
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
    // Only the probe address differs between the online and offline rows; the server runs in both.
    startOnSettings(online ? QUrl(m_server->rootUrl()) : unreachable());
    // Confirms the premise of the row, since otherwise an offline row could pass while the
    // application was in fact online.
    QCOMPARE(ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable(), online);

    typeAndSave(address);
    // Compared without waiting: the refusal has to appear within the click, before any network
    // traffic. The list must hold this one message, so an additional offline notice would fail the
    // test.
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
    // What must remain after trimming. In the trailing slash row it ends in "/", and because
    // wsdlPath begins with one, the expected service path contains "//" after the port.
    const QString root = m_server->rootUrl() + suffix;

    typeAndSave(typed.arg(m_server->rootUrl()));
    // Busy while the server is asked; the inputs wait.
    QVERIFY(model->showbusycursor());
    // Read without waiting, so the busy state must already be set when the click returns.
    QVERIFY(find(window(), "busyIndicator")->isVisible());
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QVERIFY(!model->showbusycursor());
    QVERIFY(openMessages().isEmpty());

    const auto descriptions = descriptionRequests(*m_server);
    // A successful save needs the description once; a second fetch for the same check would be
    // caught here.
    QCOMPARE(descriptions.size(), 1);
    // Qt's HTTP stack normalises the path of the request line, so a double slash in the address
    // arrives as one; the addresses themselves keep it (checked on the model and the store below).
    QVERIFY(QString::fromUtf8(descriptions.constFirst().target).endsWith(wsdlPath));
    const auto checks = m_server->requests(QStringLiteral("ValidateServerUrl"));
    QCOMPARE(checks.size(), 1);
    QVERIFY(QString::fromUtf8(checks.constFirst().target).endsWith(endpointPath));
    // The call goes to the bare endpoint; the wsdl query belongs to the description fetch alone.
    QVERIFY(!checks.constFirst().target.contains('?'));
    // The operation takes no arguments, so the typed address is checked by reaching it and is not
    // sent as a value.
    QVERIFY(checks.constFirst().argumentNames().isEmpty());

    // The root and the path derived from it are compared separately, because the root is what is
    // stored and the path is what the service uses.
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
    // A reply that is no boolean counts as a refusal and not as a fault, so no message is expected
    // for it either.
    QTest::newRow("not a boolean") << QStringLiteral("maybe");
}

void tst_settings::refusedAddressChangesNothing()
{
    QFETCH(QString, reply);
    // Stored before the application is built, so that there is an old address to preserve. It also
    // makes the login view the first one, which is why startOnSettings() cannot be used here.
    IsolatedSettings::storeRoot(QStringLiteral("http://old.example"));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
    QVERIFY(m_application->start());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // Saving while the flag is still false would end in the offline notice and never reach the
    // server.
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    click(findShown(window(), "btnSettings"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(),
             QStringLiteral("http://old.example"));

    m_server->setReply(QStringLiteral("ValidateServerUrl"), reply);
    typeAndSave(m_server->rootUrl());
    // Waiting for the request first makes sure that the idle state awaited next is the one after
    // the check, not the one before it.
    QVERIFY(m_server->waitForRequests(QStringLiteral("ValidateServerUrl"), 1));
    QTRY_VERIFY(!model->showbusycursor());

    QVERIFY(openMessages().isEmpty());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The typed address stays in the field for correction, while the model and the store keep the
    // old one.
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(), m_server->rootUrl());
    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), QStringLiteral("http://old.example"));
    QCOMPARE(IsolatedSettings::storedRoot().toString(), QStringLiteral("http://old.example"));
}

void tst_settings::faultsAreShown_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    // A fault text sent by the server must be shown word for word. The other rows leave the
    // message empty, which asks only for some text that is not blank, as it comes from the network
    // side.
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
    // The first two failures hit the call after the description has been read; the last one hits
    // the description itself, so the call is never reached.
    if (failure == QLatin1String("fault"))
        m_server->setFault(QStringLiteral("ValidateServerUrl"), QStringLiteral("Server busy, try later"));
    else if (failure == QLatin1String("drop"))
        m_server->setDrop(QStringLiteral("ValidateServerUrl"));
    else
        m_server->setWsdlResponse(404, "text/plain", "not found");

    typeAndSave(m_server->rootUrl());
    // Waits for exactly one box, so a failure reported twice does not pass.
    QTRY_COMPARE(openMessages().size(), 1);
    const InformationBox *box = InformationBox::openBoxes().constFirst();
    QCOMPARE(box->title(), QStringLiteral("ERROR"));
    if (!message.isEmpty())
        QCOMPARE(openMessages().constFirst(), message);
    else
        QVERIFY2(!box->message().trimmed().isEmpty(), "a failure says what went wrong");
    QVERIFY(!model->showbusycursor());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // Not valid means that no value was written at all, which is stricter than an empty one.
    QVERIFY(!IsolatedSettings::storedRoot().isValid());

    // The user may correct and try again.
    closeAllBoxes();
    // Makes the call succeed from now on, but leaves the reply to the description request as it
    // was.
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
    // Here the description still answers 404, so a second try could not succeed and the row ends.
    if (failure == QLatin1String("no description"))
        return;
    // Typing again is not needed: the failed attempt left the address in the field.
    click(findShown(window(), "btnSave"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
}

void tst_settings::offlineSaveSendsNothing()
{
    startOnSettings(unreachable());
    QVERIFY(!ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable());
    typeAndSave(m_server->rootUrl());
    QTRY_COMPARE(openMessages(),
                 QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(InformationBox::openBoxes().constFirst()->icon(), Icons::imageUrl(QStringLiteral("InfoIcon")));
    // The typed address belongs to a running server, so zero requests show that the offline flag
    // alone stopped the save.
    QCOMPARE(serviceRequests(*m_server), 0);
}

void tst_settings::connectionFaultsSayWhatHappened_data()
{
    // The kind selects the peer that the test sets up. Every fragment in expected must occur in
    // the one message, which leaves the wording between them free.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing listens") << "refused"
                                     << QStringList{"refused the connection",
                                                    "Is the gateway running on that port?"};
    QTest::newRow("a port that never answers")
        << "silent" << QStringList{"did not answer within 1 seconds", "Check that the address and the port"};
    QTest::newRow("a web server without the service")
        << "not the service" << QStringList{"is not an Ornavel service", "HTTP status 404"};
    QTest::newRow("https:// to a plain server")
        << "https to plain" << QStringList{"does not use TLS", "http://"};
    // Names under .invalid are reserved and never resolve, so this row needs no outside network.
    QTest::newRow("an unknown host") << "unknown host"
                                     << QStringList{"\"ornavel-test.invalid\" could not be found"};
    QTest::newRow("a certificate for another name")
        << "wrong name" << QStringList{"is not trusted", "host name", "issued for 127.0.0.1"};
}

void tst_settings::connectionFaultsSayWhatHappened()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    startOnSettings(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The typed address is at fault in these rows, not the connection, so the application must be
    // online before it is saved.
    QVERIFY(model->IsInternetConnectionAvailable());

    // Declared outside the branches so that the listener, the certificate files and the TLS server
    // last until the message has been checked.
    QTcpServer raw;
    QTemporaryDir dir;
    SoapTestServer tls;
    QString address;
    if (kind == QLatin1String("refused")) {
        // Listening and closing again yields a port that refuses connections at once. The number
        // is read in between, because a closed server reports 0.
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        address = QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort());
        raw.close();
    } else if (kind == QLatin1String("silent") || kind == QLatin1String("https to plain")) {
        // Says nothing; or, to a TLS greeting, what a plain web server says.
        const bool answers = kind == QLatin1String("https to plain");
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        connect(&raw, &QTcpServer::newConnection, this, [&raw, answers] {
            QTcpSocket *socket = raw.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, answers] {
                // Reading empties the socket's buffer; the content does not matter, since the same
                // happens for a request and for a TLS greeting.
                socket->readAll();
                if (answers) {
                    socket->write(
                        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        });
        address = QStringLiteral("%1://127.0.0.1:%2").arg(answers ? "https" : "http").arg(raw.serverPort());
        // Bounds the wait for a peer that never answers. With 500 set here the message speaks of 1
        // seconds, which is what the data row expects.
        m_application->dialogUtils()->dlgWebserverSettings()->setCheckTimeout(500);
    } else if (kind == QLatin1String("not the service")) {
        // The server is reachable and speaks HTTP, so only the status of the description request
        // can reveal that the service is absent.
        m_server->setWsdlResponse(404, "text/html", "<html><body>Another site</body></html>");
        address = m_server->rootUrl();
    } else if (kind == QLatin1String("unknown host")) {
        address = QStringLiteral("http://ornavel-test.invalid:8085");
    } else {
        // The certificate names only the IP address, while the address below uses localhost. Both
        // lead to the same server, so the handshake gets as far as the certificate and then fails
        // on the name.
        const auto identity = ornavel::test::selfSigned(
            dir.path(), QStringLiteral("ip"), QStringLiteral("gateway"), {QStringLiteral("IP:127.0.0.1")});
        QVERIFY2(identity.isValid(), qPrintable(identity.error));
        QVERIFY(tls.startTls(identity.serverConfiguration()));
        address = QStringLiteral("https://localhost:%1").arg(tls.port());
    }

    typeAndSave(address);
    // Longer than the usual five seconds, because a name lookup can take its time to fail.
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages().size(), 1);
    const InformationBox *box = InformationBox::openBoxes().constFirst();
    QCOMPARE(box->title(), QStringLiteral("ERROR"));
    for (const QString &words : expected)
        QVERIFY2(box->message().contains(words), qPrintable(box->message()));
    // A certificate with a wrong name is not one to trust by hand: no confirmation is offered.
    QVERIFY(!findShown(window(), "certificateConfirmation"));
    QVERIFY(!model->showbusycursor());
    // The flag follows the probe address, so a failed check of another address must not turn it
    // off.
    QVERIFY(model->IsInternetConnectionAvailable());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QVERIFY(!IsolatedSettings::storedRoot().isValid());
}

void tst_settings::anAddressWithoutSchemeIsCompleted_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("secure");
    QTest::newRow("an IP address, completed with http://") << "127.0.0.1" << false;
    // "localhost:8085" reads to a URL parser as the scheme "localhost".
    QTest::newRow("a host name, completed with http://") << "localhost" << false;
    QTest::newRow("completed with https://") << "127.0.0.1" << true;
}

void tst_settings::anAddressWithoutSchemeIsCompleted()
{
    QFETCH(QString, host);
    QFETCH(bool, secure);
    SoapTestServer tls;
    QTemporaryDir dir;
    if (secure) {
        const auto identity = ornavel::test::selfSigned(
            dir.path(), QStringLiteral("s"), QStringLiteral("gateway"), {QStringLiteral("IP:127.0.0.1")});
        QVERIFY2(identity.isValid(), qPrintable(identity.error));
        QVERIFY(tls.startTls(identity.serverConfiguration()));
    }
    // The port belongs to the server that speaks the scheme to be chosen, so picking the wrong
    // button would not lead to the expected screen.
    const quint16 port = secure ? tls.port() : m_server->port();
    startOnSettings(QUrl(m_server->rootUrl()));
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
    const QString typed = QStringLiteral("%1:%2").arg(host).arg(port);

    typeAndSave(QLatin1Char(' ') + typed);
    // Nothing is sent for it; the two ways to complete it are offered instead of a failure.
    QTRY_VERIFY(findShown(window(), "schemeSuggestion"));
    QVERIFY(openMessages().isEmpty());
    QCOMPARE(serviceRequests(*m_server), 0);
    QCOMPARE(textOf(findShown(window(), "btnUsePlain")), QStringLiteral("Use http://") + typed);
    QCOMPARE(textOf(findShown(window(), "btnUseSecure")), QStringLiteral("Use https://") + typed);

    // Tapped where it is drawn, once the form has made room for it.
    QVERIFY(QQuickTest::qWaitForPolish(window()));
    click(findShown(window(), secure ? "btnUseSecure" : "btnUsePlain"));
    if (secure) {
        // The completed address is the one checked: its certificate is what is asked about next.
        QTRY_VERIFY(findShown(window(), "certificateConfirmation"));
        QCOMPARE(textOf(findShown(window(), "txtWebserverpath")), QStringLiteral("https://") + typed);
        // Trusting the certificate is covered by anUntrustedCertificateIsConfirmedAndPinned(), so
        // the secure row stops at the question.
        return;
    }
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);
    // The stored root includes the scheme, so the suggestion is not needed at the next start.
    QCOMPARE(IsolatedSettings::storedRoot().toString(), QStringLiteral("http://") + typed);
}

void tst_settings::anUntrustedCertificateIsConfirmedAndPinned()
{
    QTemporaryDir dir;
    const auto first =
        ornavel::test::selfSigned(dir.path(), QStringLiteral("first"), QStringLiteral("gateway.lan"),
                                  {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:gateway.lan")});
    const auto second =
        ornavel::test::selfSigned(dir.path(), QStringLiteral("second"), QStringLiteral("gateway.lan"),
                                  {QStringLiteral("IP:127.0.0.1")});
    QVERIFY2(first.isValid() && second.isValid(), qPrintable(first.error + second.error));
    SoapTestServer server;
    QVERIFY(server.startTls(first.serverConfiguration()));
    server.setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));
    // Prepared for the login and the connection list further down, which run against this same TLS
    // server.
    server.setReply(QStringLiteral("validateLogin"),
                    QStringLiteral(R"(<Result><User UserId="7" UserName="scott"/></Result>)"));
    server.setReply(QStringLiteral("GetConnections"), QStringLiteral("<Connections/>"));
    // Host and port without the scheme: the form in which pins are stored and in which the warning
    // names the server.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // The probe goes to the plain server, so neither the unknown certificate nor its later
    // exchange can change the connection flag.
    startOnSettings(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();

    // Shown for the user to compare, not trusted on its own.
    typeAndSave(server.rootUrl());
    QTRY_VERIFY(findShown(window(), "certificateConfirmation"));
    QVERIFY(openMessages().isEmpty());
    QVERIFY(!model->showbusycursor());
    QCOMPARE(textOf(findShown(window(), "lblCertificateFingerprint")),
             ornavel::test::fingerprintOf(first.certificate));
    const QStringList issuedFor =
        textOf(findShown(window(), "lblCertificateIssuedFor")).split(QStringLiteral(", "));
    // Compared as sets, because the order in which the names are listed does not matter.
    QCOMPARE(QSet<QString>(issuedFor.cbegin(), issuedFor.cend()),
             (QSet<QString>{QStringLiteral("127.0.0.1"), QStringLiteral("gateway.lan")}));
    QVERIFY(textOf(findShown(window(), "lblCertificateSubject")).contains(QLatin1String("gateway.lan")));
    // There is no earlier certificate to compare with, so the line for it must be hidden.
    QVERIFY(!findShown(window(), "lblCertificatePreviousFingerprint"));
    // Showing the certificate must not store anything; the pin and the address are written only
    // after the button is pressed.
    QVERIFY(pinnedAt(address).isEmpty());
    QVERIFY(!IsolatedSettings::storedRoot().isValid());

    QVERIFY(QQuickTest::qWaitForPolish(window()));
    click(findShown(window(), "btnTrustCertificate"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(pinnedAt(address), ornavel::test::fingerprintOf(first.certificate));
    QCOMPARE(IsolatedSettings::storedRoot().toString(), server.rootUrl());

    // Honoured by the application's own service: description, login and the list that follows.
    typeInto(findShown(window(), "txtUserName"), QStringLiteral("scott"));
    typeInto(findShown(window(), "txtPassword"), QStringLiteral("tiger"));
    click(findShown(window(), "btnLogin"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // The list is fetched after the view has changed, so the count below has to wait until the
    // application is idle again.
    QTRY_VERIFY(!model->showbusycursor());
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(server.requestCount(QStringLiteral("GetConnections")), 1);

    // Another certificate there: refused with a warning naming both, never taken silently.
    server.setTlsConfiguration(second.serverConfiguration());
    click(findShown(window(), "btnRefreshConnectionList"));
    QTRY_COMPARE(openMessages().size(), 1);
    const QString warning = openMessages().constFirst();
    for (const QString &words :
         {QStringLiteral("ERROR:The certificate of ") + address + QStringLiteral(" has changed"),
          ornavel::test::fingerprintOf(first.certificate), ornavel::test::fingerprintOf(second.certificate)})
        QVERIFY2(warning.contains(words), qPrintable(warning));
    // Still 1 from before: the connection is refused during the handshake, so the request never
    // gets to the server.
    QCOMPARE(server.requestCount(QStringLiteral("GetConnections")), 1);
    closeAllBoxes();

    // In the settings the change is shown with both fingerprints; left untrusted, the pin stays.
    click(findShown(window(), "btnSettings"));
    // The field already shows the stored address, so saving it unchanged checks the same server
    // again.
    click(findShown(window(), "btnSave"));
    QTRY_VERIFY(findShown(window(), "certificateConfirmation"));
    QCOMPARE(textOf(findShown(window(), "lblCertificateFingerprint")),
             ornavel::test::fingerprintOf(second.certificate));
    QCOMPARE(textOf(findShown(window(), "lblCertificatePreviousFingerprint")),
             ornavel::test::fingerprintOf(first.certificate));
    QVERIFY(
        textOf(findShown(window(), "lblCertificateWarning")).contains(QLatin1String("another certificate")));
    QVERIFY(QQuickTest::qWaitForPolish(window()));
    click(findShown(window(), "btnRejectCertificate"));
    QTRY_VERIFY(!findShown(window(), "certificateConfirmation"));
    // Rejecting keeps the old pin, so the new certificate goes on being refused.
    QCOMPARE(pinnedAt(address), ornavel::test::fingerprintOf(first.certificate));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
}

void tst_settings::backLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("from the login screen") << ViewNames::LoginDialog;
    QTest::newRow("from the connection list") << ViewNames::ConnectionsDialog;
}

void tst_settings::backLeavesEverythingAsItWas()
{
    QFETCH(QString, from);
    const QString stored = m_server->rootUrl();
    // A stored address gives the cancelled edit something to damage, both in the model and in the
    // store.
    IsolatedSettings::storeRoot(stored);
    m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
    QVERIFY(m_application->start());
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Goes straight to the view under test, which spares the connection list row a login.
    m_application->dialogUtils()->display(from);
    QCOMPARE(model->CURRENT_VIEW(), from);

    click(findShown(window(), "btnSettings"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    typeInto(findShown(window(), "txtWebserverpath"), QStringLiteral("http://elsewhere.example:9"));
    click(findShown(window(), "btnBack"));
    // Back leads to the view the settings were opened from, so it has to be remembered and cannot
    // be fixed to the login view.
    QCOMPARE(model->CURRENT_VIEW(), from);
    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), stored);
    QCOMPARE(IsolatedSettings::storedRoot().toString(), stored);
    QCOMPARE(serviceRequests(*m_server), 0);
    QVERIFY(openMessages().isEmpty());

    // The unsaved typing is gone the next time.
    click(findShown(window(), "btnSettings"));
    QCOMPARE(textOf(findShown(window(), "txtWebserverpath")), stored);
}

void tst_settings::theFirstStartHasNoWayBack()
{
    startOnSettings(QUrl(m_server->rootUrl()));
    // Waits for the title first. Without it the missing back button could simply mean that the
    // screen is not drawn yet.
    QTRY_VERIFY(findShown(window(), "lblScreenTitle"));
    QVERIFY(!findShown(window(), "btnBack"));
    QVERIFY(!m_application->dialogUtils()->dlgWebserverSettings()->canGoBack());
}

void tst_settings::themeIsAppliedAtOnceAndKept()
{
    startOnSettings(QUrl(m_server->rootUrl()));
    // Nothing is stored yet, so the device's own look applies. The test relies on a platform that
    // reports a light one.
    QVERIFY(!paintedDark(window()));
    QVERIFY(isChecked(findShown(window(), "rbThemeSystem")));

    click(findShown(window(), "rbThemeDark"));
    QTRY_VERIFY(paintedDark(window()));
    QVERIFY(isChecked(findShown(window(), "rbThemeDark")));
    QCOMPARE(QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
                 .value(QStringLiteral("theme"))
                 .toString(),
             QStringLiteral("dark"));
    // The message boxes follow the window.
    Utilities::DisplayError(QStringLiteral("dark box"));
    // The box is listed before its popup exists, so the popup has to be awaited.
    QTRY_VERIFY(InformationBox::openBoxes().constFirst()->popup());
    QObject *popup = InformationBox::openBoxes().constFirst()->popup();
    // Material.theme is an attached property and can be read only through the popup's QML context.
    // The value 1 is Material.Dark.
    QCOMPARE(QQmlProperty(popup, QStringLiteral("Material.theme"), qmlContext(popup)).read().toInt(), 1);
    closeAllBoxes();

    // Kept across a restart; the device's look again when asked for.
    m_application.reset();
    ORNAVELMODEL::resetForTesting();
    startOnSettings(QUrl(m_server->rootUrl()));
    QVERIFY(paintedDark(window()));
    QVERIFY(isChecked(findShown(window(), "rbThemeDark")));
    // Passing through the light theme shows that an explicit choice replaces the stored dark one.
    click(findShown(window(), "rbThemeLight"));
    QTRY_VERIFY(!paintedDark(window()));
    click(findShown(window(), "rbThemeSystem"));
    QVERIFY(!paintedDark(window()));
    // The choice is stored as a word of its own instead of by removing the key.
    QCOMPARE(QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
                 .value(QStringLiteral("theme"))
                 .toString(),
             QStringLiteral("system"));
}

void tst_settings::showingAgainDiscardsTyping()
{
    startOnSettings(QUrl(m_server->rootUrl()));
    typeInto(findShown(window(), "txtWebserverpath"), QStringLiteral("http://half-typed"));
    // Leaves and re-enters the view directly, without the back button, so the typing has to be
    // dropped when the view is shown.
    m_application->dialogUtils()->DisplayLoginDialog();
    m_application->dialogUtils()->DisplaySettingsDialog();
    QCOMPARE(findShown(window(), "txtWebserverpath")->property("text").toString(), QString());
}

void tst_settings::exitEndsTheApplicationWithCodeZero()
{
    startOnSettings(unreachable());
    // Queued so that it runs inside exec(), since asking the loop to exit before it runs has no
    // effect.
    QTimer::singleShot(0, this, [this] { click(findShown(window(), "btnLogout")); });
    // Should the button not end the loop, this does, with a code the test refuses.
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(3); });
    QCOMPARE(QGuiApplication::exec(), 0);
    QVERIFY(!IsolatedSettings::storedRoot().isValid());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Has to be set before the first QML with controls is loaded. The theme test reads Material
    // properties and needs this style.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_settings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
