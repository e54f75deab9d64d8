// The whole road of one user, clicked through the real screens against the ornavel-gateway
// executable: over the demo SQLite database, and over a scratch PostgreSQL database when built
// with E2E_POSTGRES. Each test function walks on from where the previous one stopped.
#include "ConnectionsTest.h"
#include "ExplorerTest.h"
#include "GatewayProcess.h"
#include "GuiTest.h"
#include "PgScratch.h"
#include "TypeText.h"
#include "business/LogoutDelegate.h"
#include "business/ORNAVELSERVICES.h"
#include "settings/ViewNames.h"
#include "ui/views/ActionsComponent.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/DatabaseMonitorDetailViewComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/Appearance.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QFile>

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QSignalSpy>
#include <cmath>

using namespace guitest;

namespace {
// The upper limit for waits on the gateway. The QTRY macros go on as soon as their condition
// holds, so a generous limit costs time only when something fails.
constexpr int kTimeoutMs = 30000;
#ifdef E2E_POSTGRES
// The schema PostgreSQL creates tables in by default, and one of the tables made in
// initTestCase().
const char *const kSchema = "public";
const QString kTable = QStringLiteral("orders");
#else
// SQLite calls its primary database "main"; the table comes with the demo data.
const char *const kSchema = "main";
const QString kTable = QStringLiteral("customers");
#endif
} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here. The first
// leaves the app connected to the profile "Road" with the explorer shown, and the later ones start
// and end on that screen. sqlEditorThenRenameAndReload() renames kTable, so the functions after it
// use the new name, and the last one leaves the gateway running with a short time-out.
class tst_e2e_road final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settingsLoginProfilesAndConnect();
    void disabledControlsAreDisabledForScreenReadersAndReadable();
    void explorerChoosersSearchAndDetails();
    void sqlEditorThenRenameAndReload();
    void monitorAndSessionDetail();
    void anEndedSessionLeadsToLoginFromEveryScreen();
    void logOutFromTheListAndTheExplorer();
    void destructiveActionsAskFirst();
    void gatewayStoppedMidWay();
    void sessionExpiresBackToLogin();

private:
    // `extra` is handed to the gateway as further arguments; sessionExpiresBackToLogin() uses it
    // to name a configuration file.
    void startGateway(const QStringList &extra = {});
    void stopGateway();
    void login();
    void connectTo(const QString &profile);
    /// Taps a chooser, expects the gateway's word that the session is over, and answers OK.
    void expectSessionGone();
    /// Waits for the request under way to end; fails on any message shown meanwhile.
    void settle();
    /// Changes the demo user's password from outside, as an operator would: every session ends.
    void changePassword();
    /// On `view`, with the session ended from outside, `request` asks the gateway for something:
    /// the gateway's word is shown, and OK leads to the login screen with the name kept; then the
    /// user logs in again and connects.
    void sessionEndsOn(const QString &view, const std::function<void()> &request);
    /// The login screen as a session that ended leaves it: the user's name, no password.
    void verifyLoginKeepsTheName();
    /// Every button shown reads to a screen reader as enabled exactly when it is.
    void verifyAccessibleStatesFollowEnabled();
    /// The screen's title as the toolbar shows it.
    [[nodiscard]] QString screenTitle() const
    {
        return control("lblScreenTitle") ? control("lblScreenTitle")->property("text").toString() : QString();
    }
    void runSql(const QString &sql);
    void waitForView(const QString &view);
    void chooseEntry(const char *button, const char *list, const QString &entry);
    void selectTableRow(const QString &table);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }
    [[nodiscard]] DialogUtils *navigator() const { return m_application->dialogUtils(); }
    [[nodiscard]] QQuickItem *profileRow(const QString &title) const;
    [[nodiscard]] int tableColumn() const;
    /// The object type chooser's entry for that OBJECT_TYPE_NAME in the chosen category, or empty.
    [[nodiscard]] QString objectTypeShown(const QString &objectType) const;
    [[nodiscard]] QStringList explorerTables() const;

    // Declared before m_gateway, whose initialiser takes this path. Members are destroyed in
    // reverse, so the gateway object goes before the directory is removed.
    QTemporaryDir m_data;
    // The demo user's password as it is now: changePassword() replaces it and login() types it.
    QString m_password;
    // Set at each start. The client is given the address once, on its settings screen, so a
    // restarted gateway is reached only if it listens on the same port again.
    int m_port = 0;
    // Set only when built with E2E_POSTGRES, null otherwise.
    std::unique_ptr<targettest::PgScratchDatabase> m_database;
    gatewaytest::RestartableGateway m_gateway{m_data.path()};
    // Created before the application, so that the client starts without stored settings, and
    // released after it.
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_e2e_road::initTestCase()
{
    QVERIFY(m_data.isValid());
    QString error;
    // An empty password is the sign that setting up failed; the reason is then in `error`.
    m_password = gatewaytest::setUpDemo(m_data.path(), &error);
    QVERIFY2(!m_password.isEmpty(), qPrintable(error));
#ifdef E2E_POSTGRES
    QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
    m_database = std::make_unique<targettest::PgScratchDatabase>();
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    targettest::PgAdmin admin(m_database->name());
    QVERIFY2(admin.ok(), qPrintable(admin.error()));
    // exec() returns an error text, so an empty string means success. The explorer test needs two
    // tables, to see a filter narrow the list, and a view, to have another object type to switch
    // to.
    QCOMPARE(
        admin.exec(QStringLiteral(
            "CREATE TABLE items (id integer PRIMARY KEY, name text NOT NULL);"
            "CREATE TABLE orders (id integer PRIMARY KEY, item_id integer REFERENCES items(id), qty integer);"
            "CREATE VIEW order_view AS SELECT o.id, i.name FROM orders o JOIN items i ON i.id = o.item_id;"
            "INSERT INTO items VALUES (1, 'bolt'), (2, 'nut');"
            "INSERT INTO orders VALUES (10, 1, 5), (11, 2, 7);")),
        QString());
#endif
    startGateway();
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    // Nothing stored: the client opens on its settings screen.
    m_application = std::make_unique<ORNAVEL>(QUrl());
    QVERIFY(m_application->start());
    window()->resize(1280, 800);
    // Clicks and keys are sent to this window, so it has to be on screen before the first test
    // function uses it.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

// Runs from the user's side inwards: the client goes first, then the gateway it talks to, and the
// scratch database last, since PostgreSQL does not normally drop a database that still has
// connections.
void tst_e2e_road::cleanupTestCase()
{
    closeAllBoxes();
    m_application.reset();
    m_settings.reset();
    stopGateway();
    m_database.reset();
}

// A failed QVERIFY returns from the function it stands in and marks the test as failed, but the
// caller goes on with its next line. That holds for the other helpers of this class too.
void tst_e2e_road::startGateway(const QStringList &extra)
{
    QVERIFY2(m_gateway.start(extra), qPrintable(m_gateway.output()));
    m_port = m_gateway.port();
}

// Expects exit code 0, so a gateway that crashed or was killed is noticed at each stop and not
// only at the end.
void tst_e2e_road::stopGateway()
{
    QCOMPARE(m_gateway.stop(), 0);
}

void tst_e2e_road::settle()
{
    // Ends at once when no request is under way, so the request has to have started before
    // settle() is called. The wait comes before the look at the messages because a fault may be
    // shown only when the answer is in.
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), kTimeoutMs);
    QVERIFY2(openMessages().isEmpty(), qPrintable(openMessages().join(QLatin1Char('\n'))));
}

void tst_e2e_road::waitForView(const QString &view)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Also ends on a message: settle() then fails with its text right away, where waiting for the
    // view alone would run into the time-out and hide the reason.
    QTRY_VERIFY2_WITH_TIMEOUT(model->CURRENT_VIEW() == view || !openMessages().isEmpty(),
                              qPrintable(QStringLiteral("%1 shown, not %2").arg(model->CURRENT_VIEW(), view)),
                              kTimeoutMs);
    settle();
    // Looks again after settle(), since the view could have changed while the request was
    // finishing.
    QCOMPARE(model->CURRENT_VIEW(), view);
}

// Needs the login screen, shown or about to be, and ends on the connection list, so callers still
// have to connect.
void tst_e2e_road::login()
{
    QTRY_VERIFY(control("txtUserName"));
    typeInto(control("txtUserName"), QStringLiteral("demo"));
    typeInto(control("txtPassword"), m_password);
    click(control("btnLogin"));
    waitForView(ViewNames::ConnectionsDialog);
}

// Returns null when the list is not shown or has no such row at the moment. Callers use that both
// to wait for a profile and to check that one is gone.
QQuickItem *tst_e2e_road::profileRow(const QString &title) const
{
    QQuickItem *list = control("lstConnections");
    // The rows of a Qt Quick list are children of its contentItem, not of the list itself.
    auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    for (QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>()) {
        // contentItem can hold other items as well, so a row is recognised by its object name;
        // hidden rows do not count as shown.
        if (row->objectName() == QLatin1String("connectionRow") && row->isVisible() &&
            connectionstest::Fixture::textIn(row, "lblTitle") == title)
            return row;
    }
    return nullptr;
}

void tst_e2e_road::connectTo(const QString &profile)
{
    QQuickItem *row = nullptr;
    // The assignment stands inside the condition on purpose: each attempt looks the row up afresh,
    // as the list may still be loading or may rebuild its rows.
    QTRY_VERIFY_WITH_TIMEOUT((row = profileRow(profile)) != nullptr, kTimeoutMs);
    click(row->findChild<QQuickItem *>(QStringLiteral("btnConnectDatabase")));
    waitForView(ViewNames::DatabaseExplorerDialog);
    // The view changes before its data is there; rows in the grid are the sign that the explorer
    // has been filled.
    QTRY_VERIFY_WITH_TIMEOUT(navigator()->dlgDatabaseExplorerView()->gridModel()->rowCount() > 0, kTimeoutMs);
    settle();
}

// Brings a chooser to `entry` whatever it shows now, and expects no message, as it ends in
// settle(). Where a message is the expected answer, callers use explorertest::tapEntry() instead.
void tst_e2e_road::chooseEntry(const char *button, const char *list, const QString &entry)
{
    QTRY_VERIFY(control(button) && control(button)->isEnabled());
    const QString label = control(button)->property("label").toString();
    // A button may show the bare entry or a caption before it: for the entry "main", both "main"
    // and a label ending in ": main" count as chosen.
    if (label == entry || label.endsWith(QStringLiteral(": ") + entry)) {
        // The choice already made: the list opens and shows it, and Escape leaves it as it was.
        explorertest::clickAt(window(), control(button));
        QTRY_VERIFY(explorertest::listEntry(window(), QLatin1String(list), entry));
        QTest::keyClick(window(), Qt::Key_Escape);
        // Waits until the list is gone, since an open popup would take the next click.
        QTRY_VERIFY(!explorertest::named(window(), QLatin1String(list)));
    } else {
        explorertest::choose(window(), button, list, entry);
    }
    settle();
}

// Finds the type by its OBJECT_TYPE_NAME and returns the name on screen at the same index, so it
// relies on SUB_SCHEMAS and objectTypeNames() having the same order.
QString tst_e2e_road::objectTypeShown(const QString &objectType) const
{
    const SchemaVO *category = ORNAVELMODEL::getInstance()->SELECTED_SCHEMA_SYS_OBJECT();
    const RecordList *types = category ? category->SUB_SCHEMAS() : nullptr;
    // The null check in the condition covers both a missing category and one without a list; the
    // loop is then skipped and the result is empty.
    for (int i = 0; types && i < types->count(); ++i) {
        if (types->itemAt<SchemaVO>(i)->OBJECT_TYPE_NAME() == objectType)
            return navigator()->dlgDatabaseExplorerView()->objectTypeNames().value(i);
    }
    return {};
}

// Finds the column by its data field and not by its header or place, so a changed title or column
// order does not matter. Gives -1 when the grid shows something without table names.
int tst_e2e_road::tableColumn() const
{
    const GridTableModel *grid = navigator()->dlgDatabaseExplorerView()->gridModel();
    for (int c = 0; c < grid->columns().size(); ++c) {
        if (grid->columns().at(c).dataField() == QLatin1String("TABLE_NAME"))
            return c;
    }
    return -1;
}

// Reads the rows the grid shows now, with the filter applied, so callers press Clear first when
// they want to know about all tables.
QStringList tst_e2e_road::explorerTables() const
{
    QStringList tables;
    const GridTableModel *grid = navigator()->dlgDatabaseExplorerView()->gridModel();
    for (int row = 0; row < grid->rowCount(); ++row)
        tables.append(grid->rowAt(row).childText("TABLE_NAME"));
    return tables;
}

/// Narrows the explorer's grid to the one table with the search bar, and taps its row.
void tst_e2e_road::selectTableRow(const QString &table)
{
    GridTableModel *grid = navigator()->dlgDatabaseExplorerView()->gridModel();
    const int column = tableColumn();
    QVERIFY(column >= 0);
    // The filter works on one column, which is chosen by its header text; the header is looked up
    // from the column index, so the two agree.
    chooseEntry("btnFilter", "lstGridColumnsList", grid->headers().at(column));
    typeInto(control("txtColumnFilter"), table);
    // Exactly one row has to remain, so a name passed here must not match a second table as well.
    QTRY_COMPARE(grid->rowCount(), 1);
    // The model can be ahead of the cells on screen. Waiting until the cell itself shows the name
    // makes sure the click lands on the right row; the cell can be absent for a moment, hence the
    // empty string.
    QTRY_COMPARE(explorertest::gridCell(window(), 0, column)
                     ? explorertest::gridCell(window(), 0, column)->property("display").toString()
                     : QString(),
                 table);
    explorertest::clickAt(window(), explorertest::gridCell(window(), 0, column));
    QTRY_COMPARE(grid->selectedRow(), 0);
}

// Needs the SQL editor open and a statement that succeeds, since settle() fails on any message.
void tst_e2e_road::runSql(const QString &sql)
{
    objecttools::runInEditor(window(), navigator()->dlgSQLEditorView(), sql);
    settle();
}

void tst_e2e_road::settingsLoginProfilesAndConnect()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Nothing is stored yet, so the client has no gateway address and opens on its settings.
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SettingsDialog);
    typeInto(control("txtWebserverpath"), QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    click(control("btnSave"));
    waitForView(ViewNames::LoginDialog);
    login();
    QTRY_VERIFY(profileRow(QStringLiteral("Demo shop")));

    // A profile of the user's own, typed on the details screen, then renamed there.
    connectionstest::press(control("btnAddConnection"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    // The form asks only for what the chosen type uses.
#ifdef E2E_POSTGRES
    const char *typeButton = "btnDatabaseTypePG";
    // Object names of the input fields and what to type into them; the scratch server's data comes
    // from the settings the tests are run with.
    const QList<QPair<const char *, QString>> inputs{
        {"txtConnectionName", QStringLiteral("Scratch")},
        {"txtHostName", targettest::pgSetting("ORNAVEL_TEST_PG_HOST")},
        {"txtPortId", targettest::pgSetting("ORNAVEL_TEST_PG_PORT")},
        {"txtDatabaseName", m_database->name()},
        {"txtUserName", targettest::pgSetting("ORNAVEL_TEST_PG_USER")},
        {"txtUserPassword", targettest::pgSetting("ORNAVEL_TEST_PG_PASSWORD")}};
#else
    const char *typeButton = "btnDatabaseTypeSQLITE";
    // For SQLite the form needs only a name and a database: there is no host, port, user or
    // password.
    const QList<QPair<const char *, QString>> inputs{{"txtConnectionName", QStringLiteral("Scratch")},
                                                     {"txtDatabaseName", QStringLiteral("demo-shop.sqlite")}};
#endif
    {
        QQuickItem *type = connectionstest::findItem(navigator()->dlgConnectionDetails()->view(), typeButton);
        QVERIFY(type);
        connectionstest::reveal(type);
        click(type);
        // The fields on the form depend on the type, so nothing is typed before the choice has
        // taken effect.
        QTRY_VERIFY(connectionstest::typeChosen(navigator(), typeButton));
    }
    // Used for a new profile and for an edited one. It types only the fields it is given, so an
    // edit leaves the others as the form shows them.
    const auto fillAndSave = [this](const QList<QPair<const char *, QString>> &fields) {
        for (const auto &[name, text] : fields) {
            connectionstest::reveal(control(name));
            typeInto(control(name), text);
            // A failed check in typeInto() returns only from there. Without this test the loop
            // would go on and save a half-filled profile.
            if (QTest::currentTestFailed())
                return;
        }
        connectionstest::reveal(control("btnCreateConnection"));
        click(control("btnCreateConnection"));
        waitForView(ViewNames::ConnectionsDialog);
    };
    fillAndSave(inputs);
    QQuickItem *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = profileRow(QStringLiteral("Scratch"))) != nullptr, kTimeoutMs);
    connectionstest::press(row->findChild<QQuickItem *>(QStringLiteral("btnEditConnection")));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
#ifdef E2E_POSTGRES
    // The saved password stays on the gateway: the field is empty, and saving it so keeps it,
    // or the connect below would be refused by PostgreSQL.
    connectionstest::reveal(control("txtUserPassword"));
    QCOMPARE(control("txtUserPassword")->property("text").toString(), QString());
    QVERIFY(control("lblPasswordSaved"));
    QCOMPARE(control("lblPasswordSaved")->property("text").toString(),
             QStringLiteral("a password is saved; type to replace it"));
#endif
    // Only the name changes; connecting as "Road" at the end shows that the rest of the profile
    // survived the edit.
    fillAndSave({{"txtConnectionName", QStringLiteral("Road")}});
    QTRY_VERIFY_WITH_TIMEOUT(profileRow(QStringLiteral("Road")), kTimeoutMs);
    QVERIFY(!profileRow(QStringLiteral("Scratch")));

    // The demo's own profile goes; the user's connects.
    click(profileRow(QStringLiteral("Demo shop"))
              ->findChild<QQuickItem *>(QStringLiteral("btnRemoveConnection")));
    // A Qt Quick popup is not an item in the window's visual tree, so it is looked up as a QObject
    // by name and not with control().
    auto *callout = window()->findChild<QObject *>(QStringLiteral("deleteCallout"));
    // `opened` turns true only once the opening transition is over, when the buttons are at their
    // final place; in the same way `visible` stays true until the callout has finished closing.
    QTRY_VERIFY(callout->property("opened").toBool());
    click(callout->findChild<QQuickItem *>(QStringLiteral("btnYes")));
    QTRY_VERIFY(!callout->property("visible").toBool());
    // Two profiles less the removed one; the count comes from the model, so it also shows that the
    // new list has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(model->CONNECTIONS()->count(), 1, kTimeoutMs);
    settle();
    QVERIFY(!profileRow(QStringLiteral("Demo shop")));
    connectTo(QStringLiteral("Road"));
}

void tst_e2e_road::explorerChoosersSearchAndDetails()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    GridTableModel *grid = explorer->gridModel();
    QVERIFY(explorer->schemaNames().contains(QLatin1String(kSchema)));
    chooseEntry("btnAllSchemaCalloutButton", "lstAllSchemas", QLatin1String(kSchema));

    // Every category lists object types of its own; the one with tables is kept.
    const QStringList categories = explorer->categoryNames();
    // The names were copied before the loop, because each choice in it reloads the explorer while
    // the loop is still walking through them.
    QVERIFY(!categories.isEmpty());
    QString tableCategory;
    for (const QString &category : categories) {
        chooseEntry("btnSchemaSysCalloutButton", "lstSchemaSysOption", category);
        QCOMPARE(explorer->categoryNames().at(explorer->selectedCategoryIndex()), category);
        // Only a category that has tables gives a name here. The loop goes on to try the others as
        // well, so this category is chosen again afterwards.
        if (!objectTypeShown(QStringLiteral("TABLE")).isEmpty())
            tableCategory = category;
    }
    QVERIFY2(!tableCategory.isEmpty(), qPrintable(categories.join(QLatin1Char(','))));
    chooseEntry("btnSchemaSysCalloutButton", "lstSchemaSysOption", tableCategory);
    chooseEntry("btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                objectTypeShown(QStringLiteral("VIEW")));
    // Rows of views have a VIEW_NAME and rows of tables a TABLE_NAME, so the field shows that the
    // new answer is in and these are not the rows from before the choice.
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("VIEW_NAME"), kTimeoutMs);
    chooseEntry("btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                objectTypeShown(QStringLiteral("TABLE")));
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("TABLE_NAME"),
                             kTimeoutMs);
    settle();
    // Remembered to check Clear later. At least two are needed, or narrowing to one table would
    // not change anything.
    const int allTables = grid->rowCount();
    QVERIFY(allTables >= 2);

    // The search bar narrows to one table; Clear brings the others back.
    selectTableRow(kTable);
    // The label gives the rows shown against all rows loaded, so a filter hides rows without
    // dropping them.
    QCOMPARE(control("lblRowCount")->property("text").toString(),
             QStringLiteral("1 of %1 rows").arg(grid->totalRowCount()));
    click(control("btnClear"));
    QTRY_COMPARE(grid->rowCount(), allTables);
    selectTableRow(kTable);

    // The detail view: every tab answers from the gateway without a fault.
    QTRY_VERIFY(control("btnDetailsView") && control("btnDetailsView")->isEnabled());
    explorertest::clickAt(window(), control("btnDetailsView"));
    waitForView(ViewNames::DetailViewDialog);
    // A screen of one object says which.
    const QString objectName = QLatin1String(kSchema) + QLatin1Char('.') + kTable;
    // Compared in full, schema included: the title is what tells the user which object the screen
    // is about.
    QCOMPARE(screenTitle(), QStringLiteral("Details: ") + objectName);
    DetailViewComponent *detail = navigator()->dlgDetailView();
    QTRY_VERIFY_WITH_TIMEOUT(!detail->tabCaptions().isEmpty(), kTimeoutMs);
    // The tabs are named by position, tab0, tab1 and so on. Each is tapped and given time to load,
    // and settle() fails on the first one that brings a message.
    for (int tab = 0; tab < detail->tabCaptions().size(); ++tab) {
        const QString name = QStringLiteral("tab%1").arg(tab);
        QTRY_VERIFY(explorertest::named(window(), name));
        explorertest::clickAt(window(), explorertest::named(window(), name));
        QTRY_COMPARE(detail->selectedTab(), tab);
        settle();
        // A table may have no triggers or indexes; its columns it always has.
        if (tab == 0)
            QVERIFY2(detail->rowCount() > 0, qPrintable(detail->tabCaptions().at(tab)));
    }
    explorertest::clickAt(window(), control("btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Back leaves the explorer as it was, with the filter on and the row still selected, so the
    // buttons for the object work without another tap.
    QCOMPARE(grid->selectedRow(), 0);

    // A double tap on the row opens the same detail view.
    QTRY_VERIFY(explorertest::gridCell(window(), 0, 0));
    {
        QQuickItem *cell = explorertest::gridCell(window(), 0, 0);
        // QTest takes positions in the window, while the cell knows only its own coordinates, so
        // its centre is mapped to the scene.
        const QPoint centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint();
        QTest::mouseDClick(window(), Qt::LeftButton, {}, centre);
    }
    waitForView(ViewNames::DetailViewDialog);
    QCOMPARE(screenTitle(), QStringLiteral("Details: ") + objectName);
    explorertest::clickAt(window(), control("btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QCOMPARE(grid->selectedRow(), 0);

    // DDL and INSERT of the chosen table.
    QTRY_VERIFY(control("btnDDL") && control("btnDDL")->isEnabled());
    explorertest::clickAt(window(), control("btnDDL"));
    waitForView(ViewNames::DDLDialog);
    QCOMPARE(screenTitle(), QStringLiteral("DDL: ") + objectName);
    QTRY_VERIFY(control("txtDDLinfo"));
    // Checks the text the screen shows; on a failure the model's text is printed, which tells a
    // missing answer from one that was not displayed.
    QVERIFY2(control("txtDDLinfo")->property("text").toString().contains(QLatin1String("CREATE TABLE")) &&
                 control("txtDDLinfo")->property("text").toString().contains(kTable),
             qPrintable(model->DDL_INFO()));
    explorertest::clickAt(window(), control("btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QTRY_VERIFY(control("btnGenerateInsertStatement") && control("btnGenerateInsertStatement")->isEnabled());
    explorertest::clickAt(window(), control("btnGenerateInsertStatement"));
    waitForView(ViewNames::GenerateInsertStatementDialog);
    QCOMPARE(screenTitle(), QStringLiteral("INSERT: ") + objectName);
    QTRY_VERIFY(control("txtGeneratedInsertStatement"));
    // Schema and table are quoted separately, as in INSERT INTO "main"."customers" for SQLite.
    // Only the start is compared, because the rest depends on the table's columns.
    QVERIFY2(control("txtGeneratedInsertStatement")
                 ->property("text")
                 .toString()
                 .startsWith(QStringLiteral("INSERT INTO \"%1\".\"%2\"").arg(QLatin1String(kSchema), kTable)),
             qPrintable(model->GENERATED_INSERT_STATEMENT()));
    explorertest::clickAt(window(), control("btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    settle();
}

// Changes the database for good: kTable loses one row and gets the suffix "_renamed", under which
// the functions that follow look for it.
void tst_e2e_road::sqlEditorThenRenameAndReload()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    click(control("btnSQLEdiotor"));
    waitForView(ViewNames::SQLEditorDialog);
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    QTRY_VERIFY(control("txtQuery"));
    runSql(QStringLiteral("SELECT count(*) AS n FROM %1;").arg(kTable));
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(editor->resultRowCount(), 1);
    // The query gives one row with one column, so the count is the cell at 0, 0.
    const int before = editor->gridModel()->data(editor->gridModel()->index(0, 0)).toInt();
    QVERIFY(before > 0);
    // max(id) picks a single row, as id is unique. In the PostgreSQL table that is order 11, which
    // takes the count from 2 to 1; no other table refers to orders, so no foreign key stops it.
    runSql(QStringLiteral("DELETE FROM %1 WHERE id = (SELECT max(id) FROM %1);").arg(kTable));
    // A statement that returns no rows is shown as text, where the count before it came as a grid.
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_TEXT);
    runSql(QStringLiteral("SELECT count(*) AS n FROM %1;").arg(kTable));
    // A later statement sees one row less, so the DELETE took effect beyond its own request.
    QCOMPARE(editor->gridModel()->data(editor->gridModel()->index(0, 0)).toInt(), before - 1);
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);

    // The table's Rename action, from the explorer's action chooser.
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    selectTableRow(kTable);
    // The actions on offer belong to the selected object and are loaded after the selection, so
    // the chooser is not opened before Rename is among them.
    QTRY_VERIFY_WITH_TIMEOUT(explorer->actionNames().contains(QLatin1String("Rename")), kTimeoutMs);
    explorertest::tapEntry(window(), "btnActionsCalloutButton", "lstActions", QStringLiteral("Rename"));
    waitForView(ViewNames::ActionsDialog);
    QTRY_VERIFY(control("txtInputParmValue"));
    const QString renamed = kTable + QStringLiteral("_renamed");
    typeInto(control("txtInputParmValue"), renamed);
    ActionsComponent *actions = navigator()->dlgActionsView();
    click(control("btnExecuteActionsQuery"));
    // The screen leaves DISPLAY_QUERY_STRING once the answer is in. A message ends the wait too,
    // and settle() then reports it.
    QTRY_VERIFY_WITH_TIMEOUT(actions->currentState() != ActionsComponent::DISPLAY_QUERY_STRING ||
                                 !openMessages().isEmpty(),
                             kTimeoutMs);
    settle();
    QCOMPARE(actions->statusflag(), QStringLiteral("yes"));

    // Back: the explorer lists the table under its new name, the filter still on.
    click(control("btnBack"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    settle();
    // The filter may still hold the old name. With it cleared, explorerTables() gives the whole
    // list, and the absence of kTable below means something.
    click(control("btnClear"));
    QTRY_VERIFY_WITH_TIMEOUT(explorerTables().contains(renamed), kTimeoutMs);
    QVERIFY(!explorerTables().contains(kTable));
}

void tst_e2e_road::monitorAndSessionDetail()
{
#ifndef E2E_POSTGRES
    QSKIP("the monitor lists server sessions: walked over PostgreSQL");
#else
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // A session of another client on the scratch database, for the monitor to list.
    targettest::PgAdmin other(m_database->name());
    // `other` has to live to the end of the function: its connection is the session being listed.
    // The small query after it proves that the connection works.
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QCOMPARE(other.scalar(QStringLiteral("SELECT 'road'")), QStringLiteral("road"));
    click(control("btnDBMonitor"));
    waitForView(ViewNames::DatabaseMonitorDialog);
    DatabaseMonitorComponent *monitor = navigator()->dlgDatabaseMonitorView();
    QTRY_VERIFY_WITH_TIMEOUT(monitor->gridModel()->shownRowCount() > 0, kTimeoutMs);
    settle();
    // The table is an inner part of the grid control and is searched for inside it, so that
    // another grid in the window cannot be picked up.
    QQuickItem *table = control("grdDBMonitorData")->findChild<QQuickItem *>(QStringLiteral("gridTable"));
    QVERIFY(table);
    QQuickItem *cell = nullptr;
    // itemAtCell() belongs to the QML table and is called by name. It gives null until the cell
    // has been created, so both the call and its result are tried again until there is an item;
    // the point is column 0, row 0.
    QTRY_VERIFY(QMetaObject::invokeMethod(table, "itemAtCell", Q_RETURN_ARG(QQuickItem *, cell),
                                          Q_ARG(QPoint, QPoint(0, 0))) &&
                cell);
    click(cell);
    QTRY_COMPARE(monitor->gridModel()->selectedRow(), 0);
    QTRY_VERIFY(control("btnDetailsView")->isEnabled());
    click(control("btnDetailsView"));
    waitForView(ViewNames::DatabaseMonitorDetailViewDialog);
    // Selecting row 0 decides which session is opened, and the title has to name that row's SID.
    QCOMPARE(screenTitle(), QStringLiteral("Session ") + monitor->gridModel()->rowAt(0).childText("SID"));
    DatabaseMonitorDetailViewComponent *detail = navigator()->dlgDatabaseMonitorDetailView();
    QVERIFY(!detail->tabCaptions().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(detail->rowCount() > 0 || !openMessages().isEmpty(), kTimeoutMs);
    settle();
    // Two steps back, detail to monitor and monitor to explorer, where the next test function
    // starts.
    click(control("btnBack"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);
#endif
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear before the weights are applied: a channel of 0.5 counts as about 0.214, not as half. The
// weights add up to 1, green having the largest share.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

/// The WCAG contrast of a colour drawn with that opacity over an opaque background.
double contrast(const QColor &foreground, double opacity, const QColor &background)
{
    // First works out the colour actually seen: black at opacity 0.5 over white is a middle grey,
    // whose contrast to white is about 4 to 1, where solid black has 21 to 1.
    const double a = foreground.alphaF() * opacity;
    const QColor seen = QColor::fromRgbF(foreground.redF() * a + background.redF() * (1 - a),
                                         foreground.greenF() * a + background.greenF() * (1 - a),
                                         foreground.blueF() * a + background.blueF() * (1 - a));
    // The lighter of the two goes on top, so the result is at least 1 and does not depend on which
    // is the text and which the background.
    const double l1 = luminance(seen);
    const double l2 = luminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

/// The opacity an item is drawn with, its parents' included.
double drawnOpacity(const QQuickItem *item)
{
    // Opacity multiplies down the item tree: 0.5 inside a parent of 0.8 is drawn at 0.4. Looking
    // at the item alone would miss a button that is faded as a whole.
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Gives null for a null item. Qt owns the interface it returns, so callers must not delete it.
QAccessibleInterface *accessibleOf(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

} // namespace

void tst_e2e_road::verifyAccessibleStatesFollowEnabled()
{
    int checked = 0;
    // Walks the whole item tree with a list of items still to visit. Children are added before the
    // item itself is judged, so buttons inside other items are found as well.
    QList<QQuickItem *> items{window()->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeLast();
        items += item->childItems();
        // The test is by class name, which also covers the controls derived from the Qt Quick
        // abstract button. Buttons on hidden screens are left out, as isVisible() takes the
        // parents into account.
        if (!item->inherits("QQuickAbstractButton") || !item->isVisible())
            continue;
        QAccessibleInterface *accessible = accessibleOf(item);
        QVERIFY(accessible);
        // Two things have to follow the enabled state: the disabled flag a screen reader
        // announces, and the list of actions, which must be empty so that there is nothing to
        // press.
        QVERIFY2(accessible->state().disabled == !item->isEnabled(), qPrintable(item->objectName()));
        QVERIFY2(accessible->actionInterface()->actionNames().isEmpty() == !item->isEnabled(),
                 qPrintable(item->objectName()));
        ++checked;
    }
    // Guards against passing with nothing checked, for instance when no screen is shown: at least
    // four buttons must have been looked at.
    QVERIFY(checked > 3);
}

// Relies on coming straight after the connect, when the explorer has rows but none is selected.
void tst_e2e_road::disabledControlsAreDisabledForScreenReadersAndReadable()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // No row selected: greyed on screen, and so for a screen reader, whose press does nothing.
    for (const char *name : {"btnDetailsView", "btnDDL", "btnGenerateInsertStatement"}) {
        QQuickItem *button = control(name);
        QVERIFY2(button && !button->isEnabled(), name);
        QAccessibleInterface *accessible = accessibleOf(button);
        QVERIFY2(accessible->state().disabled, name);
        QVERIFY2(accessible->actionInterface()->actionNames().isEmpty(), name);
        // Presses the button although it offers no such action. The checks after the loop show
        // that this had no effect: no message and no request under way.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(!model->showbusycursor());
    verifyAccessibleStatesFollowEnabled();
    QTRY_VERIFY(explorertest::gridCell(window(), 0, tableColumn()));
    explorertest::clickAt(window(), explorertest::gridCell(window(), 0, tableColumn()));
    QTRY_COMPARE(navigator()->dlgDatabaseExplorerView()->gridModel()->selectedRow(), 0);
    // A selected row is what enables the button; its accessible state has to follow without the
    // screen being opened again.
    QTRY_VERIFY(control("btnDDL")->isEnabled());
    QVERIFY(!accessibleOf(control("btnDDL"))->state().disabled);
    QVERIFY(accessibleOf(control("btnDDL"))
                ->actionInterface()
                ->actionNames()
                .contains(QAccessibleActionInterface::pressAction()));
    verifyAccessibleStatesFollowEnabled();

    // The monitor's Details on a tab without a detail view (or with no session chosen), in both
    // looks: disabled for a screen reader, and readable on the bar.
#ifdef E2E_POSTGRES
    targettest::PgAdmin other(m_database->name());
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QCOMPARE(other.scalar(QStringLiteral("SELECT 'road'")), QStringLiteral("road"));
#endif
    click(control("btnDBMonitor"));
    waitForView(ViewNames::DatabaseMonitorDialog);
    QTRY_VERIFY_WITH_TIMEOUT(navigator()->dlgDatabaseMonitorView()->gridModel()->rowCount() > 0, kTimeoutMs);
    settle();
    // The monitor's button has the same object name as the explorer's. control() finds only what
    // is shown, so this is the one on the current screen, and the item stays in use for both looks
    // below.
    QQuickItem *details = control("btnDetailsView");
    QVERIFY(details && !details->isEnabled());
    QVERIFY(accessibleOf(details)->state().disabled);
    verifyAccessibleStatesFollowEnabled();
    Appearance *appearance = m_application->appearance();
    // Remembered and set back after the loop, so that the later functions run in the look the app
    // started with.
    const Appearance::Theme before = appearance->theme();
    for (const Appearance::Theme theme : {Appearance::Theme::Light, Appearance::Theme::Dark}) {
        appearance->setTheme(theme);
        // Read after each change of look, since the colours are only then those of the new theme.
        QQuickItem *bar = control("toolbar")->property("background").value<QQuickItem *>();
        QVERIFY(bar);
        const QColor barColour = bar->property("color").value<QColor>();
        QQuickItem *content = details->property("contentItem").value<QQuickItem *>();
        const QColor textColour = content->property("color").value<QColor>();
        // A disabled button can be greyed by its colour, by its opacity or by a parent's, and the
        // ratio has to take in all three.
        const double ratio = contrast(textColour, drawnOpacity(content), barColour);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3 to 1")
                                              .arg(textColour.name(QColor::HexArgb), barColour.name())
                                              .arg(ratio, 0, 'f', 2)));
    }
    appearance->setTheme(before);
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);
}

// Works on a table of its own, created and dropped here, so the objects the later functions need
// are left alone.
void tst_e2e_road::destructiveActionsAskFirst()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    ActionsComponent *actions = navigator()->dlgActionsView();
    const QString scratch = QStringLiteral("scratch");
    click(control("btnSQLEdiotor"));
    waitForView(ViewNames::SQLEditorDialog);
    runSql(QStringLiteral("CREATE TABLE %1 (id integer);").arg(scratch));
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);
    // The list again, with the new table.
    chooseEntry("btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                objectTypeShown(QStringLiteral("VIEW")));
    // chooseEntry() leaves a choice already made as it is, so the step over the views is what
    // makes this one ask the gateway for the tables again.
    chooseEntry("btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                objectTypeShown(QStringLiteral("TABLE")));
    QTRY_VERIFY_WITH_TIMEOUT(explorerTables().contains(scratch), kTimeoutMs);
    selectTableRow(scratch);
    QTRY_VERIFY_WITH_TIMEOUT(explorer->actionNames().contains(QLatin1String("Drop")), kTimeoutMs);
    explorertest::tapEntry(window(), "btnActionsCalloutButton", "lstActions", QStringLiteral("Drop"));
    waitForView(ViewNames::ActionsDialog);

    // Asked with the object's full name; Cancel runs nothing.
    const QString question = QStringLiteral("CONFIRMATION:Drop table %1.%2? This cannot be undone.")
                                 .arg(QLatin1String(kSchema), scratch);
    click(control("btnExecuteActionsQuery"));
    // openMessages() gives the box's title and text joined by a colon, so this checks the kind of
    // box along with the wording.
    QTRY_COMPARE(openMessages(), QStringList{question});
    // The button repeats the action's name, so what is about to happen can be read on the button
    // itself.
    QCOMPARE(InformationBox::openBoxes().constFirst()->okText(), QStringLiteral("Drop"));
    click(InformationBox::openBoxes().constFirst()->popup()->findChild<QQuickItem *>(
        QStringLiteral("btnCancel")));
    QTRY_VERIFY(openMessages().isEmpty());
    // That nothing happens cannot be waited for with a condition, so a request wrongly sent gets a
    // fixed moment to show itself.
    QTest::qWait(300);
    QVERIFY(!model->showbusycursor());
    QCOMPARE(actions->currentState(), ActionsComponent::DISPLAY_QUERY_STRING);

    // Confirmed, it runs; back in the explorer the table is gone.
    click(control("btnExecuteActionsQuery"));
    // Asked again in the same words: a cancelled question does not count as answered.
    QTRY_COMPARE(openMessages(), QStringList{question});
    pressOk();
    QTRY_VERIFY_WITH_TIMEOUT(actions->statusflag() == QLatin1String("yes") || !openMessages().isEmpty(),
                             kTimeoutMs);
    settle();
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);
    click(control("btnClear"));
    // The list must have rows too, because an empty one, as while loading, would also lack the
    // table.
    QTRY_VERIFY_WITH_TIMEOUT(!explorerTables().isEmpty() && !explorerTables().contains(scratch), kTimeoutMs);

#ifdef E2E_POSTGRES
    // The monitor's End Session asks about the session by its number, and ends it.
    targettest::PgAdmin other(m_database->name());
    QVERIFY2(other.ok(), qPrintable(other.error()));
    // The server's process number for this connection, which is the number the monitor shows as
    // SID. It picks out the one session that may be ended here.
    const QString pid = other.scalar(QStringLiteral("SELECT pg_backend_pid()"));
    click(control("btnDBMonitor"));
    waitForView(ViewNames::DatabaseMonitorDialog);
    DatabaseMonitorComponent *monitor = navigator()->dlgDatabaseMonitorView();
    int row = -1;
    // The search is run again on each attempt, as the rows arrive later. It looks for the number
    // and not for a position, because other sessions can be listed before this one.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (int r = 0; r < monitor->gridModel()->rowCount(); ++r) {
                                     if (monitor->gridModel()->rowAt(r).childText("SID") == pid)
                                         row = r;
                                 }
                                 return row >= 0;
                             }()),
                             kTimeoutMs);
    settle();
    // Selected through the component and not with a tap, since the row may be outside the visible
    // part of the grid.
    monitor->selectRow(row);
    QTRY_VERIFY(control("btnMonitorActions")->isEnabled());
    click(control("btnMonitorActions"));
    // The entries come from the gateway after the chooser opens, so the tap waits until End
    // Session is listed and the request is done.
    QTRY_VERIFY_WITH_TIMEOUT(
        explorertest::listEntry(window(), QStringLiteral("lstMonitorActions"), QStringLiteral("End Session")),
        kTimeoutMs);
    settle();
    explorertest::clickAt(window(), explorertest::listEntry(window(), QStringLiteral("lstMonitorActions"),
                                                            QStringLiteral("End Session")));
    waitForView(ViewNames::ActionsDialog);
    click(control("btnExecuteActionsQuery"));
    QTRY_COMPARE(openMessages(),
                 QStringList{QStringLiteral("CONFIRMATION:End session %1? This cannot be undone.").arg(pid)});
    pressOk();
    // Waits on the state of the screen here, which changes when the answer is in; a message ends
    // the wait as well, and settle() then fails with it.
    QTRY_VERIFY_WITH_TIMEOUT(actions->currentState() != ActionsComponent::DISPLAY_QUERY_STRING ||
                                 !openMessages().isEmpty(),
                             kTimeoutMs);
    settle();
    // The other client's connection is gone.
    QTRY_VERIFY_WITH_TIMEOUT(other.scalar(QStringLiteral("SELECT 1")) != QLatin1String("1"), kTimeoutMs);
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseMonitorDialog);
    click(control("btnBack"));
    waitForView(ViewNames::DatabaseExplorerDialog);
#endif
}

void tst_e2e_road::changePassword()
{
    // Adds an 'x' or takes it away again: "abc" becomes "abcx" and then "abc". Each call thus
    // gives a password that differs from the current one, without it growing at every call.
    const QString next = m_password.endsWith(QLatin1Char('x')) ? m_password.chopped(1) : m_password + 'x';
    // The old and the new password are passed to the command as two lines of input, separate from
    // its arguments.
    const gatewaytest::ProcessResult changed =
        gatewaytest::runGateway({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("demo"),
                                 QStringLiteral("--data"), m_data.path()},
                                (m_password + QLatin1Char('\n') + next + QLatin1Char('\n')).toUtf8());
    QVERIFY2(changed.exitCode == 0, qPrintable(changed.err));
    // Reached only when the command succeeded, so m_password stays the one the gateway accepts;
    // login() depends on that.
    m_password = next;
}

void tst_e2e_road::verifyLoginKeepsTheName()
{
    waitForView(ViewNames::LoginDialog);
    QCOMPARE(control("txtUserName")->property("text").toString(), QStringLiteral("demo"));
    QCOMPARE(control("txtPassword")->property("text").toString(), QString());
    // With the name kept, the password is all that is left to type, so the focus belongs there. It
    // may arrive a little after the view, hence the wait.
    QTRY_VERIFY(control("txtPassword")->hasActiveFocus());
}

// Takes the request as a function because the order matters: the password may change only once the
// app is on `view`, and the request must come after that. It ends in the explorer with a new
// connection, wherever it started, so callers have to find their way to the next screen again.
void tst_e2e_road::sessionEndsOn(const QString &view, const std::function<void()> &request)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), view);
    changePassword();
    request();
    // Waits for the message and not with settle(), which would count it as a failure.
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), kTimeoutMs);
    QTRY_VERIFY(!model->showbusycursor());
    const QStringList messages = openMessages();
    // One box only, even if more than one request was refused; a pile of them would have to be
    // closed one by one.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.constFirst().startsWith(QLatin1String("ERROR:Your session has ended")),
             qPrintable(messages.constFirst()));
    // The screen stays until the user has read it.
    QCOMPARE(model->CURRENT_VIEW(), view);
    pressOk();
    verifyLoginKeepsTheName();
    login();
    connectTo(QStringLiteral("Road"));
}

// Goes through the screens one after another: open the screen, end the session there, and start
// again from the explorer, which is where sessionEndsOn() leaves off.
void tst_e2e_road::anEndedSessionLeadsToLoginFromEveryScreen()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString table = kTable + QStringLiteral("_renamed");
    // Does not settle afterwards, so it serves for requests that are expected to fail as well as
    // for plain navigation.
    const auto tapButton = [this](const char *name) {
        QTRY_VERIFY2(control(name) && control(name)->isEnabled(), name);
        explorertest::clickAt(window(), control(name));
    };

    // Uses tapEntry() and not chooseEntry(), as the latter would fail on the very message expected
    // here. The views are chosen because the tables are already shown, and only another type asks
    // the gateway.
    sessionEndsOn(ViewNames::DatabaseExplorerDialog, [this] {
        explorertest::tapEntry(window(), "btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                               objectTypeShown(QStringLiteral("VIEW")));
    });

    selectTableRow(table);
    tapButton("btnDetailsView");
    waitForView(ViewNames::DetailViewDialog);
    // The first tab is open already, so tapping the second one is what sends a new request.
    QTRY_VERIFY(explorertest::named(window(), QStringLiteral("tab1")));
    sessionEndsOn(ViewNames::DetailViewDialog, [this] {
        explorertest::clickAt(window(), explorertest::named(window(), QStringLiteral("tab1")));
    });

    // The login and connect in between filled the explorer anew, so the row has to be selected
    // again.
    selectTableRow(table);
    QTRY_VERIFY_WITH_TIMEOUT(
        navigator()->dlgDatabaseExplorerView()->actionNames().contains(QLatin1String("Analyze")), kTimeoutMs);
    explorertest::tapEntry(window(), "btnActionsCalloutButton", "lstActions", QStringLiteral("Analyze"));
    waitForView(ViewNames::ActionsDialog);
    // tapButton is captured by copy; it holds only the test object, which outlives the call.
    sessionEndsOn(ViewNames::ActionsDialog, [tapButton] { tapButton("btnExecuteActionsQuery"); });

    tapButton("btnSQLEdiotor");
    waitForView(ViewNames::SQLEditorDialog);
    // Calls the editor helper directly, since runSql() settles and would fail on the expected
    // message.
    sessionEndsOn(ViewNames::SQLEditorDialog, [this] {
        objecttools::runInEditor(window(), navigator()->dlgSQLEditorView(), QStringLiteral("SELECT 1;"));
    });

#ifdef E2E_POSTGRES
    // A session of another client on the scratch database, for the monitor to list.
    targettest::PgAdmin other(m_database->name());
    // This connection stays open until the end of the function, so there is a session to list both
    // for the detail view and for the refresh.
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QCOMPARE(other.scalar(QStringLiteral("SELECT 'road'")), QStringLiteral("road"));
#endif
    tapButton("btnDBMonitor");
    waitForView(ViewNames::DatabaseMonitorDialog);
    QTRY_VERIFY_WITH_TIMEOUT(navigator()->dlgDatabaseMonitorView()->gridModel()->rowCount() > 0, kTimeoutMs);
    settle();
#ifdef E2E_POSTGRES
    // A session's details: SQLite's monitor has no tab with a detail view.
    DatabaseMonitorComponent *monitor = navigator()->dlgDatabaseMonitorView();
    QQuickItem *grid = control("grdDBMonitorData")->findChild<QQuickItem *>(QStringLiteral("gridTable"));
    QQuickItem *cell = nullptr;
    QTRY_VERIFY(QMetaObject::invokeMethod(grid, "itemAtCell", Q_RETURN_ARG(QQuickItem *, cell),
                                          Q_ARG(QPoint, QPoint(0, 0))) &&
                cell);
    click(cell);
    QTRY_COMPARE(monitor->gridModel()->selectedRow(), 0);
    tapButton("btnDetailsView");
    waitForView(ViewNames::DatabaseMonitorDetailViewDialog);
    QTRY_VERIFY(explorertest::named(window(), QStringLiteral("tab1")));
    // The first tab's request must be over before the session is ended, or its answer could mix
    // with that of the second tab.
    settle();
    sessionEndsOn(ViewNames::DatabaseMonitorDetailViewDialog, [this] {
        explorertest::clickAt(window(), explorertest::named(window(), QStringLiteral("tab1")));
    });
    // The new connect ended in the explorer, so the monitor has to be opened once more for its own
    // turn.
    tapButton("btnDBMonitor");
    waitForView(ViewNames::DatabaseMonitorDialog);
#endif
    sessionEndsOn(ViewNames::DatabaseMonitorDialog, [tapButton] { tapButton("btnRefresh"); });
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
}

void tst_e2e_road::logOutFromTheListAndTheExplorer()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QUrl endpoint(QStringLiteral("http://127.0.0.1:%1/VAZEdaZor/DOVEdivizEduZidIduredev").arg(m_port));
    // Reads the cookie from the app's own network manager. An empty result means that the app
    // holds no session for the gateway's address.
    const auto sessionCookie = [&endpoint] {
        // The jar is replaced when the session is forgotten.
        QNetworkCookieJar *jar =
            Utilities::serviceLocator()->ORNAVELWebServices()->networkAccessManager()->cookieJar();
        for (const QNetworkCookie &cookie : jar->cookiesForUrl(endpoint)) {
            if (cookie.name() == "ornavel_session")
                return cookie.value();
        }
        return QByteArray();
    };
    // The error code the gateway answers a list request made with that session cookie.
    const auto listWith = [&endpoint](const QByteArray &cookie, int userId) {
        // A manager of its own starts with an empty cookie jar, so the request carries just the
        // cookie given here and leaves the app's session alone.
        QNetworkAccessManager network;
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
        request.setRawHeader("SOAPAction", "\"GetConnections\"");
        request.setRawHeader("Cookie", "ornavel_session=" + cookie);
        QNetworkReply *reply = network.post(
            request,
            QStringLiteral("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/"
                           "soap/envelope/\"><soap:Body><GetConnections xmlns=\"urn:ornavel:gateway\">"
                           "<userId>%1</userId></GetConnections></soap:Body></soap:Envelope>")
                .arg(userId)
                .toUtf8());
        QSignalSpy done(reply, &QNetworkReply::finished);
        // wait() gives false on a time-out, and the text put in place of the body then shows up in
        // the failed comparison.
        const bool finished = done.wait(kTimeoutMs);
        const QByteArray body = finished ? reply->readAll() : QByteArray("no reply");
        delete reply;
        // The reply is XML escaped inside the SOAP envelope, so its quotes arrive as &quot;. "1"
        // stands for the session error and "listed" for a real answer; anything else returns the
        // body itself, so that a failure prints what came.
        return body.contains("ErrorCode=&quot;1&quot;") ? QStringLiteral("1")
               : body.contains("Connection")            ? QStringLiteral("listed")
                                                        : QString::fromUtf8(body);
    };
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    const QByteArray before = sessionCookie();
    const int userId = model->USER_INFO()->USER_ID();
    QVERIFY(!before.isEmpty());
    // The same request works before the log-out, so its refusal afterwards can only come from the
    // session having ended. Cookie and user id are kept in variables because the app forgets both.
    QCOMPARE(listWith(before, userId), QStringLiteral("listed"));

    // The gateway offers "logout": the session ends there, its cookie refused from then on, and
    // the app forgets it too.
    QVERIFY(LogoutDelegate::offered());
    click(control("btnLogOut"));
    verifyLoginKeepsTheName();
    // Logging out on purpose is no fault, so the login screen comes without a message, unlike when
    // the session is ended from outside.
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(sessionCookie().isEmpty());
    QCOMPARE(model->USER_INFO()->USER_ID(), 0);
    // Sends the old cookie straight to the gateway: dropping it in the app alone would not be
    // enough, the gateway has to refuse it too.
    QCOMPARE(listWith(before, userId), QStringLiteral("1"));

    // From the connection list as well.
    login();
    const QByteArray again = sessionCookie();
    // A new login must bring a new cookie; getting the old one back would revive the session that
    // was just ended.
    QVERIFY(!again.isEmpty() && again != before);
    connectionstest::press(control("btnLogOut"));
    verifyLoginKeepsTheName();
    QVERIFY(sessionCookie().isEmpty());
    QCOMPARE(listWith(again, userId), QStringLiteral("1"));
    // Logs in and connects once more, because the next function starts in the explorer.
    login();
    connectTo(QStringLiteral("Road"));
}

void tst_e2e_road::gatewayStoppedMidWay()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Selected while the gateway still answers, so that the tap on DDL afterwards is the first
    // request to meet a stopped gateway.
    selectTableRow(kTable + QStringLiteral("_renamed"));
    stopGateway();
    explorertest::clickAt(window(), control("btnDDL"));
    QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty(), kTimeoutMs);
    // A clear fault, the screen left where it was, nothing spinning.
    QCOMPARE(InformationBox::openBoxes().constFirst()->title(), QStringLiteral("ERROR"));
    QVERIFY2(!InformationBox::openBoxes().constFirst()->message().isEmpty(), "a fault without words");
    QTRY_VERIFY(!model->showbusycursor());
    // The indicator may be absent or present but still; either way nothing on the screen suggests
    // that work goes on.
    QVERIFY(!control("busyIndicator") || !control("busyIndicator")->property("running").toBool());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    closeAllBoxes();

    // The client is told nothing about the restart and keeps its address and its old session
    // cookie.
    startGateway();
    // The very next tap reaches it. Sessions live in the gateway's memory: a restart asks for a
    // new login, after OK, and then the same tap works.
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);
    explorertest::clickAt(window(), control("btnDDL"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::DDLDialog || !openMessages().isEmpty(),
                             kTimeoutMs);
    // Both outcomes are accepted: the DDL at once if the session is still known, or one message
    // and a new login if it is not. A message about anything else fails the check on its wording.
    if (model->CURRENT_VIEW() != ViewNames::DDLDialog) {
        const QStringList messages = openMessages();
        QCOMPARE(messages.size(), 1);
        // The words differ from those after a changed password: there the session "has ended",
        // here a gateway that does not know it says "has expired".
        QVERIFY2(messages.constFirst().startsWith(QLatin1String("ERROR:Your session has expired")),
                 qPrintable(messages.constFirst()));
        pressOk();
        waitForView(ViewNames::LoginDialog);
        login();
        connectTo(QStringLiteral("Road"));
        // Connecting again cleared the selection, and DDL needs a selected row to be enabled.
        selectTableRow(kTable + QStringLiteral("_renamed"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);
        explorertest::clickAt(window(), control("btnDDL"));
    }
    waitForView(ViewNames::DDLDialog);
    QTRY_VERIFY(control("txtDDLinfo"));
    QVERIFY(control("txtDDLinfo")->property("text").toString().contains(QLatin1String("CREATE TABLE")));
    explorertest::clickAt(window(), control("btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
}

void tst_e2e_road::sessionExpiresBackToLogin()
{
#ifdef E2E_POSTGRES
    QSKIP("the session's expiry is walked over SQLite only: it waits a minute");
#endif
    // The shortest idle time-out the gateway's configuration takes.
    const QString ini = m_data.filePath(QStringLiteral("short-sessions.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One minute without a request ends a session under this configuration.
    file.write("[sessions]\nidle_minutes=1\n");
    file.close();
    // The file is given as a start argument, so the gateway has to be started again to take it up.
    stopGateway();
    startGateway({QStringLiteral("--config"), ini});
    // The restart forgot the session already; a fresh one is then left idle past its time-out.
    expectSessionGone();
    login();
    connectTo(QStringLiteral("Road"));
    // Two seconds more than the minute. Nothing may be tapped meanwhile, since a request would
    // count as activity and start the idle time over.
    QTest::qWait(62 * 1000);
    expectSessionGone();
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

// Starts in the explorer and ends on the login screen; the caller logs in again if it needs to.
void tst_e2e_road::expectSessionGone()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QDeadlineTimer deadline(kTimeoutMs);
    // A tap can also be answered normally, and then another follows until the message appears. The
    // deadline ends the loop if it does not, and the count of messages below fails.
    while (openMessages().isEmpty() && !deadline.hasExpired()) {
        // Another object type than the one shown, so that the tap asks the gateway.
        const QString views = objectTypeShown(QStringLiteral("VIEW"));
        // Tells from the button's label which type is shown: with the views on screen the tap goes
        // to the tables, otherwise to the views, so repeated taps keep alternating and each is a
        // real request.
        const bool viewsShown = control("btnSelectedSchemaObjectsCalloutButton")
                                    ->property("label")
                                    .toString()
                                    .endsWith(QStringLiteral(": ") + views);
        explorertest::tapEntry(window(), "btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                               viewsShown ? objectTypeShown(QStringLiteral("TABLE")) : views);
        // First gives the tap time to bring a message or leave the app idle, then waits for the
        // busy cursor to go, so the next round does not tap into a running request.
        QTRY_VERIFY_WITH_TIMEOUT(!openMessages().isEmpty() || !model->showbusycursor(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);
    }
    const QStringList messages = openMessages();
    QCOMPARE(messages.size(), 1);
    // Only the kind of box is checked, so this serves for a session lost in a restart as well as
    // for one that timed out.
    QVERIFY2(messages.constFirst().startsWith(QLatin1String("ERROR:")), qPrintable(messages.constFirst()));
    pressOk();
    waitForView(ViewNames::LoginDialog);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The style has to be set before the first QML with controls is loaded, which happens when
    // initTestCase() starts the client; a ready-made QTEST main would leave no place for it.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_road test;
    // The number of failed checks becomes the exit code, so 0 means that the whole road was walked
    // without a failure.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_road.moc"
