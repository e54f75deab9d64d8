/*
 * Adds an account through the gateway's own command line, runs the gateway as a child process on a
 * free loopback port, and drives the client's window from the address screen to a login and a
 * refused login. initTestCase leaves the data directory, the running process and the port in
 * members that the test reads, and cleanupTestCase stops the process. The steps of the test build
 * on one another and cannot be reordered. Waits for a new view also end when a message opens, so
 * the comparison after them reports its text instead of a bare timeout.
 */
#include "GuiTest.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTcpServer>
#include <QTcpSocket>

using namespace guitest;

// The real client against the real gateway on loopback: confirm the server address, log in, and
// reach the connection list with the user's (empty) list of profiles.
class tst_e2e_login final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settingsThenLogin();

private:
    // Both the command that adds the user and the server work on this directory, so the login
    // finds the account. It is declared before the process and therefore removed after the process
    // object is gone.
    QTemporaryDir m_data;
    QProcess m_gateway;
    quint16 m_port = 0;
};

void tst_e2e_login::initTestCase()
{
    QVERIFY(m_data.isValid());
    QProcess add;
    add.start(QStringLiteral(ORNAVEL_GATEWAY),
              {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("demo"),
               QStringLiteral("--data"), m_data.path()});
    QVERIFY(add.waitForStarted());
    // The password is given twice, one line each. Closing the channel then marks the end of input,
    // so the command cannot wait for more.
    add.write("demo-password-1\ndemo-password-1\n");
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(60000));
    QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());

    // Listening without a port number lets the system pick a free one. It has to be read before
    // close(), since a server that no longer listens reports port 0.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_port = probe.serverPort();
    probe.close();
    m_gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_gateway.start(QStringLiteral(ORNAVEL_GATEWAY),
                    {QStringLiteral("serve"), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--data"), m_data.path()});
    QVERIFY(m_gateway.waitForStarted());
    // A started process need not be listening yet. The lambda runs anew at each check with a fresh
    // socket, which gets 200 ms to connect, until one succeeds or 20 seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        }(),
        20000);
}

void tst_e2e_login::cleanupTestCase()
{
    m_gateway.terminate();
    if (!m_gateway.waitForFinished(10000))
        m_gateway.kill();
}

void tst_e2e_login::settingsThenLogin()
{
    IsolatedSettings settings;
    QVERIFY(settings.isValid());
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    ORNAVEL application(QUrl(root + QLatin1Char('/')));
    QVERIFY(application.start());
    QQuickWindow *window = application.window();
    window->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);

    // The blanks around the address must not reach the settings: the stored root is compared below
    // with the bare one.
    typeInto(findShown(window, "txtWebserverpath"), QLatin1Char(' ') + root + QLatin1Char(' '));
    click(findShown(window, "btnSave"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::LoginDialog || !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(IsolatedSettings::storedRoot().toString(), root);

    typeInto(findShown(window, "txtUserName"), QStringLiteral("demo"));
    typeInto(findShown(window, "txtPassword"), QStringLiteral("demo-password-1"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::ConnectionsDialog || !openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(model->USER_INFO()->USER_ID() != 0);
    QCOMPARE(model->USER_INFO()->USER_NAME(), QStringLiteral("demo"));
    // The connection list that follows goes through with the session the login opened.
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), 20000);
    QCOMPARE(openMessages(), QStringList());

    // A wrong password is refused by the gateway and shown.
    application.dialogUtils()->DisplayLoginDialog();
    typeInto(findShown(window, "txtUserName"), QStringLiteral("demo"));
    typeInto(findShown(window, "txtPassword"), QStringLiteral("not-the-password"));
    click(findShown(window, "btnLogin"));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), 20000);
    QCOMPARE(InformationBox::openBoxes().constFirst()->title(), QStringLiteral("ERROR"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    closeAllBoxes();
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_login test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_login.moc"
