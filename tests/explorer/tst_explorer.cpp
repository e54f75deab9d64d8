/*
 * Tests the database explorer screen against a scripted SOAP server: a test sets the replies,
 * works the window or its component, and checks the requests sent as well as what the screen and
 * the shared model show. init() builds settings, server and application anew, and cleanup() takes
 * them down in the opposite order once no call is under way. All tests but dataReplyShapes() start
 * with connectTo(), which leaves the explorer open on the four rows of tableData with one data
 * request and one action request already counted. Request counts are totals since the server
 * started, so a first reload is awaited as request 2.
 */
#include "ExplorerTest.h"
#include "ScriptedGuiTest.h"
#include "settings/ViewNames.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QStyleHints>

using namespace guitest;
using namespace explorertest;
using ornavel::test::SoapTestServer;

namespace {

// These names are the keys for scripting replies and counting requests, so they have to match what
// the client sends letter by letter, odd spellings included. With a corrected spelling the reply
// would belong to an operation that is not asked for, and a count of 0 would prove nothing.
const QString schemasName = QStringLiteral("SchemasName");
const QString getData = QStringLiteral("GetDatabaseData");
const QString getActions = QStringLiteral("GetActions");
const QString getDDL = QStringLiteral("GetDDL");
const QString getInsert = QStringLiteral("Get_Insert_Statemen");
const QString actionsQuery = QStringLiteral("GetActionsQuery");
const QString detailView = QStringLiteral("Get_Detail_View");
const QString monitorHeader = QStringLiteral("DBMonitor_Object");
// The bare text of the box; openMessages() puts "ERROR:" in front of it, so the comparisons add
// that prefix.
const QString selectRow = QStringLiteral("Please select the row in the grid");

/// Two schemas; the category "Tables" with the types Table (flags as given) and View (no
/// features); the category "Empty" without types.
QString schemaReply(const QString &tableFlags = QStringLiteral(
                        R"(IsDeatilViewEnabled="yes" IsShowDDLEnabled="yes" IsGenerateInst="yes")"))
{
    // The flags land in the Table entry only. The schema aux has the value 3 although it is second
    // in the list, so a test can tell whether a request carries the value or the position.
    return QStringLiteral(R"(<Result>
  <List Name="DefaultSchemas">
    <Category Name="Tables"><Type Name="Table" ObjectTypeName="TABLE" %1/><Type Name="View" ObjectTypeName="VIEW"/></Category>
    <Category Name="Empty"/>
  </List>
  <List Name="Schemaslist"><S Name="main" Value="0"/><S Name="aux" Value="3"/></List>
</Result>)")
        .arg(tableFlags);
}

// The rows are chosen for the filter and sort tests. Smith is also part of blacksmith, notes has
// no OWNER cell at all, and the numbers 10, 9, 100 and 1 come in a different order when compared
// as text. The columns are 0 Table, 1 Owner and 2 Rows.
const QString tableData = QStringLiteral(R"(<Result ColumnNames="Table,Owner,Rows">
  <row BackColor="#ffe0b2"><TABLE_NAME TextColor="#c62828">orders</TABLE_NAME><OWNER>app</OWNER><ROWS>10</ROWS></row>
  <row><TABLE_NAME>customers</TABLE_NAME><OWNER>Smith</OWNER><ROWS>9</ROWS></row>
  <row><TABLE_NAME>audit</TABLE_NAME><OWNER>blacksmith</OWNER><ROWS>100</ROWS></row>
  <row><TABLE_NAME>notes</TABLE_NAME><ROWS>1</ROWS></row>
</Result>)");

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of one:
// rowButtons() with its four rows starts the application four times.
class tst_explorer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstLoadAfterConnect();
    void choosers();
    void rowButtons_data();
    void rowButtons();
    void rowActionsWithoutARow();
    void ddlAndInsertRequestsAndScreens();
    void actionRequestCarriesTheRowAndNoSchema();
    void monitorAndSqlEditor();
    void searchBar();
    void failedReloadKeepsTheRowsWithANote();
    void dataReplyShapes_data();
    void dataReplyShapes();
    void sessionErrorLeadsToLoginAfterOk();
    void rowMenuCopiesTheRow();
    void longPressOffersTheRowActions();
    void openListShowsItsChosenEntry();

private:
    // A failed check inside one of these helpers leaves only the helper; the test is marked as
    // failed but goes on with its next statement.
    void connectTo(const QString &schemas = schemaReply());
    void connectToWithoutRows();
    void waitForRowMenu();
    void selectGridRow(int row);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    // Searches the window on each call. The tests also use a null result as the sign that a list
    // has closed, so the pointer should not be kept across opening and closing.
    [[nodiscard]] QQuickItem *control(const char *name) const { return named(window(), QLatin1String(name)); }
    [[nodiscard]] DatabaseExplorerComponent *explorer() const;

    // The application is declared last and so destroyed first, the same order that cleanup()
    // follows.
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_explorer::init()
{
    QVERIFY(startScripted(m_settings, m_server));
    // Default replies for the two operations that follow each connect. A test that needs others
    // replaces them before the request goes out; the empty action list suits the tests that do not
    // look at actions.
    m_server->setReply(getData, tableData);
    m_server->setReply(getActions, QStringLiteral("<Result/>"));
    m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
    QVERIFY(m_application->start());
    window()->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The tests send requests straight away, so the client must have found its connection first.
    QTRY_VERIFY(ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable());
}

void tst_explorer::cleanup()
{
    // A call still under way would answer into the next test's application.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    closeAllBoxes();
    // The client goes before the server it talks to, and the settings go last because the
    // application was started on them.
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

DatabaseExplorerComponent *tst_explorer::explorer() const
{
    // The cast yields null both when no navigator is set and when it is of another class, so one
    // test covers the two cases.
    auto *navigator = dynamic_cast<DialogUtils *>(Utilities::navigator());
    return navigator ? navigator->dlgDatabaseExplorerView() : nullptr;
}

/// What a Connect in the connection list does: the schema request, then the explorer's first load.
void tst_explorer::connectTo(const QString &schemas)
{
    // Scripted before getDefaultSchema() sends the request, otherwise the reply would come too
    // late for it.
    m_server->setReply(schemasName, schemas);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<ConnectionInfoVO> profile = ConnectionInfoVO::create();
    profile->setDB_USER_NAME(QStringLiteral("scott"));
    model->setCONNECTION_VO(profile);
    // Makes the explorer load on opening. The load clears the flag again, which
    // firstLoadAfterConnect() checks.
    model->setIS_REFRESH_DATA(true);
    Utilities::getDefaultSchema();
    QVERIFY(m_server->waitForRequests(getData, 1));
    QVERIFY(m_server->waitForRequests(getActions, 1));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Waits until the fourth row is drawn, so this helper only suits replies with at least four
    // rows; others go through connectToWithoutRows().
    QTRY_VERIFY(gridCell(window(), 3, 0));
    // With the busy state over, no answer of the first load can arrive in the middle of the test's
    // own steps.
    QTRY_VERIFY(!model->showbusycursor());
}

/// The row menu has finished opening, so its items are where they are drawn.
void tst_explorer::waitForRowMenu()
{
    QObject *menu = explorer()->view()->findChild<QObject *>(QStringLiteral("rowMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
}

/// A connect whose data reply the test has scripted, which may hold no rows.
void tst_explorer::connectToWithoutRows()
{
    // Unlike connectTo(), this sets no profile and waits neither for a drawn cell nor for the end
    // of the busy state. The caller scripts the data reply beforehand and waits for the headers
    // itself.
    m_server->setReply(schemasName, schemaReply());
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setIS_REFRESH_DATA(true);
    Utilities::getDefaultSchema();
    QVERIFY(m_server->waitForRequests(getData, 1));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
}

void tst_explorer::selectGridRow(int row)
{
    // A click on one cell selects the whole row, so the column does not matter; the row does have
    // to be drawn already.
    QQuickItem *cell = gridCell(window(), row, 1);
    QVERIFY(cell);
    clickAt(window(), cell);
    QTRY_COMPARE(explorer()->gridModel()->selectedRow(), row);
}

void tst_explorer::firstLoadAfterConnect()
{
    connectTo();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The load has used up the flag. That is why opening the explorer again further down sends no
    // request.
    QVERIFY(!model->IS_REFRESH_DATA());
    const auto request = m_server->lastRequest(getData);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QStringLiteral("main"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_INDEX")), QStringLiteral("0"));
    // Comes from the profile set in connectTo(), the only value that profile was given.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("USER_NAME")), QStringLiteral("scott"));
    // The request carries the ObjectTypeName, TABLE, while the button below shows the Name, Table.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
             QStringLiteral("TABLE"));
    // Every load is followed by the object type's action list.
    QVERIFY(m_server->waitForRequests(getActions, 1));

    QCOMPARE(gridCell(window(), 0, 0)->property("display").toString(), QStringLiteral("orders"));
    QCOMPARE(explorer()->gridModel()->headers(), QStringList({"Table", "Owner", "Rows"}));
    QCOMPARE(control("lblRowCount")->property("text").toString(), QStringLiteral("4 rows"));
    QCOMPARE(control("btnAllSchemaCalloutButton")->property("text").toString(),
             QStringLiteral("Schema: main"));
    QCOMPARE(control("btnSelectedSchemaObjectsCalloutButton")->property("text").toString(),
             QStringLiteral("Type: Table"));

    // Back and again without the flag: nothing is reloaded and the rows stay.
    explorer()->back();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    Utilities::OpenDatabaseExplorer();
    // An unwanted request would only go out and be counted while events are processed, so the loop
    // runs for a moment before the count is compared.
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(getData), 1);
    QCOMPARE(explorer()->gridModel()->rowCount(), 4);
}

void tst_explorer::choosers()
{
    connectTo();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();

    // The schema already chosen: no reload, the list stays open.
    tapEntry(window(), "btnAllSchemaCalloutButton", "lstAllSchemas", QStringLiteral("main"));
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(getData), 1);
    QVERIFY(control("lstAllSchemas"));
    // Another one reloads that schema and closes the list.
    clickAt(window(), listEntry(window(), QStringLiteral("lstAllSchemas"), QStringLiteral("aux")));
    QVERIFY(m_server->waitForRequests(getData, 2));
    const auto request = m_server->lastRequest(getData);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QStringLiteral("aux"));
    // The Value attribute of aux and not its position in the list, which would be 1.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_INDEX")), QStringLiteral("3"));
    QTRY_VERIFY(!control("lstAllSchemas"));
    QTRY_VERIFY(!model->showbusycursor());

    // A press outside an open list closes it without a choice.
    clickAt(window(), control("btnSelectedSchemaObjectsCalloutButton"));
    QTRY_VERIFY(control("lstSelectedSchemaObjects"));
    // The window is 1280 by 800, so this is a point low in the middle, clear of the list near its
    // button. The count still being 2 shows that the press chose nothing.
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(640, 700));
    QTRY_VERIFY(!control("lstSelectedSchemaObjects"));
    QCOMPARE(m_server->requestCount(getData), 2);

    clickAt(window(), control("btnSelectedSchemaObjectsCalloutButton"));
    // The entries may appear later than the list itself, so the wait is for the entry that is
    // clicked next.
    QTRY_VERIFY(listEntry(window(), QStringLiteral("lstSelectedSchemaObjects"), QStringLiteral("View")));
    clickAt(window(),
            listEntry(window(), QStringLiteral("lstSelectedSchemaObjects"), QStringLiteral("View")));
    QVERIFY(m_server->waitForRequests(getData, 3));
    QCOMPARE(
        m_server->lastRequest(getData).field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
        QStringLiteral("VIEW"));
    QTRY_VERIFY(!model->showbusycursor());

    // A category without types keeps the type chosen before, and reloads it.
    choose(window(), "btnSchemaSysCalloutButton", "lstSchemaSysOption", QStringLiteral("Empty"));
    // The fourth load in all: the connect, aux, View and now Empty. Each step waits for its own
    // total and then for the busy state to end, so that lastRequest() belongs to the choice just
    // made.
    QVERIFY(m_server->waitForRequests(getData, 4));
    QCOMPARE(model->SELECTED_SCHEMA_SYS_OBJECT()->SCHEMA_NAME(), QStringLiteral("Empty"));
    QCOMPARE(model->SELECTED_SCHEMA_OBJECT()->SCHEMA_NAME(), QStringLiteral("View"));
    QCOMPARE(
        m_server->lastRequest(getData).field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
        QStringLiteral("VIEW"));
    QTRY_VERIFY(!model->showbusycursor());
    // Back to a category with types: its first type is chosen.
    choose(window(), "btnSchemaSysCalloutButton", "lstSchemaSysOption", QStringLiteral("Tables"));
    QVERIFY(m_server->waitForRequests(getData, 5));
    QCOMPARE(model->SELECTED_SCHEMA_OBJECT()->SCHEMA_NAME(), QStringLiteral("Table"));
}

void tst_explorer::rowButtons_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("detailView");
    QTest::addColumn<bool>("ddl");
    QTest::addColumn<bool>("insert");
    // The mixed "yes" and "YES" show that the flag is read without regard to case.
    QTest::newRow("all") << QStringLiteral(
                                R"(IsDeatilViewEnabled="yes" IsShowDDLEnabled="YES" IsGenerateInst="yes")")
                         << true << true << true;
    QTest::newRow("detail, no DDL, insert")
        << QStringLiteral(R"(IsDeatilViewEnabled="yes" IsShowDDLEnabled="no" IsGenerateInst="yes")") << true
        << false << true;
    // The two flags left out count as "no", just as all three do in the last row.
    QTest::newRow("only DDL") << QStringLiteral(R"(IsShowDDLEnabled="yes")") << false << true << false;
    QTest::newRow("none") << QString() << false << false << false;
}

void tst_explorer::rowButtons()
{
    QFETCH(QString, flags);
    QFETCH(bool, detailView);
    QFETCH(bool, ddl);
    QFETCH(bool, insert);
    connectTo(schemaReply(flags));
    const auto enabled = [this](const char *name) { return control(name)->isEnabled(); };
    // Without a selected row the buttons are off whatever the flags say.
    QVERIFY(!enabled("btnDetailsView") && !enabled("btnDDL") && !enabled("btnGenerateInsertStatement"));

    selectGridRow(1);
    QCOMPARE(ORNAVELMODEL::getInstance()->SELECTED_ROW().childText("TABLE_NAME"),
             QStringLiteral("customers"));
    QTRY_COMPARE(enabled("btnDetailsView"), detailView);
    QCOMPARE(enabled("btnDDL"), ddl);
    QCOMPARE(enabled("btnGenerateInsertStatement"), insert);

    // A filter that hides the selected row clears the selection, and the buttons with it.
    explorer()->gridSearchBar()->chooseColumn(0);
    explorer()->gridSearchBar()->setText(QStringLiteral("orders"));
    QTRY_VERIFY(!enabled("btnDetailsView") && !enabled("btnDDL") && !enabled("btnGenerateInsertStatement"));
    // In the data row "none" the buttons were off all along and the wait above ends at once; there
    // it is this check that shows the selection being cleared.
    QVERIFY(ORNAVELMODEL::getInstance()->SELECTED_ROW().isNone());
}

void tst_explorer::rowActionsWithoutARow()
{
    connectTo();
    // Put into the model directly, because the scripted action reply is empty and the list would
    // have no entry to tap.
    ORNAVELMODEL::getInstance()->setACTIONS(
        ornavel::Document::parse("<Actions><A Name='Rename'/></Actions>").document.children());
    // Called on the component and not clicked, since the buttons are disabled as long as no row is
    // selected.
    const std::function<void()> asks[] = {[this] { explorer()->openDetailsView(); },
                                          [this] { explorer()->openDDL(); },
                                          [this] { explorer()->openInsertStatement(); }};
    for (const auto &ask : asks) {
        ask();
        QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:") + selectRow});
        // Closed before the next call, so that each comparison sees exactly one message.
        closeAllBoxes();
    }
    // The action list stays open after the message.
    QTRY_VERIFY(control("btnActionsCalloutButton")->isEnabled());
    tapEntry(window(), "btnActionsCalloutButton", "lstActions", QStringLiteral("Rename"));
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:") + selectRow});
    closeAllBoxes();
    QVERIFY(control("lstActions"));
    // Gives a request sent by mistake the time to arrive before the counts of 0 are taken.
    QTest::qWait(50);
    for (const QString &operation : {detailView, getDDL, getInsert, actionsQuery})
        QCOMPARE(m_server->requestCount(operation), 0);
}

void tst_explorer::ddlAndInsertRequestsAndScreens()
{
    connectTo();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // This reply is plain text and not a Result element, and it is to reach the screen unchanged.
    m_server->setReply(getDDL, QStringLiteral("CREATE TABLE customers (id INTEGER);"));
    selectGridRow(1);
    clickAt(window(), control("btnDDL"));
    QVERIFY(m_server->waitForRequests(getDDL, 1));
    auto request = m_server->lastRequest(getDDL);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QStringLiteral("main"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_INDEX")), QStringLiteral("0"));
    // The cells of the selected row travel under their element names, so the row's TABLE_NAME and
    // OWNER stand next to the schema fields.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")),
             QStringLiteral("customers"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("OWNER")), QStringLiteral("Smith"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DDLDialog);
    QTRY_COMPARE(control("txtDDLinfo")->property("text").toString(),
                 QStringLiteral("CREATE TABLE customers (id INTEGER);"));

    // A second reply while the screen is shown changes only the text.
    m_server->setReply(getDDL, QStringLiteral("CREATE TABLE other (x);"));
    // Row 1 is still selected, so the same request can be sent again without going back to the
    // explorer.
    Utilities::GetDDLInfo();
    QVERIFY(m_server->waitForRequests(getDDL, 2));
    QTRY_COMPARE(control("txtDDLinfo")->property("text").toString(),
                 QStringLiteral("CREATE TABLE other (x);"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DDLDialog);

    // Back shows the explorer as it was, without a reload.
    clickAt(window(), named(window(), QStringLiteral("btnBack")));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QCOMPARE(explorer()->gridModel()->selectedRow(), 1);
    QCOMPARE(m_server->requestCount(getData), 1);

    // An empty INSERT reply still opens its screen, empty.
    m_server->setReply(getInsert, QStringLiteral("<Result/>"));
    QTRY_VERIFY(control("btnGenerateInsertStatement")->isEnabled());
    clickAt(window(), control("btnGenerateInsertStatement"));
    QVERIFY(m_server->waitForRequests(getInsert, 1));
    request = m_server->lastRequest(getInsert);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QStringLiteral("main"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")),
             QStringLiteral("customers"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::GenerateInsertStatementDialog);
    QCOMPARE(control("txtGeneratedInsertStatement")->property("text").toString(), QString());

    // An error reply shows the error and opens nothing.
    Utilities::OpenDatabaseExplorer();
    m_server->setReply(getInsert, QStringLiteral(R"(<Result Error="No such table" ErrorCode="6"/>)"));
    clickAt(window(), control("btnGenerateInsertStatement"));
    QVERIFY(m_server->waitForRequests(getInsert, 2));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:No such table")});
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QCOMPARE(model->GENERATED_INSERT_STATEMENT(), QString());
}

void tst_explorer::actionRequestCarriesTheRowAndNoSchema()
{
    connectTo();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Two actions, so that choosing the second one shows the chosen name being sent and not simply
    // the first.
    model->setACTIONS(ornavel::Document::parse("<Actions><A Name='Rename'/><A Name='Drop'/></Actions>")
                          .document.children());
    m_server->setReply(actionsQuery, QStringLiteral("<Result/>"));
    selectGridRow(2);
    for (int time = 1; time <= 2; ++time) {
        // The button belongs to the explorer, so each pass returns there first, whatever view the
        // reply before has left.
        Utilities::OpenDatabaseExplorer();
        QTRY_VERIFY(control("btnActionsCalloutButton"));
        choose(window(), "btnActionsCalloutButton", "lstActions", QStringLiteral("Drop"));
        // The same action chosen again is a new choice.
        QVERIFY(m_server->waitForRequests(actionsQuery, time));
        QTRY_VERIFY(!model->showbusycursor());
    }
    const auto request = m_server->lastRequest(actionsQuery);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("ACTION_NAME")), QStringLiteral("Drop"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")), QStringLiteral("audit"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("OWNER")), QStringLiteral("blacksmith"));
    // The data and DDL requests name the schema, but this one does not; field() gives an empty
    // string for it.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QString());
    QCOMPARE(model->SELECTED_ACTION_NAME(), QStringLiteral("Drop"));
}

void tst_explorer::monitorAndSqlEditor()
{
    connectTo();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_server->setReply(monitorHeader, QStringLiteral("<Result/>"));
    // The monitor that the header reply opens asks for its rows at once.
    m_server->setReply(QStringLiteral("DBMonitor"), QStringLiteral("<Result/>"));
    // A document that is not none, so that the check after the click can show it being cleared.
    model->setDB_MONITOR_HEADER_RESULT(ornavel::Document::createEmpty());
    clickAt(window(), control("btnDBMonitor"));
    // Checked ahead of the wait for the request: the click itself clears the old result, before a
    // new reply can have been handled.
    QVERIFY(model->DB_MONITOR_HEADER_RESULT().isNone());
    QVERIFY(m_server->waitForRequests(monitorHeader, 1));
    QTRY_VERIFY(!model->showbusycursor());

    Utilities::OpenDatabaseExplorer();
    clickAt(window(), control("btnSQLEdiotor"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::SQLEditorDialog);
    // Opening the SQL editor changes the view and sends nothing.
    QCOMPARE(m_server->requestCount(QStringLiteral("SqlEditor")), 0);
}

void tst_explorer::searchBar()
{
    connectTo();
    GridTableModel *grid = explorer()->gridModel();
    // One pointer serves the whole test, because the explorer stays the current view throughout.
    QQuickItem *input = control("txtColumnFilter");

    // Text before a column filters nothing; choosing the column empties it.
    typeInto(input, QStringLiteral("smith"));
    QCOMPARE(grid->rowCount(), 4);
    choose(window(), "btnFilter", "lstGridColumnsList", QStringLiteral("Owner"));
    QTRY_VERIFY(!control("lstGridColumnsList"));
    QCOMPARE(input->property("text").toString(), QString());
    QCOMPARE(grid->rowCount(), 4);

    // Blanks only are no filter; any case finds Smith and blacksmith; the row without an owner goes.
    typeInto(input, QStringLiteral("   "));
    QCOMPARE(grid->rowCount(), 4);
    // The last text shows that outer blanks are cut off: with its leading blank kept, " Smith "
    // would match neither Smith nor blacksmith.
    for (const QString &text :
         {QStringLiteral("smith"), QStringLiteral("SMITH"), QStringLiteral(" Smith ")}) {
        typeInto(input, text);
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->cellText(0, 0), QStringLiteral("customers"));
        QCOMPARE(grid->cellText(1, 0), QStringLiteral("audit"));
    }
    // The model has filtered already, but the label may follow later, hence the wait. Without a
    // filter it reads "4 rows", with one it names both numbers.
    QTRY_COMPARE(control("lblRowCount")->property("text").toString(), QStringLiteral("2 of 4 rows"));
    typeInto(input, QStringLiteral("pp"));
    QCOMPARE(grid->rowCount(), 1); // "app"; notes has no owner

    // Another column drops the filter at once.
    choose(window(), "btnFilter", "lstGridColumnsList", QStringLiteral("Table"));
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(explorer()->gridSearchBar()->Selected_Column(), 0);

    // The sorted view keeps filtering; Clear shows all rows and no column.
    grid->sort(2, Qt::DescendingOrder);
    typeInto(input, QStringLiteral("s"));
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->cellText(0, 0), QStringLiteral("orders")); // 10 rows before 9 and 1
    clickAt(window(), control("btnClear"));
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(explorer()->gridSearchBar()->Selected_Column(), -1);
    QCOMPARE(input->property("text").toString(), QString());

    // New rows reset the bar.
    explorer()->gridSearchBar()->chooseColumn(1);
    typeInto(input, QStringLiteral("app"));
    QCOMPARE(grid->rowCount(), 1);
    explorer()->GetData();
    QVERIFY(m_server->waitForRequests(getData, 2));
    // The filter holds the count at 1 until the reply is handled, so reaching 4 means that the new
    // rows are in and the bar can be checked.
    QTRY_COMPARE(grid->rowCount(), 4);
    QTRY_COMPARE(grid->columnCount(), 3);
    QCOMPARE(explorer()->gridSearchBar()->Selected_Column(), -1);
    QCOMPARE(input->property("text").toString(), QString());
}

void tst_explorer::failedReloadKeepsTheRowsWithANote()
{
    connectTo();
    // Changed only after the connect, so the first load succeeds and there are rows to keep.
    m_server->setReply(getData, QStringLiteral(R"(<Result Error="permission denied" ErrorCode="6"/>)"));
    explorer()->GetData();
    QVERIFY(m_server->waitForRequests(getData, 2));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:permission denied")});
    // A reload of the rows shown keeps them, with the failure noted over them.
    QCOMPARE(explorer()->gridModel()->rowCount(), 4);
    QVERIFY(explorer()->gridModel()->columnCount() > 0);
    // Beginning and reason are checked apart, because the text between them depends on the time of
    // the failure.
    QVERIFY2(explorer()->gridModel()->failureNote().startsWith(QLatin1String("Refresh failed at ")) &&
                 explorer()->gridModel()->failureNote().contains(QLatin1String("permission denied")),
             qPrintable(explorer()->gridModel()->failureNote()));
    QVERIFY(control("lblGridFailure")->isVisible());
    // Still the one from the connect: a failed load does not ask for the action list.
    QCOMPARE(m_server->requestCount(getActions), 1);
}

void tst_explorer::dataReplyShapes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("rows");
    // The blank after the comma is not part of the second header.
    QTest::newRow("no rows: the column names alone")
        << QStringLiteral(R"(<Result ColumnNames="Table, Owner"/>)") << QStringList({"Table", "Owner"}) << 0;
    // The headers come from the element names, with the underscore turned into a blank: TABLE_NAME
    // becomes TABLE NAME.
    QTest::newRow("no column names: from the cells")
        << QStringLiteral("<Result><r><TABLE_NAME>t</TABLE_NAME><OWNER>o</OWNER></r></Result>")
        << QStringList({"TABLE NAME", "OWNER"}) << 1;
    // Here the cells are attributes of each node and not child elements.
    QTest::newRow("V: the rows' own Name and Value")
        << QStringLiteral(
               R"(<Result Direction="V"><node Name="a" Value="1"/><node Name="b" Value="2"/></Result>)")
        << QStringList({"Name", "Value"}) << 2;
}

void tst_explorer::dataReplyShapes()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, headers);
    QFETCH(int, rows);
    // Replaces the tableData reply from init() before the connect asks for it, so the shape under
    // test is the very first load.
    m_server->setReply(getData, reply);
    connectToWithoutRows();
    QTRY_COMPARE(explorer()->gridModel()->headers(), headers);
    QCOMPARE(explorer()->gridModel()->rowCount(), rows);
    // The action list follows every load, also one without rows.
    QVERIFY(m_server->waitForRequests(getActions, 1));
    // Only the reply with Direction="V" has two rows, so the count picks out the case whose cell
    // texts are checked.
    if (rows == 2) {
        QCOMPARE(explorer()->gridModel()->cellText(1, 0), QStringLiteral("b"));
        QCOMPARE(explorer()->gridModel()->cellText(1, 1), QStringLiteral("2"));
    }
}

void tst_explorer::sessionErrorLeadsToLoginAfterOk()
{
    connectTo();
    m_server->setReply(getDDL, QStringLiteral(R"(<Result Error="Session expired" ErrorCode="1"/>)"));
    selectGridRow(0);
    clickAt(window(), control("btnDDL"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Session expired")});
    // The reply alone changes no view. The login screen comes only after the box has been
    // confirmed, so the user can read the reason first.
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    pressOk();
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);
}

void tst_explorer::rowMenuCopiesTheRow()
{
    connectTo();
    QQuickItem *cell = gridCell(window(), 1, 2);
    QVERIFY(cell);
    // The right button opens the row menu, and the same press also selects the row, as the next
    // check shows. The point is the middle of the cell in window coordinates.
    QTest::mouseClick(window(), Qt::RightButton, {},
                      cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    QTRY_COMPARE(explorer()->gridModel()->selectedRow(), 1);
    QQuickItem *copyRow = nullptr;
    // The search and its assignment are repeated on each try, because the item can be found only
    // once the menu has been built. inherits() also accepts types derived from QQuickMenuItem,
    // such as those of a style.
    QTRY_VERIFY((copyRow = findItem(window()->contentItem(), [](QQuickItem *item) {
                     return item->inherits("QQuickMenuItem") &&
                            item->property("text").toString() == "Copy row";
                 })));
    clickAt(window(), copyRow);
    // The headers come first, then the row, with tabs between the cells and a line end after both
    // lines.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Table\tOwner\tRows\ncustomers\tSmith\t9\n"));
}

void tst_explorer::longPressOffersTheRowActions()
{
    connectTo();
    QQuickItem *cell = gridCell(window(), 2, 0);
    QVERIFY(cell);
    QPointingDevice *finger = QTest::createTouchDevice();
    const QPoint at = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint();
    // The temporary sends its touch event when it is destroyed at the end of the statement, so
    // press and release are two separate events.
    QTest::touchEvent(window(), finger).press(0, at, window());
    // The finger stays down 300 ms longer than the platform's hold interval while events keep
    // running; a shorter touch would count as a tap.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 300);
    QTest::touchEvent(window(), finger).release(0, at, window());
    QTRY_COMPARE(explorer()->gridModel()->selectedRow(), 2);
    QQuickItem *ddl = nullptr;
    QTRY_VERIFY((ddl = findItem(window()->contentItem(), [](QQuickItem *item) {
                     return item->inherits("QQuickMenuItem") && item->property("text").toString() == "DDL";
                 })));
    // Scripted before the menu item is tapped, as the tap sends the request.
    m_server->setReply(getDDL, QStringLiteral("CREATE TABLE audit (x);"));
    QTRY_VERIFY(ddl->isEnabled());
    // The position below is taken only after this wait, since an item can still move while the
    // menu opens and the tap would miss it.
    waitForRowMenu();
    // The finger that pressed taps the menu too.
    const QPoint item = ddl->mapToScene(QPointF(ddl->width() / 2, ddl->height() / 2)).toPoint();
    QTest::touchEvent(window(), finger).press(0, item, window());
    QTest::touchEvent(window(), finger).release(0, item, window());
    QVERIFY(m_server->waitForRequests(getDDL, 1));
    // The request names the table of the row that was held, so the menu acts on that row.
    QCOMPARE(m_server->lastRequest(getDDL).field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")),
             QStringLiteral("audit"));
}

void tst_explorer::openListShowsItsChosenEntry()
{
    QString many;
    // Thirty entries are meant to be more than the open list can show, so the chosen one has to be
    // scrolled into view.
    for (int i = 0; i < 30; ++i)
        many += QStringLiteral(R"(<S Name="schema_%1" Value="%1"/>)").arg(i);
    // The text searched for has to equal the list in schemaReply() letter by letter. If it does
    // not, nothing is replaced, both schemas stay and there is no entry 25.
    connectTo(schemaReply().replace(QStringLiteral(R"(<S Name="main" Value="0"/><S Name="aux" Value="3"/>)"),
                                    many));
    // Chosen by position and with the list closed, so that opening it afterwards has to find the
    // entry by itself. The choice starts the second load.
    QVERIFY(explorer()->chooseSchema(25));
    QVERIFY(m_server->waitForRequests(getData, 2));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    clickAt(window(), control("btnAllSchemaCalloutButton"));
    QTRY_VERIFY(control("lstAllSchemas"));
    QQuickItem *list = control("lstAllSchemas");
    QTRY_VERIFY(listEntry(window(), QStringLiteral("lstAllSchemas"), QStringLiteral("schema_25")));
    QQuickItem *chosen = listEntry(window(), QStringLiteral("lstAllSchemas"), QStringLiteral("schema_25"));
    const QRectF inList = chosen->mapRectToItem(list, QRectF(0, 0, chosen->width(), chosen->height()));
    // Finding the entry is not enough, as a list can hold entries outside its visible part. The
    // entry's rectangle is therefore taken in list coordinates: in a list 300 high, an entry 40
    // high needs a top between 0 and 260.5, where the half pixel allows for rounding.
    QVERIFY2(inList.top() >= 0 && inList.bottom() <= list->height() + 0.5,
             qPrintable(
                 QStringLiteral("%1..%2 of %3").arg(inList.top()).arg(inList.bottom()).arg(list->height())));
    QVERIFY(chosen->property("highlighted").toBool());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Created after the application object and destroyed before it, since the tests open windows
    // that need a running QGuiApplication.
    tst_explorer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_explorer.moc"
