/*
 * Drives the detail screen end to end against a scripted SOAP server: a header request brings the
 * tabs, then a data request fills either a text or a grid. Both requests go out under one
 * operation name, so the reply script has to be swapped between them; open() does this by watching
 * the server's request count. The cases then compare three places: the recorded requests, the
 * screen's component and the controls drawn in the window. Model and navigator state is reached
 * through shared objects, so the fixture is started and stopped around every case, and the
 * absolute request counts below start from zero.
 */
#include "ObjectToolsFixture.h"
#include "events/AppEventDispatcher.h"
#include "events/DetailsViewEvent.h"
#include "util/Utilities.h"

using namespace objecttools;
using guitest::click;
using guitest::openMessages;

namespace {
// A text state leaves the hidden grid empty here, since every case opens a fresh screen.
int textShownRows(const QString &state, qsizetype rows)
{
    // The cast gives the int that the grid's rowCount() is compared with, since QList sizes are
    // qsizetype.
    return state == DetailViewComponent::RESULT_IS_TEXT ? 0 : static_cast<int>(rows);
}

// Header and data requests both count under this name: one opening adds two, and a click on
// another tab adds a third.
const QString operation = QStringLiteral("Get_Detail_View");
// The first tab is selected on opening, so "cols" is the id expected in the first data request and
// "idx" only after a click.
const QString twoTabs = QStringLiteral(
    R"(<Screens><Screen ScreenId="cols" ScreenName="Columns"/><Screen ScreenId="idx" ScreenName="Indexes"/></Screens>)");
// The cell elements are N and T while ColumnNames says Name and Type, so headers must come from
// the attribute and cells must be found through the column's own data field.
const QString threeRows =
    QStringLiteral(R"(<Result ResultType="xml" ColumnNames="Name,Type"><Row><N>id</N><T>int</T></Row>)"
                   R"(<Row><N>name</N><T>text</T></Row><Row><N>total</N><T>real</T></Row></Result>)");
} // namespace

// Qt Test calls each private slot as a case, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() also run around each data row, not just around each
// case.
class tst_detailview final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    void headerWithoutTabsStillRequestsData();
    void dataDocuments_data();
    void dataDocuments();
    void tabsAreRequestedWithTheRowAndTheirScreenId();
    void secondRowRebuildsTabsAndEmptiesAtOnce();
    void aFarTabScrollsIntoViewAndNewTabsStartAtTheLeft();
    void tabCaptionsAreTrimmedWithTheSharedFallbacks();
    void leftBeforeLayoutAsksForNothing();
    void failures_data();
    void failures();
    void backKeepsTheExplorerData();
    void aCutDataTabSaysSoAndOpensInTheSqlEditor_data();
    void aCutDataTabSaysSoAndOpensInTheSqlEditor();

private:
    /// What the explorer's detail-view button raises for the selected row.
    static void raiseHeaderRequest();
    /// Opens the detail view with these tabs and answers its first data request with this reply.
    void open(const QString &header, const QString &data);
    // Asked of the navigator at each use, so no member pointer has to be kept valid across the
    // fixture's stop and start.
    [[nodiscard]] DetailViewComponent *screen() const { return m_fixture.navigator()->dlgDetailView(); }

    Fixture m_fixture;
};

void tst_detailview::raiseHeaderRequest()
{
    // Reads the model as it stands, so a schema and a row must be selected first. A case that
    // needs another row calls Fixture::selectRow() before this.
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const auto params = ParamsVO::create();
    params->setSCHEMA_NAME(model->SELECTED_SCHEMA()->SCHEMA_NAME());
    params->setSCHEMA_INDEX(model->SELECTED_SCHEMA()->SCHEMA_INDEX());
    // The selected row travels as the properties; the TABLE_NAME checked in the recorded requests
    // comes from here.
    params->setProperties(model->SELECTED_ROW());
    AppEventDispatcher::getInstance()->raise<DetailsViewEvent>(
        DetailsViewEvent::EVENT_DETAILS_VIEW, DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS, params);
}

// Brings the screen to a settled state with exactly two more requests on the server. A check that
// fails in here marks the test as failed but leaves only this method, not the case that called it.
void tst_detailview::open(const QString &header, const QString &data)
{
    SoapTestServer *server = m_fixture.server();
    // A baseline rather than a fixed number, because a case may open the screen twice: with 3
    // requests already recorded, the waits below are for 4 and 5.
    const int before = server->requestCount(operation);
    // The 50 ms delay holds the header reply back, which leaves time to script the data reply
    // before the data request can arrive.
    server->setReply(operation, header, 50);
    raiseHeaderRequest();
    // The server has read the header script once the request is recorded; the data request can
    // only follow after the header reply, so the next script is in place for it.
    QVERIFY(server->waitForRequests(operation, before + 1));
    server->setReply(operation, data);
    // The view changes only after a good header reply; failures() shows that a failed one leaves
    // the explorer in front.
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DetailViewDialog);
    QVERIFY(server->waitForRequests(operation, before + 2));
    // The busy cursor going off marks the end of the data call, so callers start from a screen
    // that waits for nothing.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

// An empty tab list is a valid header: the data request still leaves, with no screen id, and its
// answer is shown without a tab strip.
void tst_detailview::headerWithoutTabsStillRequestsData()
{
    open(QStringLiteral("<Screens/>"), QStringLiteral(R"(<Result ResultType="string">none</Result>)"));
    const QList<RecordedRequest> requests = m_fixture.server()->requests(operation);
    QCOMPARE(requests.size(), 2);
    // The loop can treat both requests alike because SCREEN_ID is empty in each: the header
    // request precedes the tabs, and the data request finds none to name.
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCREEN_ID")), QString());
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")),
                 QStringLiteral("orders"));
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")),
                 QStringLiteral("main"));
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCHEMA_INDEX")),
                 QStringLiteral("2"));
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
                 QStringLiteral("TABLES"));
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("CONNECTIONID")),
                 QStringLiteral("42"));
        QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("USERGUID")), QStringLiteral("7"));
    }
    QCOMPARE(screen()->tabCaptions(), QStringList());
    // Minus one means that no tab is selected, as opposed to 0 for the first.
    QCOMPARE(screen()->selectedTab(), -1);
    QVERIFY(!m_fixture.control("tbDetailsViewHeaders"));
    QTRY_COMPARE(screen()->DETAILS_VIEW_TEXT_DATA(), QStringLiteral("none"));
}

// Each row gives a reply and what it must turn into. Text is empty for a grid; headers and first
// column are empty for a text.
void tst_detailview::dataDocuments_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("firstColumn");

    // Only the outer blanks go: the two spaces before CREATE are dropped while the two before "id
    // int" stay. The SQL editor differs here, as its texts keep their outer blanks too.
    QTest::newRow("string in any case, trimmed, inner breaks kept")
        << QStringLiteral("<Result ResultType=\"StRiNg\">\n\n  CREATE TABLE t (\n  id int\n);  \n\n</Result>")
        << DetailViewComponent::RESULT_IS_TEXT << QStringLiteral("CREATE TABLE t (\n  id int\n);")
        << QStringList() << QStringList();
    QTest::newRow("no result type is a table")
        << threeRows << DetailViewComponent::RESULT_IS_GRID << QString()
        << QStringList{QStringLiteral("Name"), QStringLiteral("Type")}
        << QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("total")};
    // Columns come from the attribute alone, so a table without rows still shows A and B.
    QTest::newRow("xml without rows")
        << QStringLiteral(R"(<Result ResultType="xml" ColumnNames="A,B"/>)")
        << DetailViewComponent::RESULT_IS_GRID << QString()
        << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList();
    // A vertical table is turned on its side: the column names become the first column and the
    // first row's cells the second, giving Rows/12 and Size/4 KB under Name and Value. The second
    // R element adds nothing, which is why just two rows are expected.
    QTest::newRow("lower-case v is vertical")
        << QStringLiteral(R"(<Result Direction="v" ColumnNames="Rows,Size"><R><A>12</A><B>4 KB</B></R>)"
                          R"(<R><A>99</A><B>9 KB</B></R></Result>)")
        << DetailViewComponent::RESULT_IS_GRID << QString()
        << QStringList{QStringLiteral("Name"), QStringLiteral("Value")}
        << QStringList{QStringLiteral("Rows"), QStringLiteral("Size")};
}

void tst_detailview::dataDocuments()
{
    QFETCH(QString, reply);
    QFETCH(QString, state);
    QFETCH(QString, text);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, firstColumn);

    // The tabs play no part in these cases; they only take the screen through its usual opening.
    open(twoTabs, reply);
    QTRY_COMPARE(screen()->currentState(), state);
    QCOMPARE(screen()->DETAILS_VIEW_TEXT_DATA(), text);
    QStringList shownHeaders;
    for (const GridColumn &column : screen()->DETAILS_VIEW_GRID_COLLUMNS())
        shownHeaders.append(column.headerText());
    QCOMPARE(shownHeaders, headers);
    QStringList cells;
    const GridColumn first = screen()->DETAILS_VIEW_GRID_COLLUMNS().at(0);
    for (const ornavel::Document &row : screen()->DETAILS_VIEW_XML_DATA())
        cells.append(row.value(first.dataField()));
    QCOMPARE(cells, firstColumn);
    // The drawn grid reads the same rows and headers.
    GridTableModel *grid = screen()->gridModel();
    QCOMPARE(grid->headers(), headers);
    QCOMPARE(grid->rowCount(), textShownRows(state, firstColumn.size()));
    // Comparing the last row shows that the grid reaches the end of the data. The guard is needed
    // because constLast() must not be called on an empty list.
    if (!firstColumn.isEmpty())
        QCOMPARE(grid->data(grid->index(firstColumn.size() - 1, 0)).toString(), firstColumn.constLast());

    // The state decides which of text and grid is drawn.
    const bool textShown = state == DetailViewComponent::RESULT_IS_TEXT;
    // Drawing follows the state with a delay, so the first check polls; once it holds, the other
    // control can be compared at once.
    QTRY_COMPARE(m_fixture.control("txtDetailsView") != nullptr, textShown);
    QCOMPARE(m_fixture.control("grdDetailsView") != nullptr, !textShown);
    if (textShown)
        QCOMPARE(m_fixture.control("txtDetailsView")->property("text").toString(), text);
}

void tst_detailview::tabsAreRequestedWithTheRowAndTheirScreenId()
{
    open(twoTabs, threeRows);
    QCOMPARE(screen()->tabCaptions(), (QStringList{QStringLiteral("Columns"), QStringLiteral("Indexes")}));
    QCOMPARE(m_fixture.server()->lastRequest(operation).field(QStringLiteral("params"),
                                                              QStringLiteral("SCREEN_ID")),
             QStringLiteral("cols"));

    // Scripted before the click, because the click itself sends the request.
    m_fixture.server()->setReply(operation,
                                 QStringLiteral(R"(<Result ResultType="string">idx_orders</Result>)"));
    QQuickItem *secondTab = m_fixture.drawnControl("tab1");
    QVERIFY(secondTab);
    click(secondTab);
    // Two requests came from open(), so the third is the clicked tab's.
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    const RecordedRequest request = m_fixture.server()->lastRequest(operation);
    // A tab changes only the screen id; the row's own fields are sent again unchanged.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCREEN_ID")), QStringLiteral("idx"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")), QStringLiteral("orders"));
    QTRY_COMPARE(screen()->DETAILS_VIEW_TEXT_DATA(), QStringLiteral("idx_orders"));
    QCOMPARE(screen()->currentState(), DetailViewComponent::RESULT_IS_TEXT);
    QCOMPARE(screen()->selectedTab(), 1);
}

void tst_detailview::secondRowRebuildsTabsAndEmptiesAtOnce()
{
    open(twoTabs, threeRows);
    click(m_fixture.drawnControl("tab1"));
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    // The server still answers with the three-row table, so the second tab is filled as well. The
    // emptying checked below therefore has rows to remove, and a selection other than the first
    // tab to reset.
    QTRY_COMPARE(screen()->rowCount(), 3);

    // Back to the explorer, another row, a slow data reply: the old rows go as the request leaves.
    screen()->back();
    Fixture::selectRow(QStringLiteral("<Row><TABLE_NAME>lines</TABLE_NAME></Row>"));
    SoapTestServer *server = m_fixture.server();
    server->setReply(operation,
                     // The gateway names a tab by "@Name" rather than "@ScreenName".
                     QStringLiteral(R"(<Tabs><Tab ScreenId="trg" Name="Triggers"/></Tabs>)"));
    raiseHeaderRequest();
    QVERIFY(server->waitForRequests(operation, 4));
    // The 400 ms delay opens a window between request and answer. The checks down to the last
    // request must run inside it, so they compare at once instead of polling.
    server->setReply(operation, QStringLiteral(R"(<Result ResultType="string">no triggers</Result>)"), 400);
    QVERIFY(server->waitForRequests(operation, 5));
    QCOMPARE(screen()->tabCaptions(), QStringList{QStringLiteral("Triggers")});
    QCOMPARE(screen()->selectedTab(), 0);
    QCOMPARE(screen()->rowCount(), 0);
    QCOMPARE(screen()->DETAILS_VIEW_GRID_COLLUMNS().size(), 0);
    // An emptied screen is a grid with no rows and no columns, whatever the coming reply will be.
    QCOMPARE(screen()->currentState(), DetailViewComponent::RESULT_IS_GRID);
    const RecordedRequest request = server->lastRequest(operation);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("SCREEN_ID")), QStringLiteral("trg"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")), QStringLiteral("lines"));
    QTRY_COMPARE(screen()->DETAILS_VIEW_TEXT_DATA(), QStringLiteral("no triggers"));
    QCOMPARE(m_fixture.anyControl("headerscroller")->property("contentX").toReal(), 0.0);
}

void tst_detailview::aFarTabScrollsIntoViewAndNewTabsStartAtTheLeft()
{
    QString manyTabs = QStringLiteral("<Tabs>");
    for (int i = 0; i < 8; ++i)
        manyTabs += QStringLiteral(R"(<Tab ScreenId="s%1" Name="Statistics %1"/>)").arg(i);
    manyTabs += QStringLiteral("</Tabs>");
    open(manyTabs, threeRows);
    QQuickItem *scroller = m_fixture.anyControl("headerscroller");
    QVERIFY(scroller);
    QCOMPARE(scroller->property("contentX").toReal(), 0.0);
    // Selecting in code also asks for the tab's data, which makes this the third request.
    screen()->selectTab(7);
    QTRY_VERIFY(scroller->property("contentX").toReal() > 0.0);
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    // Waits for that call to end, so that the next open() counts from 3 and its own busy check is
    // not met by an older call.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());

    screen()->back();
    open(manyTabs, threeRows);
    QCOMPARE(screen()->selectedTab(), 0);
    QTRY_COMPARE(scroller->property("contentX").toReal(), 0.0);

    // Flicked to the end by hand, the first tab still selected: a new header document with the
    // same tabs keeps the drawn tabs and the selection, and still puts the strip at its start.
    const qreal end = scroller->property("contentWidth").toReal() - scroller->width();
    QVERIFY(end > 0);
    scroller->setProperty("contentX", end);
    QQuickItem *firstTab = m_fixture.drawnControl("tab0");
    // Set straight on the model, without a header request. The comparisons that follow do not
    // poll, so the screen must react within this call; the equal item pointer shows that the tab
    // was kept and not built anew.
    ORNAVELMODEL::getInstance()->setDETAIL_VIEW_HEADER_RESULT(parsed(manyTabs));
    QCOMPARE(m_fixture.drawnControl("tab0"), firstTab);
    QCOMPARE(screen()->selectedTab(), 0);
    QCOMPARE(scroller->property("contentX").toReal(), 0.0);
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

void tst_detailview::tabCaptionsAreTrimmedWithTheSharedFallbacks()
{
    // Each tab leaves out one more source: ScreenName, then Name, then ObjectTypeName, then only
    // ScreenId. Every tab has an id, so the first three show that a name wins over it, and " s9 "
    // shows that the id is trimmed as well.
    open(QStringLiteral(
             R"(<Tabs><Tab ScreenId="c" ScreenName="  Columns  "/><Tab ScreenId="t" Name=" Triggers"/>)"
             R"(<Tab ScreenId="i" ObjectTypeName="INDEXES"/><Tab ScreenId=" s9 "/></Tabs>)"),
         threeRows);
    const QStringList captions{QStringLiteral("Columns"), QStringLiteral("Triggers"),
                               QStringLiteral("INDEXES"), QStringLiteral("s9")};
    QCOMPARE(screen()->tabCaptions(), captions);
    for (int i = 0; i < captions.size(); ++i) {
        // The caption has to reach the drawn button too, not just the component's list.
        QQuickItem *tab = m_fixture.drawnControl(qPrintable(QStringLiteral("tab%1").arg(i)));
        QVERIFY(tab);
        QCOMPARE(tab->property("text").toString(), captions.at(i));
    }
}

void tst_detailview::leftBeforeLayoutAsksForNothing()
{
    open(twoTabs, threeRows);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Shown again and left before the deferred data request runs: nobody is there to read it.
    Utilities::OpenDetailsView();
    Utilities::OpenDatabaseExplorer();
    // No event loop has run since the view was shown, so the request is still waiting. The polling
    // in the next check runs the loop and lets it be dropped.
    QVERIFY(screen()->dataRequestPending());
    QTRY_VERIFY(!screen()->dataRequestPending());
    QVERIFY(!model->showbusycursor());
    // Both requests belong to open(); the second showing added none.
    QCOMPARE(m_fixture.server()->requestCount(operation), 2);
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
}

// Crosses which of the two requests fails with how it fails: a SOAP fault, or a normal reply that
// carries an Error attribute. All four rows must show the same message.
void tst_detailview::failures_data()
{
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("fault");
    QTest::newRow("header error reply") << true << false;
    QTest::newRow("header fault") << true << true;
    QTest::newRow("data error reply") << false << false;
    QTest::newRow("data fault") << false << true;
}

void tst_detailview::failures()
{
    QFETCH(bool, header);
    QFETCH(bool, fault);
    SoapTestServer *server = m_fixture.server();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Scripts the failure for whichever request comes next, so the caller decides by its timing
    // whether the header or the data is hit.
    const auto fail = [&] {
        if (fault)
            server->setFault(operation, QStringLiteral("Detail view failed"));
        else
            server->setReply(operation,
                             QStringLiteral(R"(<Result Error="Detail view failed" ErrorCode="14"/>)"));
    };

    if (header) {
        fail();
        raiseHeaderRequest();
        QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Detail view failed")});
        QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
        // A failed header leaves nothing behind in the model, and the explorer stays in front.
        QVERIFY(model->DETAIL_VIEW_HEADER_RESULT().isNone());
        return;
    }
    // The same order as in open(), which cannot be used here because it would script a good data
    // reply at the moment the failure has to be set.
    server->setReply(operation, twoTabs, 50);
    raiseHeaderRequest();
    QVERIFY(server->waitForRequests(operation, 1));
    fail();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Detail view failed")});
    // Once the header was good, a data failure does not close the screen: the tabs stay usable
    // above an emptied grid.
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DetailViewDialog);
    QCOMPARE(screen()->currentState(), DetailViewComponent::RESULT_IS_GRID);
    QCOMPARE(screen()->rowCount(), 0);
    QCOMPARE(screen()->DETAILS_VIEW_GRID_COLLUMNS().size(), 0);
    QCOMPARE(screen()->tabCaptions().size(), 2);
}

void tst_detailview::aCutDataTabSaysSoAndOpensInTheSqlEditor_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("statement");
    QTest::newRow("a table of a schema")
        << QStringLiteral("<Row><TABLE_NAME>orders</TABLE_NAME><OWNER>main</OWNER></Row>")
        << QStringLiteral(R"(SELECT * FROM "main"."orders";)");
    // Names are quoted as SQL identifiers, with each inner quote doubled: we"ird becomes
    // "we""ird". This row also names its object by VIEW_NAME, where the first uses TABLE_NAME.
    QTest::newRow("quotes in the names")
        << QStringLiteral(R"(<Row><VIEW_NAME>we"ird</VIEW_NAME><OWNER>my "s</OWNER></Row>)")
        << QStringLiteral(R"(SELECT * FROM "my ""s"."we""ird";)");
}

void tst_detailview::aCutDataTabSaysSoAndOpensInTheSqlEditor()
{
    QFETCH(QString, row);
    QFETCH(QString, statement);
    // Must come before open(), which builds its request from the row selected at that time.
    Fixture::selectRow(row);
    open(
        QStringLiteral(
            R"(<Tabs><Tab ScreenId="DATA" ScreenName="Data"/><Tab ScreenId="DDL" ScreenName="DDL"/></Tabs>)"),
        QStringLiteral(R"(<Result ColumnNames="id" Truncated="first 2 rows" RowEstimate="100000">)"
                       R"(<Row><id>1</id></Row><Row><id>2</id></Row></Result>)"));
    DetailViewComponent *screen = m_fixture.navigator()->dlgDetailView();
    QTRY_COMPARE(screen->rowCount(), 2);
    // The label joins both attributes: "first 2 rows" and an estimate of 100000 give "first 2 of
    // about 100,000 rows", with the thousands grouped.
    QTRY_VERIFY(m_fixture.control("lblRowCount"));
    QCOMPARE(m_fixture.control("lblRowCount")->property("text").toString(),
             QStringLiteral("first 2 of about 100,000 rows"));
    QCOMPARE(screen->dataStatement(), statement);
    click(m_fixture.control("btnOpenInSqlEditor"));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SQLEditorDialog);
    QTRY_COMPARE(m_fixture.control("txtQuery")->property("text").toString(), statement);
}

void tst_detailview::backKeepsTheExplorerData()
{
    open(twoTabs, threeRows);
    click(m_fixture.control("btnBack"));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Going back neither marks the explorer's data for a reload nor sends another request under
    // this operation.
    QVERIFY(!model->IS_REFRESH_DATA());
    QCOMPARE(m_fixture.server()->requestCount(operation), 2);
}

// The class has Q_OBJECT inside a .cpp file, so the .moc include below has to stay: it brings in
// the meta-object code that the slots are found through.
OBJECTTOOLS_TEST_MAIN(tst_detailview)

#include "tst_detailview.moc"
