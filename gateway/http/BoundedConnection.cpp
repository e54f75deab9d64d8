#include "http/BoundedConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ornavel::gateway {

namespace {

thread_local bool t_closeAfterReply = false;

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

} // namespace

BoundedSocketStream::BoundedSocketStream(socket_t socket, const ConnectionLimits &limits)
    : m_socket(socket), m_limits(limits)
{
    startRequest();
}

void BoundedSocketStream::startRequest()
{
    m_consumed = 0;
    m_deadline = std::chrono::steady_clock::now() + m_limits.requestDeadline;
}

bool BoundedSocketStream::waitFor(short events, std::chrono::milliseconds timeout) const
{
    pollfd pfd{m_socket, events, 0};
    for (;;) {
        const int ready = ::poll(&pfd, 1, int(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
        if (ready < 0 && errno == EINTR)
            continue;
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
    return m_begin < m_end || waitFor(POLLIN, m_limits.readTimeout);
}

bool BoundedSocketStream::is_writable() const
{
    return waitFor(POLLOUT, m_limits.writeTimeout);
}

ssize_t BoundedSocketStream::read(char *ptr, size_t size)
{
    if (m_consumed >= m_limits.maxRequestBytes || std::chrono::steady_clock::now() > m_deadline) {
        m_exhausted = true;
        return -1;
    }
    if (m_begin == m_end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        if (!waitFor(POLLIN, std::min(m_limits.readTimeout, left)))
            return -1;
        ssize_t n;
        do {
            n = ::recv(m_socket, m_buffer, sizeof m_buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return n;
        m_begin = 0;
        m_end = std::size_t(n);
    }
    const std::size_t n = std::min({size, m_end - m_begin, m_limits.maxRequestBytes - m_consumed});
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    m_consumed += n;
    return ssize_t(n);
}

ssize_t BoundedSocketStream::write(const char *ptr, size_t size)
{
    if (!waitFor(POLLOUT, m_limits.writeTimeout))
        return -1;
    ssize_t n;
    do {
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

bool BoundedServer::process_and_close_socket(socket_t sock)
{
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    BoundedSocketStream stream(sock, m_limits);
    const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
    std::size_t remaining = keep_alive_max_count_;
    bool ok = false;
    // The first request gets the read time-out to arrive, later ones the keep-alive time-out.
    std::chrono::milliseconds wait = m_limits.readTimeout;
    while (remaining > 0 && stream.waitForRequest(wait, svr_sock_)) {
        stream.startRequest();
        bool closed = false;
        t_closeAfterReply = false;
        ok = process_request(stream, remaining == 1, closed, nullptr);
        if (!ok || closed || stream.exhausted() || t_closeAfterReply)
            break;
        --remaining;
        wait = keepAlive;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace ornavel::gateway
