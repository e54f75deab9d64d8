// The real client against the real gateway: the SQL editor runs statements on the connected
// database, a result past the configured row cap shows the gateway's note, and a rename action
// renames a table, which the explorer shows after going back, whatever quotes the new name holds.
#include "EditorSession.h"
#include "TypeText.h"
#include "ui/views/ActionsComponent.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/Utilities.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>

using namespace guitest;

namespace {
/// The gateway's row cap for users' SQL, set through its configuration file.
constexpr int kMaxRows = 3;
/// The rows of a detail view's first data page, set the same way (below the row cap, which also holds).
constexpr int kPageRows = 2;
} // namespace

class tst_e2e_objecttools final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sqlEditorRunsStatements();
    void severalStatementsListTheirOutcomes();
    void historyOutlivesARestart();
    void aResultPastTheRowCapSaysWhereItWasCut();
    void aCutDataPageSaysHowManyRowsTheTableHas();
    void valuesReadCopyAndExportAsStored();
    void renameActionRenamesTheTable();
    void aTypedNameCannotChangeTheStatement();
    // Last: until the statement has stopped, the database is busy with it.
    void cancelStopsTheStatementOnTheDatabase();
    /// A failed case leaves no box open and the explorer shown for the next one.
    void cleanup();

private:
    [[nodiscard]] QQuickWindow *window() const { return m_session.window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return m_session.control(name); }
    [[nodiscard]] DialogUtils *navigator() const { return m_session.navigator(); }
    /// A shown item among the drawn ones, popups and delegates included.
    [[nodiscard]] QQuickItem *findDrawn(const char *name) const
    {
        return findDrawnIn(window()->contentItem(), QString::fromLatin1(name));
    }
    static QQuickItem *findDrawnIn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = findDrawnIn(child, name))
                return found;
        }
        return nullptr;
    }
    /// Waits for the request under way to end; fails on any message shown meanwhile.
    void settle();
    void runSql(const QString &sql);
    /// The explorer's TABLE_NAME cells.
    [[nodiscard]] QStringList explorerTables() const;
    /// Selects `table`'s row as the explorer's grid gives it and opens its Rename action.
    void openRename(const QString &table);

    e2e::EditorSession m_session;
};

void tst_e2e_objecttools::initTestCase()
{
    m_session.start(QByteArrayLiteral("[sql]\nmax_rows = ") + QByteArray::number(kMaxRows) +
                    QByteArrayLiteral("\n[targets]\npage_rows = ") + QByteArray::number(kPageRows) + '\n');
}

void tst_e2e_objecttools::cleanupTestCase()
{
    m_session.stop();
}

void tst_e2e_objecttools::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), 30000);
    closeAllBoxes();
    navigator()->DisplayDatabaseExplorerView();
}

void tst_e2e_objecttools::settle()
{
    m_session.settle();
}

void tst_e2e_objecttools::runSql(const QString &sql)
{
    objecttools::runInEditor(window(), navigator()->dlgSQLEditorView(), sql);
}

QStringList tst_e2e_objecttools::explorerTables() const
{
    QStringList tables;
    GridTableModel *grid = navigator()->dlgDatabaseExplorerView()->gridModel();
    for (int row = 0; row < grid->rowCount(); ++row)
        tables.append(grid->rowAt(row).childText("TABLE_NAME"));
    return tables;
}

void tst_e2e_objecttools::openRename(const QString &table)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    model->setSELECTED_ROW(
        ornavel::Document::parse(
            QStringLiteral("<Row><TABLE_NAME>%1</TABLE_NAME></Row>").arg(table.toHtmlEscaped()).toUtf8())
            .document);
    Utilities::getActions();
    QTRY_VERIFY_WITH_TIMEOUT(!model->ACTIONS().isNone() || !openMessages().isEmpty(), 20000);
    settle();
    int rename = -1;
    const ornavel::DocumentList actions = model->ACTIONS();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i).attribute("Name") == QLatin1String("Rename"))
            rename = i;
    }
    QVERIFY2(rename >= 0, "the table has no Rename action");
    QVERIFY(navigator()->dlgDatabaseExplorerView()->chooseAction(rename));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::ActionsDialog || !openMessages().isEmpty(),
                             20000);
    settle();
    ActionsComponent *actionsScreen = navigator()->dlgActionsView();
    QCOMPARE(actionsScreen->currentState(), ActionsComponent::DISPLAY_QUERY_STRING);
    QVERIFY(actionsScreen->IS_INPUT_REQUIRED());
    QTRY_VERIFY(control("txtInputParmValue"));
}

void tst_e2e_objecttools::sqlEditorRunsStatements()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();

    runSql(QStringLiteral("CREATE TABLE orders (id integer, note text);\n"
                          "INSERT INTO orders VALUES (1, 'first'), (2, 'second');"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_TEXT);

    runSql(QStringLiteral("SELECT id, note\n  FROM orders\n ORDER BY id;"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(editor->resultRowCount(), 2);
    GridTableModel *grid = editor->gridModel();
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->data(grid->index(1, 1)).toString(), QStringLiteral("second"));
    QVERIFY(editor->lastElapsedMs() >= 0);
    QTRY_VERIFY(control("grdQueryResult"));

    runSql(QStringLiteral("UPDATE orders SET note = 'changed' WHERE id = 2;"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_TEXT);
    QVERIFY2(editor->RESULT_DATA_TEXT().contains(QLatin1Char('1')), qPrintable(editor->RESULT_DATA_TEXT()));
    QTRY_COMPARE(control("txtQueryResult")->property("text").toString(), editor->RESULT_DATA_TEXT());

    // The database's own message, in the pane, and the last grid is gone.
    runSql(QStringLiteral("SELECT * FROM no_such_table;"));
    const QStringList messages = openMessages();
    QCOMPARE(messages.size(), 1);
    closeAllBoxes();
    QVERIFY2(editor->errorText().contains(QLatin1String("no_such_table")), qPrintable(editor->errorText()));
    QTRY_VERIFY(control("lblQueryError"));
    QCOMPARE(control("lblQueryError")->property("text").toString(), editor->errorText());
    QCOMPARE(editor->resultRowCount(), 0);
    QCOMPARE(editor->RESULT_DATA_TEXT(), QString());
    QCOMPARE(editor->history().size(), 4);
    click(control("btnBack"));
}

// Several statements: each one's outcome in order, the last table (without rows, but with its
// header) as the grid, an earlier one on a tap; an error names its statement and keeps what came
// before it.
void tst_e2e_objecttools::severalStatementsListTheirOutcomes()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    runSql(QStringLiteral("CREATE TABLE multi (a integer);\nINSERT INTO multi VALUES (1), (2), (3);\n"
                          "SELECT a FROM multi ORDER BY a;\nSELECT a FROM multi WHERE a > 5;"));
    QCOMPARE(openMessages(), QStringList());
    QStringList lines;
    for (int i = 0; i < editor->outcomes()->rowCount(); ++i)
        lines << editor->outcomes()->data(editor->outcomes()->index(i)).toString();
    QCOMPARE(lines, (QStringList{"1: CREATE TABLE", "2: 3 rows affected", "3: 3 rows", "4: 0 rows"}));
    QTRY_VERIFY(control("lstOutcomes"));
    QCOMPARE(editor->currentState(), ResultScreen::RESULT_IS_GRID);
    QCOMPARE(editor->gridModel()->headers(), QStringList{QStringLiteral("a")});
    QCOMPARE(editor->resultRowCount(), 0);
    QTRY_VERIFY(control("lblEmptyGrid"));
    QCOMPARE(control("lblEmptyGrid")->property("text").toString(), QStringLiteral("0 rows"));
    QVERIFY2(editor->statusText().startsWith(QLatin1String("0 rows in ")), qPrintable(editor->statusText()));
    editor->openOutcome(2);
    QCOMPARE(editor->resultRowCount(), 3);
    QCOMPARE(editor->gridModel()->cellText(2, 0), QStringLiteral("3"));

    runSql(QStringLiteral("SELECT count(*) AS n FROM multi; SELECT * FROM nowhere;"));
    QCOMPARE(openMessages().size(), 1);
    closeAllBoxes();
    QVERIFY2(editor->errorText().startsWith(QLatin1String("Statement 2: ")) &&
                 editor->errorText().contains(QLatin1String("nowhere")),
             qPrintable(editor->errorText()));
    QCOMPARE(editor->outcomes()->count(), 2);
    QCOMPARE(editor->outcomes()->data(editor->outcomes()->index(0)).toString(), QStringLiteral("1: 1 row"));
    QCOMPARE(editor->resultRowCount(), 0);
    editor->openOutcome(0);
    QCOMPARE(editor->gridModel()->cellText(0, 0), QStringLiteral("3"));
    runSql(QStringLiteral("DROP TABLE multi;"));
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
}

// Cancel from the editor: the call ends at once, and the gateway, seeing its client gone, stops
// the statement on the database within a second.
void tst_e2e_objecttools::cancelStopsTheStatementOnTheDatabase()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
#ifdef E2E_POSTGRES
    const QString sleeper = QStringLiteral("SELECT pg_sleep(60);");
    targettest::PgAdmin admin(m_session.database()->name());
    QVERIFY2(admin.ok(), qPrintable(admin.error()));
    const QString running = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(60);' AND state = 'active'");
    objecttools::typeLines(control("txtQuery"), sleeper);
    click(control("btnExecuteQuery"));
    QTRY_COMPARE_WITH_TIMEOUT(admin.scalar(running), QStringLiteral("1"), 10000);
#else
    runSql(QStringLiteral("CREATE TABLE cancel_probe (n integer);"));
    QCOMPARE(openMessages(), QStringList());
    // Holds the database's write lock while it counts for ever.
    objecttools::typeLines(
        control("txtQuery"),
        QStringLiteral("INSERT INTO cancel_probe SELECT count(*) FROM (WITH RECURSIVE "
                       "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n);"));
    click(control("btnExecuteQuery"));
    QTest::qWait(500);
#endif
    QTRY_VERIFY(editor->isRunning());
    QTRY_VERIFY(findDrawn("btnCancel"));
    click(findDrawn("btnCancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isRunning(), 1000);
    QVERIFY2(editor->statusText().startsWith(QLatin1String("Cancelled after ")),
             qPrintable(editor->statusText()));
    QCOMPARE(openMessages(), QStringList());
    QElapsedTimer since;
    since.start();
#ifdef E2E_POSTGRES
    QTRY_COMPARE_WITH_TIMEOUT(admin.scalar(running), QStringLiteral("0"), 2000);
#else
    // The interrupted statement let go of the lock: another write goes through at once.
    runSql(QStringLiteral("INSERT INTO cancel_probe VALUES (0);"));
    QCOMPARE(openMessages(), QStringList());
    QVERIFY2(since.elapsed() < 2000, qPrintable(QString::number(since.elapsed())));
    runSql(QStringLiteral("DROP TABLE cancel_probe;"));
#endif
    QTRY_VERIFY2_WITH_TIMEOUT(
        m_session.gateway().err().contains(QLatin1String("cancel"), Qt::CaseInsensitive) ||
            m_session.gateway().out().contains(QLatin1String("cancel"), Qt::CaseInsensitive),
        "the gateway does not log the cancel", 2000);
    click(control("btnBack"));
}

// The draft and the statements run are there again after the app starts anew.
void tst_e2e_objecttools::historyOutlivesARestart()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    runSql(QStringLiteral("SELECT 41 + 1 AS answer;"));
    QCOMPARE(openMessages(), QStringList());
    objecttools::typeLines(control("txtQuery"), QStringLiteral("SELECT 'not yet run'"));
    click(control("btnBack"));
    settle();

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<UserInfoVO> user = model->USER_INFO()->sharedFromThis().objectCast<UserInfoVO>();
    m_session.startApplication();
    if (QTest::currentTestFailed())
        return;
    // The same user, logged in again.
    m_session.logIn();
    if (QTest::currentTestFailed())
        return;
    navigator()->DisplaySQLEditorView();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    QCOMPARE(editor->queryText(), QStringLiteral("SELECT 'not yet run'"));
    QVERIFY(!editor->history().isEmpty());
    QCOMPARE(editor->history().constFirst(), QStringLiteral("SELECT 41 + 1 AS answer;"));
    QCOMPARE(editor->historyModel()->entries().constFirst().rows, 1);
    Q_UNUSED(user)
    navigator()->DisplayDatabaseExplorerView();
    settle();
}

void tst_e2e_objecttools::aResultPastTheRowCapSaysWhereItWasCut()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    runSql(QStringLiteral("CREATE TABLE many (n integer);\n"
                          "INSERT INTO many VALUES (1), (2), (3), (4), (5);"));
    QCOMPARE(openMessages(), QStringList());

    runSql(QStringLiteral("SELECT n FROM many ORDER BY n;"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(editor->resultRowCount(), kMaxRows);
    QCOMPARE(editor->truncatedNote(), QStringLiteral("first 3 rows"));
    QTRY_VERIFY(control("lblStatus"));
    QTRY_VERIFY2(control("lblStatus")
                     ->property("text")
                     .toString()
                     .startsWith(QStringLiteral("3 rows (the first 3; the result has more) in ")),
                 qPrintable(control("lblStatus")->property("text").toString()));

    // Within the cap there is no note.
    runSql(QStringLiteral("SELECT n FROM many WHERE n < 3;"));
    QCOMPARE(editor->truncatedNote(), QString());
    QTRY_VERIFY(control("lblStatus")->property("text").toString().startsWith(QStringLiteral("2 rows in ")));
    runSql(QStringLiteral("DROP TABLE many;"));
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
}

// A table longer than the detail view's data page: the tab says how much of it is shown, from the
// gateway's figure for the whole table, and the SQL editor is one tap away for the rest.
void tst_e2e_objecttools::aCutDataPageSaysHowManyRowsTheTableHas()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    explorer->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
#ifdef E2E_POSTGRES
    runSql(QStringLiteral("CREATE TABLE paged (n integer);\n"
                          "INSERT INTO paged SELECT generate_series(1, 40);\n"
                          "ANALYZE paged;"));
#else
    runSql(QStringLiteral("CREATE TABLE paged (n integer);\n"
                          "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40)\n"
                          "INSERT INTO paged SELECT n FROM c;\n"
                          "ANALYZE paged;"));
#endif
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
    settle();

    // The explorer's row of the table, as its grid would hand it over.
    model->setSELECTED_ROW(
        ornavel::Document::parse(QByteArrayLiteral("<Row><TABLE_NAME>paged</TABLE_NAME></Row>")).document);
    explorer->openDetailsView();
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::DetailViewDialog || !openMessages().isEmpty(), 20000);
    settle();
    DetailViewComponent *detail = navigator()->dlgDetailView();
    const int dataTab = static_cast<int>(detail->tabCaptions().indexOf(QStringLiteral("Data")));
    QVERIFY2(dataTab >= 0, qPrintable(detail->tabCaptions().join(QLatin1Char(','))));
    detail->selectTab(dataTab);
    QTRY_VERIFY2_WITH_TIMEOUT(detail->rowCount() == kPageRows || !openMessages().isEmpty(),
                              qPrintable(QStringLiteral("%1 rows, %2, %3")
                                             .arg(detail->rowCount())
                                             .arg(detail->currentState(), detail->DETAILS_VIEW_TEXT_DATA())),
                              20000);
    settle();
    QTRY_VERIFY(control("lblRowCount"));
    QCOMPARE(control("lblRowCount")->property("text").toString(),
             QStringLiteral("first %1 of about 40 rows").arg(kPageRows));

    click(control("btnOpenInSqlEditor"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::SQLEditorDialog);
    QTRY_COMPARE(control("txtQuery")->property("text").toString(),
                 QStringLiteral(R"(SELECT * FROM "%1"."paged";)").arg(QLatin1String(e2e::schemaName)));
    runSql(QStringLiteral("DROP TABLE paged;"));
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
    settle();
}

// What the database holds is what the grid shows, copies and exports: NULL apart from the empty
// string, numbers known as numbers, quotes, commas, line breaks and non-ASCII text kept; the
// keyboard runs and clears.
void tst_e2e_objecttools::valuesReadCopyAndExportAsStored()
{
    navigator()->dlgDatabaseExplorerView()->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    SQLEditorComponent *editor = navigator()->dlgSQLEditorView();
    runSql(QStringLiteral("CREATE TABLE people (id integer, name text, note text);\n"
                          "INSERT INTO people VALUES (1, 'Ann', NULL), (2, '', 'two\nlines'),"
                          " (3, 'Zo\u00eb \"Z\"', 'x,y');"));
    QCOMPARE(openMessages(), QStringList());

    // Ctrl+L clears the text; Ctrl+Enter runs what is typed.
    control("txtQuery")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_L, Qt::ControlModifier);
    QTRY_COMPARE(editor->queryText(), QString());
    objecttools::typeLines(control("txtQuery"),
                           QStringLiteral("SELECT id, name, note FROM people ORDER BY id;"));
    QTest::keyClick(window(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(editor->resultRowCount() == 3 || !openMessages().isEmpty(), 20000);
    settle();
    QTRY_VERIFY(!editor->isRunning());

    GridTableModel *grid = editor->gridModel();
    QCOMPARE(grid->columnCount(), 3);
    QVERIFY(grid->data(grid->index(0, 2), GridTableModel::IsNullRole).toBool());
    QVERIFY(!grid->data(grid->index(1, 1), GridTableModel::IsNullRole).toBool());
    QCOMPARE(grid->cellValue(1, 1), QString());
    QVERIFY(grid->data(grid->index(0, 0), GridTableModel::NumericRole).toBool());
    QVERIFY(!grid->data(grid->index(0, 1), GridTableModel::NumericRole).toBool());
    QCOMPARE(grid->cellValue(1, 2), QStringLiteral("two\nlines"));
    QCOMPARE(grid->cellValue(2, 1), QStringLiteral("Zo\u00eb \"Z\""));

    grid->copyShownRows();
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, grid->shownRowsAsText());
    QVERIFY2(copied.contains(QStringLiteral("3\tZo\u00eb \"Z\"\tx,y")), qPrintable(copied));

    QTemporaryDir exportDir;
    QVERIFY(exportDir.isValid());
    const QString file = exportDir.filePath(QStringLiteral("people.csv"));
    QCOMPARE(editor->exportCsv(QUrl::fromLocalFile(file)), QString());
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY2(bytes.startsWith("id,name,note"), bytes.constData());
    QVERIFY2(bytes.contains("\"two\nlines\""), bytes.constData());
    QVERIFY2(bytes.contains("3,\"Zo\xc3\xab \"\"Z\"\"\",\"x,y\""), bytes.constData());

    runSql(QStringLiteral("DROP TABLE people;"));
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
    settle();
}

void tst_e2e_objecttools::renameActionRenamesTheTable()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    openRename(QStringLiteral("orders"));
    if (QTest::currentTestFailed())
        return;
    ActionsComponent *actionsScreen = navigator()->dlgActionsView();

    typeInto(control("txtInputParmValue"), QStringLiteral("  orders_renamed "));
    click(control("btnExecuteActionsQuery"));
    QTRY_VERIFY_WITH_TIMEOUT(actionsScreen->currentState() != ActionsComponent::DISPLAY_QUERY_STRING ||
                                 !openMessages().isEmpty(),
                             20000);
    settle();
    QVERIFY2(actionsScreen->QUERY_RESULT().contains(QLatin1String("\"orders_renamed\"")),
             qPrintable(actionsScreen->QUERY_RESULT()));
    QCOMPARE(actionsScreen->statusflag(), QStringLiteral("yes"));

    // Back: the explorer reloads its data at once.
    const ornavel::DocumentList shownBefore = model->DATABASE_EXPLORER_GRID_DATA();
    click(control("btnBack"));
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QVERIFY(!model->IS_REFRESH_DATA());
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), 30000);
    const QStringList reloadMessages = openMessages();
    const bool explorerServed = reloadMessages.isEmpty();
    if (!explorerServed) {
        // A gateway without the explorer's operations says so; anything else is a failure.
        QCOMPARE(reloadMessages.size(), 1);
        QVERIFY2(reloadMessages.constFirst().contains(QLatin1String("GetDatabaseData is not available")),
                 qPrintable(reloadMessages.constFirst()));
        closeAllBoxes();
    } else {
        QVERIFY(model->DATABASE_EXPLORER_GRID_DATA() != shownBefore);
        QTRY_VERIFY(explorerTables().contains(QStringLiteral("orders_renamed")));
        QVERIFY(!explorerTables().contains(QStringLiteral("orders")));
    }

    // The database agrees: the new name answers, the old one is gone.
    explorer->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    runSql(QStringLiteral("SELECT count(*) AS n FROM orders_renamed;"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(navigator()->dlgSQLEditorView()->resultRowCount(), 1);
    runSql(QStringLiteral("SELECT * FROM orders;"));
    QCOMPARE(openMessages().size(), 1);
    closeAllBoxes();
    if (!explorerServed)
        QSKIP("this gateway does not serve GetDatabaseData yet: the explorer's list after the rename is not "
              "checked");
}

// What is typed for the new name is written as a name: quotes in it stay in it, on both targets,
// and a name made to end the statement early names a table and does nothing else.
void tst_e2e_objecttools::aTypedNameCannotChangeTheStatement()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DatabaseExplorerComponent *explorer = navigator()->dlgDatabaseExplorerView();
    explorer->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    runSql(QStringLiteral("CREATE TABLE canary (n integer);\nCREATE TABLE quoting (n integer);"));
    QCOMPARE(openMessages(), QStringList());
    click(control("btnBack"));
    settle();

    const QString weird = QStringLiteral(R"(we"ird)");
    const QString hostile = QStringLiteral(R"(x"; DROP TABLE canary; --)");
    const std::pair<QString, QString> renames[] = {{QStringLiteral("quoting"), weird},
                                                   {weird, QStringLiteral("quoting")},
                                                   {QStringLiteral("quoting"), hostile}};
    for (const auto &[from, to] : renames) {
        openRename(from);
        if (QTest::currentTestFailed())
            return;
        typeInto(control("txtInputParmValue"), to);
        click(control("btnExecuteActionsQuery"));
        ActionsComponent *actionsScreen = navigator()->dlgActionsView();
        QTRY_VERIFY_WITH_TIMEOUT(actionsScreen->currentState() != ActionsComponent::DISPLAY_QUERY_STRING ||
                                     !openMessages().isEmpty(),
                                 20000);
        settle();
        QCOMPARE(actionsScreen->statusflag(), QStringLiteral("yes"));
        click(control("btnBack"));
        QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
        settle();
        // The explorer has reloaded its list once the request is over.
        QVERIFY(explorerTables().contains(QStringLiteral("canary")));
        QVERIFY(explorerTables().contains(to));
        QVERIFY(!explorerTables().contains(from));
        const QString quoted = QLatin1Char('"') +
                               QString(to).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                               QLatin1Char('"');
        QVERIFY2(
            actionsScreen->QUERY_RESULT().endsWith(QLatin1String("RENAME TO ") + quoted + QLatin1Char(';')),
            qPrintable(actionsScreen->QUERY_RESULT()));
    }

    // The database agrees: the canary is there, and the odd name is just a name.
    explorer->openSQLEditor();
    QTRY_VERIFY(control("txtQuery"));
    runSql(QStringLiteral("SELECT count(*) AS n FROM canary;"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(navigator()->dlgSQLEditorView()->resultRowCount(), 1);
    runSql(QStringLiteral(R"(SELECT count(*) AS n FROM "x""; DROP TABLE canary; --";)"));
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(navigator()->dlgSQLEditorView()->resultRowCount(), 1);
    click(control("btnBack"));
    settle();
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_objecttools test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_objecttools.moc"
