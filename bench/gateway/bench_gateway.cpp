// The gateway's HTTP path on loopback, each row beside a baseline measured in the same run:
//  - GetConnections (a user with 50 profiles) at 1, 8 and 32 keep-alive clients, against a bare
//    Beast handler serving the same bytes with the gateway's keep-alive and backlog;
//  - the same call with the client's real Accept-Encoding, against the uncompressed call;
//  - a 1 MB reply (a user with many profiles), against the bare handler serving those bytes;
//  - 8 normal clients while 32 slow clients trickle header lines, against the 8 alone (p99).
//
//   bench_gateway [seconds per run, default 2] [clients]
// With a client count only the gateway's GetConnections row runs, at that count: for profiling.

#include "auth/SessionCookies.h"
#include "http/HttpServer.h"
#include "operations/GatewayServices.h"
#include "operations/Operations.h"
#include "soap/ReplyWriter.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ornavel::gateway;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The set-up check in main looks for the text Profile 49, the last name when numbering runs from 0
// to 49, so a change here needs that text changed as well.
constexpr int profileCount = 50;
constexpr const char *clientEncodings = "zstd, br, gzip, deflate"; // what the client's network stack sends

// Figures of one timed run. The latencies and the rate include calls that failed; failures counts
// calls with no reply, a status other than 200 or a body of the wrong size.
struct Run
{
    double requestsPerSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0; // milliseconds
    long failures = 0;
};

// Wraps the arguments in an element named after the operation inside a SOAP 1.1 body. Both strings
// go in as they are, so the caller must pass well-formed XML with special characters already
// escaped.
std::string envelope(const std::string &operation, const std::string &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:o=\"urn:ornavel:gateway\"><s:Body><o:" +
           operation + ">" + arguments + "</o:" + operation + "></s:Body></s:Envelope>";
}

/// A blocking keep-alive client.
class Client
{
public:
    explicit Client(int port) : m_port(port) {}

    // Sends one call and waits for its reply, connecting first if no connection is open. Returns
    // nullopt when connecting fails or when both attempts break; any HTTP status counts as a
    // reply, so callers must check it. Beast does not decompress, so a body sent with a content
    // encoding comes back as the compressed bytes. One object must not be used by two threads,
    // since the stream and buffer are shared between calls.
    std::optional<http::response<http::string_body>> post(const std::string &action, const std::string &body,
                                                          const std::string &cookie,
                                                          const char *acceptEncoding = nullptr)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            beast::error_code ec;
            if (!m_stream) {
                m_stream.emplace(m_io);
                m_stream->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), quint16(m_port)), ec);
                if (ec) {
                    m_stream.reset();
                    return std::nullopt;
                }
                // Sends small segments at once, so that Nagle's algorithm does not add its delay
                // to the measured latencies.
                m_stream->socket().set_option(tcp::no_delay(true));
            }
            http::request<http::string_body> req{http::verb::post, soap::endpointPath, 11};
            req.set(http::field::host, "127.0.0.1");
            req.set(http::field::content_type, "text/xml; charset=utf-8");
            req.set("SOAPAction", "\"" + action + "\"");
            if (!cookie.empty())
                req.set(http::field::cookie, std::string(cookies::sessionName) + "=" + cookie);
            if (acceptEncoding)
                req.set(http::field::accept_encoding, acceptEncoding);
            req.body() = body;
            // Sets Content-Length from the body, so it has to come after the body is assigned.
            req.prepare_payload();
            http::write(*m_stream, req, ec);
            http::response_parser<http::string_body> parser;
            // Replaces the parser's default limit, which a very long profile list could exceed and
            // then show up as a read error.
            parser.body_limit(64 * 1024 * 1024);
            if (!ec)
                http::read(*m_stream, m_buffer, parser, ec);
            if (ec) {
                // The buffer may still hold part of the broken reply. Left in place, those bytes
                // would be parsed as the start of the next reply on the new connection.
                m_stream.reset();
                m_buffer.clear();
                continue; // a kept-alive connection closed under us: once more on a new one
            }
            // The server has announced that it will close, so the next call reconnects. In a timed
            // run that connect falls inside the next call's latency, for the gateway and the bare
            // handler alike.
            if (!parser.get().keep_alive())
                m_stream.reset();
            return parser.release();
        }
        return std::nullopt;
    }

private:
    int m_port;
    // Never run, because the client makes only blocking calls. It is declared before the stream
    // that refers to it, so it is destroyed after it.
    net::io_context m_io;
    std::optional<beast::tcp_stream> m_stream;
    beast::flat_buffer m_buffer;
};

/// The ceiling: Beast on the same I/O threads, keep-alive limit and backlog, no work per request.
class BareServer
{
public:
    BareServer(const HttpLimits &limits, const std::string &reply) : m_limits(limits), m_reply(reply)
    {
        m_acceptor.open(tcp::v4());
        m_acceptor.set_option(net::socket_base::reuse_address(true));
        // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
        m_acceptor.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        m_acceptor.listen(limits.listenBacklog());
        // The first accept is queued before the threads start; without pending work, run() would
        // return at once and the threads would end.
        accept();
        for (int i = 0; i < limits.ioThreads; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
    }
    ~BareServer()
    {
        // Stopping makes run() return even with reads pending. The threads must be joined before
        // the members go, as they use the io_context and a joinable std::thread ends the process
        // when destroyed.
        m_io.stop();
        for (std::thread &t : m_threads)
            t.join();
    }
    // Takes no lock, and sessions copy the reply on the I/O threads. Call it only between runs,
    // when measure has joined its clients and no request is in flight.
    void setReply(const std::string &reply) { m_reply = reply; }
    int port() const { return m_acceptor.local_endpoint().port(); }

private:
    // One connection, reading and answering in turn. The pending handler holds the only lasting
    // shared_ptr, so the session and its socket go away as soon as no new read or write is
    // started.
    struct Session : std::enable_shared_from_this<Session>
    {
        Session(tcp::socket s, BareServer &server) : stream(std::move(s)), owner(server) {}
        void read()
        {
            req = {};
            // Request and buffer are members because they must outlive the asynchronous read. The
            // buffer is kept between reads, as one read may already take in bytes of the next
            // request.
            http::async_read(stream, buffer, req,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec)
                                     return;
                                 self->res = {http::status::ok, 11};
                                 self->res.set(http::field::content_type, "text/xml; charset=utf-8");
                                 self->res.body() = self->owner.m_reply;
                                 // Counts this request against the limit. With a limit of 100, the
                                 // 99th reply keeps the connection (99 < 100) and the 100th closes
                                 // it, so a client is served exactly 100 times per connection.
                                 const bool keep = self->req.keep_alive() &&
                                                   ++self->served < self->owner.m_limits.keepAliveMaxRequests;
                                 // Tells the client whether to reconnect: Client drops its stream
                                 // when the reply says the connection will not be kept.
                                 self->res.keep_alive(keep);
                                 self->res.prepare_payload();
                                 http::async_write(self->stream, self->res,
                                                   [self, keep](beast::error_code e, std::size_t) {
                                                       if (!e && keep)
                                                           self->read();
                                                   });
                             });
        }
        beast::tcp_stream stream;
        BareServer &owner;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        http::response<http::string_body> res;
        int served = 0;
    };

    void accept()
    {
        // Each connection gets its own strand, so its handlers never run at the same time although
        // several threads serve the io_context. The next accept is queued only from here, so one
        // is outstanding at a time, and an error ends accepting.
        m_acceptor.async_accept(net::make_strand(m_io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            socket.set_option(tcp::no_delay(true));
            std::make_shared<Session>(std::move(socket), *this)->read();
            accept();
        });
    }

    HttpLimits m_limits;
    std::string m_reply;
    net::io_context m_io;
    tcp::acceptor m_acceptor{m_io};
    std::vector<std::thread> m_threads;
};

// Runs the given number of clients in a closed loop, each sending its next call once the last one
// is answered, and merges their latencies. Without acceptEncoding a body must have exactly
// expectedSize bytes; with it expectedSize is ignored and any body that is not empty passes.
Run measure(int port, int clients, double seconds, const std::string &body, const std::string &cookie,
            std::size_t expectedSize, const char *acceptEncoding = nullptr)
{
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    // Sized once before the threads start and never resized, so each thread can fill its own inner
    // vector through a reference without a lock.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            std::vector<double> &mine = latencies[std::size_t(c)];
            // Reserved before the start signal, so that growing the vector does not take time from
            // the run until a client passes 200000 calls.
            mine.reserve(200000);
            // Holds the clients back until all threads exist, so that the first ones do not run
            // with less load than the row claims.
            while (!go)
                std::this_thread::yield();
            while (!stop) {
                const auto start = Clock::now();
                const auto result = client.post("GetConnections", body, cookie, acceptEncoding);
                const auto end = Clock::now();
                // A compressed reply is smaller; an uncompressed one is exactly the expected size.
                if (!result || result->result_int() != 200 ||
                    (acceptEncoding ? result->body().empty() : result->body().size() != expectedSize))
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
    // Taken after the joins: a client looks at stop only between calls, so calls in flight at the
    // end still finish and are counted. Their time has to be in the divisor too.
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Run run;
    run.failures = failures;
    if (all.empty())
        return run;
    // Picks the sample at the given share of the sorted list, without interpolation. With 10
    // samples, 0.50 gives index 5, and 0.99 gives 9.9, cut to index 9. The min keeps a share of 1
    // inside the list.
    const auto at = [&](double q) {
        return all[std::min(all.size() - 1, std::size_t(q * double(all.size())))];
    };
    run.requestsPerSecond = double(all.size()) / elapsed;
    run.p50 = at(0.50);
    run.p90 = at(0.90);
    run.p99 = at(0.99);
    return run;
}

/// Clients that open a request and send one header line every second, never finishing it.
class Tricklers
{
public:
    // Returns after a pause that gives the threads time to connect and send their first lines, so
    // a measurement started next meets them already open.
    Tricklers(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, port] {
                net::io_context io;
                tcp::socket socket(io);
                beast::error_code ec;
                socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), quint16(port)), ec);
                // There is no blank line after the headers, so the server keeps waiting for the
                // rest of the request.
                const std::string start = "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n";
                net::write(socket, net::buffer(start), ec);
                while (!m_stop && !ec) {
                    // The second is slept in ten steps so that the destructor, which sets m_stop
                    // and joins, waits about 100 ms for a sleeping thread instead of a full
                    // second.
                    for (int k = 0; k < 10 && !m_stop; ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    net::write(socket, net::buffer(std::string("X-Slow: 1\r\n")), ec);
                    if (ec) { // cut off by the deadline: come back, as an attacker would
                        socket.close(ec);
                        // A fresh socket replaces the closed one. The connect then overwrites ec,
                        // so the loop goes on if the new connection works and the thread ends if
                        // it does not.
                        socket = tcp::socket(io);
                        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), quint16(port)), ec);
                        if (!ec)
                            net::write(socket, net::buffer(start), ec);
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Tricklers()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Builds the argument for one profile; the number makes the name, description, host and database
// differ. For i = 7 the name is Profile 7 and the host db7.example.internal.
std::string profileArgument(const std::string &uid, int i)
{
    const std::string n = std::to_string(i);
    return "<o:connection><o:CONNECTION_ID>0</o:CONNECTION_ID><o:DB_TYPE_CD>PG</o:DB_TYPE_CD>"
           "<o:CONNECTION_NAME>Profile " +
           n + "</o:CONNECTION_NAME><o:CONNECTION_DESCRIPTION>Benchmark profile number " + n +
           "</o:CONNECTION_DESCRIPTION><o:DB_HOST_NAME>db" + n +
           ".example.internal</o:DB_HOST_NAME><o:DB_PORT_ID>5432</o:DB_PORT_ID><o:DB_NAME>sales_" + n +
           "</o:DB_NAME><o:DB_USER_NAME>reporter</o:DB_USER_NAME><o:DB_USER_PASSWORD>secret-" + n +
           "</o:DB_USER_PASSWORD><o:USERGUID>" + uid + "</o:USERGUID></o:connection>";
}

// A user with `profiles` profiles, logged in; returns the cookie and the GetConnections request.
bool prepareUser(GatewayServices &services, int port, const QString &name, int profiles, std::string &cookie,
                 std::string &request)
{
    // The user is added directly through the services, while login and profiles go over HTTP, so
    // the cookie is one the gateway itself issued. The name is put into the XML unescaped and must
    // be plain text.
    const Result<qint64> userId = services.users().add(name, "bench-password");
    if (!userId.ok())
        return false;
    Client setup(port);
    const auto login =
        setup.post("validateLogin",
                   envelope("validateLogin", "<o:userName>" + name.toStdString() +
                                                 "</o:userName><o:password>bench-password</o:password>"),
                   {});
    const std::string prefix = std::string(cookies::sessionName) + "=";
    const std::string setCookie = login ? std::string((*login)[http::field::set_cookie]) : std::string();
    // A prefix test: rfind from position 0 can match only at the start. It also catches a failed
    // login call and a reply without a cookie, since both leave the string empty.
    if (setCookie.rfind(prefix, 0) != 0)
        return false;
    // Cuts out the value between the equals sign and the first semicolon. With a prefix of 4
    // characters and a semicolon at position 7, it takes 3 characters from position 4. Without a
    // semicolon the count is huge and substr stops at the end of the string.
    cookie = setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
    const std::string uid = std::to_string(userId.value());
    for (int i = 0; i < profiles; ++i) {
        const auto r =
            setup.post("CreateConnection", envelope("CreateConnection", profileArgument(uid, i)), cookie);
        // Status 200 alone is not enough; the reply must also name a ConnectionId, or the listing
        // would later come out short.
        if (!r || r->result_int() != 200 || r->body().find("ConnectionId") == std::string::npos)
            return false;
    }
    request = envelope("GetConnections", "<o:userId>" + uid + "</o:userId>");
    return true;
}

// Prints one row and judges its ratio against the limit; any relation other than <= is treated as
// >=. A missed target is only printed. Just wrong replies set failed, which is never cleared, so
// one bad row decides the exit code for the whole program.
void printRow(const char *label, const Run &g, const Run &b, double ratio, const char *relation, double limit,
              bool &failed)
{
    const bool met = std::string(relation) == "<=" ? ratio <= limit : ratio >= limit;
    std::printf("%-34s | %10.0f %8.3f %8.3f | %10.0f %8.3f %8.3f | %6.2f | target %s %.2f: %s\n", label,
                g.requestsPerSecond, g.p50, g.p99, b.requestsPerSecond, b.p50, b.p99, ratio, relation, limit,
                met ? "met" : "not met");
    if (g.failures || b.failures) {
        std::printf("%34s   wrong replies: measured %ld, baseline %ld\n", "", g.failures, b.failures);
        failed = true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 0.2 seconds.
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;

    // Declared before the services, so it is destroyed after them and the directory is removed
    // once they are gone.
    QTemporaryDir dir;
    GatewayOptions options;
    options.store.dataDir = dir.filePath(QStringLiteral("data"));
    // Argon2 is slow by design, and the lowest cost keeps the set-up short. The timed calls
    // identify themselves with the cookie, not a password.
    options.cost = Argon2Cost::minimum();
    auto opened = GatewayServices::open(options);
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(opened.message()));
        return 1;
    }
    GatewayServices &services = *opened.value();

    ServerConfig config;
    config.listenPort = 0;
    HttpServer gateway(config, services);
    if (!gateway.bind().ok())
        return 1;
    // run() occupies this thread until stop() is called. The set-up calls below need the server
    // answering, hence the wait.
    std::thread gatewayThread([&] { gateway.run(); });
    while (!gateway.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::string cookie, request, bigCookie, bigRequest;
    if (!prepareUser(services, gateway.port(), QStringLiteral("bench"), profileCount, cookie, request) ||
        !prepareUser(services, gateway.port(), QStringLiteral("big"), 2000, bigCookie, bigRequest)) {
        std::fprintf(stderr, "setting up the users and profiles failed\n");
        return 1;
    }
    Client probe(gateway.port());
    // Both replies are fetched without Accept-Encoding, and their sizes become the expected sizes
    // of the later runs. The users' profiles must therefore stay unchanged from here on, or calls
    // would count as failures. The big reply needs 500 bytes per profile on average to reach
    // 1000000 with 2000 profiles.
    const auto sample = probe.post("GetConnections", request, cookie);
    const auto bigSample = probe.post("GetConnections", bigRequest, bigCookie);
    if (!sample || sample->body().find("Profile 49") == std::string::npos || !bigSample ||
        bigSample->body().size() < 1000000) {
        std::fprintf(stderr, "GetConnections did not list the profiles\n");
        return 1;
    }
    const std::string replyBytes = sample->body();
    const std::string bigBytes = bigSample->body();
    const auto compressed = probe.post("GetConnections", request, cookie, clientEncodings);
    BareServer bare(config.limits, replyBytes);

    // What the handler alone costs, without HTTP: the share of a request that is not transport.
    double handlerMicros = 0;
    {
        // The request is read once outside the loop, so the time per call covers running the
        // operation and writing the reply, but not parsing.
        const soap::RequestReading reading = soap::readRequest(QByteArray::fromStdString(request));
        const CallContext context{
            services, QByteArray::fromStdString(cookie), QStringLiteral("127.0.0.1"), {}};
        constexpr int rounds = 2000;
        std::size_t bytes = 0;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            const OperationOutcome outcome = runOperation(reading.call, context);
            soap::ByteArraySink sink;
            soap::ReplyWriter writer(*reading.call.operation, sink);
            // An outcome either writes its document through a callback or carries it ready made,
            // and the writer has to take both.
            if (outcome.writeDocument)
                outcome.writeDocument(writer.document());
            else
                writer.document().markup(outcome.document);
            writer.finish();
            bytes += std::size_t(sink.bytes.size());
        }
        handlerMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
        // Compares totals: a reply of 30000 bytes must give 60000000 over 2000 rounds. A
        // difference means the time belongs to other work than the gateway's, but it is only
        // reported and does not change the exit code.
        if (bytes != replyBytes.size() * rounds)
            std::fprintf(stderr, "the handler wrote other bytes than the gateway sent\n");
    }

    std::printf(
        "GetConnections: %d profiles, reply %zu bytes (%s: %zu bytes); big reply %zu bytes; %.1f s per run\n",
        profileCount, replyBytes.size(),
        compressed ? std::string((*compressed)[http::field::content_encoding]).c_str() : "?",
        compressed ? compressed->body().size() : 0, bigBytes.size(), seconds);
    std::printf("GetConnections handler alone (no HTTP): %.1f us per call\n", handlerMicros);
    if (argc > 2) {
        // A count of 0 or text that is not a number becomes one client.
        const Run g = measure(gateway.port(), std::max(1, std::atoi(argv[2])), seconds, request, cookie,
                              replyBytes.size());
        std::printf("GetConnections, %d clients: %.0f r/s, p50 %.3f ms, p99 %.3f ms\n",
                    std::max(1, std::atoi(argv[2])), g.requestsPerSecond, g.p50, g.p99);
        // stop() must come before join(), or run() would not return; the join must come before
        // main returns, because destroying a joinable thread ends the process.
        gateway.stop();
        gatewayThread.join();
        return g.failures ? 1 : 0;
    }
    std::printf("%-34s | %10s %8s %8s | %10s %8s %8s | %6s |\n", "row", "r/s", "p50 ms", "p99 ms", "base r/s",
                "p50 ms", "p99 ms", "ratio");
    bool failed = false;
    // The gateway against the bare handler serving the same bytes, at each client count.
    const auto againstBare = [&](const char *what, const std::string &call, const std::string &session,
                                 std::size_t size, std::initializer_list<int> clientCounts) {
        for (const int clients : clientCounts) {
            // The two servers are measured one after the other, so they do not compete for the
            // processor.
            const Run g = measure(gateway.port(), clients, seconds, call, session, size);
            const Run b = measure(bare.port(), clients, seconds, call, session, size);
            char label[64];
            std::snprintf(label, sizeof label, "%s, %d clients", what, clients);
            // 12000 calls per second against 20000 give 0.60 and meet the target of 0.40. A
            // baseline without throughput gives 0 and misses it.
            printRow(label, g, b, b.requestsPerSecond > 0 ? g.requestsPerSecond / b.requestsPerSecond : 0.0,
                     ">=", 0.4, failed);
        }
    };
    againstBare("GetConnections", request, cookie, replyBytes.size(), {1, 8, 32});
    {
        const Run plain = measure(gateway.port(), 1, seconds, request, cookie, replyBytes.size());
        const Run zipped =
            measure(gateway.port(), 1, seconds, request, cookie, replyBytes.size(), clientEncodings);
        // Time per call, compressed against uncompressed.
        printRow("client Accept-Encoding vs none", zipped, plain,
                 zipped.requestsPerSecond > 0 ? plain.requestsPerSecond / zipped.requestsPerSecond : 0.0,
                 "<=", 1.2, failed);
    }
    // Has to precede the big runs, which expect exactly this many bytes from the bare handler as
    // well. The earlier clients have all been joined by now.
    bare.setReply(bigBytes);
    againstBare("1 MB reply", bigRequest, bigCookie, bigBytes.size(), {1, 8});
    {
        // Measured before the slow clients exist, so the baseline is free of them.
        const Run alone = measure(gateway.port(), 8, seconds, request, cookie, replyBytes.size());
        Run attacked;
        {
            // Lives only in this block; its destructor stops and joins the slow clients before the
            // row is printed and the gateway shut down.
            const Tricklers slow(gateway.port(), 32);
            attacked = measure(gateway.port(), 8, seconds, request, cookie, replyBytes.size());
        }
        // Compares tail latency instead of the rate: 1.5 ms alone and 2.7 ms with the slow clients
        // give 1.80, within the limit of 2.00.
        printRow("8 clients, 32 trickling (p99)", attacked, alone,
                 alone.p99 > 0 ? attacked.p99 / alone.p99 : 0.0, "<=", 2.0, failed);
    }
    std::printf("ratio: GetConnections and 1 MB rows = gateway r/s / bare handler r/s;\n"
                "       Accept-Encoding row = time per call compressed / uncompressed;\n"
                "       trickling row = p99 with 32 slow clients / p99 without\n");

    gateway.stop();
    gatewayThread.join();
    return failed ? 1 : 0;
}
