/*
 * Runs one client against an HTTPS gateway whose self-signed certificate no authority vouches for,
 * through trusting it, logging in and meeting a different certificate at the same address.
 * initTestCase makes two certificates and one account, starts the gateway with the first
 * certificate and opens the window that the whole test uses. startGateway is called again in
 * mid-test to swap the certificate under the running client. The test is a single story: later
 * steps rely on the pin, the address and the account that earlier ones left. Results are read from
 * the model's view, the open messages and the stored settings.
 */
#include "GatewayProcess.h"
#include "GuiTest.h"
#include "TestCertificates.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QtQuickTest/quicktest.h>

using namespace guitest;

namespace {

/// Catches what the help button hands to the device's browser.
class BrowserDouble final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

QString pinnedAt(const QString &address)
{
    return QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
        .value(QStringLiteral("certificatepins/") + address)
        .toString();
}

// A label can hold zero-width spaces (U+200B) as invisible places to break a long line; they are
// taken out so that the text compares equal to the plain fingerprint. A null item gives an empty
// string, so a control that is not shown fails a comparison instead of crashing the test.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString().remove(QChar(0x200B)) : QString();
}

} // namespace

// The real client against the real gateway serving HTTPS with a certificate of its own: the
// certificate trusted by hand on the settings screen and then held to, the help page of that
// gateway, and settings left without saving.
class tst_e2e_settings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aGatewayWithItsOwnCertificate();

private:
    void startGateway(const ornavel::test::TlsIdentity &identity);
    void waitIdle();
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }

    // Must stay above m_gateway, whose initializer reads this path: members are initialized in the
    // order of their declaration.
    QTemporaryDir m_data;
    QTemporaryDir m_certificates;
    gatewaytest::RestartableGateway m_gateway{m_data.path()};
    ornavel::test::TlsIdentity m_first;
    ornavel::test::TlsIdentity m_second;
    std::unique_ptr<IsolatedSettings> m_settings;
    // Declared after the settings so that it is destroyed before them, even when cleanupTestCase
    // did not reset it.
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_e2e_settings::initTestCase()
{
    QVERIFY(m_data.isValid() && m_certificates.isValid());
    // Both identities carry the same name and the same IP address. The client therefore cannot
    // tell them apart by whom they are issued for, and has to notice the change by the certificate
    // itself.
    m_first = ornavel::test::selfSigned(m_certificates.path(), QStringLiteral("first"),
                                        QStringLiteral("gateway"), {QStringLiteral("IP:127.0.0.1")});
    m_second = ornavel::test::selfSigned(m_certificates.path(), QStringLiteral("second"),
                                         QStringLiteral("gateway"), {QStringLiteral("IP:127.0.0.1")});
    QVERIFY2(m_first.isValid() && m_second.isValid(), qPrintable(m_first.error + m_second.error));
    const gatewaytest::ProcessResult added =
        gatewaytest::runGateway({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("ann"),
                                 QStringLiteral("--data"), m_data.path()},
                                "ann-password-1\nann-password-1\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    startGateway(m_first);

    // The isolated settings come before the client, so that what it reads at its start and stores
    // later stays apart from the user's own settings.
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    // No stand-in network: the device's own decides, as on a phone.
    m_application = std::make_unique<ORNAVEL>(QUrl());
    QVERIFY(m_application->start());
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void tst_e2e_settings::cleanupTestCase()
{
    closeAllBoxes();
    // The client goes first, while the gateway it talks to is still up. The gateway must then end
    // by itself with exit code 0.
    m_application.reset();
    QCOMPARE(m_gateway.stop(), 0);
}

// Writes the configuration for the given identity and starts the gateway with it. Both calls use
// the same file name, and Truncate drops the earlier text, so the second identity fully replaces
// the first.
void tst_e2e_settings::startGateway(const ornavel::test::TlsIdentity &identity)
{
    const QString ini = m_certificates.filePath(QStringLiteral("gateway.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[tls]\ncertificate = " + identity.certificateFile.toUtf8() +
               "\nprivate_key = " + identity.keyFile.toUtf8() + "\n");
    // Closing flushes the text to the file before the gateway opens it.
    file.close();
    QVERIFY2(m_gateway.start({QStringLiteral("--config"), ini}), qPrintable(m_gateway.output()));
}

// Waits until no request holds the screen. Called before messages are counted or the next button
// is clicked, so that an answer still under way cannot change the result afterwards.
void tst_e2e_settings::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), 20000);
}

void tst_e2e_settings::aGatewayWithItsOwnCertificate()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString root = QStringLiteral("https://127.0.0.1:%1").arg(m_gateway.port());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_gateway.port());
    // The expected fingerprints are computed here from the certificates themselves and not taken
    // from anything the client shows or stores.
    const QString firstPrint = ornavel::test::fingerprintOf(m_first.certificate);
    const QString secondPrint = ornavel::test::fingerprintOf(m_second.certificate);
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The first start has no way back.
    QVERIFY(!control("btnBack"));

    // The certificate nobody vouches for is shown to be compared, and trusted by hand.
    typeInto(control("txtWebserverpath"), root);
    click(control("btnSave"));
    // control() gives null for an item that is not shown, so the pointer itself serves as the
    // condition.
    QTRY_VERIFY_WITH_TIMEOUT(control("certificateConfirmation") || !openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(textOf(control("lblCertificateFingerprint")), firstPrint);
    QCOMPARE(textOf(control("lblCertificateIssuedFor")), QStringLiteral("127.0.0.1"));
    // The confirmation has only just appeared. Its layout has to settle first, or the click could
    // miss the button.
    QVERIFY(QQuickTest::qWaitForPolish(window()));
    click(control("btnTrustCertificate"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::LoginDialog || !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(pinnedAt(address), firstPrint);
    QCOMPARE(IsolatedSettings::storedRoot().toString(), root);

    // Help is this gateway's own page.
    BrowserDouble browser;
    // While the handler is set, https addresses meant for the browser go to the double. It is
    // removed right after the click, because it refers to a local object and would otherwise
    // outlast it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    click(control("btnHelp"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(root)});
    {
        QNetworkAccessManager network;
        QNetworkRequest request(browser.opened.constFirst());
        QSslConfiguration tls = request.sslConfiguration();
        // This request does not go through the client, so it knows nothing of the pin. Making the
        // certificate its sole authority lets the page load with normal verification switched on.
        tls.setCaCertificates({m_first.certificate});
        request.setSslConfiguration(tls);
        QNetworkReply *page = network.get(request);
        QTRY_VERIFY_WITH_TIMEOUT(page->isFinished(), 20000);
        QCOMPARE(page->error(), QNetworkReply::NoError);
        QVERIFY(page->readAll().contains("<h1>Ornavel gateway</h1>"));
        // When a check above leaves the function early, the manager deletes the reply as its
        // child.
        delete page;
    }

    // Settings left with Back: where the user was, nothing changed.
    click(control("btnSettings"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // An address that differs from the stored one, so that it would show up in the model or the
    // settings below if Back saved it.
    typeInto(control("txtWebserverpath"), QStringLiteral("https://127.0.0.1:1"));
    click(control("btnBack"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), root);
    QCOMPARE(IsolatedSettings::storedRoot().toString(), root);

    // The pin holds for the description, the login and the list that follows.
    QTRY_VERIFY(control("txtUserName") && control("txtUserName")->hasActiveFocus());
    typeInto(control("txtUserName"), QStringLiteral("ann"));
    typeInto(control("txtPassword"), QStringLiteral("ann-password-1"));
    click(control("btnLogin"));
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::ConnectionsDialog || !openMessages().isEmpty(), 20000);
    // The view changes before the connection list has arrived. Without this wait an error in that
    // second request would be missed by the check of the messages.
    waitIdle();
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(ORNAVELMODEL::getInstance()->CONNECTIONS());

    // The gateway comes back with another certificate: refused, with both fingerprints named.
    QCOMPARE(m_gateway.stop(), 0);
    // root and address are not computed again, so the rest of the test relies on the gateway
    // coming back on the same port.
    startGateway(m_second);
    click(control("btnRefreshConnectionList"));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), 20000);
    waitIdle();
    const QStringList messages = openMessages();
    // Exactly one message: a failed refresh must not report the same change twice. The loop then
    // looks for the address and both fingerprints in it.
    QCOMPARE(messages.size(), 1);
    for (const QString &words :
         {QStringLiteral("ERROR:The certificate of ") + address + QStringLiteral(" has changed"), firstPrint,
          secondPrint})
        QVERIFY2(messages.constFirst().contains(words), qPrintable(messages.constFirst()));
    closeAllBoxes();
    // Refusing the new certificate must leave the stored pin as it was.
    QCOMPARE(pinnedAt(address), firstPrint);

    // Only an explicit choice in the settings replaces it; then the gateway is reached again.
    click(control("btnSettings"));
    // Saved without typing, so the address is the one already stored and the certificate alone is
    // what has to be confirmed.
    click(control("btnSave"));
    QTRY_VERIFY_WITH_TIMEOUT(control("certificateConfirmation") || !openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages(), QStringList());
    // This time the old fingerprint is shown beside the new one, so the user can see what is being
    // replaced.
    QCOMPARE(textOf(control("lblCertificatePreviousFingerprint")), firstPrint);
    QCOMPARE(textOf(control("lblCertificateFingerprint")), secondPrint);
    QVERIFY(QQuickTest::qWaitForPolish(window()));
    click(control("btnTrustCertificate"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::LoginDialog || !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(pinnedAt(address), secondPrint);
    // Confirming the certificate leads to the login screen again, so the account has to log in
    // anew. This also proves that the new pin serves real requests and not just the settings
    // screen.
    typeInto(control("txtUserName"), QStringLiteral("ann"));
    typeInto(control("txtPassword"), QStringLiteral("ann-password-1"));
    click(control("btnLogin"));
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::ConnectionsDialog || !openMessages().isEmpty(), 20000);
    waitIdle();
    QCOMPARE(openMessages(), QStringList());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Has to come before the first Quick Controls are loaded, since a style set later has no
    // effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_settings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_settings.moc"
