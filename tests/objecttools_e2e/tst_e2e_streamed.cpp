// Big results reach the SQL editor's grid while their reply is still arriving: the real client
// against the ornavel-gateway executable over a real SQLite file and the real PostgreSQL server.
// The rows show in batches before the outcome, cell for cell what the whole-tree read of the same
// reply gives; Cancel keeps the rows received; the memory budget keeps the rows that fit and says
// so; a later statement's error is shown with its number; the editor ends as with the whole reply
// read at once, whatever the text.
#include "EditorSession.h"
#include "TypeText.h"
#include "business/ORNAVELSERVICES.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/Utilities.h"

#include <QGuiApplication>
#include <QQuickStyle>

#include <algorithm>

using namespace guitest;

namespace {
constexpr int kRows = 30000;

// kRows rows of every kind of value: NULL, empty, quotes and markup, line breaks, text outside ASCII.
QString mixedRows(int rows)
{
#ifdef E2E_POSTGRES
    const QString source = QStringLiteral("generate_series(1, %1) AS s(g)").arg(rows);
    const QString cr = QStringLiteral("chr(13)"), lf = QStringLiteral("chr(10)");
    const QString with;
#else
    const QString source = QStringLiteral("s");
    const QString cr = QStringLiteral("char(13)"), lf = QStringLiteral("char(10)");
    const QString with =
        QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) ")
            .arg(rows);
#endif
    return with + QStringLiteral("SELECT g AS id, CASE g % 5 WHEN 0 THEN NULL WHEN 1 THEN '' "
                                 "WHEN 2 THEN 'say \"hi\" & <go> ''now''' "
                                 "WHEN 3 THEN 'one' || %1 || 'two' || %2 || %1 || 'three' "
                                 "ELSE 'Zürich € 日本 😀 ' || g END AS note, "
                                 "CASE WHEN g % 3 = 0 THEN NULL ELSE g * 2 END AS twice FROM %3;")
                      .arg(lf, cr, source);
}
} // namespace

class tst_e2e_streamed final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rowsShowWhileTheReplyArrivesAsTheWholeReadHasThem();
    void cancelKeepsTheRowsReceived();
    void theMemoryBudgetKeepsTheRowsThatFit();
    void aLaterStatementsErrorIsShownWithItsNumber();
    void theEditorEndsAsWithTheWholeReply_data();
    void theEditorEndsAsWithTheWholeReply();
    /// With ORNAVEL_SHOTS_DIR set: the editor drawn while rows arrive and after, at a phone's and a
    /// tablet's size, for a person to look at.
    void shots();
    // Last: the gateway is gone after it.
    void theRowsReceivedStayWhenTheGatewayDiesMidway();

private:
    [[nodiscard]] QQuickWindow *window() const { return m_session.window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return m_session.control(name); }
    [[nodiscard]] DialogUtils *navigator() const { return m_session.navigator(); }
    [[nodiscard]] static WebService *service() { return Utilities::serviceLocator()->ORNAVELWebServices(); }
    [[nodiscard]] SQLEditorComponent *openEditor();
    /// Sets the text and runs it, without waiting.
    void start(const QString &sql);
    void settle();

    e2e::EditorSession m_session;
};

void tst_e2e_streamed::initTestCase()
{
    m_session.start();
}

void tst_e2e_streamed::cleanupTestCase()
{
    m_session.stop();
}

void tst_e2e_streamed::settle()
{
    m_session.settle(60000);
}

SQLEditorComponent *tst_e2e_streamed::openEditor()
{
    if (ORNAVELMODEL::getInstance()->CURRENT_VIEW() != ViewNames::SQLEditorDialog)
        navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    [&] { QTRY_VERIFY(control("txtQuery")); }();
    return navigator()->dlgSQLEditorView();
}

void tst_e2e_streamed::start(const QString &sql)
{
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    editor->setQueryText(sql);
    click(control("btnExecuteQuery"));
    QTRY_VERIFY(editor->isRunning());
}

void tst_e2e_streamed::rowsShowWhileTheReplyArrivesAsTheWholeReadHasThem()
{
    SQLEditorComponent *editor = openEditor();
    GridTableModel *grid = editor->gridModel();
    QList<int> countsWhileRunning;
    QStringList statusWhileRunning;
    // While rows arrive the shade is out of the way (the rows can be scrolled) and Execute waits.
    const QQuickItem *shade = find(window(), "busyShade");
    QVERIFY(shade);
    bool shadeSeenWhileRowsArrive = false;
    bool executeOfferedWhileRowsArrive = false;
    const auto watch = connect(grid, &QAbstractItemModel::rowsInserted, this, [&] {
        if (editor->isRunning()) {
            countsWhileRunning << grid->rowCount();
            statusWhileRunning << editor->statusText();
            shadeSeenWhileRowsArrive = shadeSeenWhileRowsArrive || shade->isVisible();
            executeOfferedWhileRowsArrive =
                executeOfferedWhileRowsArrive || control("btnExecuteQuery")->isEnabled();
        }
    });
    start(mixedRows(kRows));
    settle();
    disconnect(watch);
    QVERIFY(!shadeSeenWhileRowsArrive);
    QVERIFY(!executeOfferedWhileRowsArrive);
    QVERIFY(!ORNAVELMODEL::getInstance()->busyShadeLifted());
    QVERIFY(control("btnExecuteQuery")->isEnabled());
    QCOMPARE(editor->resultRowCount(), kRows);
    // Seen growing in steps before the outcome, and said so in the status line.
    QVERIFY2(countsWhileRunning.size() >= 2 && countsWhileRunning.first() < kRows,
             qPrintable(QStringLiteral("%1 steps, first %2")
                            .arg(countsWhileRunning.size())
                            .arg(countsWhileRunning.value(0))));
    QVERIFY(std::is_sorted(countsWhileRunning.cbegin(), countsWhileRunning.cend()));
    QVERIFY2(statusWhileRunning.first().contains(QLatin1String(" rows so far")),
             qPrintable(statusWhileRunning.first()));
    QVERIFY2(editor->statusText().startsWith(QStringLiteral("30,000 rows in ")),
             qPrintable(editor->statusText()));
    const std::shared_ptr<const GridStore> streamed = editor->shownStore();
    QVERIFY(streamed->batchCount() >= 2);

    // The same statement with the reply read whole into a tree and stored from it.
    service()->setGridOperations({});
    start(mixedRows(kRows));
    settle();
    service()->setGridOperations({QStringLiteral("SqlEditor")});
    const std::shared_ptr<const GridStore> whole = editor->shownStore();
    QVERIFY(whole != streamed);
    QCOMPARE(whole->batchCount(), 1);
    QCOMPARE(whole->rowCount(), streamed->rowCount());
    QCOMPARE(whole->columnCount(), 3);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(streamed->columns().at(c), whole->columns().at(c));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (streamed->utf8(r, c) != whole->utf8(r, c) || streamed->isNull(r, c) != whole->isNull(r, c) ||
                streamed->isPresent(r, c) != whole->isPresent(r, c))
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: \"%3\" against \"%4\"")
                                     .arg(r)
                                     .arg(c)
                                     .arg(streamed->text(r, c), whole->text(r, c))));
        }
    }
    // The kinds of value came through as stored.
    QVERIFY(whole->isNull(4, 1));
    QVERIFY(whole->isPresent(0, 1) && !whole->isNull(0, 1) && whole->text(0, 1).isEmpty());
    QCOMPARE(whole->text(1, 1), QStringLiteral("say \"hi\" & <go> 'now'"));
    QCOMPARE(whole->text(2, 1), QStringLiteral("one\ntwo\r\nthree"));
    QCOMPARE(whole->text(3, 1), QStringLiteral("Zürich € 日本 😀 4"));
}

void tst_e2e_streamed::cancelKeepsTheRowsReceived()
{
    SQLEditorComponent *editor = openEditor();
    constexpr int rows = 50000; // the gateway's row cap
    // Cancel as soon as the first rows show: the reply is still coming. The way out is then beside
    // the status line, not a card over the rows.
    int shownAtCancel = -1;
    bool cardOverRows = true;
    QQuickItem *paneCancel = nullptr;
    const auto first = connect(service(), &WebService::replyRows, this, [&] {
        if (shownAtCancel < 0 && editor->resultRowCount() > 0) {
            shownAtCancel = editor->resultRowCount();
            cardOverRows = find(window(), "lblRunning")->isVisible();
            paneCancel = control("btnCancelRows");
            if (paneCancel)
                QMetaObject::invokeMethod(paneCancel, "clicked");
        }
    });
    start(mixedRows(rows));
    settle();
    disconnect(first);
    QVERIFY(!cardOverRows);
    QVERIFY(paneCancel);
    QVERIFY(shownAtCancel > 0 && shownAtCancel < rows);
    QVERIFY(editor->wasCancelled());
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(editor->resultRowCount(), shownAtCancel);
    QVERIFY2(editor->statusText().startsWith(QLatin1String("Cancelled after ")) &&
                 editor->statusText().contains(shownAtCancel == 1
                                                   ? QStringLiteral("the 1 row received is kept")
                                                   : QStringLiteral("the %1 rows received are kept")
                                                         .arg(GridTableModel::groupedNumber(shownAtCancel))),
             qPrintable(editor->statusText()));
    QCOMPARE(editor->gridModel()->cellText(0, 0), QStringLiteral("1"));
    // Nothing more arrives in the grid after the cancel.
    QTest::qWait(300);
    QCOMPARE(editor->resultRowCount(), shownAtCancel);
    QCOMPARE(openMessages(), QStringList());

    // The next run replaces them.
    start(QStringLiteral("SELECT 7 AS n;"));
    settle();
    QCOMPARE(editor->resultRowCount(), 1);
    QVERIFY(!editor->wasCancelled());
}

void tst_e2e_streamed::theMemoryBudgetKeepsTheRowsThatFit()
{
    SQLEditorComponent *editor = openEditor();
    const qint64 budget = service()->resultMemoryBudget();
    service()->setResultMemoryBudget(512 * 1024);
    start(mixedRows(kRows));
    settle();
    service()->setResultMemoryBudget(budget);
    const int kept = editor->resultRowCount();
    QVERIFY2(kept > 1000 && kept < kRows, qPrintable(QString::number(kept)));
    QVERIFY(editor->shownStore()->memory() < 600 * 1024);
    const QString expected =
        QStringLiteral("%1 rows (the first %1; the result has more: the result is larger than "
                       "the 0.5 MiB this device sets aside for one result; raise \"Memory for one "
                       "result\" in the settings for more)")
            .arg(GridTableModel::groupedNumber(kept));
    QVERIFY2(editor->statusText().startsWith(expected), qPrintable(editor->statusText()));
    QCOMPARE(editor->gridModel()->cellText(kept - 1, 0), QString::number(kept));
}

void tst_e2e_streamed::aLaterStatementsErrorIsShownWithItsNumber()
{
    SQLEditorComponent *editor = openEditor();
    start(mixedRows(5000).chopped(1) + QStringLiteral("; SELECT * FROM nowhere;"));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isRunning(), 60000);
    QCOMPARE(openMessages().size(), 1);
    closeAllBoxes();
    QVERIFY2(editor->errorText().startsWith(QLatin1String("Statement 2: ")) &&
                 editor->errorText().contains(QLatin1String("nowhere")),
             qPrintable(editor->errorText()));
    QCOMPARE(editor->outcomes()->count(), 2);
    QCOMPARE(editor->outcomes()->data(editor->outcomes()->index(0)).toString(),
             QStringLiteral("1: 5,000 rows"));
    QVERIFY2(editor->statusText().startsWith(QLatin1String("Statement 2 failed after ")),
             qPrintable(editor->statusText()));
}

namespace {

// What the editor shows once a run has ended, its times left out.
struct EditorState
{
    QStringList outcomes;
    int current = -1;
    QString error;
    QString truncated;
    QString state;
    QString status;
    QStringList messages;
    QStringList columns;
    QStringList cells; ///< the grid's, row by row; NULL as "<null>"

    bool operator==(const EditorState &other) const
    {
        return outcomes == other.outcomes && current == other.current && error == other.error &&
               truncated == other.truncated && state == other.state && status == other.status &&
               messages == other.messages && columns == other.columns && cells == other.cells;
    }
};

EditorState stateOf(SQLEditorComponent *editor)
{
    EditorState state;
    StatementOutcomes *outcomes = editor->outcomes();
    for (int i = 0; i < outcomes->count(); ++i)
        state.outcomes << outcomes->data(outcomes->index(i)).toString();
    state.current = outcomes->current();
    state.error = editor->errorText();
    state.truncated = editor->truncatedNote();
    state.state = editor->currentState();
    static const QRegularExpression seconds(QStringLiteral("\\d+\\.\\d+ s"));
    state.status = editor->statusText().replace(seconds, QStringLiteral("# s"));
    state.messages = openMessages();
    if (const std::shared_ptr<const GridStore> store = editor->shownStore();
        store && editor->currentState() == ResultScreen::RESULT_IS_GRID) {
        for (int c = 0; c < store->columnCount(); ++c)
            state.columns << store->columns().at(c).headerText();
        for (int r = 0; r < store->rowCount(); ++r) {
            for (int c = 0; c < store->columnCount(); ++c)
                state.cells << (store->isNull(r, c) ? QStringLiteral("<null>") : store->text(r, c));
        }
    }
    return state;
}

} // namespace

// A text run with its rows shown as they come (the reply's summary at its end) leaves the editor
// just as the whole reply read at once does: its outcomes, the table shown and its cells, the
// error and its statement, the note of a cut.
void tst_e2e_streamed::theEditorEndsAsWithTheWholeReply_data()
{
    QTest::addColumn<QString>("text");
#ifdef E2E_POSTGRES
    const QString failsMidway =
        QStringLiteral("SELECT g, 10 / (2500 - g) AS q FROM generate_series(1, 5000) g;");
#else
    const QString failsMidway =
        QStringLiteral("WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < 5000) "
                       "SELECT g, abs(CASE WHEN g = 2500 THEN -9223372036854775808 ELSE g END) AS q FROM n;");
#endif
    QTest::newRow("one table") << mixedRows(3000);
    QTest::newRow("two tables") << mixedRows(1200).chopped(1) +
                                       QStringLiteral("; SELECT 'b' AS other, 2 AS n;");
    QTest::newRow("commands, then a table") << QStringLiteral(
        "CREATE TABLE eqt (x integer); INSERT INTO eqt VALUES (1), (NULL); SELECT x FROM eqt; "
        "DROP TABLE eqt;");
    QTest::newRow("a table, then a failing statement")
        << mixedRows(2000).chopped(1) + QStringLiteral("; SELECT * FROM nowhere;");
    QTest::newRow("an error midway through the rows") << failsMidway;
    QTest::newRow("commands only") << QStringLiteral("CREATE TABLE eqt (x integer); DROP TABLE eqt;");
    QTest::newRow("past the gateway's row cap") << mixedRows(50010);
}

void tst_e2e_streamed::theEditorEndsAsWithTheWholeReply()
{
    QFETCH(QString, text);
    SQLEditorComponent *editor = openEditor();
    const auto run = [&](bool asItComes) {
        service()->setGridOperations(asItComes ? QStringList{QStringLiteral("SqlEditor")} : QStringList{});
        start(text);
        [] { QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), 60000); }();
        const EditorState state = stateOf(editor);
        closeAllBoxes();
        return state;
    };
    const EditorState streamed = run(true);
    const EditorState whole = run(false);
    service()->setGridOperations({QStringLiteral("SqlEditor")});
    QVERIFY(!whole.outcomes.isEmpty());
    QCOMPARE(streamed.outcomes, whole.outcomes);
    QCOMPARE(streamed.current, whole.current);
    QCOMPARE(streamed.error, whole.error);
    QCOMPARE(streamed.truncated, whole.truncated);
    QCOMPARE(streamed.state, whole.state);
    QCOMPARE(streamed.status, whole.status);
    QCOMPARE(streamed.messages, whole.messages);
    QCOMPARE(streamed.columns, whole.columns);
    QCOMPARE(streamed.cells.size(), whole.cells.size());
    QVERIFY(streamed == whole);
}

void tst_e2e_streamed::shots()
{
    const QString dir = qEnvironmentVariable("ORNAVEL_SHOTS_DIR");
    if (dir.isEmpty())
        QSKIP("ORNAVEL_SHOTS_DIR is not set");
    SQLEditorComponent *editor = openEditor();
    for (const QSize size : {QSize(360, 640), QSize(1280, 800)}) {
        window()->resize(size);
        QTest::qWait(200);
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        bool shot = false;
        const auto during = connect(editor->gridModel(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (!shot && editor->isRunning() && editor->resultRowCount() > 8000) {
                shot = true;
                QVERIFY(window()->grabWindow().save(dir + QStringLiteral("/sqleditor-arriving") + suffix));
            }
        });
        start(mixedRows(kRows));
        settle();
        disconnect(during);
        QVERIFY(shot);
        QTest::qWait(200);
        QVERIFY(window()->grabWindow().save(dir + QStringLiteral("/sqleditor-arrived") + suffix));
    }
    window()->resize(1280, 800);
}

void tst_e2e_streamed::theRowsReceivedStayWhenTheGatewayDiesMidway()
{
    SQLEditorComponent *editor = openEditor();
    // The row cap's worth of wide rows that hardly compress: far more bytes than the buffers between
    // the gateway and the grid hold, so most of them are still to come when the gateway dies.
    constexpr int rows = 50000;
#ifdef E2E_POSTGRES
    const QString sql =
        QStringLiteral("SELECT g AS id, (SELECT string_agg(md5(random()::text || g || k), '') "
                       "FROM generate_series(1, 32) AS k) AS noise "
                       "FROM generate_series(1, %1) AS g;")
            .arg(rows);
#else
    const QString sql = QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s "
                                       "WHERE g < %1) SELECT g AS id, hex(randomblob(512)) AS noise FROM s;")
                            .arg(rows);
#endif
    bool killed = false;
    const auto first = connect(service(), &WebService::replyRows, this, [&] {
        if (!killed && editor->resultRowCount() > 5000) {
            killed = true;
            m_session.killGateway();
        }
    });
    start(sql);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isRunning(), 30000);
    disconnect(first);
    QVERIFY(killed);
    const int kept = editor->resultRowCount();
    QVERIFY2(kept > 0 && kept < rows, qPrintable(QString::number(kept)));
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(editor->gridModel()->cellText(0, 0), QStringLiteral("1"));
    QCOMPARE(editor->gridModel()->cellText(kept - 1, 0), QString::number(kept));
    QVERIFY2(!editor->errorText().isEmpty(), qPrintable(editor->statusText()));
    QVERIFY2(
        editor->statusText().startsWith(QLatin1String("Failed after ")) &&
            editor->statusText().endsWith(
                QStringLiteral("the %1 received are kept").arg(GridTableModel::rowsPhrase(kept, QString()))),
        qPrintable(editor->statusText()));
    QTRY_COMPARE(openMessages().size(), 1);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_streamed test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_streamed.moc"
