// Requests per second and latency percentiles of "GetConnections" (a user with 50 profiles) for
// 1, 8 and 32 concurrent keep-alive clients on loopback, beside a bare HTTP handler that returns
// the same bytes: the ceiling the HTTP library allows on this machine, measured in the same run.
//
//   bench_gateway [seconds per run, default 2]

#include "http/HttpServer.h"
#include "operations/GatewayServices.h"
#include "soap/ServiceContract.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ornavel::gateway;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int profileCount = 50;
constexpr int workers = 40; // above the largest client count: a keep-alive client holds a worker

struct Run
{
    double requestsPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0; // milliseconds
    long failures = 0;                ///< a wrong status or reply
    long transportErrors = 0;         ///< the client library's own keep-alive races, on either server
};

std::string envelope(const std::string &operation, const std::string &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:o=\"urn:ornavel:gateway\"><s:Body><o:" +
           operation + ">" + arguments + "</o:" + operation + "></s:Body></s:Envelope>";
}

Run measure(int port, int clients, double seconds, const std::string &body, const std::string &cookie,
            std::size_t expectedSize)
{
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    std::atomic<long> transportErrors{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers headers{
                {"SOAPAction", "\"GetConnections\""},
                {"Cookie", std::string(HttpServer::sessionCookieName()) + "=" + cookie}};
            std::vector<double> &mine = latencies[std::size_t(c)];
            mine.reserve(200000);
            while (!go)
                std::this_thread::yield();
            while (!stop) {
                const auto start = Clock::now();
                const auto result = client.Post(soap::endpointPath, headers, body, "text/xml");
                const auto end = Clock::now();
                if (!result)
                    ++transportErrors;
                else if (result->status != 200 || result->body.size() != expectedSize)
                    ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
        });
    }
    const auto started = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Run run;
    run.failures = failures;
    run.transportErrors = transportErrors;
    if (all.empty())
        return run;
    const auto at = [&](double q) {
        return all[std::min(all.size() - 1, std::size_t(q * double(all.size())))];
    };
    run.requestsPerSecond = double(all.size()) / elapsed;
    run.p50 = at(0.50);
    run.p90 = at(0.90);
    run.p99 = at(0.99);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;

    QTemporaryDir dir;
    GatewayOptions options;
    options.store.dataDir = dir.filePath(QStringLiteral("data"));
    options.cost = Argon2Cost::minimum();
    auto opened = GatewayServices::open(options);
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(opened.message()));
        return 1;
    }
    GatewayServices &services = *opened.value();
    const Result<qint64> userId = services.users().add(QStringLiteral("bench"), "bench-password");
    if (!userId.ok())
        return 1;

    ServerConfig config;
    config.listenPort = 0;
    config.limits.workers = workers;
    HttpServer gateway(config, services);
    if (!gateway.bind().ok())
        return 1;
    std::thread gatewayThread([&] { gateway.run(); });

    // Log in and fill the profile list through the service itself.
    httplib::Client setup("127.0.0.1", gateway.port());
    auto login =
        setup.Post(soap::endpointPath, {{"SOAPAction", "validateLogin"}},
                   envelope("validateLogin", "<o:userName>bench</o:userName><o:password>bench-password"
                                             "</o:password>"),
                   "text/xml");
    const std::string setCookie = login ? login->get_header_value("Set-Cookie") : std::string();
    const std::string prefix = std::string(HttpServer::sessionCookieName()) + "=";
    if (setCookie.rfind(prefix, 0) != 0) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    const std::string cookie = setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
    const httplib::Headers createHeaders{{"SOAPAction", "CreateConnection"}, {"Cookie", prefix + cookie}};
    const std::string uid = std::to_string(userId.value());
    for (int i = 0; i < profileCount; ++i) {
        const std::string n = std::to_string(i);
        const auto r = setup.Post(
            soap::endpointPath, createHeaders,
            envelope(
                "CreateConnection",
                "<o:connection><o:CONNECTION_ID>0</o:CONNECTION_ID><o:DB_TYPE_CD>PG</o:DB_TYPE_CD>"
                "<o:CONNECTION_NAME>Profile " +
                    n +
                    "</o:CONNECTION_NAME><o:CONNECTION_DESCRIPTION>Benchmark "
                    "profile number " +
                    n + "</o:CONNECTION_DESCRIPTION><o:DB_HOST_NAME>db" + n +
                    ".example.internal</o:DB_HOST_NAME><o:DB_PORT_ID>5432</o:DB_PORT_ID><o:DB_NAME>sales_" +
                    n + "</o:DB_NAME><o:DB_USER_NAME>reporter</o:DB_USER_NAME><o:DB_USER_PASSWORD>secret-" +
                    n + "</o:DB_USER_PASSWORD><o:USERGUID>" + uid + "</o:USERGUID></o:connection>"),
            "text/xml");
        if (!r || r->status != 200 || r->body.find("ConnectionId") == std::string::npos) {
            std::fprintf(stderr, "creating profile %d failed\n", i);
            return 1;
        }
    }
    const std::string request = envelope("GetConnections", "<o:userId>" + uid + "</o:userId>");
    const auto sample =
        setup.Post(soap::endpointPath, {{"SOAPAction", "GetConnections"}, {"Cookie", prefix + cookie}},
                   request, "text/xml");
    if (!sample || sample->body.find("Profile 49") == std::string::npos) {
        std::fprintf(stderr, "GetConnections did not list the profiles\n");
        return 1;
    }
    const std::string replyBytes = sample->body;

    // The ceiling: the same library, the same settings that matter, no work in the handler.
    httplib::Server bare;
    bare.set_tcp_nodelay(true);
    bare.new_task_queue = [] { return new httplib::ThreadPool(workers); };
    bare.Post(soap::endpointPath, [&replyBytes](const httplib::Request &, httplib::Response &res) {
        res.set_content(replyBytes, "text/xml; charset=utf-8");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    while (!bare.is_running() || !gateway.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::printf("GetConnections, %d profiles, reply %zu bytes, %.1f s per run\n", profileCount,
                replyBytes.size(), seconds);
    std::printf("%8s | %12s %8s %8s %8s | %12s %8s %8s %8s | %6s\n", "clients", "gateway r/s", "p50 ms",
                "p90 ms", "p99 ms", "bare r/s", "p50 ms", "p90 ms", "p99 ms", "ratio");
    bool failed = false;
    for (const int clients : {1, 8, 32}) {
        const Run g = measure(gateway.port(), clients, seconds, request, cookie, replyBytes.size());
        const Run b = measure(barePort, clients, seconds, request, cookie, replyBytes.size());
        std::printf("%8d | %12.0f %8.3f %8.3f %8.3f | %12.0f %8.3f %8.3f %8.3f | %6.2f\n", clients,
                    g.requestsPerSecond, g.p50, g.p90, g.p99, b.requestsPerSecond, b.p50, b.p90, b.p99,
                    b.requestsPerSecond > 0 ? g.requestsPerSecond / b.requestsPerSecond : 0.0);
        if (g.failures || b.failures) {
            std::printf("         wrong replies: gateway %ld, bare %ld\n", g.failures, b.failures);
            failed = true;
        }
        if (g.transportErrors || b.transportErrors)
            std::printf("         transport errors: gateway %ld, bare %ld\n", g.transportErrors,
                        b.transportErrors);
    }
    std::printf("ratio = gateway requests per second / bare handler requests per second\n");

    bare.stop();
    gateway.stop();
    bareThread.join();
    gatewayThread.join();
    return failed ? 1 : 0;
}
