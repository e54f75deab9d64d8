#pragma once

// A small blocking HTTP/1.1 client over Boost.Beast for tests and benchmarks that talk to the
// gateway on loopback. Header-only, with no Qt, so benchmarks can use it too.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httpclient {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// One HTTP reply as a test looks at it.
struct HttpResult
{
    int status = 0;
    std::string body;
    Headers headers;

    [[nodiscard]] std::string get_header_value(const std::string &name) const
    {
        for (const auto &h : headers) {
            if (boost::beast::iequals(h.first, name))
                return h.second;
        }
        return {};
    }

    /// Every value of a header that may repeat, such as Set-Cookie.
    [[nodiscard]] std::vector<std::string> headerValues(const std::string &name) const
    {
        std::vector<std::string> values;
        for (const auto &h : headers) {
            if (boost::beast::iequals(h.first, name))
                values.push_back(h.second);
        }
        return values;
    }
};

/// A small blocking HTTP/1.1 client on one keep-alive connection, reopened when the server closed it.
class HttpClient
{
public:
    explicit HttpClient(int port) : m_port(port) {}

    std::string lastError;
    std::chrono::seconds timeout{60}; ///< for one whole request and its reply

    std::optional<HttpResult> request(boost::beast::http::verb method, const std::string &target,
                                      const Headers &headers, const std::string &body = {})
    {
        namespace http = boost::beast::http;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_stream && !open())
                return std::nullopt;
            http::request<http::string_body> req{method, target, 11};
            bool host = false;
            for (const auto &h : headers) {
                req.insert(h.first, h.second);
                host = host || boost::beast::iequals(h.first, "Host");
            }
            if (!host)
                req.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
            if (method == http::verb::post || !body.empty())
                req.body() = body;
            req.prepare_payload();
            boost::beast::error_code ec;
            m_stream->expires_after(timeout);
            http::write(*m_stream, req, ec);
            http::response_parser<http::string_body> parser;
            parser.body_limit(512 * 1024 * 1024);
            if (!ec)
                http::read(*m_stream, m_buffer, parser, ec);
            if (ec) {
                lastError = ec.message();
                m_stream.reset();
                m_buffer.clear();
                // A kept-alive connection the server has since closed: once more on a new one.
                if (attempt == 0 &&
                    (ec == http::error::end_of_stream || ec == boost::asio::error::connection_reset ||
                     ec == boost::asio::error::broken_pipe))
                    continue;
                return std::nullopt;
            }
            HttpResult result;
            const auto &res = parser.get();
            result.status = int(res.result_int());
            result.body = res.body();
            for (const auto &f : res)
                result.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
            if (!res.keep_alive())
                m_stream.reset();
            return result;
        }
        return std::nullopt;
    }

private:
    bool open()
    {
        boost::beast::error_code ec;
        m_stream.emplace(m_io);
        m_stream->expires_after(std::chrono::seconds(30));
        m_stream->connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                         static_cast<unsigned short>(m_port)),
                          ec);
        if (ec) {
            lastError = ec.message();
            m_stream.reset();
            return false;
        }
        m_stream->socket().set_option(boost::asio::ip::tcp::no_delay(true), ec);
        return true;
    }

    int m_port;
    boost::asio::io_context m_io;
    std::optional<boost::beast::tcp_stream> m_stream;
    boost::beast::flat_buffer m_buffer;
};

} // namespace httpclient
