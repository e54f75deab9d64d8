// The database monitor and its detail view, drawn offscreen and clicked through, against the
// scriptable SOAP server: what goes over the wire, what the screens show, and how they return.
#include "ScriptedGuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/DatabaseMonitorDetailViewComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QRegularExpression>

using namespace guitest;
using ornavel::test::RecordedRequest;
using ornavel::test::SoapTestServer;

namespace {
// Operation names of the gateway. They choose which scripted reply is set and which recorded
// requests are counted.
const QString monitorObject = QStringLiteral("DBMonitor_Object");
const QString monitorData = QStringLiteral("DBMonitor");
const QString detailView = QStringLiteral("Get_Detail_View");

// Varies the flag of the first screen and leaves Locks at "no". The attribute's spelling belongs
// to the wire format: the client reads it exactly so, and a changed spelling counts as a missing
// flag.
QString headerWithFlags(const QString &firstFlag)
{
    return QStringLiteral(R"(<Result>
  <Screen ScreenId="11" ScreenName="Sessions" ObjectTypeName="SESSION" IsDeatilViewEnabled="%1"/>
  <Screen ScreenId="12" ScreenName="Locks" ObjectTypeName="LOCK" IsDeatilViewEnabled="no"/>
</Result>)")
        .arg(firstFlag);
}

const QString twoTabs = headerWithFlags(QStringLiteral("Yes"));

// The caption "Client user" comes from ColumnNames while the element is ClientUser, so the two are
// matched by position. One of the two rows is active, which the chart tests rely on for their
// first value of 1.
const QString sessions = QStringLiteral(R"(<Result ColumnNames="SID,Client user,State">
  <Row><SID>101</SID><ClientUser>alice</ClientUser><State>active</State></Row>
  <Row BackColor="#FFF3C4"><SID>102</SID><ClientUser>bob</ClientUser><State>idle</State></Row>
</Result>)");

// Has neither a SID nor a State, so it also serves as a reply in which the selected session is
// gone and as one where the chart has to count rows.
const QString locks = QStringLiteral(R"(<Result><Row><LOCKTYPE>relation</LOCKTYPE></Row></Result>)");

const QString detailTabs = QStringLiteral(R"(<Result>
  <Screen ScreenId="21" ScreenName="Query"/>
  <Screen ScreenId="22" ScreenName="Waits"/>
</Result>)");

// ResultType decides whether the rows are shown at all; its case does not matter, as
// detailViewResultTypes() checks.
const QString detailRows =
    QStringLiteral(R"(<Result ResultType="Xml"><Row><Query>select 1</Query></Row></Result>)");
} // namespace

// Each test gets its own settings, server and application from init() and loses them in cleanup(),
// so request counts start at zero every time. The helpers act as the user would and wait for the
// busy shade, and the tests then compare recorded requests, the model and the drawn controls.
class tst_monitor final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void monitorLife();
    void headerWithoutTabs();
    void leftBeforeLayoutAsksForNothing();
    void detailFlag_data();
    void detailFlag();
    void emptyDataDisablesDetails();
    void verticalDataHasNoSessionId();
    void openingAgainStartsEmptyAndFetches();
    void failures_data();
    void failures();
    void detailViewWithoutTabs();
    void detailViewResultTypes_data();
    void detailViewResultTypes();
    void refreshKeepsTheSelectedSession();
    void autoRefreshPlotsAndStopsOnLeaving();
    void chartShowsTheLastFiveMinutes();
    void controlsServeScreenReadersOnAPhone();
    void autoRefreshEndsAfterOneFailure_data();
    void autoRefreshEndsAfterOneFailure();
    void aFailedRefreshKeepsTheRows();

private:
    void startConnected();
    /// The explorer's monitor button, then waits for the monitor to show its tabs.
    void openMonitor(const QString &header = twoTabs, const QString &data = sessions);
    // Each waits for the busy shade to go first: while a request runs the screens take no taps.
    void press(const char *name);
    void selectRow(int row);
    void clickTab(int index);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    // Null when no such control is shown at the moment; several tests use that to prove that
    // something is hidden.
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }
    [[nodiscard]] DatabaseMonitorComponent *monitor() const
    {
        return m_application->dialogUtils()->dlgDatabaseMonitorView();
    }
    [[nodiscard]] DatabaseMonitorDetailViewComponent *detail() const
    {
        return m_application->dialogUtils()->dlgDatabaseMonitorDetailView();
    }
    // Looks at the latest request of the operation, so call it after waitForRequests(). A field
    // that was not sent reads as an empty string.
    [[nodiscard]] QString sent(const QString &operation, const char *field) const
    {
        return m_server->lastRequest(operation).field(QStringLiteral("params"), QString::fromLatin1(field));
    }

    // Declared in the order they are created, so even without cleanup() the application would be
    // destroyed before the server and settings it uses.
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

// The settings and the server must be ready first, because startConnected() takes the
// application's address from the server.
void tst_monitor::init()
{
    QVERIFY(startScripted(m_settings, m_server));
    startConnected();
}

void tst_monitor::cleanup()
{
    closeAllBoxes();
    // A running call is allowed to finish before the application and the server are taken away.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    m_application.reset();
    m_server.reset();
    m_settings.reset();
}

// Puts the application in the state it has after login and connecting, by filling the model
// directly. The values return in the requests: alice as USER_NAME, 7 as CONNECTIONID, public as
// SCHEMA_NAME and 2 as SCHEMA_INDEX.
void tst_monitor::startConnected()
{
    m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
    QVERIFY(m_application->start());
    window()->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Without a connection the client sends no request and shows a message instead, so nothing may
    // start before this holds.
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    auto user = UserInfoVO::create();
    user->setUSER_ID(42);
    user->setUSER_NAME(QStringLiteral("alice"));
    model->setUSER_INFO(user);
    auto connection = ConnectionInfoVO::create();
    connection->setCONNECTION_ID(7);
    model->setCONNECTION_VO(connection);
    auto schema = SchemaVO::create();
    schema->setSCHEMA_NAME(QStringLiteral("public"));
    schema->setSCHEMA_INDEX(2);
    model->setSELECTED_SCHEMA(schema);
    auto object = SchemaVO::create();
    object->setOBJECT_TYPE_NAME(QStringLiteral("TABLE"));
    model->setSELECTED_SCHEMA_OBJECT(object);
    Utilities::OpenDatabaseExplorer();
}

// Both replies are scripted before the button is pressed, because the rows are requested without
// further input once the header has arrived. On return the monitor is shown, one more data request
// was made and its result is in the model.
void tst_monitor::openMonitor(const QString &header, const QString &data)
{
    m_server->setReply(monitorObject, header);
    m_server->setReply(monitorData, data);
    // Counting from here lets the helper work after earlier visits too, when the server has
    // already seen data requests.
    const int before = m_server->requestCount(monitorData);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    press("btnDBMonitor");
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);
    QVERIFY(m_server->waitForRequests(monitorData, before + 1));
    QTRY_VERIFY(!model->showbusycursor());
    QTRY_VERIFY(!model->DB_MONITOR_DATA_RESULT().isNone());
}

void tst_monitor::press(const char *name)
{
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    click(control(name));
}

// Taps the cell in the first column of a shown row, so the number follows the grid's current
// sorting and not the order of the reply. A negative row clears the selection.
void tst_monitor::selectRow(int row)
{
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    if (row < 0) {
        // The grid offers no tap that unselects; its model's selection is what it would set.
        monitor()->gridModel()->setSelectedRow(-1);
        return;
    }
    QQuickItem *grid = control("grdDBMonitorData");
    QVERIFY(grid);
    auto *table = grid->findChild<QQuickItem *>(QStringLiteral("gridTable"));
    QVERIFY(table);
    // The table creates its cells some time after the rows arrive, so the lookup is repeated until
    // it returns one. The point holds the column first, then the row.
    QQuickItem *cell = nullptr;
    QTRY_VERIFY(QMetaObject::invokeMethod(table, "itemAtCell", Q_RETURN_ARG(QQuickItem *, cell),
                                          Q_ARG(QPoint, QPoint(0, row))) &&
                cell);
    click(cell);
    QCOMPARE(monitor()->selectedRow(), row);
}

// Serves both screens: it takes the monitor's strip if that is shown, else the detail view's.
// Before layout every tab lies at x 0, where a click meant for the second would hit the first, so
// it waits until the tab has a width and, after the first, a position.
void tst_monitor::clickTab(int index)
{
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    QQuickItem *bar = control("tbDBMonitorHeaders");
    if (!bar)
        bar = control("tbDetailsViewHeaders");
    QVERIFY(bar);
    QQuickItem *tab = nullptr;
    QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, index)));
    QVERIFY2(tab,
             qPrintable(QStringLiteral("no tab %1 of %2").arg(index).arg(bar->property("count").toInt())));
    // A strip that has just taken its tabs lays them out on the next polish.
    QTRY_VERIFY(tab->width() > 0 && (index == 0 || tab->x() > 0));
    click(tab);
    QCOMPARE(bar->property("currentIndex").toInt(), index);
}

// One visit from the explorer to the monitor, its detail view and back. The request counts build
// on each other through the method, so a step added in the middle shifts the numbers after it.
void tst_monitor::monitorLife()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // 1 and 2: the header request, then the monitor with its tabs and the first tab's rows.
    openMonitor();
    const RecordedRequest header = m_server->lastRequest(monitorObject);
    QCOMPARE(header.field(QStringLiteral("params"), QStringLiteral("USER_NAME")), QStringLiteral("alice"));
    QCOMPARE(header.field(QStringLiteral("params"), QStringLiteral("CONNECTIONID")), QStringLiteral("7"));
    // Opening fetches the rows of the first tab and no others.
    QCOMPARE(m_server->requestCount(monitorData), 1);
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QStringLiteral("11"));
    QCOMPARE(sent(monitorData, "SCHEMA_NAME"), QStringLiteral("public"));
    QCOMPARE(sent(monitorData, "SCHEMA_INDEX"), QStringLiteral("2"));
    QQuickItem *tabs = control("tbDBMonitorHeaders");
    QVERIFY(tabs);
    QCOMPARE(tabs->property("count").toInt(), 2);
    QCOMPARE(tabs->property("currentIndex").toInt(), 0);
    QVERIFY(control("headerscroller"));
    QCOMPARE(monitor()->tabCaptions(), (QStringList{QStringLiteral("Sessions"), QStringLiteral("Locks")}));
    QTRY_COMPARE(monitor()->rowCount(), 2);
    QCOMPARE(monitor()->DB_MONITOR_GRID_COLLUMNS().size(), 3);
    QCOMPARE(monitor()->DB_MONITOR_GRID_COLLUMNS().at(1).headerText(), QStringLiteral("Client user"));
    QVERIFY(!control("btnDetailsView")->isEnabled());

    // A selected row enables the detail view and becomes the model's session row.
    selectRow(1);
    QVERIFY(control("btnDetailsView")->isEnabled());
    QCOMPARE(model->DB_MONITOR_SESSION_SELECTED_ROW().childText("SID"), QStringLiteral("102"));

    // 3: another tab disables the button at once and asks for that tab's rows.
    m_server->setReply(monitorData, locks, 300);
    clickTab(1);
    QVERIFY(!monitor()->IS_DETAIL_VIEW_ENABLED());
    QVERIFY(m_server->waitForRequests(monitorData, 2));
    // The second screen's id from the header, which shows that the request follows the tapped tab.
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QStringLiteral("12"));
    QTRY_COMPARE(monitor()->rowCount(), 1);
    selectRow(0);
    QVERIFY2(!monitor()->IS_DETAIL_VIEW_ENABLED(), "the Locks tab forbids the detail view");

    // Back to the sessions; the row the detail view is opened for.
    m_server->setReply(monitorData, sessions);
    clickTab(0);
    QVERIFY(m_server->waitForRequests(monitorData, 3));
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(0);
    QVERIFY(monitor()->IS_DETAIL_VIEW_ENABLED());

    // 4: the detail button asks for the detail tabs of the tab's object type, then its rows.
    m_server->setReply(detailView, detailTabs);
    press("btnDetailsView");
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDetailViewDialog);
    QCOMPARE(model->DB_MONITOR_DETAIL_VIEW_SCREEN_NAME(), QStringLiteral("SESSION"));
    QVERIFY(m_server->waitForRequests(detailView, 2));
    const QList<RecordedRequest> details = m_server->requests(detailView);
    QCOMPARE(details.at(0).field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
             QStringLiteral("SESSION"));
    // The request for the tabs names an object type but no session and no screen; those two come
    // with the request for the rows.
    QCOMPARE(details.at(0).field(QStringLiteral("params"), QStringLiteral("SID")), QString());
    QCOMPARE(details.at(0).field(QStringLiteral("params"), QStringLiteral("SCREEN_ID")), QString());
    // 21 is the first screen of the reply to the request before, and 101 is the SID of the row
    // selected on the monitor.
    QCOMPARE(details.at(1).field(QStringLiteral("params"), QStringLiteral("SCREEN_ID")),
             QStringLiteral("21"));
    QCOMPARE(details.at(1).field(QStringLiteral("params"), QStringLiteral("SID")), QStringLiteral("101"));
    QCOMPARE(details.at(1).field(QStringLiteral("params"), QStringLiteral("OBJECT_TYPE_NAME")),
             QStringLiteral("SESSION"));
    // The delegate sends the logged-in user, not the session's client user.
    QCOMPARE(details.at(1).field(QStringLiteral("params"), QStringLiteral("USER_NAME")),
             QStringLiteral("alice"));
    QCOMPARE(details.at(1).field(QStringLiteral("params"), QStringLiteral("SCHEMA_NAME")), QString());
    QCOMPARE(control("tbDetailsViewHeaders")->property("count").toInt(), 2);

    // Another detail tab: its rows, for the same session.
    m_server->setReply(detailView, detailRows);
    clickTab(1);
    QVERIFY(m_server->waitForRequests(detailView, 3));
    QCOMPARE(sent(detailView, "SCREEN_ID"), QStringLiteral("22"));
    QCOMPARE(sent(detailView, "SID"), QStringLiteral("101"));
    QTRY_COMPARE(detail()->rowCount(), 1);

    // 5: back shows the monitor's last rows, with the row still selected, and asks for nothing.
    QTRY_VERIFY(!model->showbusycursor());
    press("btnBack");
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);
    QCOMPARE(monitor()->rowCount(), 2);
    QCOMPARE(monitor()->selectedRow(), 0);
    QCOMPARE(control("tbDBMonitorHeaders")->property("currentIndex").toInt(), 0);
    QVERIFY(control("btnDetailsView")->isEnabled());
    QCOMPARE(model->DB_MONITOR_SESSION_SELECTED_ROW().childText("SID"), QStringLiteral("101"));
    // Gives an unwanted request time to reach the server. The expected 3 are the opening, the
    // Locks tab and the return to Sessions.
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(monitorData), 3);

    // The detail view again, for the other session: tabs from the new reply, that session's SID.
    selectRow(1);
    m_server->setReply(detailView,
                       QStringLiteral(R"(<Result><Screen ScreenId="23" ScreenName="Locks"/></Result>)"));
    // Taken before the press, because the two requests that follow come on top of those made for
    // the first session.
    const int detailsSoFar = m_server->requestCount(detailView);
    press("btnDetailsView");
    QVERIFY(m_server->waitForRequests(detailView, detailsSoFar + 2));
    // Neither Query nor Waits may be left over from the first visit to the detail view.
    QCOMPARE(detail()->tabCaptions(), QStringList{QStringLiteral("Locks")});
    QCOMPARE(sent(detailView, "SCREEN_ID"), QStringLiteral("23"));
    QCOMPARE(sent(detailView, "SID"), QStringLiteral("102"));
    press("btnBack");
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);

    // 6: back to the explorer.
    press("btnBack");
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QVERIFY(openMessages().isEmpty());
}

// An empty header is no failure: the monitor opens and its rows are requested without a screen id.
// Since the detail flag belongs to a tab, the detail view stays closed to every row.
void tst_monitor::headerWithoutTabs()
{
    openMonitor(QStringLiteral("<Result/>"), sessions);
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QString());
    // No tabs: the strip gives up its place.
    QVERIFY(!control("tbDBMonitorHeaders"));
    QCOMPARE(monitor()->tabCaptions(), QStringList());
    QCOMPARE(monitor()->selectedTab(), -1);
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(0);
    QVERIFY(!control("btnDetailsView")->isEnabled());
    // Without a tab the detail button's action explains itself rather than send a request.
    monitor()->openDetailView();
    // The button is disabled, so the action was called directly. It must end in a message, with no
    // detail request sent.
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Please select the row in the grid.")});
    QCOMPARE(m_server->requestCount(detailView), 0);
}

// Showing the monitor for fresh rows puts the request off to a later turn of the event loop. Both
// view changes happen within one turn, so the request finds the monitor already left and must not
// be sent.
void tst_monitor::leftBeforeLayoutAsksForNothing()
{
    openMonitor();
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // Shown for fresh rows and left again before the deferred request runs.
    Utilities::OpenDBMonitorView(true);
    Utilities::OpenDatabaseExplorer();
    QTest::qWait(100);
    // The one request is the one that openMonitor() made.
    QCOMPARE(m_server->requestCount(monitorData), 1);
    QVERIFY(openMessages().isEmpty());
}

// The flag counts as set for "yes" and "true" in any case. It is not trimmed, and "1", an empty
// value and a missing attribute leave it unset.
void tst_monitor::detailFlag_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("yes") << headerWithFlags(QStringLiteral("yes")) << true;
    QTest::newRow("YES") << headerWithFlags(QStringLiteral("YES")) << true;
    QTest::newRow("True") << headerWithFlags(QStringLiteral("True")) << true;
    QTest::newRow("tRuE") << headerWithFlags(QStringLiteral("tRuE")) << true;
    QTest::newRow("no") << headerWithFlags(QStringLiteral("no")) << false;
    QTest::newRow("1") << headerWithFlags(QStringLiteral("1")) << false;
    QTest::newRow("blank-padded yes") << headerWithFlags(QStringLiteral(" yes")) << false;
    QTest::newRow("empty") << headerWithFlags(QString()) << false;
    QTest::newRow("missing") << QStringLiteral(
                                    R"(<Result><Screen ScreenId="11" ObjectTypeName="S"/></Result>)")
                             << false;
}

void tst_monitor::detailFlag()
{
    QFETCH(QString, header);
    QFETCH(bool, enabled);
    openMonitor(header);
    QTRY_COMPARE(monitor()->rowCount(), 2);
    // The flag alone is not enough: with no row selected the button is disabled in every case.
    QVERIFY(!control("btnDetailsView")->isEnabled());
    selectRow(1);
    QCOMPARE(control("btnDetailsView")->isEnabled(), enabled);
    // Unselecting always disables it and forgets the model's row.
    selectRow(-1);
    QVERIFY(!control("btnDetailsView")->isEnabled());
    QVERIFY(ORNAVELMODEL::getInstance()->DB_MONITOR_SESSION_SELECTED_ROW().isNone());
}

// A refresh that brings no rows must also take back the detail button that the earlier selection
// had enabled.
void tst_monitor::emptyDataDisablesDetails()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(0);
    QVERIFY(monitor()->IS_DETAIL_VIEW_ENABLED());
    m_server->setReply(monitorData, QStringLiteral(R"(<Result ColumnNames="SID,Client user,State"/>)"));
    press("btnRefresh");
    QVERIFY(m_server->waitForRequests(monitorData, 2));
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QStringLiteral("11"));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->DB_MONITOR_DATA_RESULT().isNone());
    QCOMPARE(monitor()->rowCount(), 0);
    // The columns come from ColumnNames, so the grid keeps its three headings with nothing under
    // them.
    QCOMPARE(monitor()->DB_MONITOR_GRID_COLLUMNS().size(), 3);
    QVERIFY(!control("btnDetailsView")->isEnabled());
}

// With Direction "v" the table is turned: each column becomes one row with the attributes Name and
// Value. Two sessions with three columns therefore show as three rows, the first being SID with
// 101.
void tst_monitor::verticalDataHasNoSessionId()
{
    openMonitor(twoTabs, QStringLiteral(R"(<Result Direction="v" ColumnNames="SID,Client user,State">
  <Row><SID>101</SID><ClientUser>alice</ClientUser><State>active</State></Row>
  <Row><SID>102</SID><ClientUser>bob</ClientUser><State>idle</State></Row>
</Result>)"));
    QTRY_COMPARE(monitor()->rowCount(), 3);
    const ornavel::DocumentList rows = monitor()->DB_MONITOR_DATA();
    QCOMPARE(rows.at(0).name(), QStringLiteral("node"));
    QCOMPARE(rows.at(0).attribute("Name"), QStringLiteral("SID"));
    QCOMPARE(rows.at(0).attribute("Value"), QStringLiteral("101"));
    QCOMPARE(rows.at(1).attribute("Name"), QStringLiteral("Client user"));
    // The at sign makes the column read an attribute of the row instead of a child element.
    QCOMPARE(monitor()->DB_MONITOR_GRID_COLLUMNS().at(0).dataField(), QStringLiteral("@Name"));
    QCOMPARE(monitor()->DB_MONITOR_DATA_RESULT().attribute("Direction"), QStringLiteral("v"));

    selectRow(0);
    QVERIFY(monitor()->IS_DETAIL_VIEW_ENABLED());
    m_server->setReply(detailView, detailTabs);
    press("btnDetailsView");
    QVERIFY(m_server->waitForRequests(detailView, 2));
    QCOMPARE(sent(detailView, "SCREEN_ID"), QStringLiteral("21"));
    // A turned row has no SID child, so the detail view still opens but its request carries no
    // session.
    QCOMPARE(sent(detailView, "SID"), QString());
}

void tst_monitor::openingAgainStartsEmptyAndFetches()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    press("btnBack");
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);

    // While the new header request waits, the model holds nothing of the last visit.
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The delay keeps the header request open long enough to look at the model in between. The
    // three screens each lack a ScreenName and differ in what is left to build a caption from.
    m_server->setReply(
        monitorObject,
        QStringLiteral(
            R"(<Result><Screen ScreenId="31" Name="Waits"/><Screen ScreenId="32" ObjectTypeName="IO"/><Screen ScreenId="33"/></Result>)"),
        300);
    m_server->setReply(monitorData, locks);
    press("btnDBMonitor");
    // Both results are cleared by the press itself and not by the reply, so rows of the last visit
    // cannot appear for a moment.
    QVERIFY(model->DB_MONITOR_HEADER_RESULT().isNone());
    QVERIFY(model->DB_MONITOR_DATA_RESULT().isNone());
    // The view changes when the header has arrived; until then the user stays in the explorer.
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QVERIFY(m_server->waitForRequests(monitorData, 2));
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QStringLiteral("31"));
    // A tab without a screen name is captioned by its name, else its object type, else its id.
    QCOMPARE(monitor()->tabCaptions(),
             (QStringList{QStringLiteral("Waits"), QStringLiteral("IO"), QStringLiteral("33")}));
    QTRY_COMPARE(monitor()->rowCount(), 1);
    // The selection does not carry over from one visit to the next.
    QCOMPARE(monitor()->selectedRow(), -1);
}

// A request can fail in two ways: a normal reply whose Result has an Error attribute, or a SOAP
// fault. Both must lead to the same message.
void tst_monitor::failures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("stage");
    QTest::newRow("header error reply") << monitorObject << QStringLiteral("error");
    QTest::newRow("header fault") << monitorObject << QStringLiteral("fault");
    QTest::newRow("data error reply") << monitorData << QStringLiteral("error");
    QTest::newRow("data fault") << monitorData << QStringLiteral("fault");
    QTest::newRow("detail header error reply") << detailView << QStringLiteral("error");
}

void tst_monitor::failures()
{
    QFETCH(QString, operation);
    QFETCH(QString, stage);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // For a failing header the monitor never opens, so openMonitor() would wait in vain. In the
    // other cases it must run before the failure is scripted, because it sets good replies of its
    // own.
    if (operation != monitorObject)
        openMonitor();
    if (operation == monitorData) {
        QTRY_COMPARE(monitor()->rowCount(), 2);
    }
    if (stage == QLatin1String("error"))
        m_server->setReply(operation,
                           QStringLiteral(R"(<Result Error="Monitor is unavailable" ErrorCode="13"/>)"));
    else
        m_server->setFault(operation, QStringLiteral("Monitor is unavailable"));

    if (operation == monitorObject) {
        press("btnDBMonitor");
        QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Monitor is unavailable")});
        // No monitor is shown without its header, and nothing of the failed reply stays in the
        // model.
        QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
        QVERIFY(model->DB_MONITOR_HEADER_RESULT().isNone());
        QVERIFY(model->DB_MONITOR_DATA_RESULT().isNone());
    } else if (operation == monitorData) {
        clickTab(1);
        QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Monitor is unavailable")});
        // After a change of tab the old rows belong to another screen, so they go, while the
        // tapped tab stays selected. A failed refresh of the same tab keeps its rows, as
        // aFailedRefreshKeepsTheRows() shows.
        QCOMPARE(monitor()->rowCount(), 0);
        QCOMPARE(monitor()->tabCaptions().size(), 2);
        QCOMPARE(monitor()->selectedTab(), 1);
        QVERIFY(!monitor()->IS_DETAIL_VIEW_ENABLED());
    } else {
        QTRY_COMPARE(monitor()->rowCount(), 2);
        selectRow(0);
        press("btnDetailsView");
        QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Monitor is unavailable")});
        QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);
        // The request for the rows must not follow when the one for the tabs has failed.
        QCOMPARE(m_server->requestCount(detailView), 1);
    }
    // A failure has to lift the busy shade as a success does, or the screens would take no more
    // taps.
    QTRY_VERIFY(!model->showbusycursor());
}

// Unlike a failed header, an empty one does open the detail view. With no tab there is nothing to
// ask rows for, so the user gets a message and the request for the tabs remains the only one.
void tst_monitor::detailViewWithoutTabs()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(0);
    m_server->setReply(detailView, QStringLiteral("<Result/>"));
    press("btnDetailsView");
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseMonitorDetailViewDialog);
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Please select the row in the grid.")});
    QCOMPARE(m_server->requestCount(detailView), 1);
    QVERIFY(!control("tbDetailsViewHeaders"));
    QCOMPARE(detail()->tabCaptions(), QStringList());
}

// Rows are shown for the type "xml" in any case. For another type or none the same kind of reply
// gives no rows, and that is not reported as an error.
void tst_monitor::detailViewResultTypes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("rows");
    QTest::newRow("xml") << QStringLiteral(
                                R"(<Result ResultType="xml"><Row><A>1</A></Row><Row><A>2</A></Row></Result>)")
                         << 2;
    QTest::newRow("XmL") << QStringLiteral(R"(<Result ResultType="XmL"><Row><A>1</A></Row></Result>)") << 1;
    QTest::newRow("vertical")
        << QStringLiteral(
               R"(<Result ResultType="xml" Direction="V"><Row><A>1</A><B>2</B></Row><Row><A>3</A><B>4</B></Row></Result>)")
        << 2;
    QTest::newRow("string") << QStringLiteral(R"(<Result ResultType="string"><Row><A>1</A></Row></Result>)")
                            << 0;
    QTest::newRow("missing") << QStringLiteral(R"(<Result><Row><A>1</A></Row></Result>)") << 0;
}

void tst_monitor::detailViewResultTypes()
{
    QFETCH(QString, reply);
    QFETCH(int, rows);
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(1);
    m_server->setReply(detailView, detailTabs);
    press("btnDetailsView");
    QVERIFY(m_server->waitForRequests(detailView, 2));
    // The request for the first tab's rows must be finished before the reply is changed, so that
    // the reply under test answers the second tab.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    m_server->setReply(detailView, reply);
    clickTab(1);
    QVERIFY(m_server->waitForRequests(detailView, 3));
    QCOMPARE(sent(detailView, "SID"), QStringLiteral("102"));
    // The row count may rightly be 0, so waiting for rows would not do; the stored result shows
    // that the reply has been taken in.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->DB_MONITOR_DETAIL_VIEW_DATA_RESULT().isNone());
    QCOMPARE(detail()->rowCount(), rows);
    // Columns and rows come and go together: an ignored result leaves no headings either.
    QCOMPARE(detail()->DETAILS_VIEW_GRID_COLLUMNS().isEmpty(), rows == 0);
    QVERIFY(openMessages().isEmpty());
}

// The selection follows the SID and not the row number. Session 102 is selected at row 1, moves to
// row 0 when the sort is set, and is found at row 1 again after the refresh.
void tst_monitor::refreshKeepsTheSelectedSession()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(1);
    // The same session in another place among new rows is found again.
    m_server->setReply(monitorData, QStringLiteral(R"(<Result ColumnNames="SID,Client user,State">
  <Row><SID>103</SID><ClientUser>carol</ClientUser><State>active</State></Row>
  <Row><SID>101</SID><ClientUser>alice</ClientUser><State>active</State></Row>
  <Row><SID>102</SID><ClientUser>bob</ClientUser><State>active</State></Row>
</Result>)"));
    // The user's sort (SID, descending) is kept too.
    GridTableModel *grid = monitor()->gridModel();
    // The first toggle sorts column 0 upwards and the second downwards, so 102 now stands above
    // 101.
    grid->toggleSort(0);
    grid->toggleSort(0);
    QCOMPARE(monitor()->selectedRow(), 0);
    press("btnRefresh");
    QVERIFY(m_server->waitForRequests(monitorData, 2));
    QTRY_COMPARE(monitor()->rowCount(), 3);
    QCOMPARE(grid->sortColumn(), 0);
    QVERIFY(grid->sortDescending());
    QCOMPARE(grid->rowAt(0).childText("SID"), QStringLiteral("103"));
    // Sorted downwards the new rows are 103, 102, 101, so 102 is at row 1 although the reply lists
    // it last.
    QCOMPARE(monitor()->selectedRow(), 1);
    QCOMPARE(grid->selectedElement().childText("SID"), QStringLiteral("102"));
    QVERIFY(monitor()->IS_DETAIL_VIEW_ENABLED());

    // A session that has ended leaves nothing selected.
    m_server->setReply(monitorData, locks);
    press("btnRefresh");
    QVERIFY(m_server->waitForRequests(monitorData, 3));
    QTRY_COMPARE(monitor()->rowCount(), 1);
    // The reply has no session 102, and the selection must not fall on whichever row took its
    // place.
    QCOMPARE(monitor()->selectedRow(), -1);
    QVERIFY(!monitor()->IS_DETAIL_VIEW_ENABLED());
}

void tst_monitor::autoRefreshPlotsAndStopsOnLeaving()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    QVERIFY(!control("rowCountChart"));
    // The short interval keeps the test quick; it is set before the switch is pressed so that the
    // first wait already uses it.
    monitor()->setRefreshIntervalMs(150);
    press("swAutoRefresh");
    QVERIFY(monitor()->autoRefresh());
    QTRY_VERIFY(control("rowCountChart"));
    // One active session in the held rows, then three in the next replies.
    QCOMPARE(monitor()->historyLatest(), 1);
    QCOMPARE(monitor()->historyCaption(), QStringLiteral("Active sessions"));
    // "Active" counts like "active" and the idle session does not count, so four rows give a value
    // of 3.
    m_server->setReply(monitorData, QStringLiteral(R"(<Result>
  <Row><SID>1</SID><State>active</State></Row><Row><SID>2</SID><State>Active</State></Row>
  <Row><SID>3</SID><State>active</State></Row><Row><SID>4</SID><State>idle</State></Row>
</Result>)"));
    // One request came from opening and two from the timer. A timer request may have gone out
    // before the new reply was set, so the value is awaited as well.
    QVERIFY(m_server->waitForRequests(monitorData, 3));
    QTRY_COMPARE(monitor()->historyLatest(), 3);
    QCOMPARE(sent(monitorData, "SCREEN_ID"), QStringLiteral("11"));
    QCOMPARE(monitor()->historyMaximum(), 3);
    const QVariantList points = monitor()->historyPoints();
    QVERIFY(points.size() >= 2);
    // Heights are shares of the maximum: the first sample is 1 of 3, and the latest is 3 of 3 at
    // the right edge.
    QCOMPARE(points.first().toPointF().y(), 1.0 / 3.0);
    QCOMPARE(points.last().toPointF(), QPointF(1.0, 1.0));

    // Leaving the screen switches it off: no request follows.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    press("btnBack");
    QVERIFY(!monitor()->autoRefresh());
    const int sentSoFar = m_server->requestCount(monitorData);
    // More than three intervals of 150 ms, so a timer still running would show itself by a further
    // request.
    QTest::qWait(500);
    QCOMPARE(m_server->requestCount(monitorData), sentSoFar);
}

// Checks the chart's arithmetic with a clock the test sets itself, so that minutes pass at once
// and each position can be compared exactly.
void tst_monitor::chartShowsTheLastFiveMinutes()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    qint64 now = 0;
    monitor()->setHistoryClock([&now] { return now; });
    // An hour between requests keeps the timer from adding samples of its own.
    monitor()->setRefreshIntervalMs(3600 * 1000);
    press("swAutoRefresh");
    QCOMPARE(monitor()->historyLatest(), 1);

    // Replies as the command stores them, at chosen times.
    const auto arrive = [&now](qint64 atMs, int active, int idle) {
        // The clock is moved before the result is stored, because storing it is what takes the
        // sample and stamps it with the time. The first rows are active and the rest idle.
        now = atMs;
        QString rows;
        for (int i = 0; i < active + idle; ++i)
            rows += QStringLiteral("<Row><SID>%1</SID><State>%2</State></Row>")
                        .arg(i)
                        .arg(i < active ? QStringLiteral("active") : QStringLiteral("idle"));
        ORNAVELMODEL::getInstance()->setDB_MONITOR_DATA_RESULT(
            ornavel::Document::parse(
                (QStringLiteral("<Result>") + rows + QStringLiteral("</Result>")).toUtf8())
                .document);
    };
    // A young history spreads over at least one minute.
    arrive(30 * 1000, 3, 1);
    // The samples are from 0 s with 1 active and 30 s with 3. Over the least span of 60 s the
    // first lies 30 s before the right edge, at 0.5, and its height is 1 of 3.
    QCOMPARE(monitor()->historyPoints(), (QVariantList{QPointF(0.5, 1.0 / 3.0), QPointF(1.0, 1.0)}));
    // After five and a half minutes the first sample has left the window.
    arrive(4 * 60 * 1000, 2, 0);
    arrive(330 * 1000, 0, 4);
    // At 330 s the window of 300 s starts at 30 s, so the sample from 0 s is gone. The one from
    // 240 s lies at (240 - 30) / 300 = 0.7 with height 2 of 3, and the last has no active session.
    QCOMPARE(monitor()->historyPoints(),
             (QVariantList{QPointF(0.0, 1.0), QPointF(0.7, 2.0 / 3.0), QPointF(1.0, 0.0)}));
    QCOMPARE(monitor()->historyMaximum(), 3);
    QCOMPARE(monitor()->historyLatest(), 0);
    // Scales the points to the drawing area with y growing downwards: 0.7 of 200 is 140, and a
    // height of 2/3 leaves 30 of 90 above the point.
    const QList<QPointF> path = monitor()->historyPath(200, 90);
    QCOMPARE(path.size(), 3);
    QCOMPARE(path.at(1), QPointF(140, 30));

    // Another tab starts a new history.
    m_server->setReply(monitorData, locks);
    clickTab(1);
    QTRY_VERIFY(monitor()->historyPoints().size() == 1);
    // These rows have no State, so the chart counts rows and its caption says so.
    QCOMPARE(monitor()->historyCaption(), QStringLiteral("Rows"));
    QCOMPARE(monitor()->historyLatest(), 1);
}

void tst_monitor::controlsServeScreenReadersOnAPhone()
{
    window()->resize(360, 640);
    // Resizing takes effect with a later layout, so the explorer's button must have moved into the
    // narrow window before it is pressed.
    QTRY_VERIFY(control("btnDBMonitor")->mapToScene(QPointF(48, 0)).x() <= 360);
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    selectRow(0);
    const char *controls[] = {"btnBack",       "btnRefresh",         "btnDetailsView",
                              "swAutoRefresh", "tbDBMonitorHeaders", "grdDBMonitorData"};
    for (const char *name : controls) {
        QQuickItem *item = control(name);
        QVERIFY2(item, name);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY2(accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty(), name);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Each control must lie entirely inside the window, so nothing needs sideways scrolling to
        // be reached.
        QVERIFY2(QRectF(0, 0, 360, 640).contains(box), name);
        // Buttons and the switch need at least 48 by 48 to be tapped. The tab strip and the grid
        // are left out because the user taps the items inside them.
        if (qstrcmp(name, "tbDBMonitorHeaders") != 0 && qstrcmp(name, "grdDBMonitorData") != 0)
            QVERIFY2(item->width() >= 48 && item->height() >= 48, name);
    }

    // The screen reader's press works the buttons and the switch.
    const auto pressFor = [this](const char *name) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control(name));
        QVERIFY2(accessible && accessible->actionInterface(), name);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    pressFor("btnRefresh");
    QVERIFY(m_server->waitForRequests(monitorData, 2));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    pressFor("swAutoRefresh");
    QVERIFY(monitor()->autoRefresh());
    pressFor("swAutoRefresh");
    QVERIFY(!monitor()->autoRefresh());
    // The refresh replaced the rows, so the detail button is used once the selected session has
    // been found again.
    QTRY_VERIFY(monitor()->IS_DETAIL_VIEW_ENABLED());
    m_server->setReply(detailView, detailTabs);
    pressFor("btnDetailsView");
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseMonitorDetailViewDialog);
}

// The fault reaches the client as a failed call and gives an error. Being offline stops the call
// before it is sent and gives an information message.
void tst_monitor::autoRefreshEndsAfterOneFailure_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("message");
    QTest::newRow("fault") << false << QStringLiteral("ERROR:Monitor is unavailable");
    QTest::newRow("offline") << true << QStringLiteral("INFORMATION:Internet connection is not available.");
}

// A timer that went on after a failure would open one message after another, so the first failure
// must switch the automatic refresh off.
void tst_monitor::autoRefreshEndsAfterOneFailure()
{
    QFETCH(bool, offline);
    QFETCH(QString, message);
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    monitor()->setRefreshIntervalMs(100);
    press("swAutoRefresh");
    QVERIFY(monitor()->autoRefresh());
    if (offline)
        ORNAVELMODEL::getInstance()->setIsInternetConnectionAvailable(false);
    else
        m_server->setFault(monitorData, QStringLiteral("Monitor is unavailable"));

    QTRY_VERIFY(!monitor()->autoRefresh());
    QCOMPARE(openMessages(), QStringList{message});
    // The drawn switch has to follow when the monitor turns the refresh off by itself, not just
    // when the user taps it.
    QVERIFY(!control("swAutoRefresh")->property("checked").toBool());
    const int sentSoFar = m_server->requestCount(monitorData);
    // Opening made one request. With a fault the failed refresh adds a second; offline nothing
    // more reaches the server.
    QCOMPARE(sentSoFar, offline ? 1 : 2);
    // Four intervals of 100 ms, enough for a further refresh and a second message to appear if the
    // timer were still running.
    QTest::qWait(400);
    QCOMPARE(m_server->requestCount(monitorData), sentSoFar);
    QCOMPARE(openMessages().size(), 1);
    // The last good rows stay; a failed request says so over them.
    QCOMPARE(monitor()->gridModel()->rowCount(), 2);
    QCOMPARE(monitor()->gridModel()->failureNote().contains(QLatin1String("Monitor is unavailable")),
             !offline);
}

// The rows stay in view after a failed refresh, so a note over the grid must say that they are
// old, why, and from what time.
void tst_monitor::aFailedRefreshKeepsTheRows()
{
    openMonitor();
    QTRY_COMPARE(monitor()->rowCount(), 2);
    m_server->setFault(monitorData, QStringLiteral("The server went away"));
    press("btnRefresh");
    QTRY_COMPARE(openMessages().size(), 1);
    closeAllBoxes();
    QCOMPARE(monitor()->gridModel()->rowCount(), 2);
    const QString note = monitor()->gridModel()->failureNote();
    // The note gives the time of the failure, then the server's message, then the time of the rows
    // shown. The pattern is loose about what may follow the clock time.
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     R"(^Refresh failed at \d\d?:\d\d:\d\d.*: The server went away\. Shown: the rows of \d)"))
                 .match(note)
                 .hasMatch(),
             qPrintable(note));
    QTRY_VERIFY(control("lblGridFailure"));
    QVERIFY(control("lblGridFailure")->isVisible());
    // The next good refresh takes the note away.
    m_server->setReply(monitorData, sessions);
    press("btnRefresh");
    QTRY_COMPARE(monitor()->gridModel()->failureNote(), QString());
    QCOMPARE(monitor()->rowCount(), 2);
    // The message box was closed above, so an open one here would come from the good refresh.
    QVERIFY(openMessages().isEmpty());
}

int main(int argc, char *argv[])
{
    // The test has its own main() because the style must be chosen before the first Qt Quick
    // Controls are loaded, and that happens when a test starts the application.
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_monitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monitor.moc"
