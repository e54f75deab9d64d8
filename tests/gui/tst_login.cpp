/*
 * Plays the login screen against a scripted server: a test sets the replies by method name, then
 * counts and reads the requests that came in. init and cleanup give every test and data row its
 * own settings, server and client. The client is made within the test, because the probe address
 * handed to it decides whether it takes itself to be online. startOnLogin brings it to a screen
 * ready for typing, typeCredentials fills the inputs, and a click leads to a message, a request or
 * another view. Refusals made by the client are compared right after the click, answers from the
 * server are waited for.
 */
#include "ScriptedGuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "ui/views/LoginComponent.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTcpServer>
#include <QTimer>

using namespace guitest;
using ornavel::test::SoapTestServer;

namespace {
const QString validateLogin = QStringLiteral("validateLogin");
// Two users on purpose: the client has to take the first one, id 7, and ignore the second.
const QString twoUsers = QStringLiteral(
    R"(<Result><User UserId="7" UserName="scott"/><User UserId="9" UserName="other"/></Result>)");

/// Catches what the help button hands to the device's browser.
class BrowserDouble final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};
} // namespace

class tst_login final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void validationMessages_data();
    void validationMessages();
    void trimmedCredentialsAndTheFirstUser();
    void noUserInTheReply_data();
    void noUserInTheReply();
    void failuresStayOnLogin_data();
    void failuresStayOnLogin();
    void offlineLoginSendsNothing();
    void loginBeforeTheFirstVerdictIsRefused();
    void sessionErrorAfterLoginLeadsBackOnlyThroughOk();
    void returningToLoginEmptiesTheInputs();
    void clearSettingsAndHelp();
    void exitEndsTheApplicationWithCodeZero();

private:
    void startOnLogin(const QUrl &probe);
    void typeCredentials(const QString &user, const QString &password);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }

    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

// Called before each test function and again before each data row, so no row sees the replies,
// request counts or settings of another. m_application is still null here; a test that touches
// window() or control() must create it first.
void tst_login::init()
{
    QVERIFY(startScripted(m_settings, m_server));
}

void tst_login::cleanup()
{
    // The order matters: the boxes are closed while the client still exists, the client goes
    // before the server it sends requests to, and the settings go last because the client may use
    // them until its end.
    closeAllBoxes();
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

// Starts the client and returns when the login screen can be used. With the scripted server as
// probe address the client ends up online, with unreachable() offline. The settings must already
// hold a server address, otherwise the first view would not be the login screen.
void tst_login::startOnLogin(const QUrl &probe)
{
    m_application = std::make_unique<ORNAVEL>(probe);
    QVERIFY(m_application->start());
    window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);
    // The monitor stops running once the first probe has been decided. Logging in earlier would be
    // refused as offline, whatever the probe address, and the tests would depend on timing.
    QTRY_VERIFY(!m_application->reachabilityMonitor()->isRunning());
    // The screen opens with the cursor in the user name.
    QTRY_VERIFY(control("txtUserName")->hasActiveFocus());
}

// Puts the texts in exactly as given, blanks included, so that trimming is left to the client.
// Nothing is submitted; the caller clicks the button or presses Enter.
void tst_login::typeCredentials(const QString &user, const QString &password)
{
    typeInto(control("txtUserName"), user);
    typeInto(control("txtPassword"), password);
}

void tst_login::validationMessages_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // The numbers count the messages and not the fields: a missing password is number 2 after a
    // missing user name, but number 1 alone. The user name line keeps its blank and line break
    // even when nothing follows, and the comparison is exact.
    QTest::newRow("both blank") << QString() << QString()
                                << QStringLiteral("1.User Name Required. \n2.Password Required.");
    QTest::newRow("only the user name blank")
        << QString() << QStringLiteral("tiger") << QStringLiteral("1.User Name Required. \n");
    QTest::newRow("only the password blank")
        << QStringLiteral("scott") << QString() << QStringLiteral("1.Password Required.");
    // Blanks alone count as nothing typed, for the password as well as for the user name in the
    // next row.
    QTest::newRow("password of blanks")
        << QStringLiteral("scott") << QStringLiteral("   ") << QStringLiteral("1.Password Required.");
    QTest::newRow("user name of blanks")
        << QStringLiteral("  ") << QStringLiteral("tiger") << QStringLiteral("1.User Name Required. \n");
}

void tst_login::validationMessages()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    startOnLogin(QUrl(m_server->rootUrl()));

    typeCredentials(user, password);
    click(control("btnLogin"));
    // No waiting is needed: the inputs are checked during the click, before anything is sent, as
    // the request count of 0 confirms.
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:") + message});
    QCOMPARE(m_server->requestCount(validateLogin), 0);
    // Trimming serves the check alone. In the row with three blanks as password the field still
    // holds all three afterwards, so the user finds the inputs as they were left.
    QCOMPARE(control("txtUserName")->property("text").toString(), user);
    QCOMPARE(control("txtPassword")->property("text").toString(), password);
}

void tst_login::trimmedCredentialsAndTheFirstUser()
{
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_server->setReply(validateLogin, twoUsers, 200);
    m_server->setReply(QStringLiteral("GetConnections"), QStringLiteral("<Connections/>"));

    typeCredentials(QStringLiteral("  scott "), QStringLiteral(" ti ger  "));
    // Enter in the password field logs in; pressed again while waiting, it sends nothing more.
    QTest::keyClick(window(), Qt::Key_Return);
    // Checked between the two key presses, to be sure that the second one really falls into the
    // wait for the reply.
    QVERIFY(model->showbusycursor());
    QTest::keyClick(window(), Qt::Key_Return);
    QVERIFY(m_server->waitForRequests(validateLogin, 1));
    const auto request = m_server->lastRequest(validateLogin);
    // The names are compared as a list, so their order in the request counts too.
    QCOMPARE(request.argumentNames(), (QStringList{QStringLiteral("userName"), QStringLiteral("password")}));
    // Blanks are cut at the ends and kept inside: "  scott " is sent as "scott", and " ti ger  "
    // as "ti ger".
    QCOMPARE(request.argumentText(QStringLiteral("userName")), QStringLiteral("scott"));
    QCOMPARE(request.argumentText(QStringLiteral("password")), QStringLiteral("ti ger"));

    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // Counted once the view has changed. By then the second Enter has been handled, and a request
    // of its own would show here.
    QCOMPARE(m_server->requestCount(validateLogin), 1);
    QCOMPARE(model->USER_INFO()->USER_ID(), 7);
    QCOMPARE(model->USER_INFO()->USER_NAME(), QStringLiteral("scott"));
    QVERIFY(openMessages().isEmpty());
    // The connection list is asked for at once, for that user.
    QVERIFY(m_server->waitForRequests(QStringLiteral("GetConnections"), 1));
    QCOMPARE(m_server->lastRequest(QStringLiteral("GetConnections")).argumentText(QStringLiteral("userId")),
             QStringLiteral("7"));
}

void tst_login::noUserInTheReply_data()
{
    QTest::addColumn<QString>("reply");
    // None of these replies names a user, yet none reports an error either. The client has to
    // notice this itself and supply its own message.
    QTest::newRow("empty result") << QStringLiteral("<Result/>");
    QTest::newRow("empty reply") << QString();
    QTest::newRow("plain text") << QStringLiteral("welcome");
}

void tst_login::noUserInTheReply()
{
    QFETCH(QString, reply);
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The pointer is kept and not a copy of the values: a failed login must not even replace the
    // object by an equal one.
    const UserInfoVO *before = model->USER_INFO();
    m_server->setReply(validateLogin, reply);

    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Check your login credentials")});
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(model->USER_INFO(), before);
    QVERIFY(!model->showbusycursor());
}

void tst_login::failuresStayOnLogin_data()
{
    // The kind selects which answer the test scripts, the message is what the user must then see.
    // An unknown kind would end up in the last branch and be answered with a fault.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("error reply") << QStringLiteral("error")
                                 << QStringLiteral("ERROR:Invalid user name or password");
    // Before a login there is no session to lose, so this is shown like the other errors and OK
    // leads nowhere. After a login the same ErrorCode makes OK return to the login screen, as
    // sessionErrorAfterLoginLeadsBackOnlyThroughOk checks.
    QTest::newRow("session error reply")
        << QStringLiteral("session") << QStringLiteral("ERROR:Session expired");
    QTest::newRow("fault") << QStringLiteral("fault") << QStringLiteral("ERROR:Gateway is restarting");
}

void tst_login::failuresStayOnLogin()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (kind == QLatin1String("error"))
        m_server->setReply(
            validateLogin,
            QStringLiteral(R"(<Result Error="Invalid user name or password" ErrorCode="2"/>)"));
    else if (kind == QLatin1String("session"))
        m_server->setReply(validateLogin,
                           QStringLiteral(R"(<Result Error="Session expired" ErrorCode="1"/>)"));
    else
        m_server->setFault(validateLogin, QStringLiteral("Gateway is restarting"));

    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    QTRY_COMPARE(openMessages(), QStringList{message});
    // The screen must be released after a failure, or the user could not try again.
    QVERIFY(!model->showbusycursor());

    // OK leaves the user where they are, with what they typed.
    pressOk();
    QTRY_VERIFY(openMessages().isEmpty());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QStringLiteral("scott"));
}

void tst_login::offlineLoginSendsNothing()
{
    startOnLogin(unreachable());
    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    // The verdict was already in when startOnLogin returned, so the click answers at once. It is
    // an INFORMATION box and not an ERROR one, and nothing goes out to the server.
    QCOMPARE(openMessages(),
             QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(m_server->requestCount(validateLogin), 0);
}

void tst_login::loginBeforeTheFirstVerdictIsRefused()
{
    // A probe address that accepts the connection and never answers: no verdict for a while.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // startOnLogin cannot be used here: it waits for the monitor to finish, and this test needs it
    // still running.
    m_application =
        std::make_unique<ORNAVEL>(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
    QVERIFY(m_application->start());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // Makes sure that the click below happens without a verdict. With a finished probe the same
    // message would only repeat the offline case.
    QVERIFY(m_application->reachabilityMonitor()->isRunning());

    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    QCOMPARE(openMessages(),
             QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(m_server->requestCount(validateLogin), 0);
}

void tst_login::sessionErrorAfterLoginLeadsBackOnlyThroughOk()
{
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_server->setReply(validateLogin, twoUsers);
    // The login itself succeeds; the session error comes with the request for the connection list
    // that follows it.
    m_server->setReply(QStringLiteral("GetConnections"),
                       QStringLiteral(R"(<Result Error="Session expired" ErrorCode="1"/>)"));

    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Session expired")});
    // The view had already changed when the error arrived, so the message lies over the connection
    // list.
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);

    // The close button leaves the user where they are...
    click(InformationBox::openBoxes().constFirst()->popup()->findChild<QQuickItem *>(
        QStringLiteral("btnClose")));
    QTRY_VERIFY(openMessages().isEmpty());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);

    // ...OK leads to the login screen with the session's user name, the password empty and the
    // cursor in it.
    closeAllBoxes();
    // A password is planted in the hidden login screen, so that finding the field empty after OK
    // proves that it was cleared and had not simply been empty before.
    m_application->dialogUtils()->dlgLogin()->setPassword(QStringLiteral("left over"));
    // The scripted reply is still set, so asking for the list again brings the same error and a
    // new box to press OK in.
    Utilities::getConnections();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Session expired")});
    pressOk();
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QStringLiteral("scott"));
    QCOMPARE(control("txtPassword")->property("text").toString(), QString());
    QTRY_VERIFY(control("txtPassword")->hasActiveFocus());
}

void tst_login::returningToLoginEmptiesTheInputs()
{
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_server->setReply(validateLogin, twoUsers);
    m_server->setReply(QStringLiteral("GetConnections"), QStringLiteral("<Connections/>"));
    // Needed for the second half of the test, where the save button has the server address
    // confirmed before the login screen comes back.
    m_server->setReply(QStringLiteral("ValidateServerUrl"), QStringLiteral("true"));

    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnLogin"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // The connection list request holds the screen until it is answered.
    QTRY_VERIFY(!model->showbusycursor());

    // Back to login from the connection list (its exit button passes through the login screen)...
    m_application->dialogUtils()->DisplayLoginDialog();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QString());
    QCOMPARE(control("txtPassword")->property("text").toString(), QString());

    // ...and through a confirmed server address.
    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    click(control("btnSettings"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The address is left as it was: confirming it is enough to return to login, and the inputs
    // typed before must be gone.
    click(control("btnSave"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QString());
    QCOMPARE(control("txtPassword")->property("text").toString(), QString());
    QTRY_VERIFY(control("txtUserName")->hasActiveFocus());
}

void tst_login::clearSettingsAndHelp()
{
    startOnLogin(QUrl(m_server->rootUrl()));
    typeCredentials(QStringLiteral("scott"), QStringLiteral("tiger"));
    QCOMPARE(control("txtPassword")->property("echoMode").toInt(), 2); // TextInput.Password: masked
    click(control("btnClear"));
    QCOMPARE(control("txtUserName")->property("text").toString(), QString());
    QCOMPARE(control("txtPassword")->property("text").toString(), QString());

    // Help is the help page of the gateway in use, wherever it is: never a fixed address, which on a
    // phone would be the phone itself.
    BrowserDouble browser;
    // Registered for http because that is the scheme of the scripted server's address. It is taken
    // away again right after the click, since the double is a local object and the handler is
    // shared by the whole process.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    click(control("btnHelp"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The whole list is compared, so a second opening or a different address would fail as well.
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(m_server->rootUrl())});
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);

    click(control("btnSettings"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // The settings screen starts out with the address in use, so that saving it unchanged confirms
    // the same server.
    QCOMPARE(control("txtWebserverpath")->property("text").toString(), m_server->rootUrl());
}

void tst_login::exitEndsTheApplicationWithCodeZero()
{
    startOnLogin(QUrl(m_server->rootUrl()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // A user with an id is put into the model directly, without a login, so that there is
    // something for the exit button to drop.
    auto user = UserInfoVO::create();
    user->setUSER_ID(7);
    model->setUSER_INFO(user);

    // Fires as soon as exec() runs. Clicking before that would have no effect, because a request
    // to exit is ignored while no event loop is running.
    QTimer::singleShot(0, this, [this] { click(control("btnLogout")); });
    // Should the button not end the loop, this does, with a code the test refuses.
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(3); });
    // exec() returns the code handed to exit: 0 when the button ended the loop, 3 when the timer
    // above had to.
    QCOMPARE(QGuiApplication::exec(), 0);
    // Leaving the application must also log the user out: the model holds a different object,
    // whose id is 0 instead of 7.
    QVERIFY(model->USER_INFO() != user.data());
    QCOMPARE(model->USER_INFO()->USER_ID(), 0);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The style is fixed when the first Quick Controls are loaded, so it is set before a test
    // creates the client.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_login test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
