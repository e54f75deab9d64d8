// "SqlEditor" returning 100,000 rows by 10 columns from PostgreSQL, timed from the request to the
// last byte of the reply, beside `psql -A -t` fetching the same query to /dev/null and a warm
// libpq single-row fetch of the same rows, in the same run; and the gateway's peak memory above idle
// against the reply's size. The gateway runs in a child
// process, so the client's copy of the reply is not counted against it.
//
// Needs the settings of scripts/start-postgres in the environment.
//
//   bench_gateway_sql [runs, default 3]

#include "BenchSupport.h"
#include "GatewayTestSupport.h"
#include "PgScratch.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace gatewaytest;
using Clock = std::chrono::steady_clock;

namespace {

// Sets the size of the table, the gateway's row limit and the row count expected from both the
// gateway and libpq, so they change together.
constexpr int rows = 100000;
// Placed unescaped into the XML request and between single quotes in a shell command, so it must
// contain no single quote and no XML markup characters.
const char *const query = "SELECT * FROM bench;";

// Finds the line that starts with the field's name and a colon and reads its number: "VmRSS:
// 51200 kB" gives 51200, as strtol skips the blanks and stops at the unit. Returns -1 if the
// process or the field is not there.
long statusKiB(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// A signal handler may portably write only such a type, and volatile makes the waiting loop read
// it again each time.
volatile std::sig_atomic_t stopServing = 0;

// The gateway alone: serves until SIGTERM, then removes its data folder; tells the parent its port.
[[noreturn]] void serveGateway(int portPipe)
{
    // Installed before the port is reported, so the parent cannot send SIGTERM while its default
    // action, which would skip the cleanup, is still in force.
    std::signal(SIGTERM, [](int) { stopServing = 1; });
    // QCoreApplication keeps references to argc and argv, so they are locals that last as long as
    // it does.
    int argc = 1;
    char name[] = "bench_gateway_sql_server";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SqlLimits limits;
    // One more than the table holds, so that 100000 rows stay below the limit and the reply is not
    // cut; main checks for the Truncated attribute.
    limits.maxRows = rows + 1;
    limits.maxReplyBytes = 1LL << 31;
    limits.statementTimeout = std::chrono::minutes(5);
    HttpLimits http;
    http.writeTimeoutSeconds = 120;
    {
        // The inner block exists for the destructor: the gateway has to be torn down before _exit,
        // which runs no destructors.
        TestGateway gateway(http, {}, QString(), limits);
        gateway.addUser(QStringLiteral("bench"), QStringLiteral("bench password"));
        // Port 0 tells the parent that the gateway did not come up.
        const int port = gateway.ready() ? gateway.port() : 0;
        if (write(portPipe, &port, sizeof port) != sizeof port)
            _exit(1);
        close(portPipe);
        // Looks at the flag about ten times a second, which costs next to nothing while the parent
        // measures.
        while (!stopServing)
            usleep(100000);
    }
    // Ends the forked child here, without the exit handlers and stream buffers it inherited from
    // the parent.
    _exit(0);
}

// One POST on a fresh connection, timed from the request to the reply's last byte; like psql to
// /dev/null, the bytes are only counted. Returns the status, 0 on a transport error.
int timedPost(int port, const std::string &body, const Headers &headers, double &seconds,
              std::size_t &received)
{
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    boost::beast::error_code ec;
    // Taken before the connect, so the time includes setting up the connection, as psql's time
    // includes its own.
    const auto start = Clock::now();
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                  static_cast<unsigned short>(port)),
                   ec);
    http::request<http::string_body> request{http::verb::post, soap::endpointPath, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto &[name, value] : headers)
        request.insert(name, value);
    request.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    // Each step runs only if ec is still clear, so the first error skips the rest and reaches the
    // single report at the end.
    if (!ec)
        http::write(stream, request, ec);
    boost::beast::flat_buffer buffer;
    // With buffer_body the parser writes into memory given by the caller, so a large reply is
    // never held whole in this process.
    http::response_parser<http::buffer_body> parser;
    // Beast's default limit for a response body is 8 MiB, which a reply of this size could exceed.
    parser.body_limit(std::uint64_t(1) << 40);
    if (!ec)
        http::read_header(stream, buffer, parser, ec);
    // Static to keep 64 KiB off the stack; calls share it, so they must not overlap.
    static char chunk[1 << 16];
    received = 0;
    while (!ec && !parser.is_done()) {
        // The parser moves the pointer and lowers the size as it fills the chunk, so both are set
        // again before each read.
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        http::read(stream, buffer, parser, ec);
        // Only says that the chunk is full while more of the body is to come, so it is cleared and
        // the loop goes on.
        if (ec == http::error::need_buffer)
            ec = {};
        // After the read, size holds the space left over: 1000 unused of 65536 means that 64536
        // bytes arrived.
        received += sizeof chunk - parser.get().body().size;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (ec)
        std::fprintf(stderr, "transport: %s\n", ec.message().c_str());
    return ec ? 0 : int(parser.get().result_int());
}

// Takes a copy to sort, so the caller's order stays. For an even count it gives the upper of the
// middle two: 3 for 1, 2, 3, 4. The list must not be empty, which at least one counted run
// ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// Forks the gateway, fills a scratch database, then times the gateway, psql and libpq in turn on
// the same query. Returns 2 without database settings, 1 on a failure and 0 otherwise, whether or
// not the targets are met.
int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!targettest::pgConfigured()) {
        std::fprintf(stderr, "run eval \"$(bash scripts/start-postgres)\" first\n");
        return 2;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 1;
    // Fork before any thread exists in this process.
    const pid_t server = fork();
    // The child stays in serveGateway until it exits and never reaches the code below.
    if (server == 0) {
        close(pipeEnds[0]);
        serveGateway(pipeEnds[1]);
    }
    // Without this the parent would hold a write end itself, and the read below would wait forever
    // if the child died before sending its port.
    close(pipeEnds[1]);
    int port = 0;
    if (read(pipeEnds[0], &port, sizeof port) != sizeof port || port == 0) {
        std::fprintf(stderr, "the gateway did not start\n");
        return 1;
    }

    // From here most failures set result instead of returning, so control still reaches the end,
    // where the child is stopped and waited for.
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        targettest::PgScratchDatabase database;
        if (!database.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(database.error()));
            kill(server, SIGKILL);
            return 1;
        }
        {
            targettest::PgAdmin admin(database.name());
            // The ten columns mix integers, text, a timestamp, a numeric, a boolean and a column
            // of nulls. Row 7 has twice 14, bucket 0 and even false. The space after each modulo
            // sign keeps arg from taking it for a placeholder; only %1 is replaced, by the row
            // count.
            const QString error = admin.exec(
                QStringLiteral(
                    "CREATE TABLE bench AS SELECT g AS id, g * 2 AS twice, md5(g::text) AS hash, 'name ' || "
                    "g AS name,"
                    " g % 7 AS bucket, now() AS created, g::numeric / 3 AS third, (g % 2 = 0) AS even,"
                    " repeat('x', 20) AS filler, NULL::text AS nothing FROM generate_series(1, %1) g")
                    .arg(rows));
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                result = 1;
            }
        }

        SoapCaller caller(port);
        const qint64 userId = caller.login(QStringLiteral("bench"), QStringLiteral("bench password"));
        // The lambda runs only after a successful login, because the profile has to carry the
        // user's id. A failed login and a failed save both end as 0.
        const qint64 profileId = userId ? caller.save([&] {
            ConnectionProfile p = targettest::pgProfile(database.name());
            p.USERGUID = userId;
            return p;
        }())
                                        : 0;
        if (result == 0 && profileId == 0) {
            std::fprintf(stderr, "login or profile failed\n");
            result = 1;
        }

        const QString params =
            QStringLiteral("<o:params><o:CONNECTIONID>%1</o:CONNECTIONID><o:QUERY_STRING>%2</o:QUERY_STRING>"
                           "<o:SCHEMA_INDEX>-1</o:SCHEMA_INDEX><o:USERGUID>%3</o:USERGUID></o:params>")
                .arg(profileId)
                .arg(QLatin1String(query))
                .arg(userId);
        // -X skips the user's psqlrc, whose settings could change the output or the time; -A and
        // -t leave bare rows without alignment, headers or footer.
        const std::string psql = "psql -X -q -A -t -h " +
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_HOST").toStdString() + " -p " +
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_PORT").toStdString() + " -U " +
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_USER").toStdString() + " -d " +
                                 database.name().toStdString() + " -c '" + query + "' > /dev/null";
        // psql takes the password from the environment, which keeps it off the command line.
        setenv("PGPASSWORD", qEnvironmentVariable("ORNAVEL_TEST_PG_PASSWORD").toUtf8().constData(), 1);

        const Headers identity{
            {"SOAPAction", "\"SqlEditor\""},
            {"Content-Type", "text/xml; charset=utf-8"},
            {"Cookie", std::string(cookies::sessionName) + "=" + caller.cookie}};
        // The same request with one more header; the plain one names no encoding, so the two
        // timings differ only in what the client accepts.
        Headers compressed = identity;
        compressed.emplace_back("Accept-Encoding", "zstd, gzip");
        const std::string body = envelope(QStringLiteral("SqlEditor"), params).toStdString();

        std::vector<double> gatewayTimes;
        std::vector<double> psqlTimes;
        std::vector<double> compressedTimes;
        std::vector<double> libpqTimes;
        // Created before the loop, so its setup is outside the measured fetches, while psql starts
        // and connects anew in each run.
        bench::WarmLibpq libpq(bench::PgServer(), database.name());
        if (result == 0 && !libpq.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(libpq.error()));
            result = 1;
        }
        std::size_t compressedReplyBytes = 0;
        long peakAboveIdle = 0;
        std::size_t replyBytes = 0;
        // Counts from 0 to runs inclusive, so 3 counted runs make 4 passes. A failure during setup
        // skips the loop altogether.
        for (int run = 0; result == 0 && run <= runs; ++run) {
            // Run 0 warms the pool and the server's caches; it is not counted.
            const long idle = statusKiB(server, "VmRSS");
            std::ofstream(("/proc/" + std::to_string(server) + "/clear_refs").c_str()) << "5"; // resets VmHWM
            double seconds = 0;
            std::size_t received = 0;
            const int status = timedPost(port, body, identity, seconds, received);
            // Read before the compressed request, so the peak belongs to the plain reply alone.
            const long peak = statusKiB(server, "VmHWM");
            double compressedSeconds = 0;
            std::size_t compressedBytes = 0;
            const int compressedStatus =
                timedPost(port, body, compressed, compressedSeconds, compressedBytes);
            // The reply is checked once, untimed, on the warm-up run.
            SoapReply reply;
            reply.status = status == 200 && compressedStatus == 200 ? 200 : status;
            if (run == 0)
                reply = caller.post(QStringLiteral("SqlEditor"), params);
            // A complete reply has no error, one child element for each row and no Truncated
            // attribute.
            const bool wrong = run == 0 && (!reply.error().isEmpty() || reply.document.childCount() != rows ||
                                            reply.document.hasAttribute("Truncated"));
            if (reply.status != 200 || wrong) {
                std::fprintf(stderr, "bad reply: status %d, %s, %d rows\n", reply.status,
                             qPrintable(reply.error()), reply.document.childCount());
                result = 1;
                break;
            }
            const auto psqlStart = Clock::now();
            // The timing covers the shell, psql's start and its connection as well as the query.
            if (std::system(psql.c_str()) != 0) {
                std::fprintf(stderr, "psql failed\n");
                result = 1;
                break;
            }
            const double psqlSeconds = std::chrono::duration<double>(Clock::now() - psqlStart).count();
            const bench::WarmLibpq::Fetch fetched = libpq.fetch(QLatin1String(query));
            // A negative time marks a failed fetch; the row count shows that libpq received the
            // same amount of data.
            if (fetched.seconds < 0 || fetched.rows != rows) {
                std::fprintf(stderr, "the libpq fetch failed\n");
                result = 1;
                break;
            }
            if (run == 0)
                continue;
            libpqTimes.push_back(fetched.seconds);
            gatewayTimes.push_back(seconds);
            compressedTimes.push_back(compressedSeconds);
            compressedReplyBytes = compressedBytes;
            psqlTimes.push_back(psqlSeconds);
            // Times are reduced to a median, but memory keeps the largest rise of all counted
            // runs, in KiB.
            peakAboveIdle = std::max(peakAboveIdle, peak - idle);
            replyBytes = received;
        }
        if (result == 0) {
            const double gatewayMedian = median(gatewayTimes);
            const double psqlMedian = median(psqlTimes);
            const double replyMiB = double(replyBytes) / (1024.0 * 1024.0);
            // The peak is in KiB and the reply size in bytes, hence one division by 1024 here and
            // two above.
            const double peakMiB = double(peakAboveIdle) / 1024.0;
            std::printf("SqlEditor, %d rows x 10 columns from PostgreSQL, median of %d runs\n", rows, runs);
            std::printf("  gateway, request to last byte: %8.3f s   reply %.1f MiB\n", gatewayMedian,
                        replyMiB);
            std::printf("  psql -A -t to /dev/null:       %8.3f s\n", psqlMedian);
            std::printf("  warm libpq single-row fetch:   %8.3f s   (gateway / libpq %.2f)\n",
                        median(libpqTimes), gatewayMedian / median(libpqTimes));
            std::printf("  gateway, compressed reply:     %8.3f s   reply %.1f MiB, ratio to psql %.2f\n",
                        median(compressedTimes), double(compressedReplyBytes) / (1024.0 * 1024.0),
                        median(compressedTimes) / psqlMedian);
            std::printf("  gateway peak memory above idle: %.1f MiB = %.2f x the reply\n", peakMiB,
                        peakMiB / replyMiB);
            // A gateway median of 1.2 s against 0.8 s for psql gives 1.50, within the limit of
            // 2.0.
            bench::printTarget("time gateway / psql -A -t", gatewayMedian / psqlMedian, "<=", 2.0);
            bench::printTarget("gateway peak above idle / reply", peakMiB / replyMiB, "<=", 3.0);
        }
    }
    // SIGTERM sets stopServing in the child, and waitpid then waits until its gateway is torn
    // down, so no server process outlives the benchmark.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}
