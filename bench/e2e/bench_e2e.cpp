// 100,000 rows x 10 columns from PostgreSQL into the SQL editor's grid: from the tap on Run to the
// first frame whose grid shows rows, through the real gateway on loopback, beside psql fetching
// the same rows in the same run. A 10 ms timer on the UI thread records its longest gap meanwhile.
// Run: eval "$(bash scripts/start-postgres)"; QT_QPA_PLATFORM=offscreen build/bench/e2e/bench_e2e
#include "GatewayTestSupport.h"
#include "GuiTest.h"
#include "PgScratch.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "settings/ViewNames.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace guitest;

namespace {

constexpr int kRows = 100000;
const QString kQuery = QStringLiteral("SELECT * FROM big ORDER BY id;");

int fail(const QString &why)
{
    std::fprintf(stderr, "bench_e2e: %s\n", qPrintable(why));
    return 1;
}

/// True once the window holds a drawn, visible cell of the result grid's first row.
bool gridShowsRows(QQuickWindow *window)
{
    const QList<QQuickItem *> grids = window->findChildren<QQuickItem *>(QStringLiteral("grdQueryResult"));
    for (QQuickItem *grid : grids) {
        if (!grid->isVisible())
            continue;
        QList<QQuickItem *> pending{grid};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (!item->isVisible())
                continue;
            if (item->property("showImage").isValid() && item->property("row").toInt() == 0 &&
                !item->property("display").toString().isEmpty())
                return true;
            pending += item->childItems();
        }
    }
    return false;
}

double psqlMs(const QString &database)
{
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), targettest::pgSetting("ORNAVEL_TEST_PG_PASSWORD"));
    psql.setProcessEnvironment(env);
    psql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                                        targettest::pgSetting("ORNAVEL_TEST_PG_HOST"), QStringLiteral("-p"),
                                        targettest::pgSetting("ORNAVEL_TEST_PG_PORT"), QStringLiteral("-U"),
                                        targettest::pgSetting("ORNAVEL_TEST_PG_USER"), QStringLiteral("-d"),
                                        database, QStringLiteral("-c"), kQuery});
    if (!psql.waitForFinished(120000) || psql.exitCode() != 0)
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (!targettest::pgConfigured())
        return fail(QStringLiteral("run eval \"$(bash scripts/start-postgres)\" first"));
    targettest::PgScratchDatabase database;
    if (!database.ok())
        return fail(database.error());
    {
        targettest::PgAdmin admin(database.name());
        const QString error = admin.exec(
            QStringLiteral("CREATE TABLE big AS SELECT g AS id, 'name ' || g AS name, g % 97 AS kind, "
                           "g * 1.5 AS amount, date '2024-01-01' + (g % 365) AS day, md5(g::text) AS hash, "
                           "g % 2 = 0 AS even, 'note ' || (g % 1000) AS note, g * 7 AS score, "
                           "'x' || (g % 10) AS tag FROM generate_series(1, %1) g")
                .arg(kRows));
        if (!error.isEmpty())
            return fail(error);
    }

    // The gateway in this process on loopback, its row cap raised above the result.
    ornavel::gateway::SqlLimits limits;
    limits.maxRows = 2 * kRows;
    limits.maxReplyBytes = 60LL * 1024 * 1024;
    limits.statementTimeout = std::chrono::milliseconds(120000);
    gatewaytest::TestGateway gateway({}, {}, {}, limits);
    if (!gateway.ready())
        return fail(QStringLiteral("the gateway did not start"));
    const QString user = QStringLiteral("bench");
    const QString password = QStringLiteral("bench password 1");
    gateway.addUser(user, password);
    gatewaytest::SoapCaller caller(gateway.port());
    ornavel::gateway::ConnectionProfile profile = targettest::pgProfile(database.name());
    profile.USERGUID = caller.login(user, password);
    if (profile.USERGUID == 0 || caller.save(profile) == 0)
        return fail(QStringLiteral("the profile was not saved"));

    IsolatedSettings settings;
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(gateway.port());
    IsolatedSettings::storeRoot(root);
    ORNAVEL client(QUrl(root + QLatin1Char('/')));
    if (!client.start())
        return fail(QStringLiteral("the client did not start"));
    QQuickWindow *window = client.window();
    window->resize(1280, 800);
    (void)QTest::qWaitForWindowExposed(window);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const auto waitFor = [](const std::function<bool()> &done, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QTest::qWait(5);
        return done();
    };
    if (!waitFor([&] { return model->CURRENT_VIEW() == ViewNames::LoginDialog; }))
        return fail(QStringLiteral("no login screen"));
    typeInto(findShown(window, "txtUserName"), user);
    typeInto(findShown(window, "txtPassword"), password);
    click(findShown(window, "btnLogin"));
    if (!waitFor([&] { return model->CONNECTIONS() && model->CONNECTIONS()->count() == 1; }))
        return fail(QStringLiteral("the login did not list the profile: ") +
                    openMessages().join(QLatin1Char(' ')));
    waitFor([&] { return !model->showbusycursor(); });
    QQuickItem *list = findShown(window, "lstConnections");
    QQuickItem *connect = nullptr;
    waitFor([&] {
        auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        for (QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>()) {
            if (row->objectName() == QLatin1String("connectionRow") && row->isVisible())
                connect = row->findChild<QQuickItem *>(QStringLiteral("btnConnectDatabase"));
        }
        return connect != nullptr;
    });
    click(connect);
    if (!waitFor([&] { return model->CURRENT_VIEW() == ViewNames::DatabaseExplorerDialog; }))
        return fail(QStringLiteral("no explorer: ") + openMessages().join(QLatin1Char(' ')));
    waitFor([&] { return !model->showbusycursor(); });
    click(findShown(window, "btnSQLEdiotor"));
    if (!waitFor([&] { return model->CURRENT_VIEW() == ViewNames::SQLEditorDialog; }))
        return fail(QStringLiteral("no SQL editor"));
    SQLEditorComponent *editor = client.dialogUtils()->dlgSQLEditorView();
    editor->setQueryText(kQuery);

    // Where the longest gap sits against the parsed reply reaching the model, for the last run.
    double resultMs = 0;
    double gapStartMs = 0;
    const auto runOnce = [&](double &loadMs, double &stallMs) {
        // Warm-up and measured runs alike start from an empty grid.
        editor->clear();
        editor->setQueryText(kQuery);
        QTest::qWait(200);
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                gapStartMs = static_cast<double>(lastTick) / 1e6;
            }
            lastTick = now;
        });
        bool shown = false;
        qint64 shownAt = 0;
        const QMetaObject::Connection frames = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (!shown && gridShowsRows(window)) {
                shown = true;
                shownAt = clock.nsecsElapsed();
            }
        });
        const QMetaObject::Connection results =
            QObject::connect(model, &ORNAVELMODEL::SQL_EDITOR_RESULTChanged,
                             [&] { resultMs = static_cast<double>(clock.nsecsElapsed()) / 1e6; });
        clock.start();
        ticker.start();
        click(findShown(window, "btnExecuteQuery"));
        const bool ok = waitFor([&] { return shown || !openMessages().isEmpty(); }, 120000);
        ticker.stop();
        QObject::disconnect(frames);
        QObject::disconnect(results);
        // The gap still open when the grid showed counts too.
        if (shownAt - lastTick > longestGap) {
            longestGap = shownAt - lastTick;
            gapStartMs = static_cast<double>(lastTick) / 1e6;
        }
        loadMs = static_cast<double>(shownAt) / 1e6;
        stallMs = static_cast<double>(longestGap) / 1e6;
        return ok && shown && editor->resultRowCount() == kRows;
    };

    double loadMs = 0;
    double stallMs = 0;
    if (!runOnce(loadMs, stallMs))
        return fail(QStringLiteral("the warm-up run did not show %1 rows (%2): %3")
                        .arg(kRows)
                        .arg(editor->resultRowCount())
                        .arg(openMessages().join(QLatin1Char(' '))));
    constexpr int kRuns = 3;
    std::vector<double> loads;
    std::vector<double> stalls;
    std::vector<double> psqls;
    for (int run = 0; run < kRuns; ++run) {
        const double psql = psqlMs(database.name());
        if (psql < 0)
            return fail(QStringLiteral("psql failed"));
        psqls.push_back(psql);
        if (!runOnce(loadMs, stallMs))
            return fail(QStringLiteral("run %1 did not show the rows").arg(run));
        loads.push_back(loadMs);
        stalls.push_back(stallMs);
    }
    std::sort(loads.begin(), loads.end());
    std::sort(psqls.begin(), psqls.end());
    const double load = loads[kRuns / 2];
    const double psql = psqls[kRuns / 2];
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("%d rows x 10 columns, median of %d runs\n", kRows, kRuns);
    std::printf("  psql fetch:                   %8.1f ms\n", psql);
    std::printf("  run -> first grid frame:      %8.1f ms  (%.2fx psql, target <= 3x)\n", load, load / psql);
    std::printf("  longest UI-thread gap (10 ms timer): %.1f ms  (target <= 50 ms)\n", stall);
    std::printf(
        "  last run: reply in the model at %.1f ms, longest gap from %.1f ms, grid drawn at %.1f ms\n",
        resultMs, gapStartMs, loadMs);
    closeAllBoxes();
    return 0;
}
