// The request pipeline against the scriptable server: every delegate row on the wire, the fields
// cleared while a call runs, the busy flag, the shared command pattern with the real message box
// and navigator, the login reactions and the shortcuts.
#include "business/ActionDelegate.h"
#include "business/ConnectionDelegate.h"
#include "business/DbmonitorDelegate.h"
#include "business/DetailsViewDelegate.h"
#include "business/GetDataDelegate.h"
#include "business/LoginDelegate.h"
#include "business/ORNAVELSERVICES.h"
#include "business/SQLEditorDelegate.h"
#include "business/SchemaDelegate.h"
#include "controller/ConnectionController.h"
#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "events/DbmonitorEvent.h"
#include "events/DetailsViewEvent.h"
#include "events/GetDataEvent.h"
#include "events/LoginEvent.h"
#include "events/SQLEditorEvent.h"
#include "events/SchemaEvent.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <SoapTestServer.h>

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using ornavel::Document;
using ornavel::test::RecordedRequest;
using ornavel::test::SoapTestServer;

namespace {

// Stands in for a command so a test can read what the delegate answers.
struct Recorder final : ServiceResponder
{
    // Answers are kept in arrival order and in two lists, so a test can tell which channel a
    // delegate used as well as how often it answered.
    QList<ServiceResponse> results;
    QList<ServiceResponse> faults;
    void result(const ServiceResponse &r) override { results << r; }
    void fault(const ServiceResponse &r) override { faults << r; }
    // Counts both channels. Waiting for 1 therefore ends on success or fault alike, and a delegate
    // that answered twice would show up as 2.
    [[nodiscard]] int answers() const { return static_cast<int>(results.size() + faults.size()); }
};

// The values are chosen to differ from those init() puts in the model: 999 against connection 7
// and user 42, FROM_ROW against TABLE, rowuser against alice. A value that a delegate failed to
// replace is thus visible in the request. ROW_ACTION and rowuser are replaced only by some
// delegates, and the table in paramsRowsOnTheWire_data() says which.
QSharedPointer<ParamsVO> rowFilledParams()
{
    // What a screen and a grid row put in: the delegate's fills must replace the last five.
    auto p = ParamsVO::create();
    p->setTABLE_NAME("T1");
    p->setSCHEMA_NAME("main");
    p->setSCHEMA_INDEX(3);
    p->setOBJECT_TYPE_NAME("FROM_ROW");
    p->setCONNECTIONID(999);
    p->setUSERGUID(999);
    p->setACTION_NAME("ROW_ACTION");
    p->setUSER_NAME("rowuser");
    return p;
}

using Invoke = std::function<void(std::shared_ptr<Recorder>)>;

// What one table row expects on the wire and in the answer. Connection and user id are not part of
// it because they come out the same for every row, 7 and 42.
struct Row
{
    // Used twice: to look up the recorded request and, put in double quotes, as the expected
    // SOAPAction header.
    QString operation;
    QString objectType; ///< expected OBJECT_TYPE_NAME
    QString actionName;
    QString userName;
    // Whether the answer must carry an EventType. It is false for the SQL editor, whose
    // executeQuery() takes no type it could hand back.
    bool typed = true;
};

// Keeps just the document of the parse outcome and drops the rest, so pass it well-formed
// literals.
Document parsed(const char *xml)
{
    return Document::parse(QByteArray(xml)).document;
}

} // namespace

// QTest::addColumn() and QFETCH need both types known to the meta-type system. The macro
// specialises a global template, so it has to stand outside the unnamed namespace, after the types
// are complete.
Q_DECLARE_METATYPE(Invoke)
Q_DECLARE_METATYPE(Row)

class TestPipeline final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. init() and cleanup() run around every test
    // function and, for a test with a table, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs the two by name: the slot ending in _data fills the table, then the slot
    // without the suffix runs once per row. Renaming one without the other breaks the link.
    void paramsRowsOnTheWire_data();
    void paramsRowsOnTheWire();
    void connectionAndLoginRowsOnTheWire();
    void clearedFieldsAreSeenClearedWhileTheCallRuns();
    void busyFlagIsOneFlag();
    void serviceWideFaultReachesEveryWaitingDelegateOnce();
    void unknownEventTypeIsRefusedWithoutARequest();

    void controllerMapsInOrder();
    void commandsRefuseWithoutConnectivity();
    void faultsAreShownAndLowerTheBusyFlag_data();
    void faultsAreShownAndLowerTheBusyFlag();
    void sessionErrorLeadsToLoginOnlyAfterOk_data();
    void sessionErrorLeadsToLoginOnlyAfterOk();

    void loginReactions_data();
    void loginReactions();
    void loginSuccessShowsListAndRequestsIt();

    void rowShortcutsNeedASelectedRow();
    void rowShortcutsSendTheRowWithTheDelegatesFills();
    void getActionsSendsAFreshRecord();
    void openShortcutsSwitchScreens();

private:
    // By default every operation answers at once with an empty Result element, which is enough for
    // tests that look at the request alone.
    void serveEverything(const QString &reply = QStringLiteral("<Result/>"), int delayMs = 0);
    // Hands out a list by value, so a caller can close boxes while it walks over the result.
    [[nodiscard]] static QList<InformationBox *> boxes() { return InformationBox::openBoxes(); }

    // Replaced for each test. The model's root path points at it, so it may be dropped only when
    // no call is running any more.
    std::unique_ptr<SoapTestServer> m_server;
    // Built with the test object as parent and kept for the whole run, like the controller and the
    // services below. What a test changes on them carries over to the next one unless init() sets
    // it back.
    DialogUtils *m_navigator = nullptr;
    // Utilities is given its address, which stays valid because the host is a member and lives as
    // long as the test object.
    InformationBoxHost m_boxes;
    ConnectionController *m_controller = nullptr;
    ORNAVELSERVICES *m_services = nullptr;
};

// Sets up what is shared by all tests. The controller is made here and not in init() so that there
// is one set of event mappings; the model, by contrast, is reset before each test.
void TestPipeline::initTestCase()
{
    m_navigator = new DialogUtils(this);
    m_controller = new ConnectionController(this);
    m_services = new ORNAVELSERVICES(this);
    Utilities::setServiceLocator(m_services);
    Utilities::setNavigator(m_navigator);
    Utilities::setMessageBoxHost(&m_boxes);
}

// Gives each test the same starting point: a fresh model, a fresh server and known values for
// everything the delegates fill in. The expected values throughout the tests are taken from here,
// so changing one means changing the comparisons too.
void TestPipeline::init()
{
    // Comes before the instance is fetched, so the pointer used below and in the tests is that of
    // the reset model.
    ORNAVELMODEL::resetForTesting();
    m_server = std::make_unique<SoapTestServer>();
    // If the server does not start, the failed check leaves init() at once and Qt Test does not
    // run the test function.
    QVERIFY(m_server->start());
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Has to follow start() and be repeated for each test, because both the model and the server
    // are new.
    model->setWEB_SERVER_ROOT_PATH(m_server->rootUrl());
    // With this flag down the commands refuse before sending anything, as
    // commandsRefuseWithoutConnectivity() shows, and every test that raises an event would see an
    // INFORMATION box instead of a request.
    model->setIsInternetConnectionAvailable(true);
    auto user = UserInfoVO::create();
    // Goes out as USERGUID, and as userId when the connections are listed. The name alice is what
    // the monitor requests send as USER_NAME.
    user->setUSER_ID(42);
    user->setUSER_NAME("alice");
    model->setUSER_INFO(user);
    auto connection = ConnectionInfoVO::create();
    // Goes out as CONNECTIONID in the params record, and the whole connection is the argument of
    // the schema request.
    connection->setCONNECTION_ID(7);
    connection->setCONNECTION_NAME("demo");
    model->setCONNECTION_VO(connection);
    auto object = SchemaVO::create();
    // The object type that replaces FROM_ROW in the params record, except for the monitor's detail
    // requests.
    object->setOBJECT_TYPE_NAME("TABLE");
    model->setSELECTED_SCHEMA_OBJECT(object);
    // Replaces the caller's ACTION_NAME in the three action requests; the other delegates leave
    // the caller's value in place.
    model->setSELECTED_ACTION_NAME("DROP");
    // Sent as OBJECT_TYPE_NAME by the two monitor detail requests, in place of TABLE.
    model->setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME("SESSION_DETAIL");
    // The services object outlives a single test, so the 300 ms limit set by the "time-out" row
    // would otherwise stay in force for the tests after it.
    m_services->ORNAVELWebServices()->setTransferTimeout(WebService::kDefaultTransferTimeoutMs);
}

// Also runs after a failed test, so boxes or calls that a broken check left behind do not reach
// the next one. Boxes go first, then the wait for the busy flag, then the server.
void TestPipeline::cleanup()
{
    for (InformationBox *box : boxes()) {
        // close() and not ok(): pressing OK on a session error would switch to the login screen,
        // while closing changes nothing.
        box->close();
    }
    // Nothing may still be waiting when the server goes.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // The wait above watches one flag that falls at the first outcome. A test with overlapping
    // calls must therefore wait for all of them itself, as busyFlagIsOneFlag() does, or one could
    // still be out when the server is destroyed here.
    m_server.reset();
}

// Gives all known operations the same reply and the same delay in milliseconds. A request sent to
// the wrong operation then still gets an answer, and the test fails on the comparison of the
// request and not on a time-out.
void TestPipeline::serveEverything(const QString &reply, int delayMs)
{
    for (const QString &op : ornavel::test::gatewayOperations()) {
        m_server->setReply(op, reply, delayMs);
    }
}

// Each row pairs a delegate call with the request it must produce. The calls are only stored here
// and run later in paramsRowsOnTheWire(), after init() has prepared the server for that row.
void TestPipeline::paramsRowsOnTheWire_data()
{
    QTest::addColumn<Invoke>("invoke");
    QTest::addColumn<Row>("row");

    // The type is captured by value because the stored call outlives this function. The helpers
    // below do the same.
    auto data = [](const QString &type) {
        return Invoke([type](auto r) { GetDataDelegate::create(r)->getData(type, rowFilledParams()); });
    };
    auto details = [](const QString &type) {
        return Invoke(
            [type](auto r) { DetailsViewDelegate::create(r)->getDetailsViewData(type, rowFilledParams()); });
    };
    // ActionDelegate takes the record first and the type second, the reverse of the other
    // delegates.
    auto action = [](const QString &type) {
        return Invoke([type](auto r) { ActionDelegate::create(r)->getActions(rowFilledParams(), type); });
    };
    auto monitor = [](const QString &type) {
        return Invoke(
            [type](auto r) { DbmonitorDelegate::create(r)->getDbmonitorData(type, rowFilledParams()); });
    };
    QTest::newRow("data") << data(GetDataEvent::TYPE_GET_DATABASE_DATA)
                          << Row{"GetDatabaseData", "TABLE", "ROW_ACTION", "rowuser"};
    QTest::newRow("DDL") << data(GetDataEvent::TYPE_GET_DDL_DATA)
                         << Row{"GetDDL", "TABLE", "ROW_ACTION", "rowuser"};
    QTest::newRow("INSERT") << data(GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT)
                            << Row{"Get_Insert_Statemen", "TABLE", "ROW_ACTION", "rowuser"};
    // Headers and data go to the same operation with the same fields, so the EventType of the
    // answer is what tells the two replies apart.
    QTest::newRow("detail headers") << details(DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS)
                                    << Row{"Get_Detail_View", "TABLE", "ROW_ACTION", "rowuser"};
    QTest::newRow("detail data") << details(DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA)
                                 << Row{"Get_Detail_View", "TABLE", "ROW_ACTION", "rowuser"};
    // DROP comes from the model's selected action and replaces the ROW_ACTION the caller passed
    // in.
    QTest::newRow("actions") << action(ActionEvent::TYPE_GET_ACTIONS)
                             << Row{"GetActions", "TABLE", "DROP", "rowuser"};
    QTest::newRow("action query") << action(ActionEvent::TYPE_GET_ACTIONS_QUERY)
                                  << Row{"GetActionsQuery", "TABLE", "DROP", "rowuser"};
    QTest::newRow("action execution") << action(ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY)
                                      << Row{"ExecuteActionsQueryResult", "TABLE", "DROP", "rowuser"};
    // The trailing false stands for the missing EventType: a caller of the SQL editor cannot tell
    // replies apart by type.
    QTest::newRow("SQL editor") << Invoke([](auto r) {
        SQLEditorDelegate::create(r)->executeQuery(rowFilledParams());
    }) << Row{"SqlEditor", "TABLE", "ROW_ACTION", "rowuser", false};
    // From here on USER_NAME is alice, the model's user, and no longer the caller's rowuser: the
    // monitor delegate fills this field too.
    QTest::newRow("monitor header") << monitor(DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER)
                                    << Row{"DBMonitor_Object", "TABLE", "ROW_ACTION", "alice"};
    QTest::newRow("monitor data") << monitor(DbmonitorEvent::TYPE_GET_DBMONITOR_DATA)
                                  << Row{"DBMonitor", "TABLE", "ROW_ACTION", "alice"};
    // Uses the operation of the details view, but the object type is the monitor's detail screen
    // name from the model and not the selected object's TABLE.
    QTest::newRow("monitor detail header") << monitor(DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER)
                                           << Row{"Get_Detail_View", "SESSION_DETAIL", "ROW_ACTION", "alice"};
    QTest::newRow("monitor detail data") << monitor(DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA)
                                         << Row{"Get_Detail_View", "SESSION_DETAIL", "ROW_ACTION", "alice"};
}

// Calls the delegate directly, without events or commands, and checks both directions: the request
// as the server recorded it and the answer as the recorder received it.
void TestPipeline::paramsRowsOnTheWire()
{
    QFETCH(Invoke, invoke);
    QFETCH(Row, row);
    // The attribute marks the reply, so that finding Rows equal to 1 in the answer proves the
    // server's element came through.
    serveEverything("<Result Rows=\"1\"/>");
    auto recorder = std::make_shared<Recorder>();
    invoke(recorder);
    // Runs the event loop until the answer is in; the call itself returns before that.
    QTRY_COMPARE(recorder->answers(), 1);
    // Must pass before results.first() is read further down, since that list is empty when the
    // answer was a fault.
    QCOMPARE(recorder->faults.size(), 0);

    const RecordedRequest sent = m_server->lastRequest(row.operation);
    QCOMPARE(sent.header("SOAPAction"), ('"' + row.operation + '"').toUtf8());
    QCOMPARE(sent.argumentNames(), QStringList({"params"}));
    // Compares the complete list of names, so a field that is missing, added or moved fails even
    // if its value is empty.
    QCOMPARE(sent.fieldNames("params"), ornavel::test::paramsFields());
    // The 7 and 42 must come from the model. A 999 here would mean the caller's record was sent
    // without the delegate's fills.
    QCOMPARE(sent.field("params", "CONNECTIONID"), QStringLiteral("7"));
    QCOMPARE(sent.field("params", "USERGUID"), QStringLiteral("42"));
    QCOMPARE(sent.field("params", "OBJECT_TYPE_NAME"), row.objectType);
    QCOMPARE(sent.field("params", "ACTION_NAME"), row.actionName);
    QCOMPARE(sent.field("params", "USER_NAME"), row.userName);
    // Table name and schema index are not among the fills, so the caller's values have to arrive
    // unchanged.
    QCOMPARE(sent.field("params", "TABLE_NAME"), QStringLiteral("T1"));
    QCOMPARE(sent.field("params", "SCHEMA_INDEX"), QStringLiteral("3"));

    const ServiceResponse &response = recorder->results.first();
    QVERIFY(response.Result.has_value());
    QCOMPARE(response.Result->attribute("Rows"), QStringLiteral("1"));
    QCOMPARE(response.EventType.has_value(), row.typed);
    QVERIFY(!response.Fault.has_value());
    QVERIFY(!response.ErrorCode.has_value());
}

// Covers the delegates that do not send a params record: login sends two plain arguments, listing
// sends a user id, and saving, deleting and the schema request send a connection record.
void TestPipeline::connectionAndLoginRowsOnTheWire()
{
    serveEverything();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();

    auto login = std::make_shared<Recorder>();
    // The password holds characters that are markup in XML. It arrives intact only if it is
    // escaped when the envelope is written.
    LoginDelegate::create(login)->CheckLoginDetails("bob", "p<&>w");
    QTRY_COMPARE(login->answers(), 1);
    const RecordedRequest sentLogin = m_server->lastRequest("validateLogin");
    QCOMPARE(sentLogin.argumentNames(), QStringList({"userName", "password"}));
    QCOMPARE(sentLogin.argumentText("userName"), QStringLiteral("bob"));
    QCOMPARE(sentLogin.argumentText("password"), QStringLiteral("p<&>w"));
    QVERIFY(!login->results.first().EventType.has_value());

    auto listed = std::make_shared<Recorder>();
    auto given = ConnectionInfoVO::create();
    ConnectionDelegate::create(listed)->Connect(given, ConnectionEvent::EVENT_GET_CONNECTON);
    // Checked before any waiting: Connect() writes the user id into the caller's own record during
    // the call, so the caller sees its record change from the fresh value to 42.
    QCOMPARE(given->USERGUID(), 42);
    QTRY_COMPARE(listed->answers(), 1);
    // Listing needs just the user, so the argument is the id and not the record that was passed
    // in.
    QCOMPARE(m_server->lastRequest("GetConnections").argumentNames(), QStringList({"userId"}));
    QCOMPARE(m_server->lastRequest("GetConnections").argumentText("userId"), QStringLiteral("42"));
    QCOMPARE(listed->results.first().EventType, std::optional<QString>(ConnectionEvent::EVENT_GET_CONNECTON));

    // Creating and editing share one operation on the server. The answer's EventType is then the
    // only thing that separates them, which is why it is compared for each entry.
    const QList<QPair<QString, QString>> saves{
        {ConnectionEvent::EVENT_CREATE_CONNECTION, "CreateConnection"},
        {ConnectionEvent::EVENT_EDIT_CONNECTON, "CreateConnection"},
        {ConnectionEvent::EVENT_DELETE_CONNECTION, "DeleteConnection"}};
    for (const auto &[type, operation] : saves) {
        auto profile = ConnectionInfoVO::create();
        profile->setCONNECTION_ID(12);
        profile->setCONNECTION_NAME("prod");
        // A user id of 5 in the profile must not be sent; the signed-in user's 42 replaces it.
        profile->setUSERGUID(5);
        auto r = std::make_shared<Recorder>();
        // CreateConnection is used by two entries, so its count is 0 before the first and 1 before
        // the second. Without this comparison lastRequest() could return the earlier request and
        // hide that the edit sent nothing.
        const int before = m_server->requestCount(operation);
        ConnectionDelegate::create(r)->Connect(profile, type);
        QTRY_COMPARE(r->answers(), 1);
        QCOMPARE(m_server->requestCount(operation), before + 1);
        const RecordedRequest sent = m_server->lastRequest(operation);
        QCOMPARE(sent.argumentNames(), QStringList({"connection"}));
        QCOMPARE(sent.fieldNames("connection"), ornavel::test::connectionInfoFields());
        QCOMPARE(sent.field("connection", "CONNECTION_ID"), QStringLiteral("12"));
        QCOMPARE(sent.field("connection", "CONNECTION_NAME"), QStringLiteral("prod"));
        QCOMPARE(sent.field("connection", "USERGUID"), QStringLiteral("42"));
        QCOMPARE(r->results.first().EventType, std::optional<QString>(type));
    }

    // getSchemas() takes no argument. The connection it sends is the one selected in the model,
    // number 7 with the name demo.
    auto schemas = std::make_shared<Recorder>();
    SchemaDelegate::create(schemas)->getSchemas();
    QTRY_COMPARE(schemas->answers(), 1);
    const RecordedRequest sentSchemas = m_server->lastRequest("SchemasName");
    QCOMPARE(sentSchemas.fieldNames("connection"), ornavel::test::connectionInfoFields());
    QCOMPARE(sentSchemas.field("connection", "CONNECTION_ID"), QStringLiteral("7"));
    QCOMPARE(sentSchemas.field("connection", "CONNECTION_NAME"), QStringLiteral("demo"));
    QVERIFY(!schemas->results.first().EventType.has_value());
    QVERIFY(!model->showbusycursor());
}

// For each delegate call, plants an old value in the model, makes the call and checks that the
// value is gone before the reply is in. A screen bound to these fields thus does not show stale
// data during a call.
void TestPipeline::clearedFieldsAreSeenClearedWhileTheCallRuns()
{
    // The delay of 200 ms keeps the reply out while the checks after each call are made.
    serveEverything("<Result/>", 200);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const Document old = parsed("<Old/>");

    // One delegate call with the fields it clears. The name is used as the failure message, since
    // all cases run in one loop and the line alone would not say which one failed.
    struct Case
    {
        const char *name;
        std::function<void()> fill;
        Invoke invoke;
        std::function<bool()> cleared;
    };
    // The lambdas refer to model and old by reference, which holds because they run inside this
    // function. The calls get an empty record argument, as only the model is looked at here.
    const QList<Case> cases{
        {"GetDatabaseData",
         [&] {
             model->setDATABASE_EXPLORER_GRID_DATA(old.children());
             model->setACTIONS(old.children());
         },
         [](auto r) { GetDataDelegate::create(r)->getData(GetDataEvent::TYPE_GET_DATABASE_DATA, {}); },
         [&] {
             // None and empty are different states. The grid data must be none, while the actions
             // and the columns must be present but without entries. Only the GetActions call sets
             // the actions to none.
             return model->DATABASE_EXPLORER_GRID_DATA().isNone() && !model->ACTIONS().isNone() &&
                    model->ACTIONS().isEmpty() && !model->DATABASE_EXPLORER_GRID_COLLUMNS().isNone() &&
                    model->DATABASE_EXPLORER_GRID_COLLUMNS().isEmpty();
         }},
        {"GetDDL", [&] { model->setDDL_INFO("old"); },
         [](auto r) { GetDataDelegate::create(r)->getData(GetDataEvent::TYPE_GET_DDL_DATA, {}); },
         [&] { return model->DDL_INFO().isEmpty(); }},
        {"Get_Insert_Statemen", [&] { model->setGENERATED_INSERT_STATEMENT("old"); },
         [](auto r) {
             GetDataDelegate::create(r)->getData(GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT, {});
         },
         [&] { return model->GENERATED_INSERT_STATEMENT().isEmpty(); }},
        {"GetConnections", [&] { model->setCONNECTIONS(RecordList::create()); },
         [](auto r) { ConnectionDelegate::create(r)->Connect({}, ConnectionEvent::EVENT_GET_CONNECTON); },
         [&] { return model->CONNECTIONS() == nullptr; }},
        {"GetActions", [&] { model->setACTIONS(old.children()); },
         [](auto r) { ActionDelegate::create(r)->getActions({}, ActionEvent::TYPE_GET_ACTIONS); },
         [&] { return model->ACTIONS().isNone(); }},
        {"detail headers", [&] { model->setDETAIL_VIEW_HEADER_RESULT(old); },
         [](auto r) {
             DetailsViewDelegate::create(r)->getDetailsViewData(
                 DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS, {});
         },
         [&] { return model->DETAIL_VIEW_HEADER_RESULT().isNone(); }},
        {"detail data", [&] { model->setDETAIL_VIEW_DATA_RESULT(old); },
         [](auto r) {
             DetailsViewDelegate::create(r)->getDetailsViewData(DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA,
                                                                {});
         },
         [&] { return model->DETAIL_VIEW_DATA_RESULT().isNone(); }},
        {"monitor header", [&] { model->setDB_MONITOR_HEADER_RESULT(old); },
         [](auto r) {
             DbmonitorDelegate::create(r)->getDbmonitorData(DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER, {});
         },
         [&] { return model->DB_MONITOR_HEADER_RESULT().isNone(); }},
        {"monitor data", [&] { model->setDB_MONITOR_DATA_RESULT(old); },
         [](auto r) {
             DbmonitorDelegate::create(r)->getDbmonitorData(DbmonitorEvent::TYPE_GET_DBMONITOR_DATA, {});
         },
         [&] { return model->DB_MONITOR_DATA_RESULT().isNone(); }},
        {"monitor detail header", [&] { model->setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(old); },
         [](auto r) {
             DbmonitorDelegate::create(r)->getDbmonitorData(
                 DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER, {});
         },
         [&] { return model->DB_MONITOR_DETAIL_VIEW_HEADER_RESULT().isNone(); }},
        {"monitor detail data", [&] { model->setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(old); },
         [](auto r) {
             DbmonitorDelegate::create(r)->getDbmonitorData(
                 DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA, {});
         },
         [&] { return model->DB_MONITOR_DETAIL_VIEW_DATA_RESULT().isNone(); }},
    };
    for (const Case &c : cases) {
        c.fill();
        // Guards against a check that proves nothing: if the fill had no effect, the field would
        // look cleared before the call was made.
        QVERIFY2(!c.cleared(), c.name);
        auto r = std::make_shared<Recorder>();
        c.invoke(r);
        // Seen cleared, with the busy flag up, while the reply is still on its way.
        QVERIFY2(c.cleared(), c.name);
        QVERIFY2(model->showbusycursor(), c.name);
        QVERIFY2(r->answers() == 0, c.name);
        // Each case is finished before the next starts, so the busy flag seen in the next round
        // belongs to that round's call.
        QTRY_COMPARE(r->answers(), 1);
        QVERIFY2(!model->showbusycursor(), c.name);
    }

    // The schema call resets the selections to fresh records, in this order, and drops the lists.
    const QSharedPointer<SchemaVO> oldSchema = model->SELECTED_SCHEMA()->sharedFromThis();
    // Both lists are set to something first, so that finding null afterwards shows the call
    // dropped them.
    model->setSCHEMAS(RecordList::create());
    model->setSCHEMAS_LIST(RecordList::create());
    QStringList order;
    // Builds a slot that appends the given name. It writes to the local order list by reference,
    // so each connection made with it must be cut before this function ends.
    const auto note = [&order](const char *name) { return [&order, name] { order << name; }; };
    QMetaObject::Connection c1 = connect(model, &ORNAVELMODEL::SELECTED_SCHEMA_SYS_OBJECTChanged, this,
                                         note("SELECTED_SCHEMA_SYS_OBJECT"));
    QMetaObject::Connection c2 =
        connect(model, &ORNAVELMODEL::SELECTED_SCHEMA_OBJECTChanged, this, note("SELECTED_SCHEMA_OBJECT"));
    QMetaObject::Connection c3 =
        connect(model, &ORNAVELMODEL::SELECTED_SCHEMAChanged, this, note("SELECTED_SCHEMA"));
    auto r = std::make_shared<Recorder>();
    SchemaDelegate::create(r)->getSchemas();
    // The resets happen inside getSchemas(), so the list is already complete here. The context
    // object is the test itself, which outlives this function, so Qt would not cut these
    // connections in time on its own.
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    QCOMPARE(order, QStringList({"SELECTED_SCHEMA_SYS_OBJECT", "SELECTED_SCHEMA_OBJECT", "SELECTED_SCHEMA"}));
    QVERIFY(model->SCHEMAS() == nullptr);
    QVERIFY(model->SCHEMAS_LIST() == nullptr);
    // The old record is held by a shared pointer through the call. It cannot be freed, so a new
    // record cannot take its address and make this comparison misleading.
    QVERIFY(model->SELECTED_SCHEMA() != oldSchema.data());
    // init() had put TABLE here; an empty name shows that the selected object was replaced by a
    // fresh record as well.
    QCOMPARE(model->SELECTED_SCHEMA_OBJECT()->OBJECT_TYPE_NAME(), QString());
    QTRY_COMPARE(r->answers(), 1);
}

// The busy flag is a single on/off value and not a count of running calls. This pins down what
// follows from that when two calls overlap.
void TestPipeline::busyFlagIsOneFlag()
{
    m_server->setReply("GetDDL", "fast", 0);
    // The 400 ms leave room for the other call to finish while this one is still out.
    m_server->setReply("DBMonitor", "<Slow/>", 400);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QSignalSpy busy(model, &ORNAVELMODEL::showbusycursorChanged);
    auto slow = std::make_shared<Recorder>();
    auto fast = std::make_shared<Recorder>();
    DbmonitorDelegate::create(slow)->getDbmonitorData(DbmonitorEvent::TYPE_GET_DBMONITOR_DATA, {});
    GetDataDelegate::create(fast)->getData(GetDataEvent::TYPE_GET_DDL_DATA, {});
    QVERIFY(model->showbusycursor());
    // Two calls were started but the flag changed once: raising a flag that is already up gives no
    // signal.
    QCOMPARE(busy.size(), 1);
    QTRY_COMPARE(fast->answers(), 1);
    // Down at the first outcome, although the slow call is still out.
    QVERIFY(!model->showbusycursor());
    QCOMPARE(slow->answers(), 0);
    // Waits for the slow call too, because cleanup() looks only at the flag, which is already
    // down.
    QTRY_COMPARE(slow->answers(), 1);
    QVERIFY(!model->showbusycursor());
    // Up once and down once. The second outcome lowers a flag that is already down and adds no
    // further change.
    QCOMPARE(busy.size(), 2);
}

// Here the service description itself cannot be fetched. That failure belongs to no single
// operation, so all calls waiting for the description must be told.
void TestPipeline::serviceWideFaultReachesEveryWaitingDelegateOnce()
{
    m_server->setWsdlResponse(500, "text/html", "<html><body>Proxy error</body></html>");
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    GetDataDelegate::create(a)->getData(GetDataEvent::TYPE_GET_DATABASE_DATA, {});
    ActionDelegate::create(b)->getActions({}, ActionEvent::TYPE_GET_ACTIONS);
    QTRY_VERIFY(a->answers() == 1 && b->answers() == 1);
    QVERIFY(a->faults.first().Fault->contains("HTTP status 500"));
    // Both waiting calls get the same text, even though they come from different delegates and
    // were meant for different operations.
    QCOMPARE(*b->faults.first().Fault, *a->faults.first().Fault);
    QVERIFY(!a->faults.first().Result.has_value());
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // Later deliveries of the same failure to the pending calls do not answer twice.
    QTest::qWait(50);
    QCOMPARE(a->answers(), 1);
    QCOMPARE(b->answers(), 1);
    // The operation is not called when its description could not be loaded.
    QCOMPARE(m_server->requestCount("GetDatabaseData"), 0);
}

// A type the delegate does not know has no operation to go to. It is answered as a fault that
// names the type, and the flag ends up down.
void TestPipeline::unknownEventTypeIsRefusedWithoutARequest()
{
    serveEverything();
    auto r = std::make_shared<Recorder>();
    GetDataDelegate::create(r)->getData("getSomethingElse", {});
    QTRY_COMPARE(r->answers(), 1);
    QVERIFY(r->faults.first().Fault->contains("getSomethingElse"));
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // Counts requests of any operation, so a type that fell through to some default operation
    // would be noticed.
    QCOMPARE(m_server->requests().size(), 0);
}

void TestPipeline::controllerMapsInOrder()
{
    // The controller's own table, then the screens' own requests in the order of their rows.
    QStringList routed;
    // The expected names are read from the screen table, so a new route there needs no change
    // here. A new entry in the controller's own table does have to be added to the list below, at
    // its place in the order.
    for (const ScreenRow &row : DialogUtils::screens()) {
        for (const CommandRoute &route : row.commands)
            routed << route.eventName;
    }
    QCOMPARE(m_controller->registeredEventNames(),
             QStringList({"getSchemaEvent", "getDataEvent", "actionEvent", "connectionEvent",
                          "checkLoginDetailsEvent", "detailsViewEvent", "dbMonitorEvent", "SQLEditorEvent",
                          "logoutEvent"}) +
                 routed);
    serveEverything();
    // An unknown name reaches no command; a known one has sent its request when raising returns.
    AppEventDispatcher::getInstance()->raise<GetDataEvent>("noSuchEvent", GetDataEvent::TYPE_GET_DDL_DATA);
    // No event loop has run since the raise, so the flag being down means no command started a
    // call.
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    AppEventDispatcher::getInstance()->raise<SQLEditorEvent>(SQLEditorEvent::EVENT_SQLEDITOR_EVENT,
                                                             ParamsVO::create());
    // The flag is already up on return, which shows that the event passed through dispatcher,
    // controller and command without a detour through the event loop.
    QVERIFY(ORNAVELMODEL::getInstance()->showbusycursor());
    QVERIFY(m_server->waitForRequests("SqlEditor", 1));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // The unknown event carried the DDL type. Counting only now, after the other call has
    // completed, gives a wrongly routed request time to arrive.
    QCOMPARE(m_server->requestCount("GetDDL"), 0);
}

// With the connectivity flag down, each command must show one box and send nothing. The events are
// raised in a row without closing boxes, so the number of boxes has to equal the number of raises.
void TestPipeline::commandsRefuseWithoutConnectivity()
{
    serveEverything();
    ORNAVELMODEL::getInstance()->setIsInternetConnectionAvailable(false);
    // Some entries go through the Utilities shortcuts and some raise the event directly. Together
    // they give eight raises and so eight boxes.
    const QList<std::function<void()>> raises{
        [] { Utilities::getDefaultSchema(); },
        [] { Utilities::getConnections(); },
        [] { Utilities::getActions(); },
        [] {
            AppEventDispatcher::getInstance()->raise<LoginEvent>(LoginEvent::EVENT_CHECK_LOGIN_DETAILS, "u",
                                                                 "p");
        },
        [] {
            AppEventDispatcher::getInstance()->raise<GetDataEvent>(GetDataEvent::EVENT_GET_DATA,
                                                                   GetDataEvent::TYPE_GET_DATABASE_DATA);
        },
        [] {
            AppEventDispatcher::getInstance()->raise<DetailsViewEvent>(
                DetailsViewEvent::EVENT_DETAILS_VIEW, DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA);
        },
        [] {
            AppEventDispatcher::getInstance()->raise<DbmonitorEvent>(
                DbmonitorEvent::EVENT_DB_MONITOR, DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER);
        },
        [] {
            AppEventDispatcher::getInstance()->raise<SQLEditorEvent>(SQLEditorEvent::EVENT_SQLEDITOR_EVENT,
                                                                     QSharedPointer<ParamsVO>());
        },
    };
    ORNAVELMODEL::getInstance()->setDDL_INFO("kept");
    for (const auto &raise : raises) {
        raise();
    }
    QCOMPARE(boxes().size(), raises.size());
    for (InformationBox *box : boxes()) {
        QCOMPARE(box->title(), QStringLiteral("INFORMATION"));
        // A refusal is shown as information, unlike the ERROR boxes that faults produce.
        QVERIFY(!box->isError());
        QCOMPARE(box->message(), QStringLiteral("Internet connection is not available."));
    }
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    QCOMPARE(ORNAVELMODEL::getInstance()->DDL_INFO(), QStringLiteral("kept"));
    // Gives a request that was sent by mistake time to reach the server before the count is read.
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 0);
}

// The first column picks the failure to stage and the second holds a part of the message the box
// must show.
void TestPipeline::faultsAreShownAndLowerTheBusyFlag_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("SOAP fault") << "soap"
                                << "Database is down";
    QTest::newRow("proxy page") << "html"
                                << "HTTP status 502";
    QTest::newRow("not XML") << "garbled"
                             << "not readable XML";
    QTest::newRow("no return") << "noreturn"
                               << "holds no \"return\" element";
    QTest::newRow("dropped") << "drop"
                             << "closed the connection";
    QTest::newRow("time-out") << "timeout"
                              << "did not answer within";
    // Here the operation is not reached at all; the fault comes from loading the service
    // description.
    QTest::newRow("description missing") << "wsdl"
                                         << "HTTP status 404";
    // The call succeeds on the wire, and the fault lies in the Error attribute of the reply. That
    // text is shown to the user as it is.
    QTest::newRow("error reply") << "error"
                                 << "ORA-00942: table or view does not exist";
    // The code is compared as text: "01" is not "1", so it must not count as the end of the
    // session, although both are the same number.
    QTest::newRow("error reply, code 01") << "error01"
                                          << "Stale";
}

// Stages one kind of failure and sends the request the way a screen does, by raising an event.
// Whatever the cause, the outcome must be the same: one ERROR box, the flag down and the screen
// unchanged.
void TestPipeline::faultsAreShownAndLowerTheBusyFlag()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString op = QStringLiteral("GetDatabaseData");
    if (kind == "soap") {
        m_server->setFault(op, "Database is down");
    } else if (kind == "html") {
        m_server->setRawReply(op, 502, "text/html", "<html><body><h1>Bad Gateway</h1></body></html>");
    } else if (kind == "garbled") {
        // Sent with status 200 and cut off in the middle of a tag, so only reading the XML can
        // reveal the failure.
        m_server->setRawReply(op, 200, "text/xml", "<soap:Envelope><soap:Bo");
    } else if (kind == "noreturn") {
        // A well-formed envelope with a response element but nothing inside it, which is a
        // different failure from unreadable XML.
        m_server->setEnvelopeReply(op,
                                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                   "<soap:Body><GetDatabaseDataResponse/></soap:Body></soap:Envelope>");
    } else if (kind == "drop") {
        m_server->setDrop(op);
    } else if (kind == "timeout") {
        m_server->setSilent(op);
        // The server stays silent, so the client's own limit must end the call. 300 ms keeps the
        // test short, and init() restores the normal limit before the next row.
        m_services->ORNAVELWebServices()->setTransferTimeout(300);
    } else if (kind == "wsdl") {
        m_server->setWsdlResponse(404, "text/plain", "gone");
    } else if (kind == "error") {
        m_server->setReply(op, "<Result Error=\"ORA-00942: table or view does not exist\" ErrorCode=\"7\"/>");
    } else if (kind == "error01") {
        m_server->setReply(op, "<Result Error=\"Stale\" ErrorCode=\"01\"/>");
    }
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Opens a known screen first, so that the final check can show it was left alone.
    m_navigator->DisplayDatabaseExplorerView();
    AppEventDispatcher::getInstance()->raise<GetDataEvent>(
        GetDataEvent::EVENT_GET_DATA, GetDataEvent::TYPE_GET_DATABASE_DATA, ParamsVO::create());
    QVERIFY(model->showbusycursor());
    // Waits up to 10 seconds, more than QTRY_COMPARE allows by default.
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 10000);
    QVERIFY(!model->showbusycursor());
    InformationBox *box = boxes().first();
    QCOMPARE(box->title(), QStringLiteral("ERROR"));
    // Looks for a part of the message because the full text may hold more around it; the actual
    // message is printed when the part is not found.
    QVERIFY2(box->message().contains(expected), qPrintable(box->message()));
    // Presses OK on purpose, since that is the action which leads to the login screen for code
    // "1". Closing the box would prove nothing here.
    box->ok();
    // Only code "1" leads anywhere; everything else leaves the screen as it was.
    QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("DatabaseExplorerDialog"));
    QVERIFY(!model->IsLoginDialogVisible());
}

// The same session error is answered in both ways a user can leave the box.
void TestPipeline::sessionErrorLeadsToLoginOnlyAfterOk_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("OK") << true;
    QTest::newRow("close button") << false;
}

// Code "1" means the session has ended. The switch to the login screen must wait for the user's
// OK, and closing the box must leave both the screen and the user as they were.
void TestPipeline::sessionErrorLeadsToLoginOnlyAfterOk()
{
    QFETCH(bool, pressOk);
    m_server->setReply("GetDatabaseData", "<Result Error=\"Your session has ended.\" ErrorCode=\"1\"/>");
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_navigator->DisplayDatabaseExplorerView();
    // Holds on to the old user record, so the pointer comparisons below cannot be fooled by a new
    // record at the same address.
    const QSharedPointer<UserInfoVO> user = model->USER_INFO()->sharedFromThis();
    AppEventDispatcher::getInstance()->raise<GetDataEvent>(
        GetDataEvent::EVENT_GET_DATA, GetDataEvent::TYPE_GET_DATABASE_DATA, ParamsVO::create());
    QTRY_COMPARE(boxes().size(), 1);
    InformationBox *box = boxes().first();
    QCOMPARE(box->title(), QStringLiteral("ERROR"));
    QCOMPARE(box->message(), QStringLiteral("Your session has ended."));
    // With the box open but not yet answered, nothing may have changed.
    QVERIFY(!model->IsLoginDialogVisible());
    QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("DatabaseExplorerDialog"));
    if (pressOk) {
        box->ok();
        QVERIFY(model->IsLoginDialogVisible());
        QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("LoginDialog"));
        // The session is over: its user is forgotten, the name stays on the login screen.
        QVERIFY(model->USER_INFO() != user.data());
        // The id falls from 42 to 0, so the record in the model is a fresh one and not the old
        // user under a new address.
        QCOMPARE(model->USER_INFO()->USER_ID(), 0);
    } else {
        box->close();
        QVERIFY(!model->IsLoginDialogVisible());
        QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("DatabaseExplorerDialog"));
        // The model is not touched on a fault.
        QCOMPARE(model->USER_INFO(), user.data());
    }
}

// The first four rows are replies that report no error but hold no user either, and each leads to
// the same message. The last two carry an error text, which is shown instead.
void TestPipeline::loginReactions_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("no user element") << "<Result/>"
                                     << "Check your login credentials";
    QTest::newRow("empty error attribute") << "<Result Error=\"\"/>"
                                           << "Check your login credentials";
    // A reply that is not an element cannot carry an Error attribute, so it passes that check and
    // fails only later, where a user is looked for.
    QTest::newRow("plain text passes the error check") << "OK"
                                                       << "Check your login credentials";
    QTest::newRow("empty reply") << ""
                                 << "Check your login credentials";
    // The error wins over the User element in the same reply, and code "1" has no special effect
    // here because the login screen is already the place to be.
    QTest::newRow("error with session code stays") << "<Result Error=\"Session gone\" ErrorCode=\"1\"><User "
                                                      "UserId=\"3\"/></Result>"
                                                   << "Session gone";
    QTest::newRow("error without code") << "<Result Error=\"Wrong password\"/>"
                                        << "Wrong password";
}

// A failed login must leave no trace: same screen, same user record and no request for the
// connection list.
void TestPipeline::loginReactions()
{
    QFETCH(QString, reply);
    QFETCH(QString, message);
    m_server->setReply("validateLogin", reply);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_navigator->DisplayLoginDialog();
    const UserInfoVO *before = model->USER_INFO();
    AppEventDispatcher::getInstance()->raise<LoginEvent>(LoginEvent::EVENT_CHECK_LOGIN_DETAILS, "bob",
                                                         "secret");
    QTRY_COMPARE(boxes().size(), 1);
    QCOMPARE(boxes().first()->title(), QStringLiteral("ERROR"));
    QCOMPARE(boxes().first()->message(), message);
    boxes().first()->ok();
    QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("LoginDialog"));
    QCOMPARE(model->USER_INFO(), before);
    QCOMPARE(m_server->requestCount("GetConnections"), 0);
}

// Follows the whole chain after a good login: store the user, switch to the connections screen,
// request the list for that user.
void TestPipeline::loginSuccessShowsListAndRequestsIt()
{
    // An empty Error attribute counts as no error. There are two users in the reply so that the
    // checks can show the first one, with id 5, is taken.
    m_server->setReply("validateLogin",
                       "<Result Error=\"\"><User UserId=\"5\" UserName=\"bob\"/><User UserId=\"6\" "
                       "UserName=\"eve\"/></Result>");
    m_server->setReply("GetConnections", "<Result/>", 200);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_navigator->DisplayLoginDialog();
    AppEventDispatcher::getInstance()->raise<LoginEvent>(LoginEvent::EVENT_CHECK_LOGIN_DETAILS, "bob",
                                                         "secret");
    // The list reply is held back for 200 ms, so the checks that follow see the state at the time
    // the list is requested and not after it has arrived.
    QVERIFY(m_server->waitForRequests("GetConnections", 1));
    QCOMPARE(model->USER_INFO()->USER_ID(), 5);
    QCOMPARE(model->USER_INFO()->USER_NAME(), QStringLiteral("bob"));
    QCOMPARE(model->CURRENT_VIEW(), QStringLiteral("ConnectionsDialog"));
    // The 5 shows that the new user was stored before the list was requested; in the other order
    // the request would carry the 42 from init().
    QCOMPARE(m_server->lastRequest("GetConnections").argumentText("userId"), QStringLiteral("5"));
    QTRY_VERIFY(!model->showbusycursor());
    QVERIFY(boxes().isEmpty());
}

void TestPipeline::rowShortcutsNeedASelectedRow()
{
    serveEverything();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // A schema is selected, so that the missing row is the only reason left for the shortcuts to
    // refuse.
    auto schema = SchemaVO::create();
    schema->setSCHEMA_NAME("main");
    model->setSELECTED_SCHEMA(schema);
    // Neither a none document nor an empty one counts as a selected row.
    for (const Document &row : {Document(), Document::createEmpty()}) {
        model->setSELECTED_ROW(row);
        Utilities::GetDDLInfo();
        Utilities::GenderateInsertStatemetForTable();
    }
    // Two kinds of missing row times two shortcuts gives four boxes.
    QCOMPARE(boxes().size(), 4);
    for (InformationBox *box : boxes()) {
        QCOMPARE(box->title(), QStringLiteral("ERROR"));
        QCOMPARE(box->message(), QStringLiteral("Please select the row in the grid"));
    }
    QVERIFY(!model->showbusycursor());
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 0);
}

// The record sent is put together from three sources: the grid row gives table and owner, the
// selected schema gives name and index, and the delegate's fills come last and win.
void TestPipeline::rowShortcutsSendTheRowWithTheDelegatesFills()
{
    serveEverything("plain DDL text");
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    auto schema = SchemaVO::create();
    schema->setSCHEMA_NAME("main");
    schema->setSCHEMA_INDEX(2);
    model->setSELECTED_SCHEMA(schema);
    // The row carries its own object type VIEW and connection 55. Both must lose against TABLE and
    // 7 from the model.
    model->setSELECTED_ROW(
        parsed("<row><TABLE_NAME>orders</TABLE_NAME><OWNER_NAME>app</OWNER_NAME>"
               "<OBJECT_TYPE_NAME>VIEW</OBJECT_TYPE_NAME><CONNECTIONID>55</CONNECTIONID></row>"));
    for (const auto &[shortcut, operation] : QList<QPair<void (*)(), QString>>{
             {&Utilities::GetDDLInfo, "GetDDL"},
             {&Utilities::GenderateInsertStatemetForTable, "Get_Insert_Statemen"}}) {
        shortcut();
        QVERIFY(m_server->waitForRequests(operation, 1));
        const RecordedRequest sent = m_server->lastRequest(operation);
        QCOMPARE(sent.field("params", "TABLE_NAME"), QStringLiteral("orders"));
        // The names differ: OWNER_NAME in the row becomes OWNER in the params record.
        QCOMPARE(sent.field("params", "OWNER"), QStringLiteral("app"));
        QCOMPARE(sent.field("params", "SCHEMA_NAME"), QStringLiteral("main"));
        QCOMPARE(sent.field("params", "SCHEMA_INDEX"), QStringLiteral("2"));
        // The grid row's object type and connection do not leak past the delegate's fills.
        QCOMPARE(sent.field("params", "OBJECT_TYPE_NAME"), QStringLiteral("TABLE"));
        QCOMPARE(sent.field("params", "CONNECTIONID"), QStringLiteral("7"));
        // Ends the first call before the next shortcut runs, and makes sure that a box caused by
        // the reply would already be open when the last check looks for one.
        QTRY_VERIFY(!model->showbusycursor());
    }
    // A plain-text reply passed the error check: no box.
    QVERIFY(boxes().isEmpty());
}

// The shortcut starts from a new record and not from an earlier one, so apart from a few known
// fields everything must go out empty.
void TestPipeline::getActionsSendsAFreshRecord()
{
    serveEverything();
    Utilities::getActions();
    QVERIFY(m_server->waitForRequests("GetActions", 1));
    const RecordedRequest sent = m_server->lastRequest("GetActions");
    // The fields that may hold a value: the delegate's fills, plus SCHEMA_INDEX, which is -1 and
    // not empty in a record nobody has touched.
    const QStringList filled{"CONNECTIONID", "ACTION_NAME", "OBJECT_TYPE_NAME", "USERGUID", "SCHEMA_INDEX"};
    QCOMPARE(sent.field("params", "SCHEMA_INDEX"), QStringLiteral("-1"));
    QCOMPARE(sent.field("params", "ACTION_NAME"), QStringLiteral("DROP"));
    for (const QString &field : ornavel::test::paramsFields()) {
        if (!filled.contains(field)) {
            QVERIFY2(sent.field("params", field).isEmpty(), qPrintable(field));
        }
    }
}

// The view is compared right after each shortcut without running the event loop, so switching
// screens has to be complete when the shortcut returns.
void TestPipeline::openShortcutsSwitchScreens()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QList<QPair<std::function<void()>, QString>> cases{
        {[] { Utilities::OpenDatabaseExplorer(); }, "DatabaseExplorerDialog"},
        {[] { Utilities::OpenActionView(Document::createEmpty()); }, "ActionsDialog"},
        {[] { Utilities::OpenDDLView(); }, "DDLDialog"},
        {[] { Utilities::OpenGeneratedInsertStatementView(); }, "GenerateInsertStatementDialog"},
        {[] { Utilities::OpenDetailsView(); }, "DetailViewDialog"},
        {[] { Utilities::OpenDBMonitorView(false); }, "DatabaseMonitorDialog"},
        {[] { Utilities::OpenDBMonitorDetailView(); }, "DatabaseMonitorDetailViewDialog"},
    };
    for (const auto &[open, view] : cases) {
        open();
        QCOMPARE(model->CURRENT_VIEW(), view);
    }
    Utilities::ShowInternetConnectionUnavailable();
    Utilities::DisplayInfo("");
    // An empty text still opens a box, so there are two. They are listed in the order in which
    // they were opened, which the checks by position rely on.
    QCOMPARE(boxes().size(), 2);
    QCOMPARE(boxes().at(0)->title(), QStringLiteral("INFORMATION"));
    QCOMPARE(boxes().at(1)->message(), QString());
}

// Supplies main() with an application object, which the event loop and the message boxes need. The
// moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
