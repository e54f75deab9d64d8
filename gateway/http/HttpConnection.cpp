#include "http/HttpConnection.h"

#include "http/HeaderText.h"
#include "http/ReplyStream.h"
#include "http/Routes.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornavel::gateway {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The request line and headers have a budget of their own, apart from the body cap: each header
// line costs the server many times its size on the wire.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::size_t maxTargetBytes = 8 * 1024;
// After a refusal the client's unread bytes are drained for this long before the socket closes,
// so the reply is not lost to a reset.
constexpr std::chrono::seconds lingerTime{1};
constexpr std::size_t maxDrainBytes = 256 * 1024;

using http_text::iequals;
using http_text::trimmed;

std::string_view view(beast::string_view s)
{
    return {s.data(), s.size()};
}

std::string_view trimmedQuotes(std::string_view text)
{
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

SteadyTicks ticksAfter(std::chrono::seconds seconds)
{
    return (Clock::now() + seconds).time_since_epoch().count();
}

template <class Stream>
class Connection final : public HttpConnection, public std::enable_shared_from_this<Connection<Stream>>
{
public:
    static constexpr bool isTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection(ServerState &d, tcp::socket socket, std::string address, std::uint64_t id)
        : m_d(d), m_stream(makeStream(d, std::move(socket))), m_address(std::move(address)), m_id(id)
    {
    }

    ~Connection() override
    {
        const std::lock_guard lock(m_d.mutex);
        if (--m_d.perAddress[m_address] <= 0)
            m_d.perAddress.erase(m_address);
        m_d.connections.erase(m_id);
    }

    void start()
    {
        setDeadline(m_d.config.limits.readTimeoutSeconds);
        if constexpr (isTls) {
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->close();
                                         self->awaitRequest(true);
                                     });
        } else {
            awaitRequest(true);
        }
    }

    void stopIfIdle() override
    {
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            const std::lock_guard lock(self->m_socketMutex);
            // A request whose bytes have begun to come is read and answered still (a database's
            // work with the stop's error), within its deadline.
            if (self->m_state == State::Reading && self->m_started == Clock::time_point{})
                self->tcp().cancel();
        });
    }

    void cancelIfClientGone() override
    {
        if (m_state != State::Serving)
            return;
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            const std::shared_ptr<RequestCancel> cancel = self->currentCancel();
            if (!cancel || cancel->cancelled())
                return;
            {
                const std::lock_guard lock(self->m_socketMutex);
                if (self->m_state != State::Serving || !self->tcp().socket().is_open())
                    return;
                // POLLRDHUP: the client's end of the stream, even behind pipelined bytes unread.
                pollfd peer{self->tcp().socket().native_handle(), POLLRDHUP, 0};
                if (::poll(&peer, 1, 0) <= 0 || (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
                    return;
            }
            // A streaming worker waiting for room stops at once.
            if (const std::shared_ptr<ReplyStream> stream = self->currentStream())
                stream->abandon();
            // A PostgreSQL cancel waits on the network: not on an I/O thread.
            net::post(*self->m_d.storePool, [cancel] { cancel->cancel(RequestCancel::Reason::ClientGone); });
        });
    }

    void cancelForStop() override
    {
        if (const std::shared_ptr<RequestCancel> cancel = currentCancel())
            net::post(*m_d.storePool, [cancel] { cancel->cancel(RequestCancel::Reason::Stopping); });
    }

    bool logUnfinished(const QString &why) override
    {
        const std::lock_guard lock(m_currentMutex);
        if (!m_current.cancel)
            return false;
        m_d.logLine(m_address, m_current.method, m_current.target, m_current.operation, 0, 0,
                    m_current.started, why);
        return true;
    }

    void expireIfDue(SteadyTicks now) override
    {
        const SteadyTicks due = m_deadline.load();
        if (due == 0 || due > now)
            return;
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            // A worker writing a reply holds the lock; the deadline may have moved on meanwhile.
            const std::lock_guard lock(self->m_socketMutex);
            const SteadyTicks deadline = self->m_deadline.load();
            if (deadline == 0 || deadline > Clock::now().time_since_epoch().count())
                return;
            self->m_deadline = 0;
            self->m_stalled = true;
            self->close(); // a pending read or write ends with an error and goes no further
        });
    }

private:
    enum class State { Reading, Serving, Closing };

    static Stream makeStream(ServerState &d, tcp::socket socket)
    {
        if constexpr (isTls)
            return Stream(std::move(socket), *d.tls);
        else
            return Stream(std::move(socket));
    }

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }

    std::shared_ptr<RequestCancel> currentCancel()
    {
        const std::lock_guard lock(m_currentMutex);
        return m_current.cancel;
    }

    std::shared_ptr<ReplyStream> currentStream()
    {
        const std::lock_guard lock(m_currentMutex);
        return m_current.stream;
    }

    void setDeadline(int seconds) { m_deadline = ticksAfter(std::chrono::seconds(seconds)); }

    // Waits for the next request: a new connection within the read time-out, a kept-alive one
    // within the idle limit. From its first byte a request has the whole-request deadline.
    void awaitRequest(bool first)
    {
        m_state = State::Reading;
        m_started = {};
        m_method.clear();
        m_target.clear();
        m_operation = nullptr;
        if (m_d.stopping && m_buffer.size() == 0)
            return close();
        if (!first)
            setDeadline(m_d.config.limits.keepAliveSeconds);
        if (m_buffer.size() > 0)
            return requestBegun();
        readMore();
    }

    void requestBegun()
    {
        m_started = Clock::now();
        setDeadline(m_d.config.limits.requestDeadlineSeconds);
        onBytes();
    }

    void readMore()
    {
        m_stream.async_read_some(m_buffer.prepare(16 * 1024),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec)
                                         return self->close();
                                     const bool begun = self->m_buffer.size() > 0;
                                     self->m_buffer.commit(n);
                                     if (!begun)
                                         return self->requestBegun();
                                     self->onBytes();
                                 });
    }

    void onBytes()
    {
        const std::string_view data(static_cast<const char *>(m_buffer.data().data()), m_buffer.size());
        // Only what arrived since the last look is searched, so a trickled header costs its
        // length once, not once per line.
        const std::size_t from = m_scanned > 3 ? m_scanned - 3 : 0;
        const std::size_t end = data.find("\r\n\r\n", from);
        if (end == std::string_view::npos) {
            if (data.size() > maxHeaderBytes)
                return refuse(431, "The request's header lines are larger than the limit.");
            // Cuts off a header of bare line feeds here rather than at the budget.
            if (data.find("\n\n", from) != std::string_view::npos)
                return refuse(400, "Header lines must end with CR LF.");
            m_scanned = data.size();
            return readMore();
        }
        m_scanned = 0;
        if (end + 4 > maxHeaderBytes)
            return refuse(431, "The request's header lines are larger than the limit.");
        const std::string_view header = data.substr(0, end + 4);
        // Framing that a proxy in front may read differently is refused, never guessed at.
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == '\n' && (i == 0 || header[i - 1] != '\r'))
                return refuse(400, "Header lines must end with CR LF.");
            if (header[i] == '\n' && i + 1 < header.size() && (header[i + 1] == ' ' || header[i + 1] == '\t'))
                return refuse(400, "Folded header lines are not accepted.");
        }
        // A version the parser would refuse as malformed gets its own answer.
        const std::string_view requestLine = header.substr(0, header.find("\r\n"));
        const std::size_t lastSpace = requestLine.rfind(' ');
        if (lastSpace != std::string_view::npos) {
            const std::string_view version = requestLine.substr(lastSpace + 1);
            if (version.size() == 8 && version.substr(0, 5) == "HTTP/" && version != "HTTP/1.1" &&
                version != "HTTP/1.0")
                return refuse(505, "Only HTTP versions 1.0 and 1.1 are served.");
        }
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(maxHeaderBytes + 1));
        // The declared length is checked below, with a reply that names the cap.
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::error_code ec;
        std::size_t used = 0;
        while (!ec && !m_parser->is_header_done() && used < header.size())
            used += m_parser->put(net::buffer(header.data() + used, header.size() - used), ec);
        m_buffer.consume(used);
        if (ec || !m_parser->is_header_done())
            return refuse(400, "The request is not valid HTTP.");
        const auto &req = m_parser->get();
        m_method = std::string(view(req.method_string()));
        const std::string_view target = view(req.target());
        const std::size_t question = target.find('?');
        m_target = percentDecoded(target.substr(0, question));
        m_query =
            question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
        if (asksForDescription(m_query))
            m_target += "?wsdl";
        if (auto refusal = check())
            return refuse(refusal->first, refusal->second, m_method == "POST");
        if (m_parser->is_done())
            return serve();
        if (iequals(view(req[http::field::expect]), "100-continue")) {
            m_continue.emplace(http::status::continue_, req.version());
            setDeadline(m_d.config.limits.writeTimeoutSeconds);
            return http::async_write(m_stream, *m_continue,
                                     [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                         if (e)
                                             return self->close();
                                         self->setDeadline(self->m_d.config.limits.requestDeadlineSeconds);
                                         self->readBody();
                                     });
        }
        readBody();
    }

    // The checks made before a body is read; each refusal closes the connection.
    std::optional<std::pair<unsigned, const char *>> check()
    {
        const auto &req = m_parser->get();
        const HttpLimits &limits = m_d.config.limits;
        if (req.version() != 10 && req.version() != 11)
            return std::pair{505u, "Only HTTP versions 1.0 and 1.1 are served."};
        const bool post = req.method() == http::verb::post;
        if (!post && req.method() != http::verb::get)
            return std::pair{405u, "Only GET and POST requests are served."};
        if (req.target().size() > maxTargetBytes)
            return std::pair{414u, "The request target is longer than the limit."};
        std::unordered_map<std::string, int> counts;
        for (const auto &field : req) {
            std::string name(view(field.name_string()));
            for (char &c : name)
                c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            if (++counts[name] > limits.maxRepeatedHeaders)
                return std::pair{431u, "A header is repeated more often than the limit."};
        }
        if (req.count(http::field::host) > 1)
            return std::pair{400u, "The request has more than one Host header."};
        // The parser takes "5, 5" or a repeated header as one length; a proxy in front may not.
        if (req.count(http::field::content_length) > 1)
            return std::pair{400u, "The request has more than one Content-Length header."};
        const std::string_view declared = view(req[http::field::content_length]);
        if (!std::all_of(declared.begin(), declared.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::pair{400u, "The Content-Length must be one decimal number."};
        if (req.count(http::field::transfer_encoding) > 0)
            return std::pair{411u, "Chunked request bodies are not accepted; send a Content-Length."};
        const auto length = m_parser->content_length();
        if (post && !length)
            return std::pair{411u, "A POST request needs a Content-Length header."};
        if (length && *length > limits.maxBodyBytes)
            return std::pair{413u, nullptr};
        if (!post && length && *length > 0)
            return std::pair{400u, "A GET request carries no body."};
        if (post) {
            const std::string_view type = view(req[http::field::content_type]);
            if (!iequals(trimmed(type.substr(0, type.find(';'))), "text/xml"))
                return std::pair{415u, "SOAP 1.1 requests need the content type text/xml."};
            if (req.find("SOAPAction") == req.end())
                return std::pair{400u, "A SOAP request needs a SOAPAction header."};
        }
        return std::nullopt;
    }

    // The body is read straight into the buffer the SOAP layer parses: its length is known and
    // within the cap (chunked bodies are refused), so it needs no parser and no second copy.
    void readBody()
    {
        const auto length = std::size_t(m_parser->content_length().value_or(0));
        m_body.resize(qsizetype(length));
        const std::size_t buffered = std::min(length, m_buffer.size());
        net::buffer_copy(net::buffer(m_body.data(), buffered), m_buffer.data());
        m_buffer.consume(buffered);
        if (buffered == length)
            return serve();
        net::async_read(m_stream, net::buffer(m_body.data() + buffered, length - buffered),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec)
                                return self->close();
                            self->serve();
                        });
    }

    void serve()
    {
        m_state = State::Serving;
        m_deadline = 0;
        const std::string_view path = std::string_view(m_target).substr(0, m_target.find('?'));
        auto cancel = std::make_shared<RequestCancel>();
        {
            const std::lock_guard lock(m_currentMutex);
            const std::string_view action = trimmedQuotes(view(m_parser->get()["SOAPAction"]));
            const soap::OperationSpec *declared =
                soap::findOperation(QString::fromUtf8(action.data(), qsizetype(action.size())));
            m_current =
                Current{cancel, declared ? declared->name : nullptr, m_method, m_target, m_started, {}};
        }
        // Begun as the gateway stops: its work on a database does not start. Nothing runs for it
        // yet, so the cancel is only a mark.
        if (m_d.stopping)
            cancel->cancel(RequestCancel::Reason::Stopping);
        std::optional<Reply> now = route(
            m_d,
            RouteRequest{m_parser->get(), path, m_query, std::exchange(m_body, QByteArray()), m_address,
                         std::move(cancel)},
            [self = this->shared_from_this()](Reply reply) { self->respondFromWorker(std::move(reply)); });
        if (now)
            respond(std::move(*now));
    }

    void refuse(unsigned status, const char *message, bool soapFault = false)
    {
        Reply reply;
        reply.status = status;
        reply.close = true;
        QString text = message ? QString::fromUtf8(message)
                               : QStringLiteral("The request body is larger than the limit of %1 bytes.")
                                     .arg(qulonglong(m_d.config.limits.maxBodyBytes));
        if (status == 405)
            reply.allow = "GET, POST";
        if (soapFault) {
            reply.contentType = xmlType;
            reply.body = soap::writeFault({QStringLiteral("soap:Client"), text}).toStdString();
        } else {
            reply.body = text.toStdString() + "\n";
        }
        respond(std::move(reply));
    }

    // Builds the response to be written; whether the connection stays open after it.
    bool prepareResponse(Reply reply)
    {
        m_state = State::Serving;
        const unsigned version = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
        bool keepAlive = !reply.close && !m_d.stopping && m_parser && m_parser->get().keep_alive() &&
                         ++m_served < m_d.config.limits.keepAliveMaxRequests;
        if (reply.stream) {
            m_streamHeader.emplace(static_cast<http::status>(reply.status), version);
            fillHeader(*m_streamHeader, reply, keepAlive);
            m_streamHeader->chunked(true);
            m_replyStream = std::move(reply.stream);
            {
                const std::lock_guard lock(m_currentMutex);
                m_current.stream = m_replyStream;
            }
            m_operation = reply.operation;
            m_replyMemory = std::move(reply.memory);
            return keepAlive;
        }
        m_response.emplace(static_cast<http::status>(reply.status), version);
        auto &res = *m_response;
        fillHeader(res, reply, keepAlive);
        res.body() = std::move(reply.body);
        res.prepare_payload();
        m_operation = reply.operation;
        m_replyMemory = std::move(reply.memory);
        return keepAlive;
    }

    template <class Message> static void fillHeader(Message &res, const Reply &reply, bool keepAlive)
    {
        res.set(http::field::content_type, reply.contentType);
        if (reply.encoding != ContentEncoding::Identity) {
            res.set(http::field::content_encoding, encodingName(reply.encoding));
            res.set(http::field::vary, "Accept-Encoding");
        }
        if (reply.noStore)
            res.set(http::field::cache_control, "no-store");
        if (reply.allow)
            res.set(http::field::allow, reply.allow);
        for (const std::string &cookie : reply.cookies)
            res.insert(http::field::set_cookie, cookie);
        res.keep_alive(keepAlive);
        if (!keepAlive)
            res.set(http::field::connection, "close");
    }

    void respond(Reply reply)
    {
        const bool keepAlive = prepareResponse(std::move(reply));
        if (m_replyStream)
            return pullStream(keepAlive);
        writeAsync(keepAlive);
    }

    // A streamed body: each piece the worker hands over goes out as one chunk, the header before
    // the first (its coding is known by then). Between pieces no write deadline runs: the worker,
    // not the client, is what is awaited.
    void pullStream(bool keepAlive)
    {
        std::string piece;
        const ReplyStream::Take taken =
            m_replyStream->take(piece, [self = this->shared_from_this(), keepAlive] {
                net::post(self->m_stream.get_executor(), [self, keepAlive] { self->pullStream(keepAlive); });
            });
        if (taken == ReplyStream::Take::Wait) {
            m_deadline = 0;
            return;
        }
        if (taken == ReplyStream::Take::Cut) {
            m_streamCut = true;
            return written(net::error::connection_aborted, keepAlive);
        }
        std::vector<net::const_buffer> out;
        if (!m_headerSent) {
            m_headerSent = true;
            const ContentEncoding encoding = m_replyStream->encoding();
            if (encoding != ContentEncoding::Identity) {
                m_streamHeader->set(http::field::content_encoding, encodingName(encoding));
                m_streamHeader->set(http::field::vary, "Accept-Encoding");
            }
            std::ostringstream header;
            header << m_streamHeader->base();
            m_headerText = header.str();
            out.push_back(net::buffer(m_headerText));
        }
        const bool last = taken == ReplyStream::Take::End;
        if (last) {
            out.push_back(net::buffer(std::string_view("0\r\n\r\n")));
        } else {
            char size[24];
            m_chunkHead.assign(size, std::size_t(std::snprintf(size, sizeof size, "%zx\r\n", piece.size())));
            m_piece = std::move(piece);
            out.push_back(net::buffer(m_chunkHead));
            out.push_back(net::buffer(m_piece));
            out.push_back(net::buffer(std::string_view("\r\n")));
        }
        setDeadline(m_d.config.limits.writeTimeoutSeconds);
        net::async_write(
            m_stream, out,
            [self = this->shared_from_this(), keepAlive, last](beast::error_code ec, std::size_t n) {
                self->m_sent += n;
                if (!ec)
                    self->m_streamBodyBytes += self->m_piece.size();
                self->m_piece.clear();
                if (ec || last)
                    return self->written(ec, keepAlive);
                self->pullStream(keepAlive);
            });
    }

    void writeAsync(bool keepAlive)
    {
        m_serializer.emplace(*m_response);
        writeSome(keepAlive);
    }

    // The write time-out is a time without progress, not a total: a slow link gets the whole reply
    // as long as its bytes keep moving.
    void writeSome(bool keepAlive)
    {
        setDeadline(m_d.config.limits.writeTimeoutSeconds);
        http::async_write_some(
            m_stream, *m_serializer,
            [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t n) {
                self->m_sent += n;
                if (!ec && !self->m_serializer->is_done())
                    return self->writeSome(keepAlive);
                self->written(ec, keepAlive);
            });
    }

    // On the worker that served the request. Nothing else touches the stream while a request is
    // being served, so the worker writes what the socket takes at once and goes on to wait for
    // the next request itself: no I/O thread has to wake up for a reply that fits. Only the rest
    // of a reply that does not fit is left to the I/O threads.
    void respondFromWorker(Reply reply)
    {
        const std::lock_guard lock(m_socketMutex);
        const bool keepAlive = prepareResponse(std::move(reply));
        if (m_replyStream) {
            // Its pieces come from this worker while it writes them: sent by the I/O threads.
            net::post(m_stream.get_executor(),
                      [self = this->shared_from_this(), keepAlive] { self->pullStream(keepAlive); });
            return;
        }
        if constexpr (isTls) {
            writeAsync(keepAlive);
        } else {
            beast::error_code ec;
            if (!tcp().socket().non_blocking())
                tcp().socket().non_blocking(true, ec);
            m_serializer.emplace(*m_response);
            while (!ec && !m_serializer->is_done())
                m_sent += http::write_some(tcp().socket(), *m_serializer, ec);
            if (ec == net::error::would_block || ec == net::error::try_again)
                return writeSome(keepAlive);
            written(ec, keepAlive);
        }
    }

    void written(beast::error_code ec, bool keepAlive)
    {
        std::shared_ptr<RequestCancel> cancel;
        {
            const std::lock_guard lock(m_currentMutex);
            cancel = std::exchange(m_current, Current{}).cancel;
        }
        const bool streamed = m_replyStream != nullptr;
        // The worker may still be writing: it stops at its next piece.
        if (ec && streamed)
            m_replyStream->abandon();
        const unsigned status = streamed ? m_streamHeader->result_int() : m_response->result_int();
        // A request whose statement was cancelled is cut even when its reply (the cancel's error)
        // went out whole.
        const QString cancelled = cancel && cancel->cutWork() ? cancel->logText() : QString();
        if (!ec) {
            m_d.logLine(m_address, m_method, m_target, m_operation, status,
                        streamed ? m_streamBodyBytes : m_response->body().size(), m_started, cancelled);
        } else {
            // The header is counted apart so the line says how much of the body got out.
            std::size_t bodyBytes = m_streamBodyBytes;
            if (!streamed) {
                std::ostringstream header;
                header << m_response->base();
                const auto headerBytes = std::size_t(header.tellp());
                bodyBytes = m_sent > headerBytes ? m_sent - headerBytes : 0;
            }
            const QString gone = cancel && cancel->cancelled() ? cancel->logText() : cancelled;
            const QString why =
                m_stalled ? QStringLiteral("no progress for %1 s").arg(m_d.config.limits.writeTimeoutSeconds)
                : gone.isEmpty() && m_streamCut ? QStringLiteral("the reply could not be written to its end")
                : gone.isEmpty()
                    ? QStringLiteral("client gone (%1)").arg(QString::fromStdString(ec.message()))
                    : QStringLiteral("%1 (%2)").arg(gone, QString::fromStdString(ec.message()));
            m_d.logLine(m_address, m_method, m_target, m_operation, status, bodyBytes, m_started, why);
        }
        m_sent = 0;
        m_streamBodyBytes = 0;
        m_headerSent = false;
        m_streamCut = false;
        m_replyStream.reset();
        m_streamHeader.reset();
        m_headerText = std::string();
        m_serializer.reset();
        m_response.reset();
        m_replyMemory.release();
        m_parser.reset();
        if (ec)
            return close();
        if (!keepAlive)
            return linger();
        awaitRequest(false);
    }

    // Ends the connection after a last reply: our side is shut, and what the client still sends is
    // read and dropped for a moment, so that closing does not reset the reply away.
    void linger()
    {
        m_state = State::Closing;
        m_deadline = ticksAfter(lingerTime);
        if constexpr (isTls) {
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close(); });
        } else {
            beast::error_code ignored;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    void drain()
    {
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(16 * 1024),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_drained += n;
                                     if (ec || self->m_drained > maxDrainBytes)
                                         return self->close();
                                     self->drain();
                                 });
    }

    void close()
    {
        m_state = State::Closing;
        beast::error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        tcp().close();
    }

    ServerState &m_d;
    Stream m_stream;
    std::string m_address;
    std::uint64_t m_id;
    beast::flat_buffer m_buffer{maxHeaderBytes + 16 * 1024};
    std::optional<http::request_parser<http::empty_body>> m_parser;
    QByteArray m_body;
    std::optional<http::response<http::empty_body>> m_continue;
    std::optional<http::response<http::string_body>> m_response;
    std::optional<http::response_serializer<http::string_body>> m_serializer;
    MemoryHold m_replyMemory;
    // A streamed reply: its header, the stream its body comes from, and the chunk being written.
    std::optional<http::response<http::empty_body>> m_streamHeader;
    std::shared_ptr<ReplyStream> m_replyStream;
    std::string m_headerText;
    std::string m_chunkHead;
    std::string m_piece;
    std::size_t m_streamBodyBytes = 0;
    bool m_headerSent = false;
    bool m_streamCut = false; ///< the worker stopped writing the streamed body midway
    std::atomic<SteadyTicks> m_deadline{0};
    std::size_t m_sent = 0;             ///< bytes of the reply being written, its header included
    std::atomic<bool> m_stalled{false}; ///< closed by its deadline, not by the client
    std::mutex m_socketMutex;           ///< held by a worker writing a reply, and by a stop or expiry
    std::atomic<State> m_state{State::Reading};
    int m_served = 0;
    std::size_t m_scanned = 0; ///< bytes of an unfinished header already searched for its end
    std::size_t m_drained = 0;
    Clock::time_point m_started{};
    std::string m_method;
    std::string m_target;
    std::string m_query;
    const char *m_operation = nullptr;
    // The request being served, as other threads see it: the stop, the look for a gone client.
    struct Current
    {
        std::shared_ptr<RequestCancel> cancel; ///< none between requests
        const char *operation = nullptr;       ///< the one its SOAPAction names
        std::string method;
        std::string target;
        Clock::time_point started{};
        std::shared_ptr<ReplyStream> stream; ///< the body being streamed, if it is
    };
    std::mutex m_currentMutex;
    Current m_current;
};

} // namespace

void HttpConnection::open(ServerState &server, tcp::socket socket, std::string address, std::uint64_t id)
{
    const auto begin = [&](auto connection) {
        {
            const std::lock_guard lock(server.mutex);
            server.connections.emplace(id, connection);
        }
        connection->start();
    };
    if (server.tls)
        begin(std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(server, std::move(socket),
                                                                                 std::move(address), id));
    else
        begin(std::make_shared<Connection<beast::tcp_stream>>(server, std::move(socket), std::move(address),
                                                              id));
}

} // namespace ornavel::gateway
