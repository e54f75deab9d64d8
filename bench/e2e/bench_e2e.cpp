// Big results from PostgreSQL into the SQL editor's grid: the real client screens (offscreen,
// 1280x800) against the real gateway executable in a process of its own, beside `psql -A -t` to
// /dev/null and a warm libpq single-row fetch of the same rows, in the same run. For each size it
// prints, with the targets beside them: Run to the first rows on screen and to the last row in the
// grid; the client's peak memory against the rows' text as psql prints it; the gateway's peak
// above idle; the UI thread's longest gap (10 ms timer) while busy processes load the machine as
// another build would; and the client's memory after leaving the editor against before the query.
// The gateway's caps are raised through its configuration as far as it takes them, and the
// client's memory for one result through its settings; what a cap still cuts is printed as not
// measured, with the reason.
//
//   eval "$(bash scripts/start-postgres)"
//   QT_QPA_PLATFORM=offscreen bench_e2e [--runs N (3)] [--rows 100000,1000000] [--load N (busy processes)]

#include "BenchSupport.h"
#include "GatewayTestSupport.h"
#include "GuiTest.h"
#include "PgScratch.h"
#include "settings/ViewNames.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace guitest;

namespace {

constexpr int kGapTimerMs = 10;

int fail(const QString &why)
{
    std::fprintf(stderr, "bench_e2e: %s\n", qPrintable(why));
    return 1;
}

QString grouped(qint64 n)
{
    QLocale english(QLocale::English);
    return english.toString(n);
}

QString queryFor(int rows)
{
    return QStringLiteral("SELECT * FROM rows_%1;").arg(rows);
}

bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

/// The SQL editor's own result grid (other screens have one of the same name).
QQuickItem *editorGrid(QQuickWindow *window)
{
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("SQLEditorView"));
    return view ? view->findChild<QQuickItem *>(QStringLiteral("grdQueryResult")) : nullptr;
}

/// True once the grid holds a drawn, visible cell of its first row.
bool gridShowsRows(QQuickItem *grid)
{
    if (!grid || !grid->isVisible())
        return false;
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
    return false;
}

int gridRows(QQuickItem *grid)
{
    return grid && grid->isVisible() ? grid->property("rows").toInt() : 0;
}

/// The reply size of the last SqlEditor request in the gateway's request log, -1 when not found.
qint64 lastReplyBytes(const QString &logFile)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    qint64 bytes = -1;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 8 && fields.at(4) == "SqlEditor")
            bytes = fields.at(6).toLongLong();
    }
    return bytes;
}

struct ClientRun
{
    double firstFrameMs = -1; ///< Run to the first frame with a drawn cell of the first row
    double lastRowMs = -1;    ///< Run to the grid holding every row that came
    double stallMs = 0;       ///< the UI thread's longest gap meanwhile
    long beforeKiB = 0;       ///< the client's resident size at the tap on Run
    long peakAboveKiB = 0;    ///< the client's peak resident size above beforeKiB
    long gatewayPeakAboveIdleKiB = 0;
    long afterLeavingKiB = 0; ///< resident size a second after leaving the editor
    int rows = 0;
    QString truncated;
    QString message;
    qint64 replyBytes = -1;
};

struct Sample
{
    std::vector<double> psql, libpq, firstFrame, lastRow;
    double stall = 0;
    long peakKiB = 0; ///< above the level at the tap on Run
    long gatewayPeakKiB = 0;
    long afterLeavingKiB = 0;
    ClientRun last;
};

class Road
{
public:
    Road(ORNAVEL &client, const QString &logFile)
        : m_client(client), m_window(client.window()), m_log(logFile)
    {
    }

    [[nodiscard]] bool openEditor()
    {
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        waitFor([&] { return !model->showbusycursor(); });
        click(findShown(m_window, "btnSQLEdiotor"));
        if (!waitFor([&] { return model->CURRENT_VIEW() == ViewNames::SQLEditorDialog; }))
            return false;
        QTest::qWait(200);
        return true;
    }

    [[nodiscard]] bool leaveEditor()
    {
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        click(findShown(m_window, "btnBack"));
        return waitFor([&] { return model->CURRENT_VIEW() == ViewNames::DatabaseExplorerDialog; });
    }

    /// One tap on Run in a freshly opened editor, then leaving it; false when the road broke.
    [[nodiscard]] bool run(int expectedRows, qint64 gatewayPid, ClientRun &out)
    {
        out = {};
        if (!openEditor())
            return false;
        SQLEditorComponent *editor = m_client.dialogUtils()->dlgSQLEditorView();
        editor->setQueryText(queryFor(expectedRows));
        QTest::qWait(200);
        QQuickItem *grid = editorGrid(m_window);
        if (!grid)
            return false;

        const long gatewayIdle = bench::statusKiB(gatewayPid, "VmRSS");
        bench::resetPeak(gatewayPid);
        out.beforeKiB = bench::statusKiB(0, "VmRSS");
        bench::resetPeak(0);

        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        qint64 firstFrame = -1;
        qint64 lastRow = -1;
        int rowsSeen = 0;
        bool wasRunning = false;
        const auto watchRows = [&] {
            const int rows = gridRows(grid);
            if (rows != rowsSeen) {
                rowsSeen = rows;
                lastRow = clock.nsecsElapsed();
            }
            wasRunning = wasRunning || editor->isRunning();
        };
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kGapTimerMs);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            watchRows();
        });
        const QMetaObject::Connection frames =
            QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [&] {
                watchRows();
                if (firstFrame < 0 && gridShowsRows(grid))
                    firstFrame = clock.nsecsElapsed();
            });
        clock.start();
        ticker.start();
        click(findShown(m_window, "btnExecuteQuery"));
        wasRunning = wasRunning || editor->isRunning();
        const bool finished =
            waitFor([&] { return (wasRunning && !editor->isRunning()) || !openMessages().isEmpty(); },
                    15 * 60 * 1000);
        // The rows' first frame may follow the reply's end by a frame or two.
        if (finished && openMessages().isEmpty())
            waitFor([&] { return firstFrame >= 0; }, 5000);
        watchRows();
        ticker.stop();
        QObject::disconnect(frames);
        const qint64 end = clock.nsecsElapsed();
        longestGap = std::max(longestGap, end - lastTick);

        out.peakAboveKiB = bench::statusKiB(0, "VmHWM") - out.beforeKiB;
        out.gatewayPeakAboveIdleKiB = bench::statusKiB(gatewayPid, "VmHWM") - gatewayIdle;
        out.firstFrameMs = firstFrame < 0 ? -1 : double(firstFrame) / 1e6;
        out.lastRowMs = lastRow < 0 ? -1 : double(lastRow) / 1e6;
        out.stallMs = double(longestGap) / 1e6;
        out.rows = rowsSeen;
        out.truncated = editor->truncatedNote();
        out.message = openMessages().join(QLatin1Char(' '));
        out.replyBytes = lastReplyBytes(m_log);
        closeAllBoxes();
        if (!finished)
            out.message += QStringLiteral(" (no outcome within 15 minutes)");
        if (!leaveEditor())
            return false;
        // What the app gives back once the user has left, after a moment's idle.
        QTest::qWait(1000);
        out.afterLeavingKiB = bench::statusKiB(0, "VmRSS");
        return finished;
    }

private:
    ORNAVEL &m_client;
    QQuickWindow *m_window;
    QString m_log;
};

/// One size's figures and targets. `capNote` says which caps are at the most the gateway takes.
void printSize(int rows, qint64 textBytes, long preQueryKiB, const Sample &s, const QString &capNote)
{
    const double psql = bench::median(s.psql) * 1000;
    const double libpq = bench::median(s.libpq) * 1000;
    const double textMiB = bench::mib(double(textBytes));
    const ClientRun &last = s.last;
    const bool complete = last.rows == rows && last.message.isEmpty();
    const double peakMiB = double(s.peakKiB) / 1024;
    const double gatewayMiB = double(s.gatewayPeakKiB) / 1024;
    const double leftMiB = double(s.afterLeavingKiB - preQueryKiB) / 1024;
    const double first = bench::median(s.firstFrame);
    const double lastRow = bench::median(s.lastRow);

    std::printf("\n%s rows x 10 columns: rows' text (psql -A -t output) %.1f MiB\n",
                qPrintable(grouped(rows)), textMiB);
    std::printf("  psql -A -t to /dev/null:                 %9.1f ms\n", psql);
    std::printf("  warm libpq single-row fetch:             %9.1f ms  (psql / libpq %.2f)\n", libpq,
                psql / libpq);
    if (last.replyBytes >= 0)
        std::printf("  reply as the gateway sent it:           %9.1f MiB\n",
                    bench::mib(double(last.replyBytes)));
    if (!complete) {
        const QString why =
            !last.message.isEmpty() ? QStringLiteral("refused: %1 (after %2 rows in the grid)")
                                          .arg(last.message, grouped(last.rows))
            : !last.truncated.isEmpty() ? QStringLiteral("cut at %1 rows by a reply cap: \"%2\"%3")
                                              .arg(grouped(last.rows), last.truncated, capNote)
                                        : QStringLiteral("the grid holds %1 rows").arg(grouped(last.rows));
        std::printf("  %s rows: not measured today: %s\n", qPrintable(grouped(rows)), qPrintable(why));
        std::printf(
            "  what came (%s rows, not a %s-row figure): Run -> first frame %.1f ms, -> last row %.1f ms,\n"
            "    client peak +%.1f MiB, gateway peak +%.1f MiB, UI gap %.1f ms, after leaving +%.1f MiB\n",
            qPrintable(grouped(last.rows)), qPrintable(grouped(rows)), first, lastRow, peakMiB, gatewayMiB,
            s.stall, leftMiB);
    } else {
        std::printf("  Run -> first rows on screen:             %9.1f ms  (%.2f x psql, %.2f x libpq)\n",
                    first, first / psql, first / libpq);
        std::printf("  Run -> last row in the grid:             %9.1f ms  (%.2f x psql, %.2f x libpq)\n",
                    lastRow, lastRow / psql, lastRow / libpq);
        std::printf("  client peak above its level at Run:      %9.1f MiB (%.2f x the rows' text)\n", peakMiB,
                    peakMiB / textMiB);
        std::printf("  gateway peak above idle:                 %9.1f MiB (%.2f x the rows' text)\n",
                    gatewayMiB, gatewayMiB / textMiB);
        std::printf("  longest UI-thread gap:                   %9.1f ms\n", s.stall);
        std::printf("  client after leaving the editor:         %+9.1f MiB against the pre-query level\n",
                    leftMiB);
    }
    const QString notAll = QStringLiteral("the %1 rows did not all come").arg(grouped(rows));
    const auto target = [&](const char *label, double value, const char *relation, double limit,
                            const char *unit) {
        if (complete)
            bench::printTarget(label, value, relation, limit, unit);
        else
            bench::printUnmeasured(label, relation, limit, unit, notAll);
    };
    if (rows >= 1000000) {
        target("Run -> last row in the grid / psql -A -t", lastRow / psql, "<=", 2.0, "");
        target("Run -> first rows on screen", first, "<=", 300, " ms");
        target("client peak / rows' text", peakMiB / textMiB, "<=", 2.0, "");
        target("gateway peak above idle", gatewayMiB, "<=", 64, " MiB");
        target("longest UI-thread gap", s.stall, "<=", 50, " ms");
    } else {
        target("Run -> first frame / psql -A -t", first / psql, "<=", 1.3, "");
        target("client peak / rows' text", peakMiB / textMiB, "<=", 2.0, "");
        target("after leaving the editor, above the pre-query level", leftMiB, "<=", 20, " MiB");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 3;
    int load = bench::CpuLoad::defaultProcesses();
    std::vector<int> sizes{100000, 1000000};
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option = argv[i];
        const QByteArray value = argv[i + 1];
        if (option == "--runs") {
            runs = std::max(1, value.toInt());
        } else if (option == "--load") {
            load = std::max(0, value.toInt());
        } else if (option == "--rows") {
            sizes.clear();
            for (const QByteArray &n : value.split(','))
                sizes.push_back(std::max(1, n.toInt()));
        } else {
            std::fprintf(stderr, "usage: bench_e2e [--runs N] [--rows N,N...] [--load N]\n");
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: bench_e2e [--runs N] [--rows N,N...] [--load N]\n");
        return 2;
    }

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bench::PgServer pg;
    if (!pg.configured())
        return fail(QStringLiteral("run eval \"$(bash scripts/start-postgres)\" first"));
    targettest::PgScratchDatabase database;
    if (!database.ok())
        return fail(database.error());
    {
        targettest::PgAdmin admin(database.name());
        for (const int rows : sizes) {
            // The shape of bench/gateway_sql's table: numbers, text, a timestamp, a long numeric, a
            // boolean and a NULL column.
            QString error = admin.exec(
                QStringLiteral(
                    "CREATE TABLE rows_%1 AS SELECT g AS id, g * 2 AS twice, md5(g::text) AS hash, "
                    "'name ' || g AS name, g % 7 AS bucket, now() AS created, g::numeric / 3 AS third, "
                    "(g % 2 = 0) AS even, repeat('x', 20) AS filler, NULL::text AS nothing "
                    "FROM generate_series(1, %1) g")
                    .arg(rows));
            if (error.isEmpty())
                error = admin.exec(QStringLiteral("VACUUM (FREEZE, ANALYZE) rows_%1").arg(rows));
            if (!error.isEmpty())
                return fail(error);
        }
    }

    // Every cap the gateway's configuration has, raised as far as it takes it.
    bench::GatewayProcess gateway(QStringLiteral(ORNAVEL_GATEWAY_EXE));
    std::map<QString, qint64> sql{{QStringLiteral("sql/max_rows"), 100000000},
                                  {QStringLiteral("sql/max_reply_bytes"), 1LL << 40},
                                  {QStringLiteral("sql/statement_timeout_seconds"), 3600}};
    QStringList lowered;
    for (int attempt = 0;; ++attempt) {
        QString sections = QStringLiteral("write_timeout_seconds = 3600\n[sql]\n");
        for (const auto &[key, value] : sql)
            sections += QStringLiteral("%1 = %2\n").arg(key.section(QLatin1Char('/'), 1)).arg(value);
        const QString refused = gateway.configure(sections);
        if (refused.isEmpty())
            break;
        bool adjusted = false;
        for (auto &[key, value] : sql) {
            const qint64 bound = bench::refusedSettingBound(refused, key);
            if (bound > 0 && bound < value) {
                value = bound;
                lowered << QStringLiteral("%1 than %2").arg(key.section(QLatin1Char('/'), 1), grouped(bound));
                adjusted = true;
            }
        }
        if (!adjusted || attempt > 4)
            return fail(QStringLiteral("the gateway refuses its configuration: ") + refused);
    }
    const QString password = QStringLiteral("bench password 1");
    if (const QString error = gateway.addUser(QStringLiteral("bench"), password); !error.isEmpty())
        return fail(error);
    if (const QString error = gateway.start(); !error.isEmpty())
        return fail(error);
    const QString caps = QStringLiteral("gateway caps raised to max_rows %1, max_reply_bytes %2 MiB")
                             .arg(grouped(sql[QStringLiteral("sql/max_rows")]))
                             .arg(grouped(sql[QStringLiteral("sql/max_reply_bytes")] / (1024 * 1024)));

    gatewaytest::SoapCaller caller(gateway.port());
    ornavel::gateway::ConnectionProfile profile = targettest::pgProfile(database.name());
    profile.USERGUID = caller.login(QStringLiteral("bench"), password);
    if (profile.USERGUID == 0 || caller.save(profile) == 0)
        return fail(QStringLiteral("the profile was not saved"));

    IsolatedSettings settings;
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(gateway.port());
    IsolatedSettings::storeRoot(root);
    // Like the gateway's caps, the client's memory for one result is raised, so that what a size
    // costs is measured rather than refused: 8 GiB, a third of this machine.
    constexpr qint64 clientBudgetMiB = 8192;
    QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
        .setValue(QStringLiteral("results/memoryBudgetMiB"), clientBudgetMiB);
    ORNAVEL client(QUrl(root + QLatin1Char('/')));
    if (!client.start())
        return fail(QStringLiteral("the client did not start"));
    QQuickWindow *window = client.window();
    window->resize(1280, 800);
    (void)QTest::qWaitForWindowExposed(window);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (!waitFor([&] { return model->CURRENT_VIEW() == ViewNames::LoginDialog; }))
        return fail(QStringLiteral("no login screen"));
    typeInto(findShown(window, "txtUserName"), QStringLiteral("bench"));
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

    Road road(client, gateway.logFile());
    // The level every figure of the client's memory is taken against: the editor open, no query run.
    if (!road.openEditor() || !road.leaveEditor())
        return fail(QStringLiteral("the SQL editor did not open"));
    QTest::qWait(1000);
    const long preQueryKiB = bench::statusKiB(0, "VmRSS");
    const long gatewayBeforeKiB = bench::statusKiB(gateway.pid(), "VmRSS");

    bench::WarmLibpq libpq(pg, database.name());
    if (!libpq.ok())
        return fail(libpq.error());
    const bench::Psql psql(pg, database.name());
    const bench::CpuLoad cpuLoad(load);

    std::printf("Big results from PostgreSQL in the SQL editor, median of %d runs after one warm-up;\n"
                "  %d busy processes beside the bench (--load), standing in for another build;\n"
                "  the client in this process (1280x800, offscreen), the gateway in its own; %s;\n"
                "  the client's memory for one result raised to %lld MiB\n",
                runs, cpuLoad.processes(), qPrintable(caps), static_cast<long long>(clientBudgetMiB));
    std::fflush(stdout);
    for (const int rows : sizes) {
        const QString query = queryFor(rows);
        const qint64 textBytes = psql.outputBytes(query);
        if (textBytes <= 0)
            return fail(QStringLiteral("psql did not print the rows"));
        Sample sample;
        for (int run = 0; run <= runs; ++run) {
            const double psqlSeconds = psql.timeToNull(query);
            const bench::WarmLibpq::Fetch fetched = libpq.fetch(query);
            if (psqlSeconds < 0 || fetched.seconds < 0 || fetched.rows != rows)
                return fail(QStringLiteral("the baselines failed"));
            ClientRun measured;
            if (!road.run(rows, gateway.pid(), measured) && measured.message.isEmpty())
                return fail(QStringLiteral("the road through the client broke"));
            if (run == 0)
                continue; // the warm-up
            sample.psql.push_back(psqlSeconds);
            sample.libpq.push_back(fetched.seconds);
            sample.firstFrame.push_back(measured.firstFrameMs);
            sample.lastRow.push_back(measured.lastRowMs);
            sample.stall = std::max(sample.stall, measured.stallMs);
            sample.peakKiB = std::max(sample.peakKiB, measured.peakAboveKiB);
            sample.gatewayPeakKiB = std::max(sample.gatewayPeakKiB, measured.gatewayPeakAboveIdleKiB);
            sample.afterLeavingKiB = measured.afterLeavingKiB;
            sample.last = measured;
        }
        printSize(rows, textBytes, preQueryKiB, sample,
                  lowered.isEmpty() ? QString()
                                    : QStringLiteral("; the gateway takes no higher ") +
                                          lowered.join(QStringLiteral(", ")) + QStringLiteral(" today"));
        std::printf("  gateway resident: %.1f MiB before the first query, %.1f MiB after these runs\n",
                    double(gatewayBeforeKiB) / 1024, double(bench::statusKiB(gateway.pid(), "VmRSS")) / 1024);
        std::fflush(stdout);
    }
    std::printf(
        "\nmedians of times; peaks, the UI-thread gap and the memory after leaving are the worst of the "
        "runs (after leaving: the last run)\n");
    return 0;
}
