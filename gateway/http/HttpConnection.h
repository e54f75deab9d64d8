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
};

} // namespace ornavel::gateway
