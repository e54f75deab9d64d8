#include "http/HttpServer.h"

#include "http/Compression.h"
#include "http/HeaderText.h"
#include "operations/Operations.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"
#include "soap/Wsdl.h"
#include "targets/MemoryBudget.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ornavel::gateway {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char *xmlType = "text/xml; charset=utf-8";
constexpr const char *textType = "text/plain; charset=utf-8";
// The request line and headers have a budget of their own, apart from the body cap: each header
// line costs the server many times its size on the wire.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::size_t maxTargetBytes = 8 * 1024;
// After a refusal the client's unread bytes are drained for this long before the socket closes,
// so the reply is not lost to a reset.
constexpr std::chrono::seconds lingerTime{1};
constexpr std::size_t maxDrainBytes = 256 * 1024;
constexpr std::size_t largeBodyBytes = 256 * 1024;
constexpr int maxArenas = 16;
// How much nicer than the rest of the gateway the threads are that work on the users' databases.
constexpr int databaseNice = 10;

using http_text::iequals;
using http_text::trimmed;

std::string_view view(beast::string_view s)
{
    return {s.data(), s.size()};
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

// Printable and short: a decoded path may hold line breaks that would forge log lines.
QString loggable(std::string_view text)
{
    QString out;
    for (const char c : text.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || u >= 0x80 || c == '"' || c == '\\')
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    if (text.size() > 200)
        out += QLatin1String("...");
    return out;
}

template <class Fields> QByteArray cookieValue(const Fields &fields, const char *name)
{
    const std::string wanted = std::string(name) + "=";
    for (auto it = fields.find(http::field::cookie); it != fields.end() && it->name() == http::field::cookie;
         ++it) {
        const std::string_view header = view(it->value());
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string_view::npos)
                end = header.size();
            const std::string_view pair = trimmed(header.substr(pos, end - pos));
            if (pair.substr(0, wanted.size()) == wanted)
                return QByteArray(pair.data() + wanted.size(), qsizetype(pair.size() - wanted.size()));
            pos = end + 1;
        }
    }
    return {};
}

bool asksForDescription(std::string_view query)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view name = query.substr(pos, std::min(end, query.find('=', pos)) - pos);
        if (name == "wsdl" || name == "WSDL")
            return true;
        pos = end + 1;
    }
    return false;
}

QString helpPage(const QString &root)
{
    const QString r = soap::escapeXml(root);
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>Ornavel gateway</title>"
               "<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;padding:0 "
               "1em;line-height:1.5}"
               "code{background:#eee;padding:0 .2em}</style></head><body>"
               "<h1>Ornavel gateway</h1>"
               "<p>This server hosts the SOAP service of the Ornavel database client.</p>"
               "<h2>Connecting the app</h2>"
               "<ol><li>In the app's server settings, enter <code>%1</code> and save.</li>"
               "<li>Log in with a gateway user. An administrator creates one on this machine with "
               "<code>ornavel-gateway user add NAME</code> (the password is read from standard input).</li>"
               "<li>Add a connection profile for each database you want to reach.</li></ol>"
               "<h2>For developers</h2>"
               "<p>Service description (WSDL, SOAP 1.1, document/literal): "
               "<a "
               "href=\"%1VAZEdaZor/DOVEdivizEduZidIduredev?wsdl\">%1VAZEdaZor/DOVEdivizEduZidIduredev?wsdl</"
               "a>. "
               "Requests are POSTed to <code>%1VAZEdaZor/DOVEdivizEduZidIduredev</code> with the content "
               "type "
               "<code>text/xml</code> and a <code>SOAPAction</code> header.</p>"
               "</body></html>\n")
        .arg(r);
}

soap::SoapFault internalError()
{
    return {QStringLiteral("soap:Server"), QStringLiteral("Internal error.")};
}

/// What goes back for one request.
struct Reply
{
    unsigned status = 200;
    std::string body;
    std::string contentType = textType;
    ContentEncoding encoding = ContentEncoding::Identity;
    std::vector<std::string> cookies;
    bool noStore = false;
    bool close = false;
    const char *allow = nullptr;
    const char *operation = nullptr;
    MemoryHold memory; ///< the reply's share of the results' memory, held until it is sent
};

// Deadlines are kept as steady-clock ticks and swept by one timer: a timer per connection and
// operation would be armed and cancelled, and its cancellation run on an I/O thread, for every
// read and write. 0: no deadline.
using Ticks = Clock::rep;
constexpr auto sweepInterval = std::chrono::milliseconds(250);

Ticks ticksAfter(std::chrono::seconds seconds)
{
    return (Clock::now() + seconds).time_since_epoch().count();
}

class ConnectionBase
{
public:
    virtual ~ConnectionBase() = default;
    /// Closes the connection unless a request of it is being served.
    virtual void stopIfIdle() = 0;
    /// Closes the connection if its deadline has passed.
    virtual void expireIfDue(Ticks now) = 0;
};

} // namespace

struct HttpServer::Impl
{
    ServerConfig config;
    GatewayServices &services;
    AccessLogSink log;
    // Declared before the I/O context: connections still queued in it at destruction unregister here.
    std::mutex mutex;
    std::unordered_map<std::string, int> perAddress;
    std::unordered_map<std::uint64_t, std::weak_ptr<ConnectionBase>> connections;
    std::uint64_t nextId = 0;
    std::unique_ptr<net::ssl::context> tls;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::unique_ptr<net::thread_pool> pool;      ///< work on the users' databases
    std::unique_ptr<net::thread_pool> storePool; ///< the gateway's own work: logins, profiles
    // Database work per gateway user: at most the worker share runs at once, the rest waits here
    // in order, holding no worker.
    struct UserWork
    {
        int running = 0;
        std::deque<std::function<void()>> waiting;
    };
    std::mutex userWorkMutex;
    std::unordered_map<qint64, UserWork> userWork;
    std::atomic<int> pending{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    int port = 0;

    Impl(ServerConfig c, GatewayServices &s, AccessLogSink l)
        : config(std::move(c)), services(s), log(std::move(l)), ioc(std::max(1, config.limits.ioThreads))
    {
    }

    [[nodiscard]] QString rootFor(std::string_view host) const
    {
        if (!config.publicUrl.isEmpty())
            return config.publicUrl;
        // The raw header, never decoded: only a plain host, IP or bracketed IPv6 with a port.
        const QString requested = QString::fromLatin1(host.data(), qsizetype(host.size()));
        return (config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
               (soap::isAcceptableHost(requested) ? requested : config.hostAndPort(port)) + QLatin1Char('/');
    }

    void accept();

    // False when the user has the share of the queue waiting already.
    bool postDatabaseWork(qint64 user, std::function<void()> task)
    {
        {
            const std::lock_guard lock(userWorkMutex);
            UserWork &work = userWork[user];
            if (work.running >= config.limits.workerShare()) {
                if (int(work.waiting.size()) >= config.limits.queueShare())
                    return false;
                work.waiting.push_back(std::move(task));
                return true;
            }
            ++work.running;
        }
        runForUser(user, std::move(task));
        return true;
    }

    void runForUser(qint64 user, std::function<void()> task)
    {
        net::post(*pool, [this, user, task = std::move(task)] {
            // Database work yields the processor to logins, profile lists and the sockets: when
            // large results keep every core busy, a login still gets its turn (measured: a login's
            // p99 went from 1.8 s to 0.7 s under 64 clients reading 100,000 rows, for a fifth
            // fewer of those results).
            static thread_local const bool yielding =
                setpriority(PRIO_PROCESS, id_t(gettid()),
                            std::min(19, getpriority(PRIO_PROCESS, id_t(gettid())) + databaseNice)) == 0;
            Q_UNUSED(yielding);
            task();
            std::function<void()> next;
            {
                const std::lock_guard lock(userWorkMutex);
                UserWork &work = userWork[user];
                if (work.waiting.empty()) {
                    if (--work.running <= 0)
                        userWork.erase(user);
                    return;
                }
                next = std::move(work.waiting.front());
                work.waiting.pop_front();
            }
            // Queued behind other users' work that waits for a worker, not ahead of it.
            runForUser(user, std::move(next));
        });
    }

    std::unique_ptr<net::steady_timer> sweeper;
    void sweep()
    {
        sweeper->expires_after(sweepInterval);
        sweeper->async_wait([this](beast::error_code ec) {
            if (ec || stopping)
                return;
            const Ticks now = Clock::now().time_since_epoch().count();
            std::vector<std::shared_ptr<ConnectionBase>> open;
            {
                const std::lock_guard lock(mutex);
                open.reserve(connections.size());
                for (const auto &entry : connections) {
                    if (auto c = entry.second.lock())
                        open.push_back(std::move(c));
                }
            }
            for (const auto &c : open)
                c->expireIfDue(now);
            sweep();
        });
    }

    // Large request bodies leave free pages in the arenas of the threads that read and parsed
    // them; once the burst is over, hand them back, or the process keeps its peak for good.
    std::atomic<bool> trimPending{false};
    void trimSoon()
    {
        malloc_trim(0);
        if (trimPending.exchange(true))
            return;
        auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::seconds(1));
        timer->async_wait([this, timer](beast::error_code) {
            trimPending = false;
            malloc_trim(0);
        });
    }

    /// `cut`: why a reply ended before its last byte, empty when it went out whole.
    void logLine(const std::string &address, std::string_view method, std::string_view target,
                 const char *operation, unsigned status, std::size_t bytes, Clock::time_point started,
                 const QString &cut = {}) const
    {
        if (!log)
            return;
        QString duration = QStringLiteral("-");
        if (started != Clock::time_point{}) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            duration = QString::number(ms, 'f', 1) + QLatin1String("ms");
        }
        log(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), loggable(address),
                     method.empty() ? QStringLiteral("-") : loggable(method),
                     target.empty() ? QStringLiteral("-") : loggable(target),
                     operation ? QLatin1String(operation) : QLatin1String("-"))
                .arg(status)
                .arg(qulonglong(bytes))
                .arg(duration) +
            (cut.isEmpty() ? QString() : QLatin1String(" cut: ") + cut));
    }

    // The parse's fault, as a reply.
    Reply faultReply(const soap::SoapFault &fault, ContentEncoding encoding) const
    {
        Reply reply;
        reply.contentType = xmlType;
        reply.noStore = true;
        reply.status = 500;
        CompressingSink sink(config.limits.compression ? encoding : ContentEncoding::Identity, reply.body);
        const QByteArray bytes = soap::writeFault(fault);
        sink.write(bytes.constData(), std::size_t(bytes.size()));
        reply.encoding = sink.finish();
        return reply;
    }

    // Runs on a worker: the SOAP call, written straight into the (compressed) reply body.
    Reply serveSoap(const soap::SoapCall &call, const QByteArray &session, const QByteArray &device,
                    const std::string &address, ContentEncoding encoding) const
    {
        Reply reply;
        reply.contentType = xmlType;
        reply.noStore = true;
        reply.encoding = encoding;
        CompressingSink sink(config.limits.compression ? encoding : ContentEncoding::Identity, reply.body);
        reply.operation = call.operation->name;
        const CallContext context{services, session, QString::fromStdString(address), device};
        OperationOutcome outcome = runOperation(call, context);
        {
            soap::ReplyWriter writer(*call.operation, sink);
            if (call.operation->returns == soap::ValueKind::Boolean)
                writer.document().plainText(outcome.boolean ? "true" : "false");
            else if (outcome.writeDocument)
                outcome.writeDocument(writer.document());
            else
                writer.document().markup(outcome.document);
            writer.finish();
        }
        reply.encoding = sink.finish();
        reply.memory = std::move(outcome.memory);
        const char *secure = config.tls() ? "; Secure" : "";
        if (!outcome.newSessionToken.isEmpty())
            reply.cookies.push_back(std::string(HttpServer::sessionCookieName()) + "=" +
                                    outcome.newSessionToken.toStdString() +
                                    "; Path=/; HttpOnly; SameSite=Strict" + secure);
        if (!outcome.newDeviceToken.isEmpty())
            reply.cookies.push_back(std::string(HttpServer::deviceCookieName()) + "=" +
                                    outcome.newDeviceToken.toStdString() +
                                    "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict" + secure);
        return reply;
    }
};

namespace {

template <class Stream>
class Connection final : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>>
{
public:
    static constexpr bool isTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection(HttpServer::Impl &d, tcp::socket socket, std::string address, std::uint64_t id)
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
            if (self->m_state == State::Reading)
                self->tcp().cancel();
        });
    }

    void expireIfDue(Ticks now) override
    {
        const Ticks due = m_deadline.load();
        if (due == 0 || due > now)
            return;
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            // A worker writing a reply holds the lock; the deadline may have moved on meanwhile.
            const std::lock_guard lock(self->m_socketMutex);
            const Ticks deadline = self->m_deadline.load();
            if (deadline == 0 || deadline > Clock::now().time_since_epoch().count())
                return;
            self->m_deadline = 0;
            self->m_stalled = true;
            self->close(); // a pending read or write ends with an error and goes no further
        });
    }

private:
    enum class State { Reading, Serving, Closing };

    static Stream makeStream(HttpServer::Impl &d, tcp::socket socket)
    {
        if constexpr (isTls)
            return Stream(std::move(socket), *d.tls);
        else
            return Stream(std::move(socket));
    }

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }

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
        if (m_d.stopping)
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
        const auto &req = m_parser->get();
        const std::string_view path = std::string_view(m_target).substr(0, m_target.find('?'));
        if (req.method() == http::verb::get) {
            Reply reply;
            if (path == "/") {
                reply.contentType = "text/html; charset=utf-8";
                reply.body = helpPage(m_d.rootFor(view(req[http::field::host]))).toStdString();
            } else if (path == soap::endpointPath && asksForDescription(m_query)) {
                const QString root = m_d.rootFor(view(req[http::field::host]));
                const QString endpoint = root.left(root.size() - 1) + QLatin1String(soap::endpointPath);
                reply.contentType = xmlType;
                reply.body = soap::serviceDescription(endpoint).toStdString();
            } else if (path == soap::endpointPath) {
                reply.body =
                    "This is the SOAP endpoint of the Ornavel gateway; its description is at ?wsdl.\n";
            } else {
                reply.status = 404;
                reply.body = "Not found.\n";
            }
            compress(reply);
            return respond(std::move(reply));
        }
        if (path != soap::endpointPath) {
            Reply reply;
            reply.status = 404;
            reply.body = "Not found.\n";
            return respond(std::move(reply));
        }
        const HttpLimits &limits = m_d.config.limits;
        if (m_d.pending.fetch_add(1) >= limits.workers + limits.queueLength) {
            --m_d.pending;
            return refuse(503, "The gateway is busy; try again shortly.", true);
        }
        const ContentEncoding encoding = chooseEncoding(view(req[http::field::accept_encoding]));
        // Every request is parsed on the store pool; one that works on a database goes on to the
        // database pool, so a long query never holds up a login or the profile list.
        net::post(*m_d.storePool, [self = this->shared_from_this(), work = net::make_work_guard(m_d.ioc),
                                   body = std::exchange(m_body, QByteArray()),
                                   session = cookieValue(req, HttpServer::sessionCookieName()),
                                   device = cookieValue(req, HttpServer::deviceCookieName()),
                                   encoding]() mutable {
            const bool large = std::size_t(body.size()) >= largeBodyBytes;
            auto reading = std::make_shared<soap::RequestReading>();
            try {
                *reading = soap::readRequest(std::move(body));
            } catch (...) {
                reading->fault = internalError();
            }
            // A large body leaves free pages in the arena of the I/O thread that read it: hand them
            // back, or the process keeps its peak for good.
            if (large)
                self->m_d.trimSoon();
            if (reading->fault) {
                --self->m_d.pending;
                return self->respondFromWorker(self->m_d.faultReply(*reading->fault, encoding));
            }
            const bool database = usesDatabase(reading->call);
            const qint64 user = database ? self->m_d.services.sessions().userOf(session) : 0;
            const auto answer = [self, reading, session = std::move(session), device = std::move(device),
                                 encoding] {
                Reply reply;
                try {
                    reply = self->m_d.serveSoap(reading->call, session, device, self->m_address, encoding);
                } catch (...) {
                    reply = self->m_d.faultReply(internalError(), ContentEncoding::Identity);
                }
                --self->m_d.pending;
                self->respondFromWorker(std::move(reply));
            };
            if (!database)
                return answer();
            if (!self->m_d.postDatabaseWork(user, [answer, work = std::move(work)] { answer(); })) {
                --self->m_d.pending;
                Reply busy;
                busy.status = 503;
                busy.close = true;
                busy.contentType = xmlType;
                busy.body = soap::writeFault({QStringLiteral("soap:Server"),
                                              QStringLiteral("The gateway is busy with your other requests; "
                                                             "try again shortly.")})
                                .toStdString();
                self->respondFromWorker(std::move(busy));
            }
        });
    }

    void compress(Reply &reply)
    {
        if (!m_d.config.limits.compression)
            return;
        const ContentEncoding wanted = chooseEncoding(view(m_parser->get()[http::field::accept_encoding]));
        if (wanted == ContentEncoding::Identity)
            return;
        std::string out;
        CompressingSink sink(wanted, out);
        sink.write(reply.body.data(), reply.body.size());
        reply.encoding = sink.finish();
        reply.body = std::move(out);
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
        m_response.emplace(static_cast<http::status>(reply.status), version);
        auto &res = *m_response;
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
        res.body() = std::move(reply.body);
        res.keep_alive(keepAlive);
        if (!keepAlive)
            res.set(http::field::connection, "close");
        res.prepare_payload();
        m_operation = reply.operation;
        m_replyMemory = std::move(reply.memory);
        return keepAlive;
    }

    void respond(Reply reply)
    {
        const bool keepAlive = prepareResponse(std::move(reply));
        writeAsync(keepAlive);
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
        const auto &res = *m_response;
        if (!ec) {
            m_d.logLine(m_address, m_method, m_target, m_operation, res.result_int(), res.body().size(),
                        m_started);
        } else {
            // The header is counted apart so the line says how much of the body got out.
            std::ostringstream header;
            header << res.base();
            const auto headerBytes = std::size_t(header.tellp());
            const QString why =
                m_stalled ? QStringLiteral("no progress for %1 s").arg(m_d.config.limits.writeTimeoutSeconds)
                          : QStringLiteral("client gone (%1)").arg(QString::fromStdString(ec.message()));
            m_d.logLine(m_address, m_method, m_target, m_operation, res.result_int(),
                        m_sent > headerBytes ? m_sent - headerBytes : 0, m_started, why);
        }
        m_sent = 0;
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

    HttpServer::Impl &m_d;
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
    std::atomic<Ticks> m_deadline{0};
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
};

} // namespace

void HttpServer::Impl::accept()
{
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || stopping || !acceptor.is_open())
            return;
        if (!ec) {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            const auto remote = socket.remote_endpoint(ignored);
            std::string address = ignored ? std::string("-") : remote.address().to_string();
            std::uint64_t id = 0;
            bool admitted = false;
            {
                const std::lock_guard lock(mutex);
                int &count = perAddress[address];
                if (count < config.limits.maxConnectionsPerAddress) {
                    ++count;
                    admitted = true;
                    id = ++nextId;
                }
            }
            if (!admitted) {
                socket.close(ignored);
            } else if (tls) {
                auto c = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                    *this, std::move(socket), address, id);
                {
                    const std::lock_guard lock(mutex);
                    connections.emplace(id, c);
                }
                c->start();
            } else {
                auto c =
                    std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket), address, id);
                {
                    const std::lock_guard lock(mutex);
                    connections.emplace(id, c);
                }
                c->start();
            }
        }
        accept();
    });
}

HttpServer::HttpServer(ServerConfig config, GatewayServices &services, AccessLogSink log)
    : m_impl(std::make_unique<Impl>(std::move(config), services, std::move(log)))
{
}

HttpServer::~HttpServer()
{
    stop();
}

Status HttpServer::bind()
{
    Impl &d = *m_impl;
    const ServerConfig &config = d.config;
    if (config.tls()) {
        auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        SSL_CTX *ctx = context->native_handle();
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        const QByteArray cert = QFile::encodeName(config.certificateFile);
        const QByteArray key = QFile::encodeName(config.privateKeyFile);
        if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            return Error{ErrorKind::Invalid,
                         QStringLiteral("The TLS certificate %1 or its key %2 cannot be loaded.")
                             .arg(config.certificateFile, config.privateKeyFile)};
        }
        d.tls = std::move(context);
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(config.listenHost.toStdString(), ec);
    if (ec)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("Cannot listen on %1: not an IP address.").arg(config.listenHost)};
    const tcp::endpoint endpoint(address, quint16(config.listenPort));
    d.acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d.acceptor.bind(endpoint, ec);
    if (!ec)
        d.acceptor.listen(config.limits.listenBacklog(), ec);
    if (ec) {
        // "Address already in use" reads as the end of a sentence: "...: address already in use".
        QString reason = QString::fromStdString(ec.message());
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toLower();
        beast::error_code ignored;
        d.acceptor.close(ignored);
        return Error{
            ErrorKind::Invalid,
            QStringLiteral("Cannot listen on %1: %2").arg(config.hostAndPort(config.listenPort), reason)};
    }
    m_port = d.acceptor.local_endpoint().port();
    d.port = m_port;
    return {};
}

QString HttpServer::rootUrl() const
{
    return (m_impl->config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
           m_impl->config.hostAndPort(m_port) + QLatin1Char('/');
}

bool HttpServer::run()
{
    Impl &d = *m_impl;
    if (!d.acceptor.is_open())
        return m_stopRequested;
    if (m_stopRequested)
        return true;
    // A request is read on one thread and served on another, so freed memory would scatter over
    // one allocator arena per thread and stay with the process; a few shared arenas give it back.
    mallopt(M_ARENA_MAX, maxArenas);
    d.pool = std::make_unique<net::thread_pool>(std::size_t(std::max(1, d.config.limits.workers)));
    d.storePool = std::make_unique<net::thread_pool>(std::size_t(d.config.limits.storeWorkerCount()));
    d.sweeper = std::make_unique<net::steady_timer>(d.ioc);
    d.sweep();
    d.accept();
    d.running = true;
    // A handler that throws (memory running out) costs its connection, never the server.
    const auto serve = [&d] {
        for (;;) {
            try {
                d.ioc.run();
                return;
            } catch (const std::exception &) {
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < d.config.limits.ioThreads; ++i)
        threads.emplace_back(serve);
    serve();
    for (std::thread &t : threads)
        t.join();
    d.storePool->join();
    d.pool->join();
    d.running = false;
    return true;
}

void HttpServer::stop()
{
    m_stopRequested = true;
    if (!m_impl)
        return;
    Impl &d = *m_impl;
    if (d.stopping.exchange(true))
        return;
    net::post(d.ioc, [&d] {
        beast::error_code ignored;
        d.acceptor.close(ignored);
        if (d.sweeper)
            d.sweeper->cancel();
        std::vector<std::shared_ptr<ConnectionBase>> open;
        {
            const std::lock_guard lock(d.mutex);
            for (const auto &entry : d.connections) {
                if (auto c = entry.second.lock())
                    open.push_back(std::move(c));
            }
        }
        for (const auto &c : open)
            c->stopIfIdle();
    });
}

bool HttpServer::isRunning() const
{
    return m_impl->running;
}

} // namespace ornavel::gateway
