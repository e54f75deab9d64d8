#include "ObjectToolsFixture.h"
#include "TypeText.h"
#include "business/ORNAVELSERVICES.h"
#include "util/Utilities.h"

#include <QSignalSpy>

using namespace objecttools;
using guitest::click;
using guitest::openMessages;

namespace {
const QString operation = QStringLiteral("SqlEditor");
const QString twoRows =
    QStringLiteral(R"(<Result ResultType="xml" ColumnNames="Id,Name">)"
                   R"(<R><ID>1</ID><NAME>a</NAME></R><R><ID>2</ID><NAME>b</NAME></R></Result>)");
} // namespace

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
    void reopeningShowsAnEmptyEditorInTheLastState();
    void clearEmptiesInputAndOutcome();
    void anErrorKeepsThePreviousOutcome();
    void runningTimeHistoryAndRecall();
    void aTruncatedResultSaysSo();
    void largeRepliesReportTheirProgress();
    void offlineSendsNothingAndKeepsNoHistory();

private:
    /// Types into the editor as a user does and presses Execute.
    void run(const QString &sql);
    [[nodiscard]] SQLEditorComponent *screen() const { return m_fixture.navigator()->dlgSQLEditorView(); }

    Fixture m_fixture;
};

void tst_sqleditor::init()
{
    m_fixture.start();
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
}

void tst_sqleditor::run(const QString &sql)
{
    typeLines(m_fixture.control("txtQuery"), sql);
    QCOMPARE(screen()->queryText(), sql);
    click(m_fixture.control("btnExecuteQuery"));
}

void tst_sqleditor::checksBeforeSending_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); ///< "" when the text is sent
    QTest::addColumn<QString>("sent");

    QTest::newRow("nothing") << QString() << QStringLiteral("Enter the Query.") << QString();
    QTest::newRow("blanks") << QStringLiteral("  \n ") << QStringLiteral("Enter the Query.") << QString();
    QTest::newRow("only semicolons") << QStringLiteral(" ;;; ") << QStringLiteral("Enter the Query.")
                                     << QString();
    QTest::newRow("no final semicolon")
        << QStringLiteral("SELECT 1") << QStringLiteral("Query must be terminated with ';' character.")
        << QString();
    QTest::newRow("semicolon then a comment")
        << QStringLiteral("SELECT 1; -- x") << QStringLiteral("Query must be terminated with ';' character.")
        << QString();
    QTest::newRow("semicolons with spaces pass")
        << QStringLiteral(" ; ; ") << QString() << QStringLiteral("; ;");
    QTest::newRow("outer blanks go, inner stay")
        << QStringLiteral("  \n SELECT  id,\n    name\n FROM t ;  \n") << QString()
        << QStringLiteral("SELECT  id,\n    name\n FROM t ;");
    QTest::newRow("several statements as one text")
        << QStringLiteral("UPDATE t SET a = 1; DELETE FROM u;") << QString()
        << QStringLiteral("UPDATE t SET a = 1; DELETE FROM u;");
}

void tst_sqleditor::checksBeforeSending()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, sent);
    m_fixture.server()->setReply(operation, QStringLiteral(R"(<Result ResultType="string">ok</Result>)"));

    run(typed);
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
    QCOMPARE(request.field(QStringLiteral("params"), QStringLiteral("TABLE_NAME")), QString());
    QTRY_COMPARE(screen()->RESULT_DATA_TEXT(), QStringLiteral("ok"));
    QVERIFY(openMessages().isEmpty());
}

void tst_sqleditor::outcomes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows"); ///< a text outcome leaves the hidden grid as it was
    QTest::addColumn<int>("columns");

    QTest::newRow("text as received")
        << QStringLiteral("<Result ResultType=\"STRING\">\n  2 rows affected  \n</Result>")
        << ResultScreen::RESULT_IS_TEXT << QStringLiteral("\n  2 rows affected  \n") << 2 << 2;
    QTest::newRow("a table") << twoRows << ResultScreen::RESULT_IS_GRID << QString() << 2 << 2;
    QTest::newRow("a table without rows shows no columns")
        << QStringLiteral(R"(<Result ResultType="xml" ColumnNames="Id,Name"/>)")
        << ResultScreen::RESULT_IS_GRID << QString() << 0 << 0;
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
    QTRY_COMPARE(screen()->SQL_EDITOR_RESULT(), ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT());
    QCOMPARE(screen()->currentState(), state);
    QCOMPARE(screen()->RESULT_DATA_TEXT(), text);
    QCOMPARE(screen()->resultRowCount(), rows);
    QCOMPARE(screen()->resultColumnCount(), columns);
    QCOMPARE(screen()->gridModel()->rowCount(), rows);
    QCOMPARE(screen()->gridModel()->columnCount(), columns);
    const bool textShown = state == ResultScreen::RESULT_IS_TEXT;
    QTRY_COMPARE(m_fixture.control("txtQueryResult") != nullptr, textShown);
    QCOMPARE(m_fixture.control("grdQueryResult") != nullptr, !textShown);
    if (textShown)
        QCOMPARE(m_fixture.control("txtQueryResult")->property("text").toString(), text);
}

void tst_sqleditor::reopeningShowsAnEmptyEditorInTheLastState()
{
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    click(m_fixture.control("btnBack"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);

    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("txtQuery"));
    QCOMPARE(m_fixture.control("txtQuery")->property("text").toString(), QString());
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
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_TEXT);
}

void tst_sqleditor::anErrorKeepsThePreviousOutcome()
{
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    m_fixture.server()->setReply(
        operation,
        QStringLiteral(
            R"(<Result Error="ERROR:  relation &quot;nope&quot; does not exist" ErrorCode="11"/>)"));
    run(QStringLiteral("SELECT * FROM nope;"));
    QTRY_COMPARE(openMessages(),
                 QStringList{QStringLiteral("ERROR:ERROR:  relation \"nope\" does not exist")});
    QCOMPARE(screen()->resultRowCount(), 2);
    QCOMPARE(screen()->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(screen()->queryText(), QStringLiteral("SELECT * FROM nope;"));
}

void tst_sqleditor::runningTimeHistoryAndRecall()
{
    QCOMPARE(screen()->lastElapsedMs(), -1);
    m_fixture.server()->setReply(
        operation, QStringLiteral(R"(<Result ResultType="string">1 row affected</Result>)"), 300);
    run(QStringLiteral("UPDATE t SET a = 2;"));
    QVERIFY(screen()->isRunning());
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("Running for")),
             qPrintable(screen()->statusText()));
    QTRY_VERIFY(m_fixture.control("progressReply"));
    QTRY_VERIFY(!screen()->isRunning());
    QTRY_VERIFY(!m_fixture.control("progressReply"));
    QVERIFY2(screen()->lastElapsedMs() >= 300, qPrintable(QString::number(screen()->lastElapsedMs())));
    QVERIFY2(screen()->statusText().startsWith(QLatin1String("Ran in")), qPrintable(screen()->statusText()));
    QCOMPARE(m_fixture.control("lblStatus")->property("text").toString(), screen()->statusText());

    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->resultRowCount(), 2);
    QVERIFY2(screen()->statusText().endsWith(QLatin1String(", 2 rows")), qPrintable(screen()->statusText()));
    // A statement run twice in a row is kept once; a refused one is not kept.
    run(QStringLiteral("SELECT * FROM t;"));
    QVERIFY(m_fixture.server()->waitForRequests(operation, 3));
    QTRY_VERIFY(!screen()->isRunning());
    run(QStringLiteral("SELECT"));
    guitest::closeAllBoxes();
    QCOMPARE(screen()->history(),
             (QStringList{QStringLiteral("SELECT * FROM t;"), QStringLiteral("UPDATE t SET a = 2;")}));

    // The history outlives the screen's emptying on display and brings a statement back.
    click(m_fixture.control("btnBack"));
    m_fixture.navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(m_fixture.control("btnHistory"));
    click(m_fixture.control("btnHistory"));
    const QObject *menu = m_fixture.window()->findChild<QObject *>(QStringLiteral("historyMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTRY_VERIFY(m_fixture.drawnControl("historyItem1"));
    click(m_fixture.drawnControl("historyItem1"));
    QTRY_COMPARE(m_fixture.control("txtQuery")->property("text").toString(),
                 QStringLiteral("UPDATE t SET a = 2;"));
}

void tst_sqleditor::aTruncatedResultSaysSo()
{
    m_fixture.server()->setReply(
        operation,
        QStringLiteral(
            R"(<Result ResultType="xml" Truncated="first 2 rows"><R><A>1</A></R><R><A>2</A></R></Result>)"));
    run(QStringLiteral("SELECT a FROM big;"));
    QTRY_COMPARE(screen()->truncatedNote(), QStringLiteral("first 2 rows"));
    QVERIFY2(screen()->statusText().endsWith(QStringLiteral("2 rows — first 2 rows")),
             qPrintable(screen()->statusText()));
    m_fixture.server()->setReply(operation, twoRows);
    run(QStringLiteral("SELECT * FROM t;"));
    QTRY_COMPARE(screen()->truncatedNote(), QString());
}

void tst_sqleditor::largeRepliesReportTheirProgress()
{
    // About 3 MB of rows, sent slowly enough to arrive in several pieces.
    QString rows;
    rows.reserve(3 * 1024 * 1024 + 64);
    const QString row =
        QStringLiteral("<R><A>%1</A><B>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</B></R>");
    int count = 0;
    while (rows.size() < 3 * 1024 * 1024) {
        rows += row.arg(count);
        ++count;
    }
    m_fixture.server()->setReply(operation, QStringLiteral(R"(<Result ResultType="xml">)") + rows +
                                                QStringLiteral("</Result>"));
    QSignalSpy calls(Utilities::serviceLocator()->ORNAVELWebServices(), &WebService::replyProgress);
    QList<qint64> seen;
    const QObject recording;
    connect(screen(), &SQLEditorComponent::progressChanged, &recording, [&] {
        if (screen()->receivedBytes() > 0)
            seen.append(screen()->receivedBytes());
    });
    run(QStringLiteral("SELECT * FROM big;"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen()->isRunning(), 20000);
    QTRY_COMPARE(screen()->resultRowCount(), count);
    QVERIFY(!calls.isEmpty());
    QVERIFY(!seen.isEmpty());
    QVERIFY(seen.constFirst() >= WebService::kProgressThreshold);
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    QVERIFY(seen.constLast() > 3 * 1024 * 1024);
    QVERIFY(screen()->receivedFraction() <= 1.0);
    for (const QList<QVariant> &call : std::as_const(calls))
        QCOMPARE(call.at(0).toString(), operation);
}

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

OBJECTTOOLS_TEST_MAIN(tst_sqleditor)

#include "tst_sqleditor.moc"
