#pragma once

#include "http/ServerState.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ornavel::gateway {

/// One client's connection: it reads each request whole within the header and body caps and the
/// deadlines, refuses what fails a check before the body is read, hands the request to the routes
/// and writes the reply, keeping the connection alive or closing it.
class HttpConnection
{
public:
    /// Serves an accepted socket, over TLS when the server has a TLS context; registered in
    /// server.connections until it ends.
    static void open(ServerState &server, boost::asio::ip::tcp::socket socket, std::string address,
                     std::uint64_t id);

    virtual ~HttpConnection() = default;
    /// Closes the connection unless a request of it is being served.
    virtual void stopIfIdle() = 0;
    /// Closes the connection if its deadline has passed.
    virtual void expireIfDue(SteadyTicks now) = 0;
    /// While a request is served: cancels it when its client has closed or reset the connection.
    /// The client sends nothing more until its reply has come, unless it pipelines, and then its
    /// bytes wait unread: only the end of the stream says it left.
    virtual void cancelIfClientGone() = 0;
    /// Cancels the request being served, for the gateway stops.
    virtual void cancelForStop() = 0;
    /// A log line for the request being served, if one is, cut for `why`; whether one was.
    virtual bool logUnfinished(const QString &why) = 0;
};

} // namespace ornavel::gateway
