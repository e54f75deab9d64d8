#pragma once

#include "store/Result.h"

#include <httplib.h>

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace ornavel::gateway {

/// Limits on one request as it is read from the socket, which this HTTP library does not bound
/// itself: it reads any number of header lines, and a client trickling bytes keeps every
/// per-read time-out alive.
struct ConnectionLimits
{
    std::size_t maxRequestBytes;           ///< request line, headers and body together
    std::size_t maxHeaderBytes;            ///< request line and headers, before allowRequestBody()
    std::chrono::milliseconds readTimeout; ///< for each wait for more bytes
    std::chrono::milliseconds writeTimeout;
    std::chrono::milliseconds requestDeadline; ///< from a request's first byte to its last
};

/// The library's Stream over one accepted socket (TLS when `ssl` is given, after its handshake),
/// with a read buffer and the limits above.
class BoundedSocketStream final : public httplib::Stream
{
public:
    BoundedSocketStream(socket_t socket, const ConnectionLimits &limits, SSL *ssl = nullptr);

    /// Resets the byte budget (to the header budget) and the deadline: call before each request.
    void startRequest();
    /// Lets `length` more bytes of body through, within maxRequestBytes.
    void allowBody(std::size_t length);
    /// Waits up to `timeout` for the next request; false when none comes or `stopping` says so.
    [[nodiscard]] bool waitForRequest(std::chrono::milliseconds timeout,
                                      const std::atomic<socket_t> &listener);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return m_socket; }
    /// The request ran over its byte budget or deadline: the connection must not be reused.
    [[nodiscard]] bool exhausted() const { return m_exhausted; }

private:
    [[nodiscard]] bool waitFor(short events, std::chrono::milliseconds timeout) const;

    socket_t m_socket;
    SSL *m_ssl;
    ConnectionLimits m_limits;
    char m_buffer[16 * 1024];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_consumed = 0;
    std::size_t m_budget = 0;
    bool m_exhausted = false;
    std::chrono::steady_clock::time_point m_deadline;
};

/// Asks the connection loop of the calling worker to close the connection once the current reply
/// is written, whatever the library decides (it keeps connections open after a refused request).
void closeConnectionAfterReply();

/// Called once a request's headers are accepted: its body of `length` bytes may now be read. Until
/// then the request line and headers get only their own small budget, since the library keeps
/// every header line in memory at many times its size on the wire.
void allowRequestBody(std::size_t length);

/// A server-side TLS context (TLS 1.2 or later) from a PEM certificate chain and private key.
class TlsContext final
{
public:
    [[nodiscard]] static Result<std::shared_ptr<TlsContext>> load(const QString &certificateFile,
                                                                  const QString &privateKeyFile);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;
    [[nodiscard]] SSL_CTX *get() const { return m_ctx; }

private:
    explicit TlsContext(SSL_CTX *ctx) : m_ctx(ctx) {}
    SSL_CTX *m_ctx;
};

/// The library's server with its connection loop replaced by one over BoundedSocketStream, for
/// plain HTTP and, given a context, TLS.
class BoundedServer final : public httplib::Server
{
public:
    explicit BoundedServer(ConnectionLimits limits, std::shared_ptr<TlsContext> tls = {})
        : m_limits(limits), m_tls(std::move(tls))
    {
    }

    /// The library listens with a backlog of 5; a burst of clients overflows that long before the
    /// worker queue is full. Call after binding.
    void setListenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
    std::shared_ptr<TlsContext> m_tls;
};

} // namespace ornavel::gateway
