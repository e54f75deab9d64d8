// Small requests: GetConnections of a user with 50 profiles through the gateway executable, against
// nginx from Debian serving the same reply bytes as a static file, both loaded by wrk (an external
// load generator, not a client in this process) at 32 connections with the same POST: the SOAP
// body, its headers and the session cookie of a login made first. nginx runs from a temporary
// prefix of its own on a free loopback port, and is stopped at the end. Both servers get the same
// number of threads for their sockets and the same keep-alive limit, and both log every request.
// The gateway serves from worker threads besides its socket threads; a second row gives nginx as
// many worker processes as the gateway has threads of both kinds, and prints that ratio too.
//
//   bench_gateway_nginx [seconds per run, default 5] [runs, default 3] [threads, default 4]

#include "BenchSupport.h"
#include "GatewayTestSupport.h"
#include "http/ServerConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <boost/asio.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The check of the sampled reply in main looks for "Profile 49", the last name when 50 profiles
// are numbered from 0, so another count here needs another name there.
constexpr int kProfiles = 50;
// The total over all wrk threads: with the default of 4 threads, each drives 8 connections. wrk
// refuses to run with fewer connections than threads, so the threads argument cannot go above
// this.
constexpr int kConnections = 32;
// Written into both servers' configurations, so clients have to reconnect equally often on either
// side.
constexpr int kKeepAliveRequests = 100; // the gateway's default keep_alive_max_requests

// Returns 1, so that main can report a failure and leave in one statement. The message goes to
// stderr, which keeps stdout for the figures.
int fail(const QString &why)
{
    std::fprintf(stderr, "bench_gateway_nginx: %s\n", qPrintable(why));
    return 1;
}

// Binding to port 0 makes the kernel pick an unused port. The acceptor closes on return so that
// nginx can bind the number, which leaves a moment in which another process may take it;
// Nginx::start tries again for that case.
int freeLoopbackPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// Makes one connection and drops it at once. The error_code overload turns a refused connection
// into false instead of an exception, which the polling in Nginx::start relies on.
bool accepts(int port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    return !ec;
}

/// nginx with a configuration and a document root of its own, serving one file at the endpoint's
/// path; a POST there is answered with the file, as a GET would be.
class Nginx
{
public:
    // Runs on each return from main, failures included. SIGTERM lets the nginx master stop its
    // workers; only after 20 seconds without an exit is it killed.
    ~Nginx()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    // Returns an empty string once nginx accepts connections, otherwise the reason it does not.
    // The reply file is written once; the configuration is written anew for each port tried.
    [[nodiscard]] QString start(const QByteArray &reply, int workers)
    {
        // QTemporaryDir reports a failed creation only through isValid, and every path below is
        // built on it.
        if (!m_prefix.isValid())
            return QStringLiteral("no temporary folder");
        const QString root = m_prefix.filePath(QStringLiteral("html"));
        // The path is appended without a separator, as it is in wrk's URL, so endpointPath has to
        // begin with a slash.
        const QString file = root + QLatin1String(ornavel::gateway::soap::endpointPath);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        // A short write counts as a failure too, since nginx would then serve fewer bytes than the
        // gateway does.
        if (!out.open(QIODevice::WriteOnly) || out.write(reply) != reply.size())
            return QStringLiteral("cannot write %1").arg(file);
        // Closing flushes the buffered bytes, so the file is complete before nginx can read it.
        out.close();
        // Started as root, nginx serves from unprivileged workers: they need to reach the file.
        ::chmod(m_prefix.path().toLocal8Bit().constData(), 0711);
        // Climbs from the file's folder to the document root and ends at the root's parent, which
        // no longer starts with the root's path. For an endpoint /a/b it visits html/a and then
        // html.
        for (QString dir = QFileInfo(file).path(); dir.startsWith(root); dir = QFileInfo(dir).path())
            ::chmod(dir.toLocal8Bit().constData(), 0755);
        ::chmod(file.toLocal8Bit().constData(), 0644);

        // Each attempt takes a new port, and only a port that was already taken leads to another
        // attempt.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freeLoopbackPort();
            const QString config = m_prefix.filePath(QStringLiteral("nginx.conf"));
            QFile conf(config);
            if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return QStringLiteral("cannot write %1").arg(config);
            // With "daemon off" the nginx master stays the direct child, so m_process can watch
            // and stop it. The pid file, logs and temporary folders all lie under the prefix, away
            // from any nginx installed on the machine. The empty types block makes default_type
            // apply whatever the file's extension. The arguments fill %1 to %5 in order: workers,
            // prefix, keep-alive limit, port and document root.
            conf.write(QStringLiteral("daemon off;\n"
                                      "worker_processes %1;\n"
                                      "pid %2/nginx.pid;\n"
                                      "error_log %2/error.log warn;\n"
                                      "events { worker_connections 1024; }\n"
                                      "http {\n"
                                      "  access_log %2/access.log;\n"
                                      "  client_body_temp_path %2/body;\n"
                                      "  proxy_temp_path %2/proxy;\n"
                                      "  fastcgi_temp_path %2/fastcgi;\n"
                                      "  uwsgi_temp_path %2/uwsgi;\n"
                                      "  scgi_temp_path %2/scgi;\n"
                                      "  types { }\n"
                                      "  default_type \"text/xml; charset=utf-8\";\n"
                                      "  keepalive_requests %3;\n"
                                      "  keepalive_timeout 5s;\n"
                                      "  server {\n"
                                      "    listen 127.0.0.1:%4;\n"
                                      "    root %5;\n"
                                      // The static module refuses a POST; this answers it with the file.
                                      "    location / { error_page 405 =200 $uri; }\n"
                                      "  }\n"
                                      "}\n")
                           .arg(workers)
                           .arg(m_prefix.path())
                           .arg(kKeepAliveRequests)
                           .arg(m_port)
                           .arg(root)
                           .toUtf8());
            // The configuration has to be on disk before nginx starts and parses it.
            conf.close();
            // Errors that nginx prints to stderr then arrive in the same readAll as its stdout.
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            // The -e option sends even the errors from before the configuration is read to the
            // prefix's log rather than to the built-in log path.
            m_process.start(m_executable,
                            {QStringLiteral("-p"), m_prefix.path(), QStringLiteral("-c"), config,
                             QStringLiteral("-e"), m_prefix.filePath(QStringLiteral("error.log"))});
            if (!m_process.waitForStarted(10000))
                return QStringLiteral("nginx did not start: %1").arg(m_process.errorString());
            // Polls for at most 100 times 50 ms, about 5 seconds, and gives up early if nginx
            // exits, as it does on a bad configuration.
            for (int i = 0; i < 100 && m_process.state() != QProcess::NotRunning && !accepts(m_port); ++i)
                QThread::msleep(50);
            // The loop also ends when nginx has exited or the polls have run out, so both
            // conditions are asked again before success is reported.
            if (m_process.state() == QProcess::Running && accepts(m_port))
                return {};
            // Gives a failing nginx time to exit, so that its last messages are in the pipe and
            // the log when they are read.
            m_process.waitForFinished(5000);
            QFile log(m_prefix.filePath(QStringLiteral("error.log")));
            (void)log.open(QIODevice::ReadOnly);
            // The cause may be in either place, so both texts are joined for the search below and
            // for the returned message.
            m_output = QString::fromUtf8(m_process.readAll() + log.readAll());
            // Any other error, such as a bad configuration, would come back on a new port as well.
            if (!m_output.contains(QLatin1String("Address already in use")))
                break;
        }
        return QStringLiteral("nginx did not start: %1").arg(m_output);
    }

    // Valid once start has returned an empty string; 0 before the first attempt.
    [[nodiscard]] int port() const { return m_port; }
    // Has to be called before start, which launches this path.
    void setExecutable(const QString &path) { m_executable = path; }

private:
    // Declared before m_process and therefore destroyed after it: the folder is removed only when
    // the process that writes its logs there has ended.
    QTemporaryDir m_prefix;
    QProcess m_process;
    QString m_executable;
    QString m_output;
    int m_port = 0;
};

// The figures of one wrk run. An empty problem means that they can be used; after a failed run
// they keep their zero defaults.
struct Load
{
    double requestsPerSecond = 0;
    // Kept as wrk prints them, unit included, such as "1.25ms", because they are only printed and
    // never calculated with.
    QString p50, p99;
    // Taken from wrk's count of all bytes read, so it includes the response headers and is larger
    // than the body.
    double bytesPerReply = 0;
    QString problem; ///< wrong statuses or socket errors
};

// wrk scales its byte counts by 1024, not by 1000: "1.50" with "MB" gives 1572864. A number in
// plain "B" passes through unchanged.
double bytesOf(const QString &number, const QString &unit)
{
    const double n = number.toDouble();
    if (unit == QLatin1String("KB"))
        return n * 1024;
    if (unit == QLatin1String("MB"))
        return n * 1024 * 1024;
    if (unit == QLatin1String("GB"))
        return n * 1024 * 1024 * 1024;
    return n;
}

// Blocks until wrk ends and reads the figures out of its text report. Failures come back in
// Load::problem, so callers have to test that before using a rate.
Load runWrk(const QString &wrk, const QString &script, int port, int seconds, int threads)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // --latency is needed for the percentile lines that p50 and p99 are read from. The script
    // supplies the method, headers and body, as wrk would send a plain GET without it.
    process.start(wrk, {QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(kConnections),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                        QStringLiteral("-s"), script,
                        QStringLiteral("http://127.0.0.1:%1%2")
                            .arg(port)
                            .arg(QLatin1String(ornavel::gateway::soap::endpointPath))});
    Load load;
    // Allows a minute beyond the run itself: 5 seconds of load give a limit of 65000 ms. A wrk
    // still running after that is killed when process is destroyed on return.
    if (!process.waitForFinished((seconds + 60) * 1000) || process.exitCode() != 0) {
        load.problem = QStringLiteral("wrk failed: ") + QString::fromUtf8(process.readAll());
        return load;
    }
    const QString out = QString::fromUtf8(process.readAll());
    // Multiline matching lets ^ and $ anchor at each line of the report. A pattern that does not
    // match yields empty captures, which turn into 0 or an empty string rather than an error.
    const auto find = [&out](const char *pattern) {
        return QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(out);
    };
    load.requestsPerSecond = find("^Requests/sec:\\s+([0-9.]+)").captured(1).toDouble();
    load.p50 = find("^\\s+50%\\s+(\\S+)").captured(1);
    load.p99 = find("^\\s+99%\\s+(\\S+)").captured(1);
    // A line such as "100000 requests in 5.00s, 1.00GB read" gives the count, the amount and the
    // unit; here 1073741824 bytes over 100000 requests, about 10737 bytes a reply.
    const QRegularExpressionMatch total = find("(\\d+) requests in \\S+, ([0-9.]+)(\\w+) read");
    if (total.hasMatch() && total.captured(1).toDouble() > 0)
        load.bytesPerReply = bytesOf(total.captured(2), total.captured(3)) / total.captured(1).toDouble();
    const QRegularExpressionMatch non2xx = find("Non-2xx or 3xx responses: (\\d+)");
    const QRegularExpressionMatch errors = find("Socket errors: (.*)$");
    // wrk prints this line and the socket errors line only when there was something to count, so a
    // match alone marks the run as bad. Otherwise quick error replies could pass for a high rate.
    if (non2xx.hasMatch())
        load.problem += QStringLiteral("%1 replies not 2xx; ").arg(non2xx.captured(1));
    if (errors.hasMatch())
        load.problem += QStringLiteral("socket errors: %1").arg(errors.captured(1));
    // A missing rate line has become 0 by now, so this covers both an unreadable report and a run
    // that completed nothing. The full output is added to show which.
    if (load.requestsPerSecond <= 0)
        load.problem += QStringLiteral("no rate in wrk's output: ") + out;
    return load;
}

} // namespace

// Sets up the gateway, copies one of its replies into two nginx servers, checks that all serve the
// same bytes, and only then measures. Any failure ends the program with 1 and prints no ratio.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that and negative values to 1;
    // the same holds for the next two arguments.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginxPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    // Debian installs nginx in /usr/sbin, which is often not in an ordinary user's PATH.
    if (nginxPath.isEmpty())
        nginxPath = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (wrk.isEmpty() || nginxPath.isEmpty())
        return fail(QStringLiteral("needs wrk and nginx (scripts/install-deps installs them)"));

    bench::GatewayProcess gateway(QStringLiteral(ORNAVEL_GATEWAY_EXE));
    // The socket thread count and keep-alive limit given here are the same values that the first
    // nginx gets.
    if (const QString refused =
            gateway.configure(QStringLiteral("io_threads = %1\nkeep_alive_max_requests = %2\n")
                                  .arg(threads)
                                  .arg(kKeepAliveRequests));
        !refused.isEmpty())
        return fail(refused);
    const QString password = QStringLiteral("bench password 1");
    if (const QString error = gateway.addUser(QStringLiteral("bench"), password); !error.isEmpty())
        return fail(error);
    if (const QString error = gateway.start(); !error.isEmpty())
        return fail(error);

    // The login leaves the session cookie in caller; the saves below and the measured requests
    // depend on it.
    gatewaytest::SoapCaller caller(gateway.port());
    const qint64 userId = caller.login(QStringLiteral("bench"), password);
    if (userId == 0)
        return fail(QStringLiteral("the login failed"));
    // An id of 0 means that the save failed. A missing profile would make the reply smaller and
    // the comparison a different one.
    for (int i = 0; i < kProfiles; ++i) {
        if (caller.save(gatewaytest::benchmarkProfile(i, userId)) == 0)
            return fail(QStringLiteral("profile %1 was not saved").arg(i));
    }

    // Built once and used for the probes and for wrk's script, so each server is sent exactly the
    // same request.
    const std::string body =
        gatewaytest::envelope(QStringLiteral("GetConnections"),
                              gatewaytest::element(QStringLiteral("userId"), QString::number(userId)))
            .toStdString();
    const std::string cookie = std::string(ornavel::gateway::cookies::sessionName) + "=" + caller.cookie;
    const httpclient::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                                      {"SOAPAction", "\"GetConnections\""},
                                      {"Cookie", cookie}};
    httpclient::HttpClient probe(gateway.port());
    const auto sample =
        probe.request(boost::beast::http::verb::post, ornavel::gateway::soap::endpointPath, headers, body);
    // The status alone does not show that the list is filled, so the last profile's name is looked
    // for as well.
    if (!sample || sample->status != 200 || sample->body.find("Profile 49") == std::string::npos)
        return fail(QStringLiteral("GetConnections did not list the profiles"));
    // Only the body is copied. nginx adds headers of its own, so the bytes per reply printed at
    // the end can differ between the servers.
    const QByteArray replyBytes = QByteArray::fromStdString(sample->body);

    // The gateway's socket threads and its store workers, which serve this request.
    const int gatewayThreads = threads + ornavel::gateway::HttpLimits{}.storeWorkerCount();
    Nginx nginx;
    Nginx widerNginx;
    // The servers are passed as pointers because an Nginx owns a process and a folder and cannot
    // be copied.
    for (auto [server, workers] : {std::pair{&nginx, threads}, std::pair{&widerNginx, gatewayThreads}}) {
        server->setExecutable(nginxPath);
        if (const QString error = server->start(replyBytes, workers); !error.isEmpty())
            return fail(error);
        httpclient::HttpClient staticProbe(server->port());
        const auto same = staticProbe.request(boost::beast::http::verb::post,
                                              ornavel::gateway::soap::endpointPath, headers, body);
        // Equal bodies show that the POST reached the static file through the error_page rule and
        // that nginx sends neither an error page nor a shortened reply.
        if (!same || same->status != 200 || same->body != sample->body)
            return fail(QStringLiteral("nginx does not serve the same bytes (status %1)")
                            .arg(same ? same->status : 0));
    }

    // Has to live until the last wrk run, since each run reads the script again; the folder goes
    // when main returns.
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("post.lua"));
    {
        // The enclosing block closes the file, and so flushes it, before the first wrk starts.
        QFile lua(script);
        if (!lua.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the wrk script"));
        QByteArray text = "wrk.method = \"POST\"\n";
        // Lua's long brackets take the text without escapes, which the quotes in the SOAPAction
        // value need. They work as long as no value contains "]==]".
        for (const auto &[name, value] : headers)
            text += "wrk.headers[\"" + QByteArray::fromStdString(name) + "\"] = [==[" +
                    QByteArray::fromStdString(value) + "]==]\n";
        text += "wrk.body = [==[" + QByteArray::fromStdString(body) + "]==]\n";
        lua.write(text);
    }

    std::printf(
        "GetConnections of a user with %d profiles: reply %lld bytes, the same file from nginx; wrk, %d "
        "threads,\n"
        "  %d connections, %d s per run, median of %d runs after a warm-up; each server %d threads for its "
        "sockets\n"
        "  (gateway io_threads, nginx worker_processes), keep-alive %d requests, a log line per request\n",
        kProfiles, static_cast<long long>(replyBytes.size()), threads, kConnections, seconds, runs, threads,
        kKeepAliveRequests);
    // The warm-up fills caches and pools on both sides; its figures are not kept.
    for (const int port : {gateway.port(), nginx.port(), widerNginx.port()}) {
        // One second for each server; a server that answers with errors is also found here, before
        // the long runs.
        const Load warm = runWrk(wrk, script, port, 1, threads);
        if (!warm.problem.isEmpty())
            return fail(warm.problem);
    }
    std::vector<double> gatewayRates;
    std::vector<double> nginxRates;
    std::vector<double> widerRates;
    Load gatewayLast;
    Load nginxLast;
    Load widerLast;
    // The three servers take turns within each run instead of having all their runs in a block, so
    // a slow change in the machine's speed touches all of them.
    for (int run = 0; run < runs; ++run) {
        gatewayLast = runWrk(wrk, script, gateway.port(), seconds, threads);
        nginxLast = runWrk(wrk, script, nginx.port(), seconds, threads);
        widerLast = runWrk(wrk, script, widerNginx.port(), seconds, threads);
        // One bad run discards the whole measurement, so a median never mixes good and faulty
        // runs.
        if (!gatewayLast.problem.isEmpty() || !nginxLast.problem.isEmpty() || !widerLast.problem.isEmpty())
            return fail(QStringLiteral("gateway: %1 nginx: %2 %3")
                            .arg(gatewayLast.problem, nginxLast.problem, widerLast.problem));
        gatewayRates.push_back(gatewayLast.requestsPerSecond);
        nginxRates.push_back(nginxLast.requestsPerSecond);
        widerRates.push_back(widerLast.requestsPerSecond);
    }
    const double gatewayRate = bench::median(gatewayRates);
    const double nginxRate = bench::median(nginxRates);
    const double widerRate = bench::median(widerRates);
    // The rate is the median over all runs, while the latencies and the reply size come from the
    // last run alone.
    std::printf("  gateway: %9.0f requests/s  (last run: p50 %s, p99 %s, %.0f bytes a reply with headers)\n",
                gatewayRate, qPrintable(gatewayLast.p50), qPrintable(gatewayLast.p99),
                gatewayLast.bytesPerReply);
    std::printf("  nginx:   %9.0f requests/s  (last run: p50 %s, p99 %s, %.0f bytes a reply with headers)\n",
                nginxRate, qPrintable(nginxLast.p50), qPrintable(nginxLast.p99), nginxLast.bytesPerReply);
    // Subtracting the socket threads from the total gives back the number of store workers.
    std::printf(
        "  nginx, %d workers: %9.0f requests/s  (last run: p50 %s, p99 %s; as many as the gateway's %d "
        "socket and %d store threads)\n",
        gatewayThreads, widerRate, qPrintable(widerLast.p50), qPrintable(widerLast.p99), threads,
        gatewayThreads - threads);
    // The target compares with the nginx that has as many workers as the gateway has socket
    // threads: 30000 against 50000 requests per second is 0.60 and meets 0.5.
    bench::printTarget("gateway / nginx requests per second", gatewayRate / nginxRate, ">=", 0.5);
    // This ratio has no target and is printed for information.
    std::printf("  gateway / nginx with %d workers: %.2f\n", gatewayThreads, gatewayRate / widerRate);
    return 0;
}
