/*
 * Drives the actions screen of the running application against a scripted server: a reply is set
 * for an operation, an action is raised or a control tapped, and the test then checks the screen,
 * the shared model and the request the server recorded. An action passes through two requests, one
 * that fetches its statement and one that executes it, and most tests follow that order. Replies
 * arrive asynchronously, so a test must set the reply before it triggers the request and wait for
 * an effect before it compares. The placeholder table needs no server traffic and calls the static
 * text functions directly.
 */
#include "ObjectToolsFixture.h"
#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "util/Utilities.h"

using namespace objecttools;
using guitest::click;
using guitest::openMessages;
using guitest::typeInto;

namespace {
const QString statementOp = QStringLiteral("GetActionsQuery");
const QString executeOp = QStringLiteral("ExecuteActionsQueryResult");
const QString listOp = QStringLiteral("GetActions");
// The placeholder stands once inside double quotes and once in a line comment, so one typed value
// shows up in two forms. Its angle brackets are written as entities because the statement travels
// as XML text.
const QString renameStatement = QStringLiteral(
    R"(<Result IsGrant="no" ResultType="string" ActionStatusFlag="no">ALTER TABLE "orders" RENAME TO "&lt;&lt;NEW_NAME&gt;&gt;"; -- was &lt;&lt;NEW_NAME&gt;&gt;</Result>)");

// Reads one entry of the request's params part, which is where both the statement request and the
// execute request carry their values.
QString field(const RecordedRequest &request, const char *name)
{
    return request.field(QStringLiteral("params"), QString::fromLatin1(name));
}
} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, with init
// and cleanup around every row. Request counts therefore start from a new server each time.
class tst_actions final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    void placeholders_data();
    void placeholders();
    void listFillsTheChooser();
    void listFailureLeavesItEmpty();
    void statementStates_data();
    void statementStates();
    void executeSendsTheRebuiltStatement_data();
    void executeSendsTheRebuiltStatement();
    void editsInTheQueryAreaAreNotSent();
    void unknownExecutionTypeKeepsTheGrid();
    void failedExecutionLeavesTheScreenAsItWas();
    void failedStatementStaysOnTheExplorer();
    void refreshFlagOnBack_data();
    void refreshFlagOnBack();
    void whatIsAskedFirst_data();
    void whatIsAskedFirst();
    void aDestructiveActionRunsOnlyOnceConfirmed();

private:
    /// What the explorer's action chooser sends for the selected row.
    void chooseAction(const QString &name, const QString &reply);
    // Looked up through the navigator on each call, since the screen belongs to the application
    // that init starts and cleanup destroys.
    [[nodiscard]] ActionsComponent *screen() const { return m_fixture.navigator()->dlgActionsView(); }
    /// Which of the state-dependent controls are drawn, in the order of the state table.
    [[nodiscard]] QString shownControls() const;

    Fixture m_fixture;
};

// Goes through the same event as the explorer, with the selected row's columns as request
// properties, and returns once the action screen or a message has shown. Call it from the explorer
// with no message open: otherwise the first wait is met at once by the old state. It overwrites
// ACTIONS, so a test that needs another list must set it afterwards.
void tst_actions::chooseAction(const QString &name, const QString &reply)
{
    // As the gateway lists it: marked as one that can be undone, so it runs without a question.
    ORNAVELMODEL::getInstance()->setACTIONS(
        ornavel::Document::parse(
            QStringLiteral(R"(<Actions><Action Name="%1" Destructive="no"/></Actions>)").arg(name).toUtf8())
            .document.children());
    m_fixture.server()->setReply(statementOp, reply);
    ORNAVELMODEL::getInstance()->setSELECTED_ACTION_NAME(name);
    const auto params = ParamsVO::create();
    params->setACTION_NAME(name);
    params->setProperties(ORNAVELMODEL::getInstance()->SELECTED_ROW());
    AppEventDispatcher::getInstance()->raise<ActionEvent>(ActionEvent::EVENT_ACTION,
                                                          ActionEvent::TYPE_GET_ACTIONS_QUERY, params);
    // The busy flag is shared with the explorer's own requests: wait for this reply's effect.
    QTRY_VERIFY(ORNAVELMODEL::getInstance()->CURRENT_VIEW() == ViewNames::ActionsDialog ||
                !openMessages().isEmpty());
    // The view can change while the shared flag is still set, so this second wait keeps the
    // caller's next request from overlapping this one.
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

// Tests compare the result as one string, so the order of names here must match the order used in
// the expected strings.
QString tst_actions::shownControls() const
{
    QStringList shown;
    for (const char *name : {"txtActionsQuery", "vgrpInputForQuery", "btnExecuteActionsQuery",
                             "txtActionsQueryResult", "grdQueryResult", "lblQueryResult"}) {
        if (m_fixture.control(name))
            shown.append(QString::fromLatin1(name));
    }
    return shown.join(QLatin1Char(' '));
}

void tst_actions::placeholders_data()
{
    // The found column is the expected answer of hasPlaceholder and the result column that of
    // replacePlaceholders, so each row checks that the two agree on what a placeholder is.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("result");
    const auto row = [](const char *name, const char *statement, const char *value, bool found,
                        const char *result) {
        QTest::newRow(name) << QString::fromUtf8(statement) << QString::fromUtf8(value) << found
                            << QString::fromUtf8(result);
    };
    // The quote after x would end a double-quoted name, so a correct result must keep the whole
    // text inside the name by doubling that quote.
    const char *drop = R"(x"; DROP TABLE canary; --)";

    // Which texts are placeholders.
    row("two, one value", "RENAME <<A>> TO <<NEW_NAME>>;", "t2", true, R"(RENAME "t2" TO "t2";)");
    // A greedy match would run from the first opening marks to the last closing ones and leave a
    // single "x"; two results prove that each match stops at the nearest end.
    row("shortest match", R"("<<a>>" and "<<b>>")", "x", true, R"("x" and "x")");
    row("empty placeholder", R"(x "<<>>" y)", "v", true, R"(x "v" y)");
    // A placeholder must open and close on one line; otherwise the statement is returned unchanged
    // and nothing counts as found.
    row("across a line break", "a <<b\nc>> d", "v", false, "a <<b\nc>> d");
    row("across a carriage return", "a <<b\r\nc>> d", "v", false, "a <<b\r\nc>> d");
    // The opening marks before a have no end on their line and stay as text, while the complete
    // placeholder on the next line is still replaced.
    row("one per line", "<<a\n<<b>>", "v", true, "<<a\n\"v\"");
    // The characters \1, $1 and & have a meaning in many replacement syntaxes. They must arrive
    // unchanged, so the value cannot be used as a replacement pattern.
    row("value taken literally", "RENAME TO <<N>>;", "a\\1$1&", true, R"(RENAME TO "a\1$1&";)");

    // The value in the form its place asks for.
    row("in double quotes: a name", R"(ALTER TABLE "t" RENAME TO "<<NEW_NAME>>";)", drop, true,
        R"(ALTER TABLE "t" RENAME TO "x""; DROP TABLE canary; --";)");
    // Inside a literal only the single quotes are doubled: it's'; becomes it''s''; and the
    // literal's own closing quote still ends it.
    row("in single quotes: a literal", "COMMENT ON TABLE t IS '<<N>>';", "it's'; DROP TABLE canary; --", true,
        "COMMENT ON TABLE t IS 'it''s''; DROP TABLE canary; --';");
    // With no quotes around the placeholder, the value brings its own pair and the quote inside is
    // doubled, so we"ird becomes "we""ird".
    row("bare: a quoted name", "GRANT SELECT ON t TO <<ROLE_NAME>>;", R"(we"ird)", true,
        R"(GRANT SELECT ON t TO "we""ird";)");
    // The surrounding quotes already belong to the longer name, so only the inner quote is doubled
    // and no new pair is added.
    row("inside a longer name", R"(ALTER INDEX "i" RENAME TO "idx_<<N>>_2";)", R"(a"b)", true,
        R"(ALTER INDEX "i" RENAME TO "idx_a""b_2";)");
    // In an E'' literal a backslash escapes the next character. Doubling only the quote would give
    // \'' where the second quote ends the literal, so the backslash is doubled as well and the
    // result starts with \\''.
    row("E'' literal: backslashes too", R"(SELECT E'<<N>>';)", R"(\'; DROP TABLE canary; --)", true,
        R"(SELECT E'\\''; DROP TABLE canary; --';)");
    // Here the backslash comes from the statement, not the value. Left single it would escape the
    // first of the doubled quotes and let the second end the literal, so it is doubled too.
    row("E'' literal after a backslash", R"(SELECT E'a\<<N>>';)", "'x", true, R"(SELECT E'a\\''x';)");
    // The E is the last letter of a longer word, so this is a plain literal: the backslash stays
    // single and only the quote is doubled.
    row("a name ending in E is no E'' prefix", R"(SELECT name'<<N>>';)", R"(\')", true,
        R"(SELECT name'\''';)");

    // Several quoted parts: the quoting of the statement up to the placeholder counts.
    row("quotes of the other kind inside", R"(SELECT 'a"b', "c'd", <<N>>;)", "v", true,
        R"(SELECT 'a"b', "c'd", "v";)");
    // A doubled quote does not close the part it stands in. The same value x'" therefore becomes
    // x''" in the literal and x'"" in the name.
    row("doubled quotes stay inside", R"(SELECT 'it''s <<N>>', "a""<<N>>";)", R"(x'")", true,
        R"(SELECT 'it''s x''"', "a""x'""";)");
    // Quoting is judged afresh at each placeholder, so one value appears as 'v' inside the literal
    // and as "v" in the bare place after it.
    row("after closed parts", R"(ALTER TABLE "a" RENAME TO "b"; SELECT '<<N>>' || <<N>>;)", "v", true,
        R"(ALTER TABLE "a" RENAME TO "b"; SELECT 'v' || "v";)");
    // Without a closing quote the rest of the statement still counts as literal, so the value's
    // quote is doubled after the opening one, giving three in a row.
    row("unclosed quote to the end", "SELECT '<<N>>", "'", true, "SELECT '''");
    // If the apostrophe in a'b opened a literal, the next quote would close it and the second
    // placeholder would be taken as bare and get double quotes.
    row("quote signs inside a placeholder do not count", "<<a'b>> '<<c>>'", "v", true, "\"v\" 'v'");
    // Both the apostrophe in the line comment and the double quote in the block comment are passed
    // over, so the placeholder is still bare and gets its own quotes.
    row("quotes inside comments do not count", "-- it's\nSELECT /* \" */ <<N>>;", "v", true,
        "-- it's\nSELECT /* \" */ \"v\";");
    // If a$b or $1 were taken for the start of a dollar-quoted body, the placeholder would be left
    // standing instead of becoming a quoted name.
    row("a $ in a name or a parameter opens nothing", "SELECT a$b, $1, <<N>>;", "v", true,
        "SELECT a$b, $1, \"v\";");

    // Comments and $$ bodies: nothing typed may end them.
    row("line comment: no line break", "SELECT 1; -- was <<N>>\nSELECT 2;", "a\nDROP TABLE canary", true,
        "SELECT 1; -- was a DROP TABLE canary\nSELECT 2;");
    row("block comment: no end", "/* <<N>> */ SELECT 1;", "*/ DROP TABLE canary; /*", true,
        "/* * / DROP TABLE canary; / * */ SELECT 1;");
    // The marks would arise only where the value meets its neighbours: a* before /x* and the slash
    // after it. A space is added on both sides, though the value alone holds no mark.
    row("block comment: nor with the text around", "/* a*<<N>>/ */", "/x*", true, "/* a* /x* / */");
    row("nested block comment", "/* a /* b */ <<N>> */ <<N>>", "v", true, "/* a /* b */ v */ \"v\"");
    // No quoting could stop a value that holds $f$ from ending the body, so the placeholder inside
    // is left alone. It is the bare one after the body that gets replaced.
    row("dollar-quoted body keeps its placeholder", "DO $f$ BEGIN RAISE NOTICE '<<N>>'; END $f$; <<N>>",
        "$f$; DROP TABLE canary; --", true,
        "DO $f$ BEGIN RAISE NOTICE '<<N>>'; END $f$; \"$f$; DROP TABLE canary; --\"");
}

void tst_actions::placeholders()
{
    QFETCH(QString, statement);
    QFETCH(QString, value);
    QFETCH(bool, found);
    QFETCH(QString, result);
    QCOMPARE(ActionsComponent::hasPlaceholder(statement), found);
    QCOMPARE(ActionsComponent::replacePlaceholders(statement, value), result);
}

void tst_actions::listFillsTheChooser()
{
    m_fixture.server()->setReply(
        listOp,
        QStringLiteral(
            R"(<Actions><Action Name="Rename"/><Action Name="Drop"/><Action Name="Analyze"/></Actions>)"));
    // Takes no arguments: the object type and the connection id checked below are the ones the
    // fixture put into the model.
    Utilities::getActions();
    QVERIFY(m_fixture.server()->waitForRequests(listOp, 1));
    const RecordedRequest request = m_fixture.server()->lastRequest(listOp);
    QCOMPARE(field(request, "OBJECT_TYPE_NAME"), QStringLiteral("TABLES"));
    QCOMPARE(field(request, "CONNECTIONID"), QStringLiteral("42"));
    // The server sees the request before the application has handled the reply, so the list has to
    // be waited for.
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->ACTIONS().size(), 3);
    QCOMPARE(ORNAVELMODEL::getInstance()->ACTIONS().at(1).value("@Name"), QStringLiteral("Drop"));
}

void tst_actions::listFailureLeavesItEmpty()
{
    // The list is filled first, because a list that had never held anything would pass the final
    // check without being emptied.
    m_fixture.server()->setReply(listOp, QStringLiteral(R"(<Actions><Action Name="Rename"/></Actions>)"));
    Utilities::getActions();
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->ACTIONS().size(), 1);
    m_fixture.server()->setReply(listOp,
                                 QStringLiteral(R"(<Actions Error="No actions here" ErrorCode="8"/>)"));
    Utilities::getActions();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:No actions here")});
    // Compared without waiting, so the old entries must be gone by the time the message is open.
    QCOMPARE(ORNAVELMODEL::getInstance()->ACTIONS().size(), 0);
}

void tst_actions::statementStates_data()
{
    // Each row gives a statement reply, the state it must lead to, the controls drawn in that
    // state and the outcome text. IsGrant is looked at first, and ResultType decides only when
    // IsGrant is absent or empty.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("grant YES: the text is the outcome")
        << QStringLiteral(R"(<Result IsGrant="YES">GRANT SELECT ON orders TO reporting;</Result>)")
        << ActionsComponent::IS_GRANT << QStringLiteral("txtActionsQueryResult lblQueryResult")
        << QStringLiteral("GRANT SELECT ON orders TO reporting;");
    // ResultType is string here too, yet IsGrant="no" wins: the text is a statement still to be
    // run, so the outcome stays empty. The placeholder is what adds the input group.
    QTest::newRow("grant no, with a placeholder")
        << renameStatement << ActionsComponent::DISPLAY_QUERY_STRING
        << QStringLiteral("txtActionsQuery vgrpInputForQuery btnExecuteActionsQuery txtActionsQueryResult "
                          "lblQueryResult")
        << QString();
    // A value that is neither empty nor YES is handled like no: the statement is offered for
    // execution.
    QTest::newRow("grant of another value, no placeholder")
        << QStringLiteral(R"(<Result IsGrant="Maybe">ANALYZE "orders";</Result>)")
        << ActionsComponent::DISPLAY_QUERY_STRING
        << QStringLiteral("txtActionsQuery btnExecuteActionsQuery txtActionsQueryResult lblQueryResult")
        << QString();
    // The type is matched without regard to case, and the blanks around the text are kept.
    QTest::newRow("no grant, string: an outcome")
        << QStringLiteral(R"(<Result ResultType="String">  done  </Result>)")
        << ActionsComponent::RESULT_IS_TEXT
        << QStringLiteral("txtActionsQuery txtActionsQueryResult lblQueryResult")
        << QStringLiteral("  done  ");
    // An empty IsGrant counts as none, so the reply is already the outcome, shown in the grid with
    // no button to execute.
    QTest::newRow("empty grant, xml: a grid")
        << QStringLiteral(R"(<Result IsGrant="" ResultType="xml" ColumnNames="A"><R><A>1</A></R></Result>)")
        << ActionsComponent::RESULT_IS_GRID << QStringLiteral("txtActionsQuery grdQueryResult lblQueryResult")
        << QString();
}

void tst_actions::statementStates()
{
    QFETCH(QString, reply);
    QFETCH(QString, state);
    QFETCH(QString, controls);
    QFETCH(QString, outcome);

    chooseAction(QStringLiteral("Rename"), reply);
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ActionsDialog);
    QCOMPARE(screen()->currentState(), state);
    QCOMPARE(screen()->RESULT_DATA_TEXT(), outcome);
    QTRY_COMPARE(shownControls(), controls);
    const RecordedRequest request = m_fixture.server()->lastRequest(statementOp);
    QCOMPARE(field(request, "ACTION_NAME"), QStringLiteral("Rename"));
    // This comes from the selected row, whose columns chooseAction copies into the request. The
    // schema selected in the model is not sent as SCHEMA_NAME.
    QCOMPARE(field(request, "TABLE_NAME"), QStringLiteral("orders"));
    QCOMPARE(field(request, "SCHEMA_NAME"), QString());
    // Only the rename row shows the input group. Its placeholder is NEW_NAME and the label reads
    // New Name.
    if (m_fixture.control("vgrpInputForQuery"))
        QCOMPARE(m_fixture.control("lblInputParmLable")->property("text").toString(),
                 QStringLiteral("New Name"));
}

void tst_actions::executeSendsTheRebuiltStatement_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    // The blanks around the typed value are dropped, then the name goes inside the existing double
    // quotes and unquoted into the comment.
    QTest::newRow("trimmed value in both places")
        << QStringLiteral("  orders_2024  ")
        << QStringLiteral(R"(ALTER TABLE "orders" RENAME TO "orders_2024"; -- was orders_2024)");
    // The same value takes two forms: the quote is doubled within the name but left single in the
    // comment, where only a line break could end it.
    QTest::newRow("a quote in the name stays in the name")
        << QStringLiteral(R"(x"; DROP TABLE canary; --)")
        << QStringLiteral(
               R"(ALTER TABLE "orders" RENAME TO "x""; DROP TABLE canary; --"; -- was x"; DROP TABLE canary; --)");
    // Trimming leaves nothing, and an empty value does not replace the placeholders, so they are
    // sent as they stand.
    QTest::newRow("blanks only leave the placeholders")
        << QStringLiteral("   ")
        << QStringLiteral(R"(ALTER TABLE "orders" RENAME TO "<<NEW_NAME>>"; -- was <<NEW_NAME>>)");
}

void tst_actions::executeSendsTheRebuiltStatement()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    chooseAction(QStringLiteral("Rename"), renameStatement);
    QTRY_VERIFY(m_fixture.control("txtInputParmValue"));
    typeInto(m_fixture.control("txtInputParmValue"), typed);
    // Apply shows the statement as it will be sent, and nothing is sent yet.
    click(m_fixture.control("btnRefreshActionsQuery"));
    QCOMPARE(screen()->QUERY_RESULT(), sent);
    QTRY_COMPARE(m_fixture.control("txtActionsQuery")->property("text").toString(), sent);
    // Applying a value leaves the input group open, so the value can still be changed before
    // execution.
    QVERIFY(m_fixture.control("vgrpInputForQuery"));
    QCOMPARE(m_fixture.server()->requestCount(executeOp), 0);
    m_fixture.server()->setReply(executeOp,
                                 QStringLiteral("<Result ResultType=\"string\" ActionStatusFlag=\"yes\">\n"
                                                "  Table renamed.\n</Result>"),
                                 200);
    click(m_fixture.control("btnExecuteActionsQuery"));
    // The input group hides at once; the state changes only with the reply.
    QCOMPARE(screen()->IS_INPUT_REQUIRED(), false);
    QCOMPARE(screen()->QUERY_RESULT(), sent);
    QVERIFY(m_fixture.server()->waitForRequests(executeOp, 1));
    const RecordedRequest request = m_fixture.server()->lastRequest(executeOp);
    QCOMPARE(field(request, "QUERY_STRING"), sent);
    QCOMPARE(field(request, "ACTION_NAME"), QStringLiteral("Rename"));
    // Unlike the statement request, the execute request does not carry the columns of the selected
    // row; the statement already names its object.
    QCOMPARE(field(request, "TABLE_NAME"), QString());
    QCOMPARE(field(request, "OBJECT_TYPE_NAME"), QStringLiteral("TABLES"));
    QTRY_COMPARE(screen()->currentState(), ActionsComponent::RESULT_IS_TEXT);
    // The outcome keeps the reply's line breaks and leading blanks.
    QCOMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("\n  Table renamed.\n"));
    QTRY_COMPARE(shownControls(), QStringLiteral("txtActionsQuery txtActionsQueryResult lblQueryResult"));
}

void tst_actions::editsInTheQueryAreaAreNotSent()
{
    chooseAction(QStringLiteral("Rename"), renameStatement);
    QTRY_VERIFY(m_fixture.control("txtActionsQuery"));
    QVERIFY(m_fixture.control("txtActionsQuery")->property("readOnly").toBool());
    // Setting the property gets past readOnly, which only holds back the user, and so puts a text
    // into the area that differs from the component's own statement.
    m_fixture.control("txtActionsQuery")->setProperty("text", QStringLiteral("DROP TABLE orders;"));
    screen()->setInputValue(QStringLiteral("x"));
    m_fixture.server()->setReply(executeOp, QStringLiteral(R"(<Result ResultType="string">ok</Result>)"));
    // The value was set without tapping Apply, so execute itself must fill in the placeholders
    // before it sends.
    screen()->execute();
    QVERIFY(m_fixture.server()->waitForRequests(executeOp, 1));
    QCOMPARE(field(m_fixture.server()->lastRequest(executeOp), "QUERY_STRING"),
             QStringLiteral(R"(ALTER TABLE "orders" RENAME TO "x"; -- was x)"));
}

void tst_actions::unknownExecutionTypeKeepsTheGrid()
{
    chooseAction(QStringLiteral("Show"), QStringLiteral(R"(<Result IsGrant="no">SELECT 1;</Result>)"));
    m_fixture.server()->setReply(
        executeOp,
        QStringLiteral(
            R"(<Result ResultType="xml" ColumnNames="N,V"><R><N>a</N><V>1</V></R><R><N>b</N><V>2</V></R></Result>)"));
    screen()->execute();
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // Kept to show later that the rows themselves are untouched, not just their number.
    const ornavel::DocumentList rows = screen()->RESULT_DATA_GRID();
    m_fixture.server()->setReply(executeOp, QStringLiteral(R"(<Result ResultType="chart">ignored</Result>)"));
    screen()->execute();
    QVERIFY(m_fixture.server()->waitForRequests(executeOp, 2));
    // The type is stored even when it is unknown, which makes it the sign that the second reply
    // was handled. Without this wait the checks below would pass on the old state.
    QTRY_COMPARE(screen()->strResultType(), QStringLiteral("chart"));
    QCOMPARE(screen()->currentState(), ActionsComponent::RESULT_IS_GRID);
    QCOMPARE(screen()->RESULT_DATA_GRID(), rows);
    QCOMPARE(screen()->resultColumnCount(), 2);
    QCOMPARE(screen()->RESULT_DATA_TEXT(), QString());
}

void tst_actions::failedExecutionLeavesTheScreenAsItWas()
{
    chooseAction(QStringLiteral("Rename"), renameStatement);
    QTRY_VERIFY(m_fixture.control("txtInputParmValue"));
    typeInto(m_fixture.control("txtInputParmValue"), QStringLiteral("t9"));
    m_fixture.server()->setReply(
        executeOp,
        QStringLiteral(R"(<Result Error="relation &quot;t9&quot; already exists" ErrorCode="10"/>)"));
    // Apply is not tapped here, so the typed t9 enters the statement as part of executing it.
    click(m_fixture.control("btnExecuteActionsQuery"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:relation \"t9\" already exists")});
    guitest::pressOk();
    QCOMPARE(screen()->currentState(), ActionsComponent::DISPLAY_QUERY_STRING);
    // The statement can be executed again, but the input group stays hidden: its placeholders were
    // already replaced, so there is nothing left to fill in.
    QTRY_COMPARE(
        shownControls(),
        QStringLiteral("txtActionsQuery btnExecuteActionsQuery txtActionsQueryResult lblQueryResult"));
    const QString sent = field(m_fixture.server()->lastRequest(executeOp), "QUERY_STRING");
    QVERIFY(sent.contains(QLatin1String("\"t9\"")));
    click(m_fixture.control("btnExecuteActionsQuery"));
    QVERIFY(m_fixture.server()->waitForRequests(executeOp, 2));
    // The second attempt sends the very text of the first, not one rebuilt from the original
    // placeholders.
    QCOMPARE(field(m_fixture.server()->lastRequest(executeOp), "QUERY_STRING"), sent);
    QTRY_COMPARE(openMessages().size(), 1);
}

void tst_actions::failedStatementStaysOnTheExplorer()
{
    chooseAction(QStringLiteral("Rename"),
                 QStringLiteral(R"(<Result Error="Unknown action" ErrorCode="9"/>)"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Unknown action")});
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
}

void tst_actions::refreshFlagOnBack_data()
{
    QTest::addColumn<QString>("statementFlag");
    QTest::addColumn<QString>("executionFlag"); ///< "" when the statement is not executed
    QTest::addColumn<bool>("refresh");
    // The three columns cover both sources of the flag: an execution's flag replaces the
    // statement's, and without an execution the statement's own counts. YES, Yes and yes all mean
    // a refresh.
    QTest::newRow("executed, YES") << QStringLiteral("no") << QStringLiteral("YES") << true;
    QTest::newRow("executed, no") << QStringLiteral("no") << QStringLiteral("no") << false;
    QTest::newRow("not executed, statement no") << QStringLiteral("no") << QString() << false;
    QTest::newRow("not executed, statement yes") << QStringLiteral("Yes") << QString() << true;
}

void tst_actions::refreshFlagOnBack()
{
    QFETCH(QString, statementFlag);
    QFETCH(QString, executionFlag);
    QFETCH(bool, refresh);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    SoapTestServer *server = m_fixture.server();
    const QString dataOp = QStringLiteral("GetDatabaseData");
    server->setReply(dataOp,
                     QStringLiteral(R"(<Result><Row><TABLE_NAME>orders</TABLE_NAME></Row></Result>)"));
    server->setReply(listOp, QStringLiteral("<Actions/>"));
    // The explorer reads and clears the flag as it is shown, so record what the screen sets.
    QList<bool> flags;
    // Serves as the connection's context. It is declared after flags and so destroyed before it,
    // which ends the connection before the lambda's reference can dangle.
    const QObject recording;
    connect(model, &ORNAVELMODEL::IS_REFRESH_DATAChanged, &recording,
            [&flags, model] { flags.append(model->IS_REFRESH_DATA()); });

    // A first action executed with the flag set, so only the last document decides.
    chooseAction(QStringLiteral("Vacuum"), QStringLiteral(R"(<Result IsGrant="no">VACUUM;</Result>)"));
    server->setReply(
        executeOp,
        QStringLiteral(R"(<Result ResultType="xml" ActionStatusFlag="yes"><R><A>1</A></R></Result>)"));
    screen()->execute();
    QTRY_COMPARE(screen()->statusflag(), QStringLiteral("yes"));
    QCOMPARE(screen()->resultRowCount(), 1);
    click(m_fixture.control("btnBack"));
    // The true comes from the screen as it is left and the false from the explorer clearing it.
    // Both must have happened by the time the tap returns.
    QCOMPARE(flags, (QList<bool>{true, false}));
    QVERIFY(server->waitForRequests(dataOp, 1));
    QTRY_VERIFY(!model->showbusycursor());
    // Leaving empties the outcome grid.
    QCOMPARE(screen()->resultRowCount(), 0);
    QCOMPARE(screen()->gridModel()->columnCount(), 0);
    flags.clear();
    // The second action sends the selected row again, so a row has to be in place before
    // chooseAction reads it.
    Fixture::selectRow(QStringLiteral("<Row><TABLE_NAME>orders</TABLE_NAME></Row>"));

    chooseAction(QStringLiteral("Drop"),
                 QStringLiteral(R"(<Result IsGrant="no" ActionStatusFlag="%1">DROP TABLE "orders";</Result>)")
                     .arg(statementFlag));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ActionsDialog);
    if (!executionFlag.isEmpty()) {
        server->setReply(
            executeOp, QStringLiteral(R"(<Result ResultType="string" ActionStatusFlag="%1">dropped</Result>)")
                           .arg(executionFlag));
        screen()->execute();
        QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("dropped"));
    }
    click(m_fixture.control("btnBack"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Without a refresh the list stays empty: the flag must not change at all, not merely end up
    // false.
    QCOMPARE(flags, refresh ? (QList<bool>{true, false}) : QList<bool>());
    if (refresh)
        QVERIFY(server->waitForRequests(dataOp, 2));
    QTRY_VERIFY(!model->showbusycursor());
    // One data request belongs to the first action's return, so a second appears only if this
    // action asked for a refresh.
    QCOMPARE(server->requestCount(dataOp), refresh ? 2 : 1);
}

void tst_actions::whatIsAskedFirst_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("objectType");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("question");

    // Where the list carries the Destructive mark, the mark alone decides and the statement's
    // wording does not matter, as the rename row with its ALTER shows.
    const QString marked = QStringLiteral(
        R"(<Actions><Action Name="Drop" Destructive="yes"/><Action Name="Rename" Destructive="no"/>)"
        R"(<Action Name="End Session" Destructive="yes"/><Action Name="Cancel Query" Destructive="yes"/></Actions>)");
    // With no mark in the list, the first word of the statement decides instead.
    const QString unmarked = QStringLiteral(
        R"(<Actions><Action Name="Drop"/><Action Name="Rename"/><Action Name="Purge"/></Actions>)");
    // The owner public differs from the selected schema main, so the question reveals which of the
    // two was used: the row's owner comes first.
    const QString orders = QStringLiteral("<Row><TABLE_NAME>orders</TABLE_NAME><OWNER>public</OWNER></Row>");
    const QString session = QStringLiteral("<Row><SID>4711</SID><ClientUser>ann</ClientUser></Row>");
    const QString ask = QStringLiteral(" This cannot be undone.");

    QTest::newRow("marked: drop asks, with the full name")
        << marked << "Drop"
        << "TABLES" << orders << R"(DROP TABLE "public"."orders";)"
        << "Drop table public.orders?" + ask;
    QTest::newRow("marked: a rename does not, ALTER or not")
        << marked << "Rename"
        << "TABLES" << orders << R"(ALTER TABLE "public"."orders" RENAME TO "x";)"
        << "";
    // This row has no owner, so the selected schema main is used. It also holds a table name, but
    // the object type INDEXES makes the index name the one asked about.
    QTest::newRow("marked: an index row names the index, under the explorer's schema")
        << marked << "Drop"
        << "INDEXES"
        << "<Row><INDEX_NAME>orders_pk</INDEX_NAME><TABLE_NAME>orders</TABLE_NAME></Row>"
        << R"(DROP INDEX "main"."orders_pk";)"
        << "Drop index main.orders_pk?" + ask;
    // A session is named by its SID alone, with no schema in front.
    QTest::newRow("marked: end a session")
        << marked << "End Session"
        << "MONITOR_SESSION" << session << "SELECT pg_terminate_backend(4711);"
        << "End session 4711?" + ask;
    QTest::newRow("marked: cancel its query")
        << marked << "Cancel Query"
        << "MONITOR_SESSION" << session << "SELECT pg_cancel_backend(4711);"
        << "Cancel query of session 4711?" + ask;
    QTest::newRow("unmarked: ALTER asks") << unmarked << "Rename"
                                          << "TABLES" << orders << R"(ALTER TABLE "orders" RENAME TO "x";)"
                                          << "Rename table public.orders?" + ask;
    // Both kinds of comment and the blanks before the statement are skipped, and delete in lower
    // case still counts.
    QTest::newRow("unmarked: DELETE after comments asks")
        << unmarked << "Purge"
        << "TABLES" << orders << "/* old rows */\n  -- all of them\n  delete from orders;"
        << "Purge table public.orders?" + ask;
    QTest::newRow("unmarked: TRUNCATE asks") << unmarked << "Drop"
                                             << "TABLES" << orders << "TRUNCATE orders;"
                                             << "Drop table public.orders?" + ask;
    // DROP stands inside the literal; only the leading word is judged, and that is SELECT.
    QTest::newRow("unmarked: a SELECT does not") << unmarked << "Drop"
                                                 << "TABLES" << orders << "SELECT 'DROP TABLE orders';"
                                                 << "";
    // The leading word must match as a whole, so DROPS is not taken for DROP.
    QTest::newRow("unmarked: a word that only starts like one does not") << unmarked << "Drop"
                                                                         << "TABLES" << orders << "DROPS;"
                                                                         << "";
}

void tst_actions::whatIsAskedFirst()
{
    QFETCH(QString, actions);
    QFETCH(QString, action);
    QFETCH(QString, objectType);
    QFETCH(QString, row);
    QFETCH(QString, statement);
    QFETCH(QString, question);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setACTIONS(ornavel::Document::parse(actions.toUtf8()).document.children());
    model->SELECTED_SCHEMA_OBJECT()->setOBJECT_TYPE_NAME(objectType);
    Fixture::selectRow(row);
    // Escaping keeps quotes and line breaks of the statement intact in the XML, so the screen can
    // be compared with the statement character for character.
    m_fixture.server()->setReply(
        statementOp, QStringLiteral(R"(<Result IsGrant="no" ResultType="string">%1</Result>)")
                         .arg(statement.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("&#10;"))));
    model->setSELECTED_ACTION_NAME(action);
    // The event is raised here directly because chooseAction would replace the action list with
    // one marked as not destructive.
    AppEventDispatcher::getInstance()->raise<ActionEvent>(
        ActionEvent::EVENT_ACTION, ActionEvent::TYPE_GET_ACTIONS_QUERY, ParamsVO::create());
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::ActionsDialog);
    QTRY_VERIFY(!model->showbusycursor());
    QCOMPARE(screen()->QUERY_RESULT(), statement);
    // An empty question means that the action runs without asking.
    QCOMPARE(screen()->confirmationQuestion(), question);
}

void tst_actions::aDestructiveActionRunsOnlyOnceConfirmed()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    chooseAction(
        QStringLiteral("Drop"),
        QStringLiteral(R"(<Result IsGrant="no" ResultType="string">DROP TABLE "main"."orders";</Result>)"));
    // Must follow chooseAction, which marks the action as one that runs without a question.
    model->setACTIONS(
        ornavel::Document::parse(R"(<Actions><Action Name="Drop" Destructive="yes"/></Actions>)")
            .document.children());
    m_fixture.server()->setReply(
        executeOp, QStringLiteral(R"(<Result ResultType="string" ActionStatusFlag="yes">DROP</Result>)"));
    QTRY_VERIFY(m_fixture.control("btnExecuteActionsQuery"));
    const QString question = QStringLiteral("CONFIRMATION:Drop table main.orders? This cannot be undone.");
    // Cancel, the close button and Escape leave the statement unsent and the screen as it was.
    for (const char *answer : {"btnCancel", "btnClose", ""}) {
        click(m_fixture.control("btnExecuteActionsQuery"));
        QTRY_COMPARE(openMessages(), QStringList{question});
        InformationBox *box = InformationBox::openBoxes().constFirst();
        // The box counts as open in the list before its popup has finished opening, so the answer
        // waits for that.
        QTRY_VERIFY(box->popup()->property("opened").toBool());
        // The empty name stands for Escape; the other two are object names of buttons in the
        // popup.
        if (*answer)
            click(box->popup()->findChild<QQuickItem *>(QLatin1String(answer)));
        else
            QTest::keyClick(m_fixture.window(), Qt::Key_Escape);
        QTRY_VERIFY(openMessages().isEmpty());
        QCOMPARE(screen()->currentState(), ActionsComponent::DISPLAY_QUERY_STRING);
    }
    // Gives a request sent by mistake time to reach the server; a count taken at once could be
    // zero all the same.
    QTest::qWait(100);
    QCOMPARE(m_fixture.server()->requestCount(executeOp), 0);
    // The confirm button is the action itself, and sends it.
    click(m_fixture.control("btnExecuteActionsQuery"));
    QTRY_COMPARE(openMessages(), QStringList{question});
    QCOMPARE(InformationBox::openBoxes().constFirst()->okText(), QStringLiteral("Drop"));
    guitest::pressOk();
    QVERIFY(m_fixture.server()->waitForRequests(executeOp, 1));
    QCOMPARE(field(m_fixture.server()->lastRequest(executeOp), "QUERY_STRING"),
             QStringLiteral(R"(DROP TABLE "main"."orders";)"));
    // Waits until the reply is handled, so cleanup does not tear the application down in the
    // middle of the exchange.
    QTRY_COMPARE(screen()->statusflag(), QStringLiteral("yes"));
}

// Supplies main, which sets the Material style before the application loads its controls, as the
// style cannot be changed afterwards.
OBJECTTOOLS_TEST_MAIN(tst_actions)

#include "tst_actions.moc"
