/*
 * Runs the client in-process against a gateway and checks it by clicking and typing on its
 * screens, leaving numbered pictures behind. QTest calls initTestCase, which settles the gateway's
 * address and password before it builds the application, then walk, then cleanupTestCase. In walk,
 * press and waitForView both go through settle, so a busy client is waited for and an open message
 * ends the run. The helpers share the window pointer and the picture counter, and read the current
 * view from the ORNAVELMODEL singleton. Their checks return only from the helper itself, which is
 * why walk wraps the calls in STEP.
 */
#include "ExplorerTest.h"
#include "GatewayProcess.h"
#include "TypeText.h"
#include "settings/ViewNames.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

using namespace guitest;
using namespace explorertest;

namespace {

// For waits that may depend on a reply from the gateway. The QTRY macros used without it give up
// after QTest's default of five seconds.
constexpr int kTimeoutMs = 30000;

// The helpers fail the road from inside themselves; the road stops at the first step that failed.
#define STEP(call)                                                                                           \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

/// Where the road runs: a gateway named by the environment (scripts/demo), or, without one, a
/// demo gateway of its own in a scratch folder.
struct RoadSettings
{
    // Empty means no gateway was named: initTestCase then starts one and overwrites both this
    // address and the password below.
    QString root = qEnvironmentVariable("ORNAVEL_ROAD_URL");
    QString user = qEnvironmentVariable("ORNAVEL_ROAD_USER", QStringLiteral("demo"));
    QString password = qEnvironmentVariable("ORNAVEL_ROAD_PASSWORD");
    QString outDir = qEnvironmentVariable("ORNAVEL_ROAD_DIR", QDir::currentPath() + QStringLiteral("/road"));
    QSize size = parseSize(qEnvironmentVariable("ORNAVEL_ROAD_SIZE", QStringLiteral("1280x800")));

    // "1440x900" gives QSize(1440, 900); "1440 x 900" does not match and gives 1280x800. The
    // fallback is also needed for a variable that is set but empty, because qEnvironmentVariable
    // uses its default only for an unset one.
    static QSize parseSize(const QString &text)
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(text);
        return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                : QSize(1280, 800);
    }
};

} // namespace

// The road a newcomer takes through the client, against the gateway's demo shop: log in, list the
// connections, connect, list the tables, filter and sort them, show a DDL, open a detail view, run
// a query, open the monitor. Every step is taken through the screen's own controls and saved as a
// PNG; a step that does not reach its screen, or that shows a message, fails the road.
class Road final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void walk();

private:
    // Looks the item up afresh on each call, so callers test for null while a screen is still
    // being built.
    QQuickItem *control(const char *name) const { return named(m_window, QLatin1String(name)); }
    void press(const char *name);
    void settle();
    void waitForView(const QString &view);
    void shoot(const char *name);
    QQuickItem *headerCell(const QString &text) const;

    RoadSettings m_road;
    // Optional so that the isolation starts in initTestCase and not when the Road object is
    // constructed.
    std::optional<IsolatedSettings> m_settings;
    QTemporaryDir m_data;
    gatewaytest::ServingGateway m_gateway;
    // Declared after the settings, the data folder and the gateway, so it is destroyed before them
    // even if cleanupTestCase did not reset it.
    std::unique_ptr<ORNAVEL> m_application;
    // Taken from m_application and not deleted here; it must not be used once the application is
    // reset.
    QQuickWindow *m_window = nullptr;
    int m_step = 0;
};

// When a check fails here QTest skips walk but still runs cleanupTestCase, so the cleanup has to
// cope with a setup that stopped halfway.
void Road::initTestCase()
{
    if (m_road.root.isEmpty()) {
        QVERIFY(m_data.isValid());
        // Fills the scratch folder and prints the password; the gateway started below serves the
        // same folder, so that password fits it.
        const gatewaytest::ProcessResult demo =
            gatewaytest::runGateway({QStringLiteral("demo"), QStringLiteral("--data"), m_data.path()});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        // MultilineOption lets ^ and $ match at line ends inside the whole output: a line
        // "Password: abc123" yields "abc123".
        const QRegularExpressionMatch password =
            QRegularExpression(QStringLiteral("^Password: (\\S+)$"), QRegularExpression::MultilineOption)
                .match(demo.out);
        QVERIFY2(password.hasMatch(), qPrintable(demo.out));
        m_road.password = password.captured(1);
        QVERIFY(m_gateway.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral("--data"), m_data.path()}));
        m_road.root = QStringLiteral("http://127.0.0.1:%1").arg(m_gateway.port());
    }
    // Can fail only for a gateway named by the environment, since the branch above captures at
    // least one character.
    QVERIFY2(!m_road.password.isEmpty(), "ORNAVEL_ROAD_PASSWORD is not set");
    QDir out(m_road.outDir);
    // Only this road's own pictures go, so a rerun leaves no stale step behind.
    QVERIFY(out.mkpath(QStringLiteral(".")));
    // The pattern matches the names shoot gives, such as 03-object-types.png, and leaves a file
    // like notes.png alone.
    for (const QString &old : out.entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files))
        QVERIFY(out.remove(old));

    m_settings.emplace();
    QVERIFY(m_settings->isValid());
    IsolatedSettings::storeRoot(m_road.root);
    m_application = std::make_unique<ORNAVEL>(QUrl(m_road.root + QLatin1Char('/')));
    QVERIFY(m_application->start());
    m_window = m_application->window();
    m_window->resize(m_road.size);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// The client goes before the gateway, so it never runs against a gateway that has already stopped.
// Boxes left open by a failed step are closed first.
void Road::cleanupTestCase()
{
    closeAllBoxes();
    m_application.reset();
    // The port decides: the temporary folder exists even when the environment named the gateway,
    // but then none was started here and there is nothing to stop.
    if (!m_data.path().isEmpty() && m_gateway.port() != 0)
        QCOMPARE(m_gateway.stop(), 0);
}

// Waits for the busy cursor to go before looking for messages, so that one raised by the finished
// request is seen. The message's text becomes the failure text.
void Road::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), kTimeoutMs);
    QVERIFY2(openMessages().isEmpty(), qPrintable(openMessages().join(QLatin1Char('\n'))));
}

// Settles first so that the click does not land while a request is still running, then waits for
// the control to exist and be enabled.
void Road::press(const char *name)
{
    settle();
    QTRY_VERIFY2(control(name) && control(name)->isEnabled(), name);
    click(control(name));
}

// An open message also ends the wait: after a refused login, settle reports the message at once
// instead of the road sitting out the full timeout. The last comparison checks that the view is
// still the expected one after settling.
void Road::waitForView(const QString &view)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == view || !openMessages().isEmpty(), kTimeoutMs);
    settle();
    QCOMPARE(model->CURRENT_VIEW(), view);
}

// The counter is raised before use and padded to two digits, so the first picture is 01-login.png.
// Adding a picture to walk shifts the later numbers, and tst_demo.cpp expects the monitor as
// 09-monitor.png.
void Road::shoot(const char *name)
{
    // Let the last reply's rows be laid out and drawn before the picture.
    QTest::qWait(300);
    const QString path = QStringLiteral("%1/%2-%3.png")
                             .arg(m_road.outDir)
                             .arg(++m_step, 2, 10, QLatin1Char('0'))
                             .arg(QLatin1String(name));
    const QImage image = m_window->grabWindow();
    QVERIFY2(!image.isNull() && image.save(path), qPrintable(path));
    std::printf("road: %s\n", qPrintable(QDir::toNativeSeparators(path)));
    // Flushed so that the path shows up at once even when stdout is a pipe.
    std::fflush(stdout);
}

// Searches grid, then header, then cell, and returns null if one of them is absent, so callers can
// retry it inside QTRY_VERIFY.
QQuickItem *Road::headerCell(const QString &text) const
{
    QQuickItem *grid = control("grdDisplay");
    QQuickItem *header =
        grid ? findItem(grid,
                        [](QQuickItem *item) { return item->objectName() == QLatin1String("gridHeader"); })
             : nullptr;
    return header ? findItem(header,
                             [&](QQuickItem *item) {
                                 // An item without a "column" property returns an invalid
                                 // QVariant, which keeps other items showing the same text from
                                 // matching.
                                 return item->property("column").isValid() &&
                                        item->property("display").toString() == text;
                             })
                  : nullptr;
}

// One slot rather than several, because each part starts from the screen the previous one left and
// returns to the explorer before the next.
void Road::walk()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DialogUtils *navigator = m_application->dialogUtils();
    QTRY_VERIFY_WITH_TIMEOUT(model->IsInternetConnectionAvailable(), kTimeoutMs);
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);

    // Log in.
    STEP(typeInto(control("txtUserName"), m_road.user));
    STEP(typeInto(control("txtPassword"), m_road.password));
    STEP(shoot("login"));
    STEP(press("btnLogin"));
    STEP(waitForView(ViewNames::ConnectionsDialog));

    // The user's connections, and the demo profile's Connect.
    QQuickItem *connect = nullptr;
    // The assignment sits inside the retried condition, so the pointer holds the button found by
    // the last attempt.
    QTRY_VERIFY_WITH_TIMEOUT((connect = control("btnConnectDatabase")) != nullptr, kTimeoutMs);
    STEP(settle());
    STEP(shoot("connections"));
    STEP(click(connect));
    STEP(waitForView(ViewNames::DatabaseExplorerDialog));
    DatabaseExplorerComponent *explorer = navigator->dlgDatabaseExplorerView();
    GridTableModel *grid = explorer->gridModel();
    // The view changes before the rows are certain to be there, so they are waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(grid->rowCount() > 0, kTimeoutMs);
    STEP(settle());

    // The schema's tables, through the object type chooser.
    const RecordList *types = model->SELECTED_SCHEMA_SYS_OBJECT()->SUB_SCHEMAS();
    // Positions in the schema list, used below to index objectTypeNames(), so both lists must keep
    // the same order. A null list skips the loop and leaves -1, which the checks after it turn
    // into a failure.
    int tables = -1;
    int views = -1;
    for (int i = 0; types && i < types->count(); ++i) {
        if (types->itemAt<SchemaVO>(i)->OBJECT_TYPE_NAME() == QLatin1String("TABLE"))
            tables = i;
        if (types->itemAt<SchemaVO>(i)->OBJECT_TYPE_NAME() == QLatin1String("VIEW"))
            views = i;
    }
    QVERIFY(tables >= 0);
    // The explorer opens on the tables; the chooser goes to the views and back, as a user would.
    QVERIFY(views >= 0);
    STEP(clickAt(m_window, control("btnSelectedSchemaObjectsCalloutButton")));
    QTRY_VERIFY(
        listEntry(m_window, QStringLiteral("lstSelectedSchemaObjects"), explorer->objectTypeNames()[views]));
    STEP(shoot("object-types"));
    STEP(clickAt(m_window, listEntry(m_window, QStringLiteral("lstSelectedSchemaObjects"),
                                     explorer->objectTypeNames()[views])));
    // Counting rows would not do, as the tables' rows may still be in the grid; a VIEW_NAME field
    // shows that the views have replaced them.
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("VIEW_NAME"), kTimeoutMs);
    STEP(settle());
    QTRY_VERIFY(!control("lstSelectedSchemaObjects"));
    STEP(choose(m_window, "btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
                explorer->objectTypeNames()[tables]));
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("TABLE_NAME"),
                             kTimeoutMs);
    STEP(settle());
    QTRY_VERIFY(gridCell(m_window, 0, 0));
    STEP(shoot("tables"));

    // Filter on the table name and sort it, newest letter first, with the column's header.
    int nameColumn = -1;
    // The index found by data field also selects the header text, so the steps below do not depend
    // on the column's caption or place.
    for (int c = 0; c < grid->columns().size(); ++c) {
        if (grid->columns().at(c).dataField() == QLatin1String("TABLE_NAME"))
            nameColumn = c;
    }
    QVERIFY(nameColumn >= 0);
    const QString nameHeader = grid->headers().at(nameColumn);
    STEP(choose(m_window, "btnFilter", "lstGridColumnsList", nameHeader));
    STEP(typeInto(control("txtColumnFilter"), QStringLiteral("order")));
    // Compared without a retry, so the filter must have taken effect by the time typing returns.
    // The demo shop has to keep exactly two tables that match "order".
    QCOMPARE(grid->rowCount(), 2);
    QTRY_VERIFY(headerCell(nameHeader));
    STEP(clickAt(m_window, headerCell(nameHeader)));
    // The first click sorts ascending and the second descending; the first result is awaited so
    // that the second click starts from a known state.
    QTRY_VERIFY(grid->sortColumn() == nameColumn && !grid->sortDescending());
    STEP(clickAt(m_window, headerCell(nameHeader)));
    QTRY_VERIFY(grid->sortDescending());
    QCOMPARE(grid->cellText(0, nameColumn), QStringLiteral("orders"));
    // The line above checks the model, this one the cell on screen, which may be redrawn later or
    // not exist for a moment, hence the null test.
    QTRY_COMPARE(gridCell(m_window, 0, nameColumn)
                     ? gridCell(m_window, 0, nameColumn)->property("display").toString()
                     : QString(),
                 QStringLiteral("orders"));
    STEP(shoot("filter-sort"));

    // The table's DDL.
    STEP(clickAt(m_window, gridCell(m_window, 0, nameColumn)));
    // The selection must have reached the model before the DDL button is pressed, since the text
    // is expected to be that of orders in row 0.
    QTRY_COMPARE(grid->selectedRow(), 0);
    STEP(press("btnDDL"));
    STEP(waitForView(ViewNames::DDLDialog));
    QTRY_VERIFY(control("txtDDLinfo"));
    QVERIFY(
        control("txtDDLinfo")->property("text").toString().startsWith(QLatin1String("CREATE TABLE orders")));
    STEP(shoot("ddl"));
    STEP(press("btnBack"));
    STEP(waitForView(ViewNames::DatabaseExplorerDialog));

    // Its detail view, on its first tab.
    STEP(press("btnDetailsView"));
    STEP(waitForView(ViewNames::DetailViewDialog));
    DetailViewComponent *detail = navigator->dlgDetailView();
    QTRY_VERIFY_WITH_TIMEOUT(!detail->tabCaptions().isEmpty(), kTimeoutMs);
    // The tab may show either a grid or plain text, so content in one of them is enough.
    QTRY_VERIFY_WITH_TIMEOUT(detail->rowCount() > 0 || !detail->DETAILS_VIEW_TEXT_DATA().isEmpty(),
                             kTimeoutMs);
    STEP(settle());
    STEP(shoot("detail-view"));
    STEP(press("btnBack"));
    STEP(waitForView(ViewNames::DatabaseExplorerDialog));

    // A query in the SQL editor.
    STEP(press("btnSQLEdiotor"));
    STEP(waitForView(ViewNames::SQLEditorDialog));
    SQLEditorComponent *editor = navigator->dlgSQLEditorView();
    QTRY_VERIFY(control("txtQuery"));
    STEP(objecttools::typeLines(control("txtQuery"), QStringLiteral("SELECT name, orders, revenue\n"
                                                                    "  FROM customer_summary\n"
                                                                    " ORDER BY revenue DESC\n"
                                                                    " LIMIT 20;")));
    STEP(press("btnExecuteQuery"));
    // A result or a message is awaited first, because isRunning() is also false before the query
    // has started.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->SQL_EDITOR_RESULT().isNone() || !openMessages().isEmpty(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isRunning(), kTimeoutMs);
    STEP(settle());
    // The query's LIMIT is 20, so customer_summary must hold at least that many rows for this to
    // pass.
    QCOMPARE(editor->gridModel()->rowCount(), 20);
    STEP(shoot("sql-editor"));
    STEP(press("btnBack"));
    STEP(waitForView(ViewNames::DatabaseExplorerDialog));

    // The database monitor.
    STEP(press("btnDBMonitor"));
    STEP(waitForView(ViewNames::DatabaseMonitorDialog));
    DatabaseMonitorComponent *monitor = navigator->dlgDatabaseMonitorView();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor->tabCaptions().isEmpty(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor->gridModel()->rowCount() > 0, kTimeoutMs);
    STEP(settle());
    STEP(shoot("monitor"));
}

// Written out instead of using a QTest main macro because the style has to be set before any Qt
// Quick Controls are loaded. The return value is 0 only if nothing failed.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Road road;
    return QTest::qExec(&road, argc, argv);
}

#include "road.moc"
