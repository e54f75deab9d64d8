#pragma once

#include "http/Reply.h"
#include "targets/RequestCancel.h"

#include <boost/beast/http.hpp>

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ornavel::gateway {

struct ServerState;

/// A request as the routes see it, once its header and body have passed the connection's checks.
struct RouteRequest
{
    const boost::beast::http::request<boost::beast::http::empty_body> &header;
    std::string_view path;  ///< percent-decoded, without the query
    std::string_view query; ///< as sent
    QByteArray body;
    const std::string &clientAddress;
    /// Cancelled by the connection when its client goes away, and by the server when it stops.
    std::shared_ptr<RequestCancel> cancel;
};

/// Takes the reply a worker made; called once, on that worker.
using Respond = std::function<void(Reply)>;

/// Maps a request to its reply: the help page, the service description, the health check, the SOAP
/// endpoint, and 404 for the rest. A reply made at once is returned, for the I/O thread to send;
/// work that needs a worker is posted to its pool, which answers through `respond`, and nothing is
/// returned.
[[nodiscard]] std::optional<Reply> route(ServerState &server, RouteRequest request, Respond respond);

/// Whether a query string asks for the service description ("wsdl" or "WSDL", with or without a value).
[[nodiscard]] bool asksForDescription(std::string_view query);

} // namespace ornavel::gateway
