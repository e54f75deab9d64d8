/*
 * Serves each accepted socket on the worker thread that took it, with a limit on every wait and on
 * the bytes of each request. process_and_close_socket() does the TLS handshake if there is a
 * context, wraps the socket in a BoundedSocketStream and passes that stream to the library once
 * per request until a limit, an error or a close request ends the loop. Code running inside a
 * request has no handle on the stream, so two thread-local variables carry its wishes back to the
 * loop. startRequest() must come before each request, and allowBody() after it, because it resets
 * the byte budget.
 */
#include "http/BoundedConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ornavel::gateway {

namespace {

// Per thread, because a request is processed on the same worker that runs its connection loop; no
// lock is needed.
thread_local bool t_closeAfterReply = false;
thread_local BoundedSocketStream *t_stream = nullptr;

// The numeric flags keep this from doing a DNS lookup, which could block the worker. On failure ip
// and port keep the values the caller gave them.
void addressOf(const sockaddr_storage &addr, socklen_t len, std::string &ip, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), len, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// The whole handshake gets one read time-out.
bool acceptTls(SSL *ssl, socket_t sock, std::chrono::milliseconds timeout)
{
    // Fixed once, so each poll gets only what is left: with a time-out of 5 s and 3 s already
    // spent, the next wait lasts at most 2 s.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int result = SSL_accept(ssl);
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl, result);
        // On a non-blocking socket these two mean the handshake is merely incomplete; every other
        // error ends it.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{sock, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        int ready;
        do {
            ready = ::poll(&pfd, 1, int(left.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
    }
}

} // namespace

BoundedSocketStream::BoundedSocketStream(socket_t socket, const ConnectionLimits &limits, SSL *ssl)
    : m_socket(socket), m_ssl(ssl), m_limits(limits)
{
    startRequest();
}

// The buffer indexes are left alone, since bytes of a pipelined next request may already be in the
// buffer. m_exhausted is not reset either: once over a limit, the connection stays unusable.
void BoundedSocketStream::startRequest()
{
    m_consumed = 0;
    m_budget = std::min(m_limits.maxHeaderBytes, m_limits.maxRequestBytes);
    m_deadline = std::chrono::steady_clock::now() + m_limits.requestDeadline;
}

// Counts from what has been consumed so far. With maxRequestBytes 1000, a header budget of 200 and
// 150 bytes consumed, a length of 500 gives a budget of 650, while a length of 900 is cut to 1000.
// The outer max keeps a short body from lowering the budget already granted.
void BoundedSocketStream::allowBody(std::size_t length)
{
    m_budget = std::max(m_budget, std::min(m_limits.maxRequestBytes, m_consumed + length));
}

bool BoundedSocketStream::waitFor(short events, std::chrono::milliseconds timeout) const
{
    pollfd pfd{m_socket, events, 0};
    for (;;) {
        // Clamped at zero because poll() takes a negative time-out as "wait forever", and a
        // deadline that has just passed yields a negative remainder.
        const int ready = ::poll(&pfd, 1, int(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up or socket error counts as ready, so the read or write that follows meets it at
        // once instead of sitting out the time-out.
        return ready > 0 && (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool BoundedSocketStream::waitForRequest(std::chrono::milliseconds timeout,
                                         const std::atomic<socket_t> &listener)
{
    if (m_exhausted)
        return false;
    if (m_begin < m_end)
        return true; // a pipelined request is already here
    const auto until = std::chrono::steady_clock::now() + timeout;
    // In slices, so a stopping server does not wait out every idle connection.
    while (listener != INVALID_SOCKET) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (waitFor(POLLIN, std::min(left, std::chrono::milliseconds(100))))
            return true;
    }
    return false;
}

bool BoundedSocketStream::is_readable() const
{
    // Bytes in m_buffer, or already decrypted inside OpenSSL, do not make the socket itself
    // readable, so both are checked before polling.
    return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0) || waitFor(POLLIN, m_limits.readTimeout);
}

bool BoundedSocketStream::is_writable() const
{
    return waitFor(POLLOUT, m_limits.writeTimeout);
}

ssize_t BoundedSocketStream::read(char *ptr, size_t size)
{
    // Checked even when the buffer still holds data, so buffered bytes cannot slip past the
    // budget. Setting m_exhausted makes the connection loop drop the connection after this
    // request.
    if (m_consumed >= m_budget || std::chrono::steady_clock::now() > m_deadline) {
        m_exhausted = true;
        return -1;
    }
    if (m_begin == m_end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        const bool pending = m_ssl && SSL_pending(m_ssl) > 0;
        // The shorter of the two limits applies: near the deadline, a wait is cut to the time the
        // request has left.
        if (!pending && !waitFor(POLLIN, std::min(m_limits.readTimeout, left)))
            return -1;
        ssize_t n;
        if (m_ssl) {
            // A record trickled in byte by byte must not outlast the request's deadline.
            for (;;) {
                n = SSL_read(m_ssl, m_buffer, int(sizeof m_buffer));
                if (n > 0)
                    break;
                const int error = SSL_get_error(m_ssl, int(n));
                // The peer closed the TLS session in order; 0 reports end of stream, as recv()
                // does for a plain socket.
                if (error == SSL_ERROR_ZERO_RETURN)
                    return 0;
                const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_deadline - std::chrono::steady_clock::now());
                if (remaining.count() <= 0) {
                    m_exhausted = true;
                    return -1;
                }
                // TLS may have to send before it can go on reading, so the direction to wait for
                // comes from the error, not from the call.
                if (error == SSL_ERROR_WANT_READ) {
                    if (!waitFor(POLLIN, std::min(m_limits.readTimeout, remaining)))
                        return -1;
                } else if (error == SSL_ERROR_WANT_WRITE) {
                    if (!waitFor(POLLOUT, std::min(m_limits.writeTimeout, remaining)))
                        return -1;
                } else {
                    return -1;
                }
            }
        } else {
            do {
                n = ::recv(m_socket, m_buffer, sizeof m_buffer, 0);
            } while (n < 0 && errno == EINTR);
            // 0 means the peer closed, negative an error. The indexes are still equal here, so the
            // buffer stays empty.
            if (n <= 0)
                return n;
        }
        m_begin = 0;
        m_end = std::size_t(n);
    }
    // The subtraction cannot wrap, because the check at the top ensured m_consumed < m_budget.
    // With a budget of 8192, 8000 consumed, 500 bytes buffered and room for 1000, the caller gets
    // 192; the next read then fails as exhausted.
    const std::size_t n = std::min({size, m_end - m_begin, m_budget - m_consumed});
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    m_consumed += n;
    return ssize_t(n);
}

ssize_t BoundedSocketStream::write(const char *ptr, size_t size)
{
    if (!waitFor(POLLOUT, m_limits.writeTimeout))
        return -1;
    if (m_ssl) {
        // The socket is non-blocking: a retry repeats the same call, as OpenSSL requires.
        for (;;) {
            // The length is an int in this API, hence the cap at 1 << 30. The return value may be
            // less than size.
            const int n = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, 1 << 30)));
            if (n > 0)
                return n;
            const int error = SSL_get_error(m_ssl, n);
            if (error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(POLLOUT, m_limits.writeTimeout))
                    return -1;
            } else if (error == SSL_ERROR_WANT_READ) {
                if (!waitFor(POLLIN, m_limits.writeTimeout))
                    return -1;
            } else {
                return -1;
            }
        }
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would
        // by default end the process.
        n = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void BoundedSocketStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(m_socket, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        addressOf(addr, len, ip, port);
}

void BoundedSocketStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        addressOf(addr, len, ip, port);
}

void closeConnectionAfterReply()
{
    t_closeAfterReply = true;
}

// Does nothing on a thread that is not inside a connection loop, where t_stream is null.
void allowRequestBody(std::size_t length)
{
    if (t_stream)
        t_stream->allowBody(length);
}

Result<std::shared_ptr<TlsContext>> TlsContext::load(const QString &certificateFile,
                                                     const QString &privateKeyFile)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return Error{ErrorKind::Invalid, QStringLiteral("TLS cannot be set up.")};
    // Takes ownership of ctx at once, so the error return below frees it through the destructor.
    // The constructor is private, which rules out make_shared.
    auto context = std::shared_ptr<TlsContext>(new TlsContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    const QByteArray cert = QFile::encodeName(certificateFile);
    const QByteArray key = QFile::encodeName(privateKeyFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        // OpenSSL's error queue belongs to the thread and SSL_get_error() consults it; entries
        // left behind could make a later, unrelated call look failed.
        ERR_clear_error();
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The TLS certificate %1 or its key %2 cannot be loaded.")
                         .arg(certificateFile, privateKeyFile)};
    }
    return context;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

void BoundedServer::setListenBacklog(int backlog)
{
    // Calls listen() again on the socket that is already bound, to change its backlog. Without a
    // socket it does nothing.
    const socket_t listener = svr_sock_;
    if (listener != INVALID_SOCKET)
        ::listen(listener, backlog);
}

// Owns the socket: each way out shuts it down and closes it. Returns the outcome of the last
// request processed, or false if none arrived.
bool BoundedServer::process_and_close_socket(socket_t sock)
{
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL *ssl = nullptr;
    if (m_tls) {
        // Non-blocking, so every wait is a poll with a limit: a socket time-out restarts with each
        // byte, and a client trickling its handshake would hold the worker for as long as it likes.
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
        ssl = SSL_new(m_tls->get());
        // The tests run in order, so a failed SSL_new() never reaches the later calls; SSL_free()
        // accepts the null it leaves.
        if (!ssl || SSL_set_fd(ssl, sock) != 1 || !acceptTls(ssl, sock, m_limits.readTimeout)) {
            ERR_clear_error();
            SSL_free(ssl);
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
    }
    BoundedSocketStream stream(sock, m_limits, ssl);
    // Points at a local object, so it must be cleared before this function returns.
    t_stream = &stream;
    const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
    std::size_t remaining = keep_alive_max_count_;
    bool ok = false;
    // The first request gets the read time-out to arrive, later ones the keep-alive time-out.
    std::chrono::milliseconds wait = m_limits.readTimeout;
    while (remaining > 0 && stream.waitForRequest(wait, svr_sock_)) {
        stream.startRequest();
        bool closed = false;
        // Cleared for each request, since the flag outlives a connection and would otherwise carry
        // over to the worker's next one.
        t_closeAfterReply = false;
        // When one request remains, the second argument tells the library to close the connection
        // with this reply.
        ok = process_request(stream, remaining == 1, closed, nullptr);
        // After an exhausted request, unread bytes of it may still be on the way and would be
        // parsed as the start of the next one.
        if (!ok || closed || stream.exhausted() || t_closeAfterReply)
            break;
        --remaining;
        wait = keepAlive;
    }
    t_stream = nullptr;
    if (ssl) {
        // Called once: it sends the closing alert without waiting for the peer's answer, so a
        // silent client cannot hold the worker here.
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace ornavel::gateway
