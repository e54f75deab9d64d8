#include "http/HttpServer.h"

#include "http/HttpConnection.h"
#include "http/ServerState.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>

#include <QFile>

#include <malloc.h>

#include <thread>
#include <vector>

namespace ornavel::gateway {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

constexpr int maxArenas = 16;
constexpr auto sweepInterval = std::chrono::milliseconds(250);

std::vector<std::shared_ptr<HttpConnection>> openConnections(ServerState &d)
{
    std::vector<std::shared_ptr<HttpConnection>> open;
    const std::lock_guard lock(d.mutex);
    open.reserve(d.connections.size());
    for (const auto &entry : d.connections) {
        if (auto c = entry.second.lock())
            open.push_back(std::move(c));
    }
    return open;
}

void accept(ServerState &d)
{
    d.acceptor.async_accept(net::make_strand(d.ioc), [&d](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || d.stopping || !d.acceptor.is_open())
            return;
        if (!ec) {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            const auto remote = socket.remote_endpoint(ignored);
            std::string address = ignored ? std::string("-") : remote.address().to_string();
            std::uint64_t id = 0;
            bool admitted = false;
            {
                const std::lock_guard lock(d.mutex);
                int &count = d.perAddress[address];
                if (count < d.config.limits.maxConnectionsPerAddress) {
                    ++count;
                    admitted = true;
                    id = ++d.nextId;
                }
            }
            if (!admitted)
                socket.close(ignored);
            else
                HttpConnection::open(d, std::move(socket), std::move(address), id);
        }
        accept(d);
    });
}

// Deadlines are kept as steady-clock ticks and swept by one timer: a timer per connection and
// operation would be armed and cancelled, and its cancellation run on an I/O thread, for every
// read and write.
// The same sweep looks for clients gone while their request is served, and goes on while the
// gateway drains, until the last connection has ended.
void sweep(ServerState &d)
{
    d.sweeper->expires_after(sweepInterval);
    d.sweeper->async_wait([&d](beast::error_code ec) {
        if (ec)
            return;
        const std::vector<std::shared_ptr<HttpConnection>> open = openConnections(d);
        if (d.stopping && open.empty())
            return;
        const SteadyTicks now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (const auto &c : open) {
            c->expireIfDue(now);
            c->cancelIfClientGone();
        }
        sweep(d);
    });
}

} // namespace

HttpServer::HttpServer(ServerConfig config, GatewayServices &services, AccessLogSink log)
    : m_impl(std::make_unique<ServerState>(std::move(config), services, std::move(log)))
{
}

HttpServer::~HttpServer()
{
    stop();
}

Status HttpServer::bind()
{
    ServerState &d = *m_impl;
    const ServerConfig &config = d.config;
    if (config.tls()) {
        auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        SSL_CTX *ctx = context->native_handle();
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        const QByteArray cert = QFile::encodeName(config.certificateFile);
        const QByteArray key = QFile::encodeName(config.privateKeyFile);
        if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            return Error{ErrorKind::Invalid,
                         QStringLiteral("The TLS certificate %1 or its key %2 cannot be loaded.")
                             .arg(config.certificateFile, config.privateKeyFile)};
        }
        d.tls = std::move(context);
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(config.listenHost.toStdString(), ec);
    if (ec)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("Cannot listen on %1: not an IP address.").arg(config.listenHost)};
    const tcp::endpoint endpoint(address, quint16(config.listenPort));
    d.acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d.acceptor.bind(endpoint, ec);
    if (!ec)
        d.acceptor.listen(config.limits.listenBacklog(), ec);
    if (ec) {
        // "Address already in use" reads as the end of a sentence: "...: address already in use".
        QString reason = QString::fromStdString(ec.message());
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toLower();
        beast::error_code ignored;
        d.acceptor.close(ignored);
        return Error{
            ErrorKind::Invalid,
            QStringLiteral("Cannot listen on %1: %2").arg(config.hostAndPort(config.listenPort), reason)};
    }
    m_port = d.acceptor.local_endpoint().port();
    d.port = m_port;
    return {};
}

QString HttpServer::rootUrl() const
{
    return (m_impl->config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
           m_impl->config.hostAndPort(m_port) + QLatin1Char('/');
}

bool HttpServer::run()
{
    ServerState &d = *m_impl;
    if (!d.acceptor.is_open())
        return m_stopRequested;
    if (m_stopRequested)
        return true;
    // A request is read on one thread and served on another, so freed memory would scatter over
    // one allocator arena per thread and stay with the process; a few shared arenas give it back.
    mallopt(M_ARENA_MAX, maxArenas);
    d.pool = std::make_unique<net::thread_pool>(std::size_t(std::max(1, d.config.limits.workers)));
    d.storePool = std::make_unique<net::thread_pool>(std::size_t(d.config.limits.storeWorkerCount()));
    d.sweeper = std::make_unique<net::steady_timer>(d.ioc);
    sweep(d);
    accept(d);
    d.running = true;
    // A handler that throws (memory running out) costs its connection, never the server.
    const auto serve = [&d] {
        for (;;) {
            try {
                d.ioc.run();
                return;
            } catch (const std::exception &) {
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < d.config.limits.ioThreads; ++i)
        threads.emplace_back(serve);
    serve();
    for (std::thread &t : threads)
        t.join();
    d.storePool->join();
    d.pool->join();
    d.running = false;
    return true;
}

void HttpServer::stop()
{
    m_stopRequested = true;
    if (!m_impl)
        return;
    ServerState &d = *m_impl;
    if (d.stopping.exchange(true))
        return;
    net::post(d.ioc, [&d] {
        // The listening socket first: a load balancer's next connection is refused at once.
        beast::error_code ignored;
        d.acceptor.close(ignored);
        for (const auto &c : openConnections(d)) {
            c->cancelForStop();
            c->stopIfIdle();
        }
    });
}

int HttpServer::logUnfinished(const QString &why)
{
    int unfinished = 0;
    for (const auto &c : openConnections(*m_impl))
        unfinished += c->logUnfinished(why) ? 1 : 0;
    return unfinished;
}

bool HttpServer::isRunning() const
{
    return m_impl->running;
}

} // namespace ornavel::gateway
