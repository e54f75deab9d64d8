#pragma once

#include "core/Result.h"
#include "http/ServerConfig.h"
#include "operations/GatewayServices.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace ornavel::gateway {

struct ServerState;

/// One line per request; never a body, a password or a token.
using AccessLogSink = std::function<void(const QString &line)>;

/// The gateway's HTTP side, its listener: it accepts connections (http/HttpConnection), which read
/// each request whole under a strict parser, within header and body caps and a deadline, and hand
/// it to the routes (http/Routes): the help page at "/", the service description and the SOAP
/// endpoint. The SOAP work runs on bounded worker pools and the reply is written back
/// asynchronously. Every request passes a check before its body is read (method, length, chunking,
/// content type), and every refused request closes its connection.
class HttpServer final
{
public:
    HttpServer(ServerConfig config, GatewayServices &services, AccessLogSink log = {});
    ~HttpServer();
    Q_DISABLE_COPY_MOVE(HttpServer)

    /// Binds the listening socket (port 0: any free port); TLS errors show up here too.
    [[nodiscard]] Status bind();
    [[nodiscard]] int port() const { return m_port; }
    /// "http://127.0.0.1:8085/" for the bound port.
    [[nodiscard]] QString rootUrl() const;
    /// Serves until stop(); call after bind(). False when serving could not start.
    bool run();
    /// Thread-safe. Stops accepting (the listening socket closes first), cancels the statements
    /// that requests being served run on databases, whose clients get the stop's error, and closes
    /// every other connection. Work that is not on a database finishes; run() returns once every
    /// request has been answered.
    void stop();
    /// After stop(): a log line for each request still being served, cut for `why`; how many
    /// there were. Thread-safe.
    int logUnfinished(const QString &why);
    /// Whether run() has started accepting (tests wait for it before connecting).
    [[nodiscard]] bool isRunning() const;

private:
    std::unique_ptr<ServerState> m_impl;
    int m_port = 0;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace ornavel::gateway
