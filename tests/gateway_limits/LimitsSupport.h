#pragma once

// What the bounds tests share: gateway users with a profile each, this process's resident memory,
// and peers that never answer.

#include "GatewayTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace limitstest {

using namespace gatewaytest;

/// A gateway user of its own, logged in, with one connection profile.
class Account
{
public:
    Account(TestGateway &gateway, const QString &name, ConnectionProfile profile) : m_port(gateway.port())
    {
        const QString password = name + QLatin1String(" password");
        gateway.addUser(name, password);
        SoapCaller caller(m_port);
        userId = caller.login(name, password);
        cookie = caller.cookie;
        profile.USERGUID = userId;
        if (profile.CONNECTION_NAME.isEmpty())
            profile.CONNECTION_NAME = name;
        connectionId = caller.save(profile);
    }

    [[nodiscard]] bool ready() const { return userId != 0 && connectionId != 0; }

    /// Another profile of this user.
    qint64 addProfile(ConnectionProfile profile) const
    {
        profile.USERGUID = userId;
        return signedIn()->save(profile);
    }

    /// A caller on a connection of its own, with this user's session.
    [[nodiscard]] std::unique_ptr<SoapCaller> signedIn() const
    {
        auto caller = std::make_unique<SoapCaller>(m_port);
        caller->cookie = cookie;
        return caller;
    }

    /// The SQL editor on a profile of this user (the first one when none is named).
    SoapReply sql(const QString &text, qint64 profile = 0) const
    {
        return signedIn()->post(QStringLiteral("SqlEditor"),
                                QStringLiteral("<o:params>%1%2%3%4</o:params>")
                                    .arg(element(QStringLiteral("CONNECTIONID"),
                                                 QString::number(profile ? profile : connectionId)),
                                         element(QStringLiteral("QUERY_STRING"), text),
                                         element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1")),
                                         element(QStringLiteral("USERGUID"), QString::number(userId))));
    }

    qint64 userId = 0;
    qint64 connectionId = 0;
    std::string cookie;

private:
    int m_port = 0;
};

/// The one cell of a one-row SQL editor reply.
inline QString onlyCell(const SoapReply &reply)
{
    return reply.document.firstChild().firstChild().ownText();
}

/// Starts measuring this process's peak resident memory afresh.
inline void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// VmHWM (the peak since resetPeakMemory()) or VmRSS, in MiB; -1 when /proc cannot tell.
inline double residentMiB(const char *field = "VmHWM")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

/// A TCP port on loopback that takes no connection: its listen queue is full, so a connect
/// waits for an answer that never comes.
class SilentTcpHost
{
public:
    SilentTcpHost()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
    }
    ~SilentTcpHost()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    SilentTcpHost(const SilentTcpHost &) = delete;
    SilentTcpHost &operator=(const SilentTcpHost &) = delete;

    [[nodiscard]] int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

/// A UDP port on loopback that reads DNS queries and never answers them.
class SilentNameServer
{
public:
    SilentNameServer()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof m_address;
        (void)::bind(m_socket, reinterpret_cast<sockaddr *>(&m_address), sizeof m_address);
        (void)::getsockname(m_socket, reinterpret_cast<sockaddr *>(&m_address), &size);
    }
    ~SilentNameServer() { ::close(m_socket); }
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    [[nodiscard]] const sockaddr_in &address() const { return m_address; }

private:
    int m_socket = -1;
    sockaddr_in m_address{};
};

} // namespace limitstest
