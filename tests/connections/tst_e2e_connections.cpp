/*
 * Drives the real client window through typed text and clicks against a gateway process started in
 * a temporary directory. Qt Test runs the private slots in the order they are declared, and here
 * that order matters: one application, one gateway and one data directory serve all three tests.
 * The first test stores the address and logs in, and the other two start from the connection list
 * it leaves on screen. The two tests that create a profile also delete it, because the last one
 * expects an empty list. Clicks are followed by polling on the model's current view, its list or
 * the open message boxes, since replies arrive asynchronously.
 */
#include "ConnectionsTest.h"
#include "GatewayProcess.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace connectionstest;
using namespace guitest;

namespace {

/// The list row whose title reads this.
QQuickItem *rowTitled(QQuickWindow *window, const QString &title)
{
    // The object found by name is the list view itself. Its rows are children of its contentItem,
    // so the pointer is moved there first, and a missing list leaves it null, which makes the loop
    // below run zero times.
    QQuickItem *content = window->findChild<QQuickItem *>(QStringLiteral("lstConnections"));
    content = content ? content->property("contentItem").value<QQuickItem *>() : nullptr;
    // The content item can hold children that are no rows, or rows that are hidden at the moment,
    // so object name and visibility are checked before the title. The title must match exactly:
    // "Inventory" does not find "Inventory 2026".
    for (QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>()) {
        if (row->objectName() == QLatin1String("connectionRow") && row->isVisible() &&
            Fixture::textIn(row, "lblTitle") == title)
            return row;
    }
    // Null means the row is not there yet, which lets callers poll this function inside
    // QTRY_VERIFY until the list has been refilled.
    return nullptr;
}

QQuickItem *inRow(QQuickItem *row, const char *name)
{
    return findItem(row, name);
}

} // namespace

// The real client against the real gateway on a random loopback port: confirm the address, log in,
// create a profile, see it listed, edit it, delete it; then stop the gateway and start it again: the
// first request afterwards reaches it.
class tst_e2e_connections final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, not before each one, so whatever a test changes in the
    // client or the gateway is still there for the next.
    void initTestCase();
    void cleanupTestCase();
    void profilesThroughTheRealGateway();
    void savedPasswordStaysOnTheGateway();
    void aServerThatCameBackIsReachedAtOnce();

private:
    // These helpers are plain members, not slots, so Qt Test does not run them as tests. A failed
    // check inside one of them returns from that helper alone, and the calling test goes on with
    // its next line.
    void startGateway();
    void stopGateway();
    void waitIdle();
    void fillAndSave(const QList<QPair<const char *, QString>> &inputs);
    void chooseType(const char *button);
    void login();
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }
    // Tells "no list at all" (-1) from "a list with no rows" (0), so comparing with 0 also proves
    // that the model holds a list.
    [[nodiscard]] int listed() const
    {
        const RecordList *list = ORNAVELMODEL::getInstance()->CONNECTIONS();
        return list ? list->count() : -1;
    }

    // Declared before the gateway because the gateway's initialiser takes its path. Members are
    // destroyed in reverse order, so the gateway object is gone before the directory is removed.
    QTemporaryDir m_data;
    gatewaytest::RestartableGateway m_gateway{m_data.path()};
    // Set again on each start of the gateway. It is used to build the address that is typed and
    // the error text that is expected.
    int m_port = 0;
    // Must exist before the application starts: the first test relies on finding no stored
    // address, which is why the client opens on its settings view.
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_e2e_connections::initTestCase()
{
    QVERIFY(m_data.isValid());
    // The account is added by a separate gateway run that finishes before the server is started on
    // the same data directory. Name and password must stay the same as those typed in login().
    const gatewaytest::ProcessResult added =
        gatewaytest::runGateway({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("ann"),
                                 QStringLiteral("--data"), m_data.path()},
                                "ann-password-1\nann-password-1\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    startGateway();

    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    // No probe address given: the device's network decides, as on a phone.
    m_application = std::make_unique<ORNAVEL>(QUrl());
    QVERIFY(m_application->start());
    // A small, phone-like window. Parts of the longer forms may lie outside it, which is why the
    // helpers reveal a control before they use it.
    window()->resize(360, 640);
    // Simulated clicks and keyboard focus need a window that is really on screen, so nothing is
    // sent before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

// The client goes first and the gateway after it, so the client never runs against a server that
// is being shut down.
void tst_e2e_connections::cleanupTestCase()
{
    closeAllBoxes();
    m_application.reset();
    stopGateway();
}

void tst_e2e_connections::startGateway()
{
    // On failure the gateway's own output becomes the failure text, as the test would otherwise
    // show nothing about why the process did not come up.
    QVERIFY2(m_gateway.start(), qPrintable(m_gateway.output()));
    m_port = m_gateway.port();
}

void tst_e2e_connections::stopGateway()
{
    // The result of stopping is checked too: anything other than 0 fails the running test, or the
    // cleanup when called from there.
    QCOMPARE(m_gateway.stop(), 0);
}

// Returns at once when nothing is busy, so it cannot prove that a request was made. Callers first
// wait for a visible effect, such as a changed view, and use this to let the remaining work
// finish.
void tst_e2e_connections::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), 20000);
}

// Expects the details form to be open. If the connection list were already the current view, the
// wait after the click would succeed at once and prove nothing. An empty list of inputs saves the
// form as it stands.
void tst_e2e_connections::fillAndSave(const QList<QPair<const char *, QString>> &inputs)
{
    for (const auto &[name, text] : inputs) {
        reveal(control(name));
        // The text replaces what the field held. Typing "Inventory 2026" over "Inventory" has to
        // give exactly that title, as the row is later searched by it.
        typeInto(control(name), text);
        // A failure inside typeInto() does not leave this loop by itself. Without this check the
        // remaining fields would be filled and a half-filled form saved.
        if (QTest::currentTestFailed())
            return;
    }
    reveal(control("btnCreateConnection"));
    click(control("btnCreateConnection"));
    // Ends on success or on any message box. An error is thus seen right away, and the comparison
    // below prints its text, where waiting for the view alone would run into the timeout and say
    // nothing about the cause.
    QTRY_VERIFY_WITH_TIMEOUT(ORNAVELMODEL::getInstance()->CURRENT_VIEW() == ViewNames::ConnectionsDialog ||
                                 !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    waitIdle();
}

// Expects the details form to be open. The button is searched in that dialog's own view, and its
// object name doubles as the failure text when it is missing.
void tst_e2e_connections::chooseType(const char *button)
{
    QQuickItem *item = findItem(m_application->dialogUtils()->dlgConnectionDetails()->view(), button);
    QVERIFY2(item, button);
    reveal(item);
    click(item);
    QTRY_VERIFY(typeChosen(m_application->dialogUtils(), button));
}

// Expects the login view. The name is typed even when it was kept from before, so the same steps
// serve the first login and the one after a restart.
void tst_e2e_connections::login()
{
    // The cursor starts in the user name, or in the password when the name is kept from before.
    QTRY_VERIFY(control("txtUserName") &&
                (control("txtUserName")->hasActiveFocus() || control("txtPassword")->hasActiveFocus()));
    typeInto(control("txtUserName"), QStringLiteral("ann"));
    typeInto(control("txtPassword"), QStringLiteral("ann-password-1"));
    click(control("btnLogin"));
    // Leaving for the connection list is the sign of success. A refused login shows as a message
    // instead, which the next comparison reports.
    QTRY_VERIFY_WITH_TIMEOUT(ORNAVELMODEL::getInstance()->CURRENT_VIEW() == ViewNames::ConnectionsDialog ||
                                 !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    waitIdle();
}

// Has to run first: it takes the client from the settings view to a logged-in, empty connection
// list, the state in which the other tests begin.
void tst_e2e_connections::profilesThroughTheRealGateway()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);

    typeInto(control("txtWebserverpath"), root);
    click(control("btnSave"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::LoginDialog || !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(IsolatedSettings::storedRoot().toString(), root);
    QVERIFY(model->IsInternetConnectionAvailable());

    login();
    // A 0 here means that a list arrived and has no rows. A list that never came would give -1 and
    // fail.
    QCOMPARE(listed(), 0);
    QVERIFY(control("lblNoConnections"));

    press(control("btnAddConnection"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    // The gateway named what it serves with its list: the form starts on the first, SQLite, and
    // asks only for the file.
    QCOMPARE(model->DATABASE_TYPES(), QStringLiteral("SQLITE=SQLite;PG=PostgreSQL"));
    // The part before "=" in each entry names the button: SQLITE gives btnDatabaseTypeSQLITE and
    // PG gives btnDatabaseTypePG.
    QVERIFY(typeChosen(m_application->dialogUtils(), "btnDatabaseTypeSQLITE"));
    QVERIFY(!control("txtHostName"));
    fillAndSave({{"txtConnectionName", QStringLiteral("Inventory")},
                 {"txtDatabaseName", QStringLiteral("inventory.db")}});
    QTRY_COMPARE(listed(), 1);
    QQuickItem *row = nullptr;
    // The row is assigned while polling, and the extra parentheses keep the assignment one
    // expression inside the macro. The pointer is fetched anew after each save, since a refilled
    // list may have replaced its rows.
    QTRY_VERIFY((row = rowTitled(window(), QStringLiteral("Inventory"))));
    QCOMPARE(inRow(row, "lblDatabaseType")->property("text").toString(), QStringLiteral("SQLITE"));
    QVERIFY(!control("lblNoConnections"));

    press(inRow(row, "btnEditConnection"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    QCOMPARE(control("lblHeading")->property("text").toString(), QStringLiteral("Edit Connection"));
    fillAndSave({{"txtConnectionName", QStringLiteral("Inventory 2026")}});
    QTRY_VERIFY((row = rowTitled(window(), QStringLiteral("Inventory 2026"))));
    // The new title together with an unchanged count shows that the profile was updated. A second
    // profile created by mistake would make this 2.
    QCOMPARE(listed(), 1);

    click(inRow(row, "btnRemoveConnection"));
    auto *callout = window()->findChild<QObject *>(QStringLiteral("deleteCallout"));
    // The click on the answer must wait until the callout reports itself opened, as a button of a
    // popup that is still opening may miss it.
    QTRY_VERIFY(callout->property("opened").toBool());
    click(callout->findChild<QQuickItem *>(QStringLiteral("btnYes")));
    QTRY_VERIFY(!callout->property("visible").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(listed(), 0, 20000);
    waitIdle();
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(control("lblNoConnections"));
}

// Starts from an empty list and follows one profile through four saves: created with a password,
// saved with the field left empty, saved with the password forgotten, and saved with a new one.
void tst_e2e_connections::savedPasswordStaysOnTheGateway()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // Gives null unless there is exactly one profile, so it can be polled while the list is
    // reloaded. It is called again for each check and the result is not kept, because a reload may
    // replace the object.
    const auto listedProfile = [model]() -> ConnectionInfoVO * {
        const RecordList *list = model->CONNECTIONS();
        return list && list->count() == 1 ? list->itemAt<ConnectionInfoVO>(0) : nullptr;
    };
    // Leaves the details form open with the password field in view, ready for fillAndSave(). The
    // row is polled because the list may still be reloading after the previous save.
    const auto editTheProfile = [this] {
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowTitled(window(), QStringLiteral("Reports"))));
        press(inRow(row, "btnEditConnection"));
        QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
        reveal(control("txtUserPassword"));
    };

    press(control("btnAddConnection"));
    chooseType("btnDatabaseTypePG");
    // Nobody typed this port. It comes with the chosen type, and the list must later return it
    // although fillAndSave() does not set it.
    QCOMPARE(control("txtPortId")->property("text").toString(), QStringLiteral("5432"));
    fillAndSave({{"txtConnectionName", QStringLiteral("Reports")},
                 {"txtHostName", QStringLiteral("db.example.invalid")},
                 {"txtDatabaseName", QStringLiteral("reports")},
                 {"txtUserName", QStringLiteral("ann")},
                 {"txtUserPassword", QStringLiteral("db-secret")}});
    // The list brings the profile without its password, marked as saved.
    QTRY_VERIFY(listedProfile());
    QCOMPARE(listedProfile()->DB_TYPE_CD(), QStringLiteral("PG"));
    QCOMPARE(listedProfile()->DB_PORT_ID(), QStringLiteral("5432"));
    QCOMPARE(listedProfile()->DB_USER_PASSWORD(), QString());
    // Two separate flags. After the password is forgotten, further down, the first stays true
    // while the second turns false, so the mark alone does not mean that a password exists.
    QVERIFY(listedProfile()->passwordMarked() && listedProfile()->passwordSaved());

    // Saved untouched: the gateway keeps it.
    editTheProfile();
    QCOMPARE(control("txtUserPassword")->property("text").toString(), QString());
    QVERIFY(control("lblPasswordSaved"));
    QCOMPARE(control("lblPasswordSaved")->property("text").toString(),
             QStringLiteral("a password is saved; type to replace it"));
    fillAndSave({{"txtDatabaseName", QStringLiteral("reports2")}});
    // Waiting for the new database name matters: the old one-row list would satisfy a check for
    // the profile or its saved password before the reload.
    QTRY_VERIFY(listedProfile() && listedProfile()->DB_NAME() == QLatin1String("reports2"));
    QVERIFY(listedProfile()->passwordSaved());

    // Forgotten: the gateway drops it, and the form has nothing left to forget.
    editTheProfile();
    reveal(control("chkForgetPassword"));
    click(control("chkForgetPassword"));
    fillAndSave({});
    QTRY_VERIFY(listedProfile() && !listedProfile()->passwordSaved());
    QVERIFY(listedProfile()->passwordMarked());
    editTheProfile();
    QVERIFY(!control("chkForgetPassword"));
    QVERIFY(!control("lblPasswordSaved"));

    // Typed again, it is saved again.
    fillAndSave({{"txtUserPassword", QStringLiteral("db-secret-2")}});
    QTRY_VERIFY(listedProfile() && listedProfile()->passwordSaved());

    QQuickItem *row = rowTitled(window(), QStringLiteral("Reports"));
    click(inRow(row, "btnRemoveConnection"));
    auto *callout = window()->findChild<QObject *>(QStringLiteral("deleteCallout"));
    QTRY_VERIFY(callout->property("opened").toBool());
    click(callout->findChild<QQuickItem *>(QStringLiteral("btnYes")));
    QTRY_VERIFY(!callout->property("visible").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(listed(), 0, 20000);
    waitIdle();
}

// Needs the logged-in client from before. The address is not typed again after the restart, so the
// test passes only if the gateway returns on the same port.
void tst_e2e_connections::aServerThatCameBackIsReachedAtOnce()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(model->IsInternetConnectionAvailable());

    stopGateway();
    // The network is there, the gateway is not: that is what the user reads.
    click(control("btnRefreshConnectionList"));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), 20000);
    QCOMPARE(
        openMessages(),
        QStringList{QStringLiteral("ERROR:The server 127.0.0.1:%1 refused the connection. Is the gateway "
                                   "running on that port?")
                        .arg(m_port)});
    // The next wait is for any open message, and a box left over from the refused request would
    // end it too early.
    closeAllBoxes();
    QVERIFY(model->IsInternetConnectionAvailable());

    startGateway();
    // The very next request reaches it. A restarted gateway has forgotten the session, and says so.
    click(control("btnRefreshConnectionList"));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), 20000);
    // One copy is taken so that the count, the text check and the failure output all speak of the
    // same moment.
    const QStringList messages = openMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.constFirst().startsWith(QLatin1String("ERROR:Your session has expired")),
             qPrintable(messages.constFirst()));
    pressOk();
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QStringLiteral("ann"));
    QTRY_VERIFY(control("txtPassword")->hasActiveFocus());
    login();
    QCOMPARE(openMessages(), QStringList());
    // The account still works after the restart and the list is still empty, so the data directory
    // outlived the process while the session did not.
    QCOMPARE(listed(), 0);
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
}

// Written out instead of using QTEST_MAIN because the style has to be chosen before any Qt Quick
// Controls are loaded, which happens when the test starts the application.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_connections test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_connections.moc"
