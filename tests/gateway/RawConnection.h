#pragma once

// A socket of the test's own, plain or TLS, so it can send requests back to back, stop reading or
// close at will.

#include "GatewayTestSupport.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

namespace gatewaytest {

class RawConnection
{
public:
    explicit RawConnection(int port, SSL_CTX *tls = nullptr) : m_fd(connectTo(port))
    {
        if (m_fd < 0 || !tls)
            return;
        m_ssl = SSL_new(tls);
        SSL_set_fd(m_ssl, m_fd);
        if (SSL_connect(m_ssl) != 1)
            close();
    }
    ~RawConnection() { close(); }
    Q_DISABLE_COPY_MOVE(RawConnection)

    [[nodiscard]] bool open() const { return m_fd >= 0; }
    bool send(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            const ssize_t n = m_ssl ? SSL_write(m_ssl, bytes.data() + sent, int(bytes.size() - sent))
                                    : ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return m_fd >= 0;
    }
    /// Reads until `enough` holds of what came, the peer closes, or `ms` pass; what came.
    const std::string &readUntil(const std::function<bool(const std::string &)> &enough, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_fd >= 0 && !enough(m_received) && timer.elapsed() < ms) {
            pollfd readable{m_fd, POLLIN, 0};
            if ((!m_ssl || SSL_pending(m_ssl) == 0) &&
                ::poll(&readable, 1, int(std::max<qint64>(1, ms - timer.elapsed()))) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n =
                m_ssl ? SSL_read(m_ssl, buffer, int(sizeof buffer)) : ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_closedByPeer = true;
                break;
            }
            m_received.append(buffer, std::size_t(n));
        }
        return m_received;
    }
    /// Reads until at least `bytes` came, the peer closes, or `ms` pass.
    const std::string &read(std::size_t bytes, int ms)
    {
        return readUntil([bytes](const std::string &received) { return received.size() >= bytes; }, ms);
    }
    const std::string &readAll(int ms) { return read(std::string::npos, ms); }
    [[nodiscard]] bool closedByPeer() const { return m_closedByPeer; }
    void close()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        m_ssl = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    SSL *m_ssl = nullptr;
    std::string m_received;
    bool m_closedByPeer = false;
};

} // namespace gatewaytest
