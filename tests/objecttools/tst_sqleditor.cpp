/*
 * Runs the SQL editor through its real window against a scripted SOAP server: typed text passes
 * local checks, leaves as one request, and comes back as text, a table, a list of outcomes or an
 * error. A case scripts the reply first, then calls run(), which types and clicks but does not
 * wait, and then polls until the screen has settled. Results are compared in the model, in the
 * editor's component and in the drawn controls. Later cases follow what outlasts a run: the
 * history, the draft, cancelled or broken calls, and the CSV export.
 */
#include "ObjectToolsFixture.h"
#include "TypeText.h"
#include "business/ORNAVELSERVICES.h"
#include "util/Utilities.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace objecttools;
using guitest::click;
using guitest::openMessages;

namespace {
// Each statement run adds one request under this name, so the counts in the cases are numbers of
// runs since the fixture started.
const QString operation = QStringLiteral("SqlEditor");
// Two rows by two columns, the usual first result that later replies must replace or clear. The
// elements are ID and NAME while the headers read Id and Name.
const QString twoRows =
    QStringLiteral(R"(<Result ResultType="xml" ColumnNames="Id,Name">)"
                   R"(<R><ID>1</ID><NAME>a</NAME></R><R><ID>2</ID><NAME>b</NAME></R></Result>)");
/// What the gateway answers for a text of four statements: two commands, then two tables.
const QString fourStatements = QStringLiteral(
    R"(<Result ResultType="xml" ColumnNames="n" Message="CREATE TABLE&#10;3 rows affected" )"
    R"(Outcomes="command&#9;CREATE TABLE&#10;command&#9;3 rows affected&#10;rows&#9;3&#10;rows&#9;1" )"
    R"(Table3="&lt;Result ResultType=&quot;xml&quot; ColumnNames=&quot;a&quot;&gt;&lt;Row&gt;&lt;a&gt;7&lt;/a&gt;)"
    R"(&lt;/Row&gt;&lt;Row&gt;&lt;a&gt;8&lt;/a&gt;&lt;/Row&gt;&lt;Row&gt;&lt;a&gt;9&lt;/a&gt;&lt;/Row&gt;&lt;/Result&gt;">)"
    R"(<Row><n>3</n></Row></Result>)");

// Reads the list as the view would, through the model's default display role, so the numbering and
// wording are checked along with the order.
QStringList listedOutcomes(const StatementOutcomes *outcomes)
{
    QStringList lines;
    for (int i = 0; i < outcomes->rowCount(); ++i)
        lines << outcomes->data(outcomes->index(i)).toString();
    return lines;
}
} // namespace

// Qt Test runs init() and cleanup() around each case and each data row, so every one starts with
// an open editor and a request count of zero.
class tst_sqleditor final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_fixture.stop(); }

    void checksBeforeSending_data();
    void checksBeforeSending();
    void outcomes_data();
    void outcomes();
    void eachStatementsOutcomeInOrder();
    void theShownRowsOutliveTheReplysTree();
    void anErrorShowsInThePaneAndClearsTheGrid_data();
    void anErrorShowsInThePaneAndClearsTheGrid();
    void reopeningKeepsTheDraftAndEmptiesTheOutcome();
    void clearEmptiesInputAndOutcome();
    void runningTimeHistoryAndRecall();
    void cancelEndsTheRunAtOnce();
    void aNetworkFailureMidwayKeepsTheRowsReceived();
    void historyAndDraftOutliveARestart();
    void aStatementWithAPasswordIsNotWrittenDown();
    void exportsTheShownTableAsCsv();
    void phoneActionKeyRunsAFinishedStatement();
    void aTruncatedResultSaysSo();
    void largeRepliesReportTheirProgress();
    void offlineSendsNothingAndKeepsNoHistory();

private:
    /// Types into the editor as a user does and presses Execute.
    void run(const QString &sql);
    // Looked up at each use: several cases restart the fixture, and a pointer kept from before
    // should not be relied on afterwards.
    [[nodiscard]] SQLEditorComponent *screen() const { return m_fixture.navigator()->dlgSQLEditorView(); }

    Fixture m_fixture;
};

// The editor is opened here for all cases. Polling for the input runs the event loop until it is
// there to be typed into.
void tst_sqleditor::init()
{
    m_fixture.start();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
}

// The comparison after typing makes sure that the new text replaced the old one, as many cases run
// several statements in a row. Nothing here waits for a reply, so callers must do so before they
// read a result.
void tst_sqleditor::run(const QString &sql)
{
    typeLines(m_fixture.control("txtQuery"), sql);
    QCOMPARE(screen()->queryText(), sql);
    click(m_fixture.control("btnExecuteQuery"));
}

// Exactly one of message and sent is filled: either the text is refused with that message, or it
// goes out in that form.
void tst_sqleditor::checksBeforeSending_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); ///< "" when the text is sent
    QTest::addColumn<QString>("sent");

    QTest::newRow("nothing") << QString() << QStringLiteral("Enter the Query.") << QString();
    QTest::newRow("blanks") << QStringLiteral("  \n ") << QStringLiteral("Enter the Query.") << QString();
    // Semicolons in one piece count as no query at all, unlike the spaced ones further down.
    QTest::newRow("only semicolons") << QStringLiteral(" ;;; ") << QStringLiteral("Enter the Query.")
                                     << QString();
    QTest::newRow("no final semicolon")
        << QStringLiteral("SELECT 1") << QStringLiteral("Query must be terminated with ';' character.")
        << QString();
    // The last character decides, not the last statement: the text ends in "x", so it is refused
    // although a semicolon stands before the comment.
    QTest::newRow("semicolon then a comment")
        << QStringLiteral("SELECT 1; -- x") << QStringLiteral("Query must be terminated with ';' character.")
        << QString();
    // A blank between the semicolons is enough to get past the check; only the outer blanks are
    // removed before sending.
    QTest::newRow("semicolons with spaces pass")
        << QStringLiteral(" ; ; ") << QString() << QStringLiteral("; ;");
    QTest::newRow("outer blanks go, inner stay")
        << QStringLiteral("  \n SELECT  id,\n    name\n FROM t ;  \n") << QString()
        << QStringLiteral("SELECT  id,\n    name\n FROM t ;");
    // The text is not split on this side: two statements make one request, and the server answers
    // for both.
    QTest::newRow("several statements as one text")
        << QStringLiteral("UPDATE t SET a = 1; DELETE FROM u;") << QString()
        << QStringLiteral("UPDATE t SET a = 1; DELETE FROM u;");
}

void tst_sqleditor::checksBeforeSending()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, sent);
    // Scripted for refused texts too, so that a request sent by mistake would be answered and then
    // show up in the count.
    m_fixture.server()->setReply(operation, QStringLiteral(R"(<Result ResultType="string">ok</Result>)"));

    run(typed);
    // A refused text stays in the editor for correction, and no request leaves.
    if (!message.isEmpty()) {
        QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:") + message});
        QCOMPARE(m_fixture.server()->requestCount(operation), 0);
        QCOMPARE(screen()->queryText(), typed);
        return;
    }
    QVERIFY(m_fixture.server()->waitForRequests(operation, 1));
    const RecordedRequest request = m_fixture.server()->lastRequest(operation);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("QUERY_STRING")), sent);
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("CONNECTIONID")), QStringLiteral("42"));
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("USERGUID")), QStringLiteral("7"));
    // The editor works on no selected object, so the field that the detail view fills stays empty
    // here.
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")), QString());
    QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("ok"));
    QVERIFY(openMessages().isEmpty());
}

// The expected numbers describe the screen after a two-by-two table was already shown, so they
// also tell what each reply leaves in place.
void tst_sqleditor::outcomes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows"); ///< a text outcome leaves the hidden grid as it was
    QTest::addColumn<int>("columns");

    // Nothing is trimmed: the newline and blanks around the text must arrive as sent. The 2 and 2
    // are left over from the first table, which a text reply hides but does not empty.
    QTest::newRow("text as received")
        << QStringLiteral("<Result ResultType=\"STRING\">\n  2 rows affected  \n</Result>")
        << ResultScreen::RESULT_IS_TEXT << QStringLiteral("\n  2 rows affected  \n") << 2 << 2;
    QTest::newRow("a table") << twoRows << ResultScreen::RESULT_IS_GRID << QString() << 2 << 2;
    // Headers come from ColumnNames, so there are 0 rows but still 2 columns.
    QTest::newRow("a table without rows shows its headers")
        << QStringLiteral(R"(<Result ResultType="xml" ColumnNames="Id,Name"/>)")
        << ResultScreen::RESULT_IS_GRID << QString() << 0 << 2;
    // An empty text does not switch to the text pane. It clears rows and columns and leaves the
    // state as the first run set it, here the grid.
    QTest::newRow("empty text") << QStringLiteral(R"(<Result ResultType="string"></Result>)")
                                << ResultScreen::RESULT_IS_GRID << QString() << 0 << 0;
}

void tst_sqleditor::outcomes()
{
    QFETCH(QString, reply);
    QFETCH(QString, state);
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, columns);

    // A table first, so that emptying replies have something to empty and leave the state alone.
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);

    m_fixture.server()->setReply(operation, reply);
    run(QStringLiteral("SELECT 2;"));
    QVERIFY(m_fixture.server()->waitForRequests(operation, 2));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // The busy cursor can go off before the screen has taken over the new result. Comparing both
    // documents makes sure that the checks below do not read the first run's.
    QTRY_COMPARE(screen()->SQL_EDITOR_RESULT(), ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT());
    QCOMPARE(screen()->currentState(), state);
    QCOMPARE(screen()->RESULT_DATA_TEXT(), text);
    QCOMPARE(screen()->resultRowCount(), rows);
    QCOMPARE(screen()->resultColumnCount(), columns);
    // The component and the grid model keep their own counts; they have to agree.
    QCOMPARE(screen()->gridModel()->rowCount(), rows);
    QCOMPARE(screen()->gridModel()->columnCount(), columns);
    const bool textShown = state == ResultScreen::RESULT_IS_TEXT;
    // Only the first of the two controls is polled for. When it has settled, the other must
    // already be right.
    QTRY_COMPARE(m_fixture.control("txtQueryResult") != nullptr, textShown);
    QCOMPARE(m_fixture.control("grdQueryResult") != nullptr, !textShown);
    if (textShown)
        QCOMPARE(m_fixture.control("txtQueryResult")->property("text").toString(), text);
}

// In the scripted reply the body holds the last table, Table3 holds the third statement's table as
// escaped XML, and Outcomes has one line per statement with a tab between kind and value. The line
// "rows", tab, "3" becomes "3: 3 rows", and a 1 gives the singular "4: 1 row".
void tst_sqleditor::eachStatementsOutcomeInOrder()
{
    m_fixture.server()->setReply(operation, fourStatements);
    run(QStringLiteral("CREATE TABLE t(a int); INSERT INTO t VALUES (7), (8), (9); SELECT a FROM t; "
                       "SELECT count(*) AS n FROM t;"));
    QTRY_COMPARE(screen()->outcomes()->count(), 4);
    QCOMPARE(listedOutcomes(screen()->outcomes()),
             (QStringList{"1: CREATE TABLE", "2: 3 rows affected", "3: 3 rows", "4: 1 row"}));
    QTRY_VERIFY(m_fixture.control("lstOutcomes"));
    // The last table is the grid; the earlier one opens on a tap of its line.
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(screen()->gridModel()->cellText(0, 0), QStringLiteral("3"));
    // Counted from zero, so 3 is the fourth statement. The control "outcome2" is therefore the
    // third one, whose table came in the attribute Table3, where the number counts from one.
    QCOMPARE(screen()->outcomes()->current(), 3);
    QTRY_VERIFY(m_fixture.drawnControl("outcome2"));
    click(m_fixture.drawnControl("outcome2"));
    QTRY_COMPARE(screen()->resultRowCount(), 3);
    QCOMPARE(screen()->gridModel()->headers(), QStringList{QStringLiteral("a")});
    // Row index 2 is the last of 7, 8 and 9, so the whole earlier table was read and not just its
    // start.
    QCOMPARE(screen()->gridModel()->cellText(2, 0), QStringLiteral("9"));
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("3 rows in ")),
             qPrintable(screen()->statusText()));
    QVERIFY(openMessages().isEmpty());
}

void tst_sqleditor::theShownRowsOutliveTheReplysTree()
{
    m_fixture.server()->setReply(operation, fourStatements);
    // The rows are stored where the reply is read: the model is given the table without them, once.
    QSignalSpy replies(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::SQL_EDITOR_RESULTChanged);
    run(QStringLiteral("CREATE TABLE t(a int); INSERT INTO t VALUES (7), (8), (9); SELECT a FROM t; "
                       "SELECT count(*) AS n FROM t;"));
    QTRY_COMPARE(screen()->outcomes()->count(), 4);
    QTRY_COMPARE(screen()->resultRowCount(), 1);
    // The reply keeps what describes it; its row elements are gone, the grid reads its own cells.
    const ornavel::Document reply = ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT();
    QCOMPARE(reply, screen()->SQL_EDITOR_RESULT());
    // An empty element tree next to a filled grid shows that the cells were moved out rather than
    // copied. The attribute Table3 has to survive, since opening the third outcome still needs it.
    QVERIFY(!reply.hasChildElements());
    QVERIFY(reply.hasAttribute("Table3"));
    // The grid holds no document rows of its own either; its cells come from separate storage.
    QVERIFY(screen()->gridModel()->rows().isNone());
    QCOMPARE(replies.count(), 1);
    QCOMPARE(screen()->gridModel()->cellText(0, 0), QStringLiteral("3"));
    // An earlier table and back to the reply's own.
    screen()->openOutcome(2);
    QCOMPARE(screen()->resultRowCount(), 3);
    screen()->openOutcome(3);
    QCOMPARE(screen()->resultRowCount(), 1);
    // The reply's own table no longer exists as XML at this point. Going back to it works only if
    // its cells were kept while the other table was shown.
    QCOMPARE(screen()->gridModel()->headers(), QStringList{QStringLiteral("n")});
    QCOMPARE(screen()->gridModel()->cellText(0, 0), QStringLiteral("3"));
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("1 row in ")),
             qPrintable(screen()->statusText()));
}

// An error can come as a SOAP fault, as an attribute of the result, or as an element after rows
// already sent. Without an Outcomes attribute there is nothing to list, so that column stays
// empty.
void tst_sqleditor::anErrorShowsInThePaneAndClearsTheGrid_data()
{
    QTest::addColumn<bool>("fault"); ///< a SOAP fault rather than an error reply
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("listed");
    // A real line break separates the outcomes, so a break inside one outcome is written as a
    // backslash and an n. The list shows just the first line of such a text, while the pane shows
    // the full error with its second line.
    QTest::newRow("the gateway's: statement number and the earlier outcome")
        << false
        << QStringLiteral(
               R"(<Result Error="Statement 2: ERROR:  relation &quot;nope&quot; does not exist&#10;LINE 1: x" )"
               R"(ErrorCode="10" Outcomes="rows&#9;1&#10;error&#9;ERROR:  relation &quot;nope&quot; )"
               R"(does not exist\nLINE 1: x"/>)")
        << QStringLiteral("Statement 2: ERROR:  relation \"nope\" does not exist\nLINE 1: x")
        << QStringList{"1: 1 row", "2: error: ERROR:  relation \"nope\" does not exist"};
    // The whole envelope is given because the Error element stands inside the result, behind a
    // row. That row had already come in, yet the grid must end up empty, as with the other errors.
    QTest::newRow("the gateway's, after the rows it sent as they came")
        << false
        << QStringLiteral(
               R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
               R"(<tns:SqlEditorResponse xmlns:tns="urn:ornavel"><tns:return><Result ResultType="xml" )"
               R"(ColumnNames="n"><Row><n>1</n></Row><Error Error="Statement 2: ERROR:  relation )"
               R"(&quot;nope&quot; does not exist" ErrorCode="10" Outcomes="rows&#9;1&#10;error&#9;ERROR:  )"
               R"(relation &quot;nope&quot; does not exist"/></Result></tns:return></tns:SqlEditorResponse>)"
               R"(</soap:Body></soap:Envelope>)")
        << QStringLiteral("Statement 2: ERROR:  relation \"nope\" does not exist")
        << QStringList{"1: 1 row", "2: error: ERROR:  relation \"nope\" does not exist"};
    QTest::newRow("another server's error")
        << false << QStringLiteral(R"(<Result Error="no such table: nope" ErrorCode="11"/>)")
        << QStringLiteral("no such table: nope") << QStringList();
    QTest::newRow("a fault of the call") << true << QStringLiteral("The database is down")
                                         << QStringLiteral("The database is down") << QStringList();
}

void tst_sqleditor::anErrorShowsInThePaneAndClearsTheGrid()
{
    QFETCH(bool, fault);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    QFETCH(QStringList, listed);
    // A good result first, so that clearing the grid can be seen.
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // The column "reply" has three meanings: the message of a fault, a full envelope, or a result
    // that the server wraps itself.
    if (fault)
        m_fixture.server()->setFault(operation, reply);
    else if (reply.startsWith(QLatin1String("<soap:Envelope")))
        m_fixture.server()->setEnvelopeReply(operation, reply.toUtf8());
    else
        m_fixture.server()->setReply(operation, reply);
    run(QStringLiteral("SELECT 1; SELECT * FROM nope;"));
    QTRY_COMPARE(screen()->errorText(), shown);
    QCOMPARE(screen()->resultRowCount(), 0);
    QCOMPARE(screen()->gridModel()->columnCount(), 0);
    // An error takes the grid away, where an empty result would still leave it drawn.
    QCOMPARE(m_fixture.control("grdQueryResult"), nullptr);
    QTRY_VERIFY(m_fixture.control("lblQueryError"));
    QCOMPARE(m_fixture.control("lblQueryError")->property("text").toString(), shown);
    QCOMPARE(listedOutcomes(screen()->outcomes()), listed.isEmpty() ? QStringList{} : listed);
    QCOMPARE(m_fixture.control("lstOutcomes") != nullptr, !listed.isEmpty());
    // The message box still says it, once; the pane keeps it after the box is gone.
    QTRY_COMPARE(openMessages().size(), 1);
    // With the box closed, the text found next can only come from the pane.
    guitest::closeAllBoxes();
    QCOMPARE(m_fixture.control("lblQueryError")->property("text").toString(), shown);
    // Two wordings are accepted, since a failed statement inside a list is reported differently
    // from a call that failed as a whole.
    QVERIFY2(screen()->statusText().contains(QLatin1String("failed after")) ||
                 screen()->statusText().startsWith(QLatin1String("Failed after")),
             qPrintable(screen()->statusText()));
    QCOMPARE(screen()->queryText(), QStringLiteral("SELECT 1; SELECT * FROM nope;"));
    // The next good outcome clears the error.
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // The error belongs to one run and must not stand beside the next run's rows.
    QCOMPARE(screen()->errorText(), QString());
}

void tst_sqleditor::reopeningKeepsTheDraftAndEmptiesTheOutcome()
{
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // Typed but never run: this draft, not the statement that gave the result, is what must
    // return.
    typeLines(m_fixture.control("txtQuery"), QStringLiteral("SELECT name\nFROM t WHERE"));
    // A weak pointer watches the storage without owning it. A shared one would itself keep the
    // result alive, and the check after leaving could not pass.
    const std::weak_ptr<ornavel::DocumentStorage> result =
        ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT().storage();
    QVERIFY(!result.expired());
    click(m_fixture.control("btnBack"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Nothing holds the result once the editor is left: its memory is free at once.
    QVERIFY(result.expired());

    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
    QCOMPARE(m_fixture.control("txtQuery")->property("text").toString(),
             QStringLiteral("SELECT name\nFROM t WHERE"));
    // Only the text survives the way out and back. The result starts again as an empty grid, and
    // the count of 1 shows that the statement was not sent a second time.
    QCOMPARE(screen()->resultRowCount(), 0);
    QCOMPARE(screen()->resultColumnCount(), 0);
    QCOMPARE(screen()->RESULT_DATA_TEXT(), QString());
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(m_fixture.server()->requestCount(operation), 1);
}

void tst_sqleditor::clearEmptiesInputAndOutcome()
{
    m_fixture.server()->setReply(operation,
                                 QStringLiteral(R"(<Result ResultType="string">CREATE TABLE</Result>)"));
    run(QStringLiteral("CREATE TABLE t(a int);"));
    QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("CREATE TABLE"));
    click(m_fixture.control("btnClear"));
    QCOMPARE(screen()->RESULT_DATA_TEXT(), QString());
    QCOMPARE(m_fixture.control("txtQuery")->property("text").toString(), QString());
    // Clearing empties the pane without changing which one is shown; after a text result it stays
    // the text pane.
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_TEXT);

    // Ctrl+L does the same from the keyboard.
    run(QStringLiteral("CREATE TABLE t(a int);"));
    QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("CREATE TABLE"));
    // The key is pressed only when the run is over, so that no late reply can fill the pane again.
    QTRY_VERIFY(!screen()->isRunning());
    // Sent to the window rather than to a button, so it takes the way of a real key press through
    // the focused editor.
    QTest::keyClick(m_fixture.window(), Qt::Key_L, Qt::ControlModifier);
    QTRY_COMPARE(screen()->queryText(), QString());
    QCOMPARE(screen()->RESULT_DATA_TEXT(), QString());
}

void tst_sqleditor::runningTimeHistoryAndRecall()
{
    // Minus one means that nothing has run yet.
    QCOMPARE(screen()->lastElapsedMs(), -1);
    // The 300 ms delay serves twice: it keeps the run going long enough to see the running state,
    // and it is the lower bound for the measured time.
    m_fixture.server()->setReply(
        operation, QStringLiteral(R"(<Result ResultType="string">1 row affected</Result>)"), 300);
    run(QStringLiteral("UPDATE t SET a = 2;"));
    QVERIFY(screen()->isRunning());
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("Running for")),
             qPrintable(screen()->statusText()));
    QTRY_VERIFY(m_fixture.control("progressReply"));
    QTRY_VERIFY(!screen()->isRunning());
    // The progress display must go away with the run, not stay at its last value.
    QTRY_VERIFY(!m_fixture.control("progressReply"));
    QVERIFY2(screen()->lastElapsedMs() >= 300, qPrintable(QString::number(screen()->lastElapsedMs())));
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("Ran in")), qPrintable(screen()->statusText()));
    QCOMPARE(m_fixture.control("lblStatus")->property("text").toString(), screen()->statusText());

    m_fixture.server()->setReply(operation, twoRows);
    // Ctrl+Enter runs as the button does.
    typeLines(m_fixture.control("txtQuery"), QStringLiteral("SELECT * FROM t;"));
    QTest::keyClick(m_fixture.window(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // Rows and time, said once.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^2 rows in \d+\.\d\d s$)"))
                 .match(screen()->statusText())
                 .hasMatch(),
             qPrintable(screen()->statusText()));
    // A statement run twice in a row is kept once; a refused one is not kept.
    run(QStringLiteral("SELECT * FROM t;"));
    // The third request: the update, the run by keyboard, and this repeat.
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    QTRY_VERIFY(!screen()->isRunning());
    // Refused for its missing semicolon. The box it opens has to be closed, or it would stand in
    // the way of the clicks that follow.
    run(QStringLiteral("SELECT"));
    guitest::closeAllBoxes();
    // Newest first. Three statements were sent and one was refused, yet two remain, as the repeat
    // was folded into the entry before it.
    QCOMPARE(screen()->history(),
             (QStringList{QStringLiteral("SELECT * FROM t;"), QStringLiteral("UPDATE t SET a = 2;")}));

    // The history panel brings a statement back, found by a search.
    click(m_fixture.control("btnBack"));
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("btnHistory"));
    click(m_fixture.control("btnHistory"));
    const QObject *panel = m_fixture.window()->findChild<QObject *>(QStringLiteral("historyPanel"));
    QVERIFY(panel);
    // For a popup, "opened" turns true when its opening animation has ended, so its items can be
    // clicked from then on.
    QTRY_VERIFY(panel->property("opened").toBool());
    QTRY_VERIFY(m_fixture.drawnControl("historyItem1"));
    // Typed in lower case to find an upper-case statement. The item numbers follow the filtered
    // list: the update was item 1 before and is item 0 now.
    guitest::typeInto(m_fixture.drawnControl("txtHistorySearch"), QStringLiteral("update"));
    QTRY_COMPARE(screen()->historyModel()->shownCount(), 1);
    QTRY_VERIFY(m_fixture.drawnControl("historyItem0"));
    click(m_fixture.drawnControl("historyItem0"));
    QTRY_COMPARE(m_fixture.control("txtQuery")->property("text").toString(),
                 QStringLiteral("UPDATE t SET a = 2;"));
    QTRY_VERIFY(!panel->property("visible").toBool());
    // The model's entries are not filtered, so both are here. The select has its 2 rows; the
    // update has -1 because it returned no table, and its duration includes the 300 ms delay.
    const QList<SqlHistory::Entry> entries = screen()->historyModel()->entries();
    QCOMPARE(entries.constFirst().rows, 2);
    QVERIFY(entries.constFirst().durationMs >= 0);
    QCOMPARE(entries.constLast().rows, -1);
    QVERIFY(entries.constLast().durationMs >= 300);
}

// Rows are shown while the reply is still coming in. When the connection breaks, those already
// read stay, which differs from an error sent by the server, where the grid is emptied.
void tst_sqleditor::aNetworkFailureMidwayKeepsTheRowsReceived()
{
    QByteArray envelope =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
        R"(<tns:SqlEditorResponse xmlns:tns="urn:ornavel"><tns:return>)"
        R"(<Result ResultType="xml" ColumnNames="n,note">)";
    // Each row carries its own number twice, counted from 1, so a cell tells exactly which row it
    // came from. The amount is large enough for half of it to hold many complete rows.
    for (int i = 1; i <= 20000; ++i)
        envelope +=
            "<Row><n>" + QByteArray::number(i) + "</n><note>row " + QByteArray::number(i) + "</note></Row>";
    envelope += R"(</Result></tns:return></tns:SqlEditorResponse></soap:Body></soap:Envelope>)";
    // Half the rows, a pause in which they show, then the connection is gone.
    m_fixture.server()->setCutOff(operation, envelope, envelope.size() / 2, 600);
    // On a phone, where the error takes several lines.
    m_fixture.window()->resize(360, 640);
    run(QStringLiteral("SELECT * FROM big;"));
    // Polled before the run has ended: rows must be on show during the pause.
    QTRY_VERIFY(screen()->resultRowCount() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!screen()->isRunning(), 10000);
    const int kept = screen()->resultRowCount();
    // The exact number depends on where the cut falls, so only its range is fixed: more than none
    // and fewer than were meant to be sent.
    QVERIFY2(kept > 0 && kept < 20000, qPrintable(QString::number(kept)));
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_GRID);
    // Index kept - 1 must read "row" and the number kept. This shows that no row is missing or
    // doubled and that a row cut in half was not taken in.
    QCOMPARE(screen()->gridModel()->cellText(kept - 1, 1), QStringLiteral("row %1").arg(kept));
    // What failed is said, in the pane and once in a box, beside the rows that came.
    QVERIFY2(screen()->errorText().endsWith(
                 QLatin1String("closed the connection before its answer was complete.")),
             qPrintable(screen()->errorText()));
    QVERIFY(m_fixture.control("grdQueryResult"));
    QVERIFY(m_fixture.control("lblQueryError"));
    QVERIFY2(
        screen()->statusText().startsWith(QLatin1String("Failed after ")) &&
            screen()->statusText().endsWith(
                QStringLiteral("the %1 rows received are kept").arg(GridTableModel::groupedNumber(kept))),
        qPrintable(screen()->statusText()));
    QTRY_COMPARE(openMessages().size(), 1);
    guitest::closeAllBoxes();
    // Every line of the error shows; the grid below gives way.
    const QQuickItem *box = m_fixture.control("paneError");
    const QQuickItem *text = m_fixture.control("lblQueryError");
    // A precondition for the height check: in a window 360 wide the message has to wrap, otherwise
    // a box of one line would pass.
    QVERIFY(text->property("lineCount").toInt() >= 2);
    // The 16 is the space the box adds around its text, and the half pixel allows for rounding in
    // the layout.
    QTRY_VERIFY2(box->height() >= text->implicitHeight() + 16 - 0.5,
                 qPrintable(QStringLiteral("%1 < %2").arg(box->height()).arg(text->implicitHeight() + 16)));
    // The history notes what was really received, here the partial row count together with the
    // outcome "error".
    QCOMPARE(screen()->historyModel()->entries().constFirst().rows, kept);
    QCOMPARE(screen()->historyModel()->entries().constFirst().outcome, QStringLiteral("error"));

    // The next run replaces them.
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    QVERIFY(screen()->errorText().isEmpty());
}

void tst_sqleditor::cancelEndsTheRunAtOnce()
{
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // The server takes the request and never answers, so nothing but the cancel can end the run.
    m_fixture.server()->setSilent(operation);
    run(QStringLiteral("SELECT pg_sleep(60);"));
    QVERIFY(m_fixture.server()->waitForRequests(operation, 2));
    QVERIFY(ORNAVELMODEL::getInstance()->showbusycursor());
    // The card with the time and the way out stands above the busy shade.
    QTRY_VERIFY(m_fixture.drawnControl("btnCancel"));
    // Lets a measurable time pass. With at least 0.3 seconds gone, the pattern below accepts 0.30
    // to 0.99 and would reject a clock that was never started.
    QTest::qWait(300);
    click(m_fixture.drawnControl("btnCancel"));
    // The short limit of one second is part of the check: cancelling must not wait for the server
    // or for a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!screen()->isRunning(), 1000);
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    QVERIFY(screen()->wasCancelled());
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^Cancelled after 0\.[3-9]\d s$)"))
                 .match(screen()->statusText())
                 .hasMatch(),
             qPrintable(screen()->statusText()));
    QCOMPARE(m_fixture.control("lblStatus")->property("text").toString(), screen()->statusText());
    // The two rows of the first statement are gone too, so that they cannot be taken for the
    // cancelled one's result.
    QCOMPARE(screen()->resultRowCount(), 0);
    // A cancel is the user's own choice and is reported in the status line, not in a box.
    QVERIFY(openMessages().isEmpty());
    QCOMPARE(screen()->historyModel()->entries().constFirst().outcome, QStringLiteral("cancelled"));
    QTRY_VERIFY(!m_fixture.drawnControl("btnCancel"));

    // Esc does the same; nothing else is sent, and the editor runs again afterwards.
    run(QStringLiteral("SELECT pg_sleep(61);"));
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    QTRY_VERIFY(screen()->isRunning());
    QTest::keyClick(m_fixture.window(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!screen()->isRunning(), 1000);
    QVERIFY(screen()->wasCancelled());
    // Still the three requests of the three runs: a cancel tells the server nothing through this
    // operation, and nothing is repeated.
    QCOMPARE(m_fixture.server()->requestCount(operation), 3);
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // The mark belongs to the last run and is reset by the next one.
    QVERIFY(!screen()->wasCancelled());
    QVERIFY(openMessages().isEmpty());
}

// Follows the stored state through three restarts: first kept, then separate for another user,
// then cleared and switched off.
void tst_sqleditor::historyAndDraftOutliveARestart()
{
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    m_fixture.server()->setReply(operation,
                                 QStringLiteral(R"(<Result ResultType="string">1 row affected</Result>)"));
    run(QStringLiteral("UPDATE t SET a = 1;"));
    QTRY_VERIFY(!screen()->isRunning());
    QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("1 row affected"));
    // Left in the editor without being run, so it can come back only as a draft, not from the
    // history.
    typeLines(m_fixture.control("txtQuery"), QStringLiteral("SELECT unfinished"));

    m_fixture.restart();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
    QCOMPARE(m_fixture.control("txtQuery")->property("text").toString(), QStringLiteral("SELECT unfinished"));
    QCOMPARE(screen()->history(), (QStringList{"UPDATE t SET a = 1;", "SELECT * FROM t;"}));
    // The stored entry has its row count as well as its text; the older select is the last one.
    QCOMPARE(screen()->historyModel()->entries().constLast().rows, 2);

    // Another gateway user on this device has a history and a draft of their own.
    const auto other = UserInfoVO::create();
    other->setUSER_ID(8);
    other->setUSER_NAME(QStringLiteral("ada"));
    ORNAVELMODEL::getInstance()->setUSER_INFO(other);
    // The editor has to be left and entered again, as that is when it picks up the current user's
    // history and draft.
    m_fixture.navigator()->DisplayDatabaseExplorerView();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_COMPARE(m_fixture.control("txtQuery")->property("text").toString(), QString());
    QVERIFY(screen()->history().isEmpty());

    // "Clear history" forgets them for good; with keeping switched off nothing is written again.
    m_fixture.restart();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("btnHistory"));
    click(m_fixture.control("btnHistory"));
    QTRY_VERIFY(m_fixture.drawnControl("btnClearHistory"));
    click(m_fixture.drawnControl("btnClearHistory"));
    // The total is compared instead of the shown count, because a search could also make the list
    // look empty.
    QCOMPARE(screen()->historyModel()->totalCount(), 0);
    click(m_fixture.drawnControl("swKeepHistory"));
    QTRY_VERIFY(!screen()->historyModel()->keep());
    click(m_fixture.drawnControl("btnCloseHistory"));
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // With keeping off, the session still remembers what was run. The difference shows only after
    // the restart below.
    QCOMPARE(screen()->history(), QStringList{"SELECT * FROM t;"});
    m_fixture.restart();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
    QVERIFY(screen()->history().isEmpty());
    // The switch itself is stored, even though the statements are not.
    QVERIFY(!screen()->historyModel()->keep());
}

// Such a statement can be recalled within the session but must never reach the disk, neither as
// history nor as a draft.
void tst_sqleditor::aStatementWithAPasswordIsNotWrittenDown()
{
    m_fixture.server()->setReply(operation,
                                 QStringLiteral(R"(<Result ResultType="string">ALTER ROLE</Result>)"));
    run(QStringLiteral("ALTER ROLE scott PASSWORD 'tiger';"));
    QTRY_VERIFY(!screen()->isRunning());
    // Present now, so its absence after the restart comes from not being stored and not from being
    // refused.
    QCOMPARE(screen()->history(), QStringList{"ALTER ROLE scott PASSWORD 'tiger';"});
    m_fixture.restart();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
    QVERIFY(screen()->history().isEmpty());
    QCOMPARE(screen()->queryText(), QString());
    // Looks at the bytes of the settings file itself. An empty history in the editor alone would
    // not show that the text is missing on disk.
    QFile stored(QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel-sql")).fileName());
    // Opening must succeed, as a file that was not found would make the search below pass without
    // meaning.
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains("tiger"));
}

void tst_sqleditor::exportsTheShownTableAsCsv()
{
    // The third column separates three cases that are easily mixed up: a real null, marked by
    // IsNull, an empty string, and the plain text NULL. The second row adds a comma, quotes and a
    // line break inside one cell.
    m_fixture.server()->setReply(
        operation,
        QStringLiteral(
            R"(<Result ResultType="xml" ColumnNames="id,note,missing">)"
            R"(<Row><id>1</id><note>plain</note><missing IsNull="yes" TextColor="#9E9E9E">NULL</missing></Row>)"
            R"(<Row><id>2</id><note>a, "quoted"&#13;&#10;line</note><missing></missing></Row>)"
            R"(<Row><id>3</id><note>été</note><missing>NULL</missing></Row></Result>)"));
    run(QStringLiteral("SELECT * FROM notes;"));
    QTRY_COMPARE(screen()->resultRowCount(), 3);
    QTRY_VERIFY(m_fixture.control("btnExportCsv"));
    QObject *dialog = m_fixture.window()->findChild<QObject *>(QStringLiteral("csvDialog"));
    QVERIFY(dialog);
    // A name is proposed before the user picks one, and it has the right ending.
    QVERIFY(dialog->property("selectedFile").toUrl().fileName().endsWith(QLatin1String(".csv")));
    // Where the user would go in the dialog.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // Both folder and file are set, so that accepting leads to the temporary directory, which is
    // removed together with everything in it when the test ends.
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(dir.path()));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
    click(m_fixture.control("btnExportCsv"));
    QTRY_VERIFY(dialog->property("visible").toBool());
    // Called by name, since the dialog is known here only as a QObject.
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QFile file(path);
    QTRY_VERIFY(file.exists());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // NULL is an empty field, an empty string a quoted one, the text NULL stays text.
    QCOMPARE(file.readAll(), QByteArray("id,note,missing\r\n"
                                        "1,plain,\r\n"
                                        "2,\"a, \"\"quoted\"\"\r\nline\",\"\"\r\n"
                                        "3,\xC3\xA9t\xC3\xA9,NULL\r\n"));
    // Writing into a folder that does not exist must give back a text that is not empty, instead
    // of failing silently.
    QCOMPARE(
        screen()->exportCsv(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/dir.csv")))).isEmpty(),
        false);
}

// On a phone keyboard the return key has two jobs, and the text decides: without a final semicolon
// it breaks the line, with one it runs the statement.
void tst_sqleditor::phoneActionKeyRunsAFinishedStatement()
{
    screen()->setPhoneKeyboard(true);
    m_fixture.server()->setReply(operation, twoRows);
    typeLines(m_fixture.control("txtQuery"), QStringLiteral("SELECT *\nFROM t"));
    QCOMPARE(m_fixture.server()->requestCount(operation), 0);
    QTest::keyClick(m_fixture.window(), Qt::Key_Return);
    QCOMPARE(screen()->queryText(), QStringLiteral("SELECT *\nFROM t\n"));
    // Takes the line break away again, so that the semicolon comes directly after the t.
    QTest::keyClick(m_fixture.window(), Qt::Key_Backspace);
    // Sent as a character without a known key code, so the editor must go by the text of the
    // event.
    QTest::sendKeyEvent(QTest::Click, m_fixture.window(), Qt::Key_unknown, QChar(u';'), Qt::NoModifier);
    QTRY_VERIFY(screen()->queryText().endsWith(QLatin1Char(';')));
    QTest::keyClick(m_fixture.window(), Qt::Key_Return);
    QVERIFY(m_fixture.server()->waitForRequests(operation, 1));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    // The key press that ran the statement must not also leave a line break behind.
    QVERIFY(!screen()->queryText().endsWith(QLatin1Char('\n')));
    QVERIFY(openMessages().isEmpty());
}

// The server's note is worked into the row count: two rows and "first 2 rows" give "2 rows (the
// first 2; the result has more) in", followed by the time.
void tst_sqleditor::aTruncatedResultSaysSo()
{
    m_fixture.server()->setReply(
        operation,
        QStringLiteral(
            R"(<Result ResultType="xml" Truncated="first 2 rows"><R><A>1</A></R><R><A>2</A></R></Result>)"));
    run(QStringLiteral("SELECT a FROM big;"));
    QTRY_COMPARE(screen()->truncatedNote(), QStringLiteral("first 2 rows"));
    QVERIFY2(
        screen()->statusText().startsWith(QStringLiteral("2 rows (the first 2; the result has more) in ")),
        qPrintable(screen()->statusText()));
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    // The note goes with the result it described; a complete one must not inherit it.
    QTRY_COMPARE(screen()->truncatedNote(), QString());
}

void tst_sqleditor::largeRepliesReportTheirProgress()
{
    // About 3 MB of rows, sent slowly enough to arrive in several pieces.
    QString rows;
    // Room for the whole text at once, with a little to spare for the last row, which can go past
    // the limit; this avoids copying megabytes as the string grows.
    rows.reserve(3 * 1024 * 1024 + 64);
    const QString row =
        QStringLiteral("<R><A>%1</A><B>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</B></R>");
    // Serves as the cell value and as the number of rows built, which the grid must reach in the
    // end.
    int count = 0;
    while (rows.size() < 3 * 1024 * 1024) {
        rows += row.arg(count);
        ++count;
    }
    m_fixture.server()->setReply(operation, QStringLiteral(R"(<Result ResultType="xml">)") + rows +
                                                QStringLiteral("</Result>"));
    // Watches the service itself, while the connection below watches what the editor makes of it.
    // Both have to report.
    QSignalSpy calls(Utilities::serviceLocator()->ORNAVELWebServices(), &WebService::replyProgress);
    QList<qint64> seen;
    // The context object for the connection. It is destroyed before the list declared above it,
    // which ends the connection while the captured list still exists.
    const QObject recording;
    connect(screen(), &SQLEditorComponent::progressChanged, &recording, [&] {
        // A zero means that nothing has come in yet, as at the start of a run. Keeping it would
        // break the check on the first value.
        if (screen()->receivedBytes() > 0)
            seen.append(screen()->receivedBytes());
    });
    run(QStringLiteral("SELECT * FROM big;"));
    // Reading several megabytes can outlast the default limit of QTRY, so 20 seconds are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!screen()->isRunning(), 20000);
    QTRY_COMPARE(screen()->resultRowCount(), count);
    QVERIFY(!calls.isEmpty());
    QVERIFY(!seen.isEmpty());
    // Progress is reported only from this amount on; small replies pass without it.
    QVERIFY(seen.constFirst() >= WebService::kProgressThreshold);
    // Equal neighbours are allowed, since a report may repeat a value, but the count must never go
    // back.
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    // The rows alone make up at least 3 MiB, at one byte per character, so the last report must
    // lie above that or the end was not reported.
    QVERIFY(seen.constLast() > 3 * 1024 * 1024);
    QVERIFY(screen()->receivedFraction() <= 1.0);
    // The const view keeps the loop from detaching the spy's list. Every report has to name this
    // operation.
    for (const QList<QVariant> &call : std::as_const(calls))
        QCOMPARE(call.at(0).toString(), operation);
}

// The connection is checked before anything else is started: there is no request, no running
// state, no time in the status line and no history entry. The box is marked as information, not as
// an error.
void tst_sqleditor::offlineSendsNothingAndKeepsNoHistory()
{
    ORNAVELMODEL::getInstance()->setIsInternetConnectionAvailable(false);
    run(QStringLiteral("SELECT 1;"));
    QCOMPARE(openMessages(),
             QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(m_fixture.server()->requestCount(operation), 0);
    QVERIFY(!screen()->isRunning());
    QVERIFY(screen()->history().isEmpty());
    QCOMPARE(screen()->statusText(), QString());
}

// As Q_OBJECT stands in a .cpp file, the .moc include that follows is needed for the class to
// link.
OBJECTTOOLS_TEST_MAIN(tst_sqleditor)

#include "tst_sqleditor.moc"
