#pragma once

#include "core/Result.h"
#include "http/ServerConfig.h"
#include "operations/GatewayServices.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace ornavel::gateway {

/// One line per request; never a body, a password or a token.
using AccessLogSink = std::function<void(const QString &line)>;

/// The gateway's HTTP side: the help page at "/", the service description and the SOAP endpoint.
/// A few I/O threads read each request whole under a strict parser, within header and body caps
/// and a deadline; the SOAP work then runs on a bounded worker pool and the reply is written back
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
    /// Thread-safe; requests being served finish, every other connection is closed.
    void stop();
    /// Whether run() has started accepting (tests wait for it before connecting).
    [[nodiscard]] bool isRunning() const;

    /// The session cookie's name.
    [[nodiscard]] static const char *sessionCookieName() { return "ornavel_session"; }
    /// The long-lived cookie that marks a device which has logged in before.
    [[nodiscard]] static const char *deviceCookieName() { return "ornavel_device"; }

    /// Opaque; named here so the connection classes in the source file can reach it.
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    std::atomic<bool> m_stopRequested{false};
};

} // namespace ornavel::gateway
