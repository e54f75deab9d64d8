#include "http/HttpServer.h"

#include "http/BoundedConnection.h"
#include "http/BoundedTaskQueue.h"
#include "operations/Operations.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"
#include "soap/Wsdl.h"

#include <httplib.h>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ornavel::gateway {

namespace {

using Clock = std::chrono::steady_clock;

// Per worker thread: what the access log line needs beyond the request and response.
thread_local Clock::time_point t_started{};
thread_local const char *t_operation = nullptr;

constexpr const char *xmlType = "text/xml; charset=utf-8";

// Room for the request line and headers on top of the body cap; a request must also arrive whole
// within the deadline, however it trickles in.
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::chrono::seconds requestDeadline{120};

std::string lowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Printable and short: a decoded path may hold line breaks that would forge log lines.
QString loggable(const std::string &text)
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

QByteArray cookieValue(const httplib::Request &req, const char *name)
{
    const std::string wanted = std::string(name) + "=";
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            const std::string pair = trimmed(header.substr(pos, end - pos));
            if (pair.compare(0, wanted.size(), wanted) == 0)
                return QByteArray::fromStdString(pair.substr(wanted.size()));
            pos = end + 1;
        }
    }
    return {};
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

} // namespace

struct HttpServer::Impl
{
    ServerConfig config;
    GatewayServices &services;
    AccessLogSink log;
    std::unique_ptr<httplib::Server> server;
    std::atomic<bool> running{false};

    Impl(ServerConfig c, GatewayServices &s, AccessLogSink l)
        : config(std::move(c)), services(s), log(std::move(l))
    {
    }

    QString rootFor(const httplib::Request &req, int port) const
    {
        const QString fallback = config.hostAndPort(port);
        const QString host = QString::fromStdString(req.get_header_value("Host"));
        return (config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
               (soap::isAcceptableHost(host) ? host : fallback) + QLatin1Char('/');
    }

    // Refuses without reading the body; the connection is closed so unread bytes are never parsed
    // as a next request.
    static httplib::Server::HandlerResponse refuse(const httplib::Request &req, httplib::Response &res,
                                                   int status, const QString &message)
    {
        res.status = status;
        res.set_header("Connection", "close");
        // The library itself would keep the connection open whatever the headers say.
        closeConnectionAfterReply();
        if (req.method == "POST")
            res.set_content(soap::writeFault({QStringLiteral("soap:Client"), message}).toStdString(),
                            xmlType);
        else
            res.set_content(message.toStdString() + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }

    httplib::Server::HandlerResponse preRoute(const httplib::Request &req, httplib::Response &res) const
    {
        t_started = Clock::now();
        t_operation = nullptr;
        const bool post = req.method == "POST";
        if (!post && req.method != "GET") {
            res.set_header("Allow", "GET, POST");
            return refuse(req, res, 405, QStringLiteral("Only GET and POST requests are served."));
        }
        if (req.has_header("Transfer-Encoding"))
            return refuse(req, res, 411,
                          QStringLiteral("Chunked request bodies are not accepted; send a Content-Length."));
        const std::size_t lengths = req.get_header_value_count("Content-Length");
        std::string lengthText;
        for (std::size_t i = 0; i < lengths; ++i) {
            const std::string value = trimmed(req.get_header_value("Content-Length", i));
            if (i > 0 && value != lengthText)
                return refuse(req, res, 400,
                              QStringLiteral("The request has conflicting Content-Length headers."));
            lengthText = value;
        }
        if (post && lengths == 0)
            return refuse(req, res, 411, QStringLiteral("A POST request needs a Content-Length header."));
        std::size_t bodyLength = 0;
        if (lengths > 0) {
            if (lengthText.empty() || lengthText.size() > 18 ||
                lengthText.find_first_not_of("0123456789") != std::string::npos)
                return refuse(req, res, 400, QStringLiteral("The Content-Length is not a number."));
            const unsigned long long length = std::stoull(lengthText);
            if (length > config.limits.maxBodyBytes)
                return refuse(req, res, 413,
                              QStringLiteral("The request body is larger than the limit of %1 bytes.")
                                  .arg(qulonglong(config.limits.maxBodyBytes)));
            if (!post && length > 0)
                return refuse(req, res, 400, QStringLiteral("A GET request carries no body."));
            bodyLength = length;
        }
        if (post) {
            const std::string type = req.get_header_value("Content-Type");
            if (lowerAscii(trimmed(type.substr(0, type.find(';')))) != "text/xml")
                return refuse(req, res, 415,
                              QStringLiteral("SOAP 1.1 requests need the content type text/xml."));
            if (!req.has_header("SOAPAction"))
                return refuse(req, res, 400, QStringLiteral("A SOAP request needs a SOAPAction header."));
        }
        allowRequestBody(bodyLength);
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void serveSoap(const httplib::Request &req, httplib::Response &res) const
    {
        const soap::RequestReading reading = soap::readRequest(QByteArray::fromStdString(req.body));
        if (reading.fault) {
            res.status = 500;
            res.set_content(soap::writeFault(*reading.fault).toStdString(), xmlType);
            return;
        }
        const soap::SoapCall &call = reading.call;
        t_operation = call.operation->name;
        const CallContext context{services, cookieValue(req, sessionCookieName()),
                                  QString::fromStdString(req.remote_addr),
                                  cookieValue(req, deviceCookieName())};
        const OperationOutcome outcome = runOperation(call, context);
        QByteArray body;
        if (call.operation->returns == soap::ValueKind::Boolean) {
            body = soap::writeBooleanReply(*call.operation, outcome.boolean);
        } else if (outcome.writeDocument) {
            soap::ByteArraySink sink;
            soap::ReplyWriter writer(*call.operation, sink);
            outcome.writeDocument(writer.document());
            writer.finish();
            body = std::move(sink.bytes);
        } else {
            body = soap::writeReply(*call.operation, outcome.document);
        }
        if (!outcome.newSessionToken.isEmpty()) {
            std::string cookie = std::string(sessionCookieName()) + "=" +
                                 outcome.newSessionToken.toStdString() +
                                 "; Path=/; HttpOnly; SameSite=Strict";
            if (config.tls())
                cookie += "; Secure";
            res.set_header("Set-Cookie", cookie);
        }
        if (!outcome.newDeviceToken.isEmpty()) {
            std::string cookie = std::string(deviceCookieName()) + "=" +
                                 outcome.newDeviceToken.toStdString() +
                                 "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict";
            if (config.tls())
                cookie += "; Secure";
            res.set_header("Set-Cookie", cookie);
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(body.constData(), std::size_t(body.size()), xmlType);
    }

    void logRequest(const httplib::Request &req, const httplib::Response &res) const
    {
        if (!log)
            return;
        QString duration = QStringLiteral("-");
        if (t_started != Clock::time_point{}) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t_started).count();
            duration = QString::number(ms, 'f', 1) + QLatin1String("ms");
        }
        std::string target = req.path;
        if (req.has_param("wsdl") || req.has_param("WSDL"))
            target += "?wsdl";
        log(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), loggable(req.remote_addr),
                     loggable(req.method), loggable(target),
                     t_operation ? QLatin1String(t_operation) : QLatin1String("-"))
                .arg(res.status)
                .arg(qulonglong(res.body.size()))
                .arg(duration));
        t_started = {};
        t_operation = nullptr;
    }
};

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
    std::shared_ptr<TlsContext> tls;
    if (config.tls()) {
        Result<std::shared_ptr<TlsContext>> loaded =
            TlsContext::load(config.certificateFile, config.privateKeyFile);
        if (!loaded.ok())
            return loaded.error();
        tls = std::move(loaded).value();
    }
    const HttpLimits &limits = config.limits;
    d.server = std::make_unique<BoundedServer>(
        ConnectionLimits{limits.maxBodyBytes + maxHeaderBytes, maxHeaderBytes,
                         std::chrono::seconds(limits.readTimeoutSeconds),
                         std::chrono::seconds(limits.writeTimeoutSeconds), requestDeadline},
        std::move(tls));
    httplib::Server &server = *d.server;
    // Without it small replies wait for the peer's delayed ACK: hundreds instead of tens of
    // thousands of requests a second on loopback.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(limits.readTimeoutSeconds, 0);
    server.set_write_timeout(limits.writeTimeoutSeconds, 0);
    server.set_keep_alive_timeout(limits.keepAliveSeconds);
    server.set_keep_alive_max_count(std::size_t(limits.keepAliveMaxRequests));
    server.set_payload_max_length(limits.maxBodyBytes);
    const auto workers = std::size_t(limits.workers);
    const auto queue = std::size_t(limits.queueLength);
    server.new_task_queue = [workers, queue] { return new BoundedTaskQueue(workers, queue); };

    Impl *impl = m_impl.get();
    server.set_pre_routing_handler(
        [impl](const httplib::Request &req, httplib::Response &res) { return impl->preRoute(req, res); });
    // A client that asks before sending its body hears the refusal instead of "100 Continue".
    server.set_expect_100_continue_handler([impl](const httplib::Request &req, httplib::Response &res) {
        return impl->preRoute(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
    });
    server.set_logger(
        [impl](const httplib::Request &req, const httplib::Response &res) { impl->logRequest(req, res); });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(soap::writeFault({QStringLiteral("soap:Server"), QStringLiteral("Internal error.")})
                            .toStdString(),
                        xmlType);
    });

    int *port = &m_port;
    server.Get("/", [impl, port](const httplib::Request &req, httplib::Response &res) {
        res.set_content(helpPage(impl->rootFor(req, *port)).toStdString(), "text/html; charset=utf-8");
    });
    server.Get(soap::endpointPath, [impl, port](const httplib::Request &req, httplib::Response &res) {
        if (req.has_param("wsdl") || req.has_param("WSDL")) {
            const QString root = impl->rootFor(req, *port);
            const QString endpoint = root.left(root.size() - 1) + QLatin1String(soap::endpointPath);
            res.set_content(soap::serviceDescription(endpoint).toStdString(), xmlType);
            return;
        }
        res.set_content("This is the SOAP endpoint of the Ornavel gateway; its description is at ?wsdl.\n",
                        "text/plain; charset=utf-8");
    });
    server.Post(soap::endpointPath,
                [impl](const httplib::Request &req, httplib::Response &res) { impl->serveSoap(req, res); });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty() && res.status == 404)
            res.set_content("Not found.\n", "text/plain; charset=utf-8");
    });

    const std::string host = config.listenHost.toStdString();
    if (config.listenPort == 0) {
        m_port = server.bind_to_any_port(host);
        if (m_port < 0)
            m_port = 0;
    } else if (server.bind_to_port(host, config.listenPort)) {
        m_port = config.listenPort;
    }
    if (m_port != 0)
        static_cast<BoundedServer &>(server).setListenBacklog(std::max(64, limits.queueLength));
    if (m_port == 0)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("Cannot listen on %1.").arg(config.hostAndPort(config.listenPort))};
    return {};
}

QString HttpServer::rootUrl() const
{
    return (m_impl->config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
           m_impl->config.hostAndPort(m_port) + QLatin1Char('/');
}

bool HttpServer::run()
{
    if (!m_impl->server)
        return false;
    if (m_stopRequested)
        return true;
    m_impl->running = true;
    const bool served = m_impl->server->listen_after_bind();
    m_impl->running = false;
    return served || m_stopRequested;
}

void HttpServer::stop()
{
    m_stopRequested = true;
    if (m_impl && m_impl->server)
        m_impl->server->stop();
}

bool HttpServer::isRunning() const
{
    return m_impl->server && m_impl->server->is_running();
}

} // namespace ornavel::gateway
