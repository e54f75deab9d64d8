/*
 * The constructor opens a listening socket on loopback and starts one thread that runs all the
 * asynchronous work. From then on accept() re-arms itself after each connection and hands the
 * socket to a Session, which loops through read, reply and read again until an error or a request
 * without keep-alive ends it. A session is kept alive only by the handler waiting on it, and it
 * borrows the body and content type from the server instead of copying them.
 */
#pragma once

// An HTTP/1.1 server on loopback that answers every request with the same bytes and does nothing
// else: the cost of moving a reply from one process's memory to a client, without any work
// behind it. One thread, keep-alive, one client at a time is enough for the benches' sequential
// calls.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace bench {

class StaticReplyServer
{
public:
    StaticReplyServer(std::string body, std::string contentType)
        : m_body(std::move(body)), m_contentType(std::move(contentType))
    {
        namespace net = boost::asio;
        m_acceptor.open(net::ip::tcp::v4());
        m_acceptor.set_option(net::socket_base::reuse_address(true));
        // Port 0 lets the system pick a free port; port() reads the chosen one back from the
        // acceptor.
        m_acceptor.bind(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        m_acceptor.listen();
        // Must come before the thread starts: run() returns at once when no work is pending, and
        // nothing would then be served.
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~StaticReplyServer()
    {
        // Stopping abandons the pending handlers; the join then ensures that no handler is running
        // while the members are destroyed.
        m_io.stop();
        m_thread.join();
    }
    StaticReplyServer(const StaticReplyServer &) = delete;
    StaticReplyServer &operator=(const StaticReplyServer &) = delete;

    [[nodiscard]] int port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session>
    {
        Session(boost::asio::ip::tcp::socket socket, const StaticReplyServer &owner)
            : stream(std::move(socket)), server(owner)
        {
        }
        void read()
        {
            namespace http = boost::beast::http;
            // The read needs an empty message, or fields of the previous request would linger. The
            // buffer is kept, since it may already hold the start of the next request.
            request = {};
            http::async_read(
                stream, buffer, request,
                [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
                    // A client that closes the connection also ends up here; returning drops the
                    // last reference, which destroys the session and closes its socket.
                    if (ec)
                        return;
                    self->response = {http::status::ok, 11};
                    self->response.set(http::field::content_type, self->server.m_contentType);
                    self->response.body() = {self->server.m_body.data(), self->server.m_body.size()};
                    self->response.keep_alive(self->request.keep_alive());
                    // Sets Content-Length from the body size, so the client knows where the reply
                    // ends on a connection that stays open.
                    self->response.prepare_payload();
                    http::async_write(self->stream, self->response,
                                      [self](boost::beast::error_code e, std::size_t) {
                                          // Reading resumes only after the write has finished,
                                          // because the next request overwrites the response that
                                          // is being sent.
                                          if (!e && self->response.keep_alive())
                                              self->read();
                                      });
                });
        }
        boost::beast::tcp_stream stream;
        const StaticReplyServer &server;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request<boost::beast::http::string_body> request;
        // A view of the bytes: nothing is copied per request.
        boost::beast::http::response<boost::beast::http::span_body<const char>> response;
    };

    void accept()
    {
        m_acceptor.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
            if (ec)
                return;
            // Sends small replies at once instead of letting Nagle's algorithm hold them back,
            // which would distort timings.
            socket.set_option(boost::asio::ip::tcp::no_delay(true));
            std::make_shared<Session>(std::move(socket), *this)->read();
            accept();
        });
    }

    // Declared before m_io so that they are destroyed after it: sessions left in its queue still
    // refer to these strings.
    std::string m_body;
    std::string m_contentType;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor{m_io};
    std::thread m_thread;
};

} // namespace bench
