// The server settings screen in what it says back: a certificate to confirm (new, and changed), an
// address without its scheme, and two connection faults. Each comes from a real check against a
// server on loopback, not from a state set by hand.
#include "ORNAVEL.h"
#include "business/CertificatePins.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"

#include <SoapTestServer.h>
#include <TestCertificates.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using ornavel::test::SoapTestServer;

// Drives the real application against servers on loopback and saves one PNG for every pairing of
// settings state and window size. The certificates, servers and application are built once in
// initTestCase and shared by the rows, so render starts by undoing what an earlier row may have
// left: open boxes, stored settings, the served certificate and the address. Each state but the
// plain one is then reached by entering an address and calling save(), as a user would. The
// picture is taken only once the busy cursor is gone and the boxes have finished opening.
class tst_settings_shots final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void render_data();
    void render();
    void cleanupTestCase();

private:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_certificates;
    QTcpServer m_network; ///< stands in for the device's network: up
    SoapTestServer m_tls;
    SoapTestServer m_plain;
    ornavel::test::TlsIdentity m_first;
    ornavel::test::TlsIdentity m_second;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_settings_shots::initTestCase()
{
    QVERIFY(m_settingsDir.isValid() && m_certificates.isValid());
    // setPath does not reach QSettings objects that already exist, so it comes before the
    // application is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QVERIFY(QDir().mkpath(QStringLiteral(ORNAVEL_SCREENSHOT_DIR)));
    m_first = ornavel::test::selfSigned(m_certificates.path(), QStringLiteral("first"),
                                        QStringLiteral("gateway.lan"),
                                        {QStringLiteral("DNS:gateway.lan"), QStringLiteral("IP:127.0.0.1")});
    m_second = ornavel::test::selfSigned(m_certificates.path(), QStringLiteral("second"),
                                         QStringLiteral("gateway.lan"), {QStringLiteral("IP:127.0.0.1")});
    QVERIFY2(m_first.isValid() && m_second.isValid(), qPrintable(m_first.error + m_second.error));
    QVERIFY(m_tls.startTls(m_first.serverConfiguration()));
    QVERIFY(m_plain.start());
    m_plain.setWsdlResponse(404, "text/html", "<html><body>Another site</body></html>");
    QVERIFY(m_network.listen(QHostAddress::LocalHost));
    // Any bytes received draw an empty 200 and a close; the request itself is not parsed.
    connect(&m_network, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *socket = m_network.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    m_application =
        std::make_unique<ORNAVEL>(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_network.serverPort())));
    QVERIFY(m_application->start());
    // The answer comes from m_network in this same thread, so the wait has to keep the event loop
    // running, which QTRY_VERIFY does.
    QTRY_VERIFY(ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable());
}

void tst_settings_shots::cleanupTestCase()
{
    // Ends the application while the loopback servers it was given are still alive.
    m_application.reset();
}

void tst_settings_shots::render_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");
    const QList<QPair<const char *, QSize>> sizes = {
        {"phone", QSize(360, 640)}, {"phone-landscape", QSize(640, 360)}, {"tablet", QSize(1280, 800)}};
    for (const char *screen : {"settings-theme", "settings-certificate", "settings-certificate-changed",
                               "settings-scheme", "settings-refused", "settings-not-a-service"}) {
        // Six screens in three sizes give eighteen rows, named like
        // "settings-refused-phone-landscape".
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", screen, sizeName) << QString::fromLatin1(screen) << size;
    }
}

void tst_settings_shots::render()
{
    QFETCH(QString, screen);
    QFETCH(QSize, size);
    // A box left over from the previous row would upset the count of exactly one below and show up
    // in the picture.
    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    // Pins are kept in this store. Without clearing it, a certificate pinned by an earlier
    // "changed" row would still count as known.
    QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel")).clear();
    // The "changed" rows leave the second certificate in place, so the first is put back for every
    // row.
    m_tls.setTlsConfiguration(m_first.serverConfiguration());

    QQuickWindow *window = m_application->window();
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window system may apply the new size later than resize() returns.
    QTRY_COMPARE(window->size(), size);

    DialogUtils *navigator = m_application->dialogUtils();
    ORNAVELMODEL::getInstance()->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://127.0.0.1:8085"));
    navigator->DisplayLoginDialog();
    navigator->DisplaySettingsDialog();
    SettingsComponent *settings = navigator->dlgWebserverSettings();
    // Listening briefly makes the system pick a free port; once it is closed again, nothing
    // accepts connections there.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    if (screen == QLatin1String("settings-certificate") ||
        screen == QLatin1String("settings-certificate-changed")) {
        if (screen == QLatin1String("settings-certificate-changed")) {
            // Pinning the first certificate and then serving the second at the same address is
            // what makes the check see a change. Both must happen before save().
            QVERIFY(
                CertificatePins::pin(CertificatePins::addressOf(QUrl(m_tls.rootUrl())), m_first.certificate));
            m_tls.setTlsConfiguration(m_second.serverConfiguration());
        }
        settings->setWEB_SERVER_ROOT_PATH(m_tls.rootUrl());
        settings->save();
        QTRY_VERIFY(settings->certificatePending());
    } else if (screen == QLatin1String("settings-scheme")) {
        settings->setWEB_SERVER_ROOT_PATH(QStringLiteral("gateway.lan:8085"));
        settings->save();
        // Checked at once, without waiting: the suggestion has to be there when save() returns,
        // since no server is involved.
        QVERIFY(!settings->plainSuggestion().isEmpty());
    } else if (screen == QLatin1String("settings-refused")) {
        settings->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        settings->save();
        QTRY_COMPARE(InformationBox::openBoxes().size(), 1);
    } else if (screen == QLatin1String("settings-not-a-service")) {
        settings->setWEB_SERVER_ROOT_PATH(m_plain.rootUrl());
        settings->save();
        QTRY_COMPARE(InformationBox::openBoxes().size(), 1);
    }
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // A box is listed before its popup has finished its opening transition; "opened" turns true
    // only after it.
    for (InformationBox *box : InformationBox::openBoxes())
        QTRY_VERIFY(box->popup() && box->popup()->property("opened").toBool());
    // What was scrolled into view has settled.
    QTest::qWait(100);
    QImage image;
    // The grab is in device pixels: at a ratio of 2, a 360x640 window must give 720x1280. Each
    // retry grabs anew.
    QTRY_COMPARE((image = window->grabWindow()).size(), size * window->devicePixelRatio());
    // The name carries the logical size, as in "settings-theme-360x640.png", so it is the same at
    // any pixel ratio and a new run overwrites the old picture.
    const QString file = QStringLiteral(ORNAVEL_SCREENSHOT_DIR "/%1-%2x%3.png")
                             .arg(screen)
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY2(image.save(file), qPrintable(file));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_settings_shots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_shots.moc"
