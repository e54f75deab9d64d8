// GetConnections of a user with 50 profiles through HAProxy, with 1, 2 and 4 gateways over one
// PostgreSQL store and with one gateway over the SQLite store, each started by scripts/cluster and
// loaded by wrk (an external load generator) at 64 keep-alive connections. Every gateway gets the
// same io_threads and store_workers, so a row adds machines of one size rather than threads.
//
//   bench_cluster [seconds per run, default 5] [io_threads, default 2] [store_workers, default 2]

#include "GatewayTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kProfiles = 50;
constexpr int kConnections = 64;
// wrk divides the connections among its threads, so 64 over 4 gives each thread 16.
constexpr int kWrkThreads = 4;

int fail(const QString &why)
{
    std::fprintf(stderr, "bench_cluster: %s\n", qPrintable(why));
    return 1;
}

// A measurement that stops early returns with the rate still 0 and problem set. A finished one can
// carry both a rate and a problem, as when some replies were not 2xx.
struct Run
{
    double requestsPerSecond = 0;
    QString p50, p99;
    QString problem;
};

// One cluster from scripts/cluster, a user with the profiles, and wrk on it.
Run measure(int gateways, bool sqlite, int seconds, int ioThreads, int storeWorkers, const QString &wrk)
{
    Run run;
    QProcess cluster;
    // Stderr goes straight to the terminal, so what is read below is the script's stdout alone.
    cluster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral(ORNAVEL_CLUSTER_SCRIPT),
                     QStringLiteral("-n"),
                     QString::number(gateways),
                     QStringLiteral("--gateway"),
                     QStringLiteral(ORNAVEL_GATEWAY_EXE),
                     QStringLiteral("--io-threads"),
                     QString::number(ioThreads),
                     QStringLiteral("--store-workers"),
                     QString::number(storeWorkers)};
    if (sqlite)
        args << QStringLiteral("--store") << QStringLiteral("sqlite");
    cluster.start(QStringLiteral("bash"), args);
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // The closing newline matters as much as the text: a read can end in the middle of the
    // directory's path, and the pattern below would take the cut path for the whole one.
    while (!out.contains("cluster: dir ") || !out.endsWith('\n')) {
        // A silent second is not a failure by itself. The wait is given up only when the script
        // has also exited or 60 seconds have passed.
        if (!cluster.waitForReadyRead(1000) &&
            (cluster.state() != QProcess::Running || waited.elapsed() > 60000)) {
            run.problem = QStringLiteral("scripts/cluster did not get ready");
            return run;
        }
        out += cluster.readAllStandardOutput();
    }
    const auto match =
        QRegularExpression(QStringLiteral("ready http://127.0.0.1:(\\d+)\\ncluster: dir (\\S+)"))
            .match(QString::fromUtf8(out));
    const int port = match.captured(1).toInt();
    const QString dir = match.captured(2);
    // Runs on every return from here on, and before `cluster` is destroyed because it is declared
    // after it. The script gets up to 30 seconds to end after the polite request, so the next row
    // starts once this cluster's script is gone.
    const auto stop = qScopeGuard([&] {
        cluster.terminate();
        if (!cluster.waitForFinished(30000))
            cluster.kill();
    });

    // Adding the user through the first gateway's configuration is enough, since the gateways
    // share one store.
    QProcess add;
    add.start(QStringLiteral(ORNAVEL_GATEWAY_EXE),
              {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("bench"),
               QStringLiteral("--config"), dir + QStringLiteral("/gateway-1.ini")});
    // The password goes in on stdin, and closing the channel gives the command its end of input.
    // The login below has to use the same text.
    add.write("bench-password-1\n");
    add.closeWriteChannel();
    if (!add.waitForFinished(30000) || add.exitCode() != 0) {
        run.problem = QStringLiteral("user add failed: ") + QString::fromUtf8(add.readAllStandardError());
        return run;
    }
    gatewaytest::SoapCaller caller(port);
    const qint64 userId = caller.login(QStringLiteral("bench"), QStringLiteral("bench-password-1"));
    if (userId == 0) {
        run.problem = QStringLiteral("the login failed");
        return run;
    }
    // The saves go one by one through the same port that wrk loads later, and the first one that
    // returns 0 ends the run.
    for (int i = 0; i < kProfiles; ++i) {
        if (caller.save(gatewaytest::benchmarkProfile(i, userId)) == 0) {
            run.problem = QStringLiteral("profile %1 was not saved").arg(i);
            return run;
        }
    }
    const std::string body =
        gatewaytest::envelope(QStringLiteral("GetConnections"),
                              gatewaytest::element(QStringLiteral("userId"), QString::number(userId)))
            .toStdString();
    // The directory is deleted with this object, so it has to live until the last wrk run has read
    // the script.
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("post.lua"));
    {
        // The inner scope closes the file, which flushes it to disk before wrk opens it.
        QFile lua(script);
        if (!lua.open(QIODevice::WriteOnly)) {
            run.problem = QStringLiteral("cannot write the wrk script");
            return run;
        }
        // The long brackets [==[ ... ]==] let Lua take the cookie and the XML as they are, quotes
        // and line breaks included. All connections send this one session's cookie.
        lua.write("wrk.method = \"POST\"\n"
                  "wrk.headers[\"Content-Type\"] = \"text/xml; charset=utf-8\"\n"
                  "wrk.headers[\"SOAPAction\"] = \"\\\"GetConnections\\\"\"\n"
                  "wrk.headers[\"Cookie\"] = [==[" +
                  QByteArray(ornavel::gateway::cookies::sessionName) + '=' +
                  QByteArray::fromStdString(caller.cookie) + "]==]\nwrk.body = [==[" +
                  QByteArray::fromStdString(body) + "]==]\n");
    }
    const auto wrkRun = [&](int forSeconds) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(wrk, {QStringLiteral("-t%1").arg(kWrkThreads), QStringLiteral("-c%1").arg(kConnections),
                            QStringLiteral("-d%1s").arg(forSeconds), QStringLiteral("--latency"),
                            QStringLiteral("-s"), script,
                            QStringLiteral("http://127.0.0.1:%1%2")
                                .arg(port)
                                .arg(QLatin1String(ornavel::gateway::soap::endpointPath))});
        // wrk gets 60 seconds beyond its own duration, so a 5 second run is waited for up to 65
        // seconds.
        process.waitForFinished((forSeconds + 60) * 1000);
        return QString::fromUtf8(process.readAll());
    };
    (void)wrkRun(1); // warm: connections to the store, prepared statements
    const QString text = wrkRun(seconds);
    // Multiline matching lets ^ and $ work on single lines of wrk's report.
    const auto find = [&text](const char *pattern) {
        return QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(text);
    };
    // "Requests/sec:  12345.67" gives 12345.67. Without such a line the capture is empty and
    // converts to 0, which is reported below.
    run.requestsPerSecond = find("^Requests/sec:\\s+([0-9.]+)").captured(1).toDouble();
    // The latencies stay text because wrk writes the unit with the number, such as 1.23ms.
    run.p50 = find("^\\s+50%\\s+(\\S+)").captured(1);
    run.p99 = find("^\\s+99%\\s+(\\S+)").captured(1);
    if (const auto non2xx = find("Non-2xx or 3xx responses: (\\d+)"); non2xx.hasMatch())
        run.problem += QStringLiteral("%1 replies not 2xx; ").arg(non2xx.captured(1));
    if (const auto errors = find("Socket errors: (.*)$"); errors.hasMatch())
        run.problem += QStringLiteral("socket errors: %1").arg(errors.captured(1));
    if (run.requestsPerSecond <= 0)
        run.problem += QStringLiteral("no rate in wrk's output: ") + text;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // A missing argument takes the default, but text that is no number converts to 0 and is raised
    // to 1: "abc" means 1 second, not 5.
    const int seconds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    const int ioThreads = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 2;
    const int storeWorkers = args.size() > 3 ? std::max(1, args.at(3).toInt()) : 2;
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    // With directories given, only those are searched and not PATH, as sbin is often absent from
    // an ordinary user's PATH.
    if (wrk.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        return fail(QStringLiteral("needs wrk and haproxy (scripts/install-deps installs them)"));

    std::printf("GetConnections, %d profiles, through HAProxy; wrk %d threads, %d connections, %d s per row; "
                "each gateway io_threads=%d store_workers=%d\n",
                kProfiles, kWrkThreads, kConnections, seconds, ioThreads, storeWorkers);
    struct Row
    {
        const char *name;
        int gateways;
        bool sqlite;
        Run run;
    };
    // The ratios after the loop pick rows by index, so the order here must match them.
    Row rows[] = {{"1 gateway, SQLite store", 1, true, {}},
                  {"1 gateway, PostgreSQL store", 1, false, {}},
                  {"2 gateways, PostgreSQL store", 2, false, {}},
                  {"4 gateways, PostgreSQL store", 4, false, {}}};
    std::printf("%-30s | %10s %9s %9s |\n", "row", "r/s", "p50", "p99");
    for (Row &row : rows) {
        row.run = measure(row.gateways, row.sqlite, seconds, ioThreads, storeWorkers, wrk);
        std::printf("%-30s | %10.0f %9s %9s | %s\n", row.name, row.run.requestsPerSecond,
                    qPrintable(row.run.p50), qPrintable(row.run.p99), qPrintable(row.run.problem));
        // Shows each row as soon as it is measured, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    const double sqlite = rows[0].run.requestsPerSecond;
    const double one = rows[1].run.requestsPerSecond;
    // Only prints: a missed target leaves the exit code alone. With 10000 r/s for one gateway and
    // 18000 for two, it shows 1.80 against 1.7, met.
    const auto ratio = [](const char *what, double value, double target) {
        std::printf("%-44s %5.2f   target >= %.1f: %s\n", what, value, target,
                    value >= target ? "met" : "not met");
    };
    // Both rates are needed: `one` is the divisor below, and a zero from either would make the
    // first ratio meaningless.
    if (one > 0 && sqlite > 0) {
        ratio("1 gateway: PostgreSQL store / SQLite store", one / sqlite, 0.7);
        ratio("2 gateways / 1 (PostgreSQL store)", rows[2].run.requestsPerSecond / one, 1.7);
        ratio("4 gateways / 1 (PostgreSQL store)", rows[3].run.requestsPerSecond / one, 3.0);
    }
    // The exit code tells whether every row ran without a problem, not whether it was fast enough.
    for (const Row &row : rows) {
        if (!row.run.problem.isEmpty())
            return 1;
    }
    return 0;
}
