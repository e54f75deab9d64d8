#pragma once

// A real gateway on loopback over a temporary data folder, and a small SOAP caller for it.

#include "http/HttpServer.h"
#include "operations/GatewayServices.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <Document.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace gatewaytest {

using namespace ornavel;
using namespace ornavel::gateway;

struct SoapReply
{
    int status = 0;
    std::string body;
    std::string setCookie;
    QString faultString;
    QString returnText;         ///< the `return` element's text, unescaped
    Document document;          ///< the result document held in `return`, when it is markup
    std::string transportError; ///< set when no HTTP reply came

    [[nodiscard]] QString error() const { return document ? document.attribute("Error") : QString(); }
    [[nodiscard]] QString errorCode() const { return document ? document.attribute("ErrorCode") : QString(); }
};

inline const Document childNamed(const Document &parent, const char *localName)
{
    for (Document c = parent.firstChild(); c; c = c.nextSibling()) {
        const QString name = c.name();
        if (name == QLatin1String(localName) || name.endsWith(QLatin1Char(':') + QLatin1String(localName)))
            return c;
    }
    return {};
}

inline void readEnvelope(SoapReply &reply)
{
    const auto parsed = Document::parse(QByteArray::fromStdString(reply.body));
    if (!parsed.ok())
        return;
    const Document body = childNamed(parsed.document, "Body");
    const Document first = body.firstChild();
    if (!first)
        return;
    if (first.name().endsWith(QLatin1String("Fault"))) {
        reply.faultString = first.childText("faultstring");
        return;
    }
    reply.returnText = childNamed(first, "return").ownText();
    const auto inner = Document::fromReplyText(reply.returnText.toUtf8());
    if (inner.ok())
        reply.document = inner.document;
}

inline QString envelope(const QString &operation, const QString &arguments)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:o=\"urn:ornavel:gateway\"><soapenv:Body><o:%1>%2</o:%1></soapenv:Body>"
                          "</soapenv:Envelope>")
        .arg(operation, arguments);
}

inline QString element(const QString &name, const QString &value)
{
    return QStringLiteral("<o:%1>%2</o:%1>").arg(name, soap::escapeXml(value));
}

/// A ConnectionInfoVO argument with every field, as the client sends it.
inline QString connectionArgument(const ConnectionProfile &p)
{
    QString fields = element(QStringLiteral("CONNECTION_ID"), QString::number(p.CONNECTION_ID));
    for (const ProfileTextField &field : profileTextFields())
        fields += element(QLatin1String(field.wireName), p.*field.member);
    fields += element(QStringLiteral("USERGUID"), QString::number(p.USERGUID));
    return QStringLiteral("<o:connection>%1</o:connection>").arg(fields);
}

inline QString paramsArgument(qint64 userId)
{
    return QStringLiteral("<o:params><o:CONNECTIONID>1</o:CONNECTIONID><o:SCHEMA_INDEX>-1</o:SCHEMA_INDEX>"
                          "<o:USERGUID>%1</o:USERGUID></o:params>")
        .arg(userId);
}

/// Every text field distinct and awkward (markup, quotes, non-ASCII), so a mix-up shows.
inline ConnectionProfile fullProfile(const QString &tag)
{
    ConnectionProfile p;
    int i = 0;
    for (const ProfileTextField &field : profileTextFields())
        p.*field.member =
            QStringLiteral("%1 %2 <&\"'> \u00e9%3").arg(tag, QLatin1String(field.wireName)).arg(++i);
    p.DB_TYPE_CD = QStringLiteral("SQLITE");
    p.DB_PORT_ID = QStringLiteral("5432");
    return p;
}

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
};

/// A small blocking HTTP/1.1 client on one keep-alive connection, reopened when the server closed it.
class HttpClient
{
public:
    explicit HttpClient(int port) : m_port(port) {}

    std::string lastError;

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
            m_stream->expires_after(std::chrono::seconds(30));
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

class SoapCaller
{
public:
    explicit SoapCaller(int port) : m_client(port) {}

    std::string cookie; ///< sent as the session cookie when not empty

    SoapReply post(const QString &operation, const QString &arguments)
    {
        return postRaw(envelope(operation, arguments).toStdString(), operation.toStdString());
    }

    SoapReply postRaw(const std::string &body, const std::string &action = "x",
                      const std::string &contentType = "text/xml; charset=utf-8")
    {
        Headers headers{{"SOAPAction", "\"" + action + "\""}, {"Content-Type", contentType}};
        if (!cookie.empty())
            headers.emplace_back("Cookie", std::string(HttpServer::sessionCookieName()) + "=" + cookie);
        SoapReply reply;
        const auto result =
            m_client.request(boost::beast::http::verb::post, soap::endpointPath, headers, body);
        if (!result) {
            reply.transportError = m_client.lastError;
            return reply;
        }
        reply.status = result->status;
        reply.body = result->body;
        reply.setCookie = result->get_header_value("Set-Cookie");
        readEnvelope(reply);
        return reply;
    }

    std::optional<HttpResult> get(const std::string &path, const Headers &headers = {})
    {
        return m_client.request(boost::beast::http::verb::get, path, headers);
    }

    /// Logs in and keeps the session cookie; returns the user id, 0 on failure.
    qint64 login(const QString &name, const QString &password, SoapReply *raw = nullptr)
    {
        const SoapReply reply =
            post(QStringLiteral("validateLogin"),
                 element(QStringLiteral("userName"), name) + element(QStringLiteral("password"), password));
        if (raw)
            *raw = reply;
        const std::string prefix = std::string(HttpServer::sessionCookieName()) + "=";
        if (reply.setCookie.compare(0, prefix.size(), prefix) != 0)
            return 0;
        cookie = reply.setCookie.substr(prefix.size(), reply.setCookie.find(';') - prefix.size());
        return reply.document.firstChild().attribute("UserId").toLongLong();
    }

    QList<ConnectionProfile> list(qint64 userId, SoapReply *raw = nullptr)
    {
        const SoapReply reply = post(QStringLiteral("GetConnections"),
                                     element(QStringLiteral("userId"), QString::number(userId)));
        if (raw)
            *raw = reply;
        QList<ConnectionProfile> profiles;
        if (!reply.document)
            return profiles;
        for (const Document &row : reply.document.children()) {
            ConnectionProfile p;
            p.CONNECTION_ID = row.childText("con_id").toLongLong();
            for (const ProfileTextField &field : profileTextFields())
                p.*field.member = row.childText(field.childName);
            p.USERGUID = userId;
            profiles << p;
        }
        return profiles;
    }

    /// CreateConnection; returns the profile id from the reply, 0 on an error reply.
    qint64 save(const ConnectionProfile &profile, SoapReply *raw = nullptr)
    {
        const SoapReply reply = post(QStringLiteral("CreateConnection"), connectionArgument(profile));
        if (raw)
            *raw = reply;
        return reply.error().isEmpty() && reply.document
                   ? reply.document.attribute("ConnectionId").toLongLong()
                   : 0;
    }

    SoapReply remove(qint64 id, qint64 userId)
    {
        ConnectionProfile p;
        p.CONNECTION_ID = id;
        p.USERGUID = userId;
        return post(QStringLiteral("DeleteConnection"), connectionArgument(p));
    }

private:
    HttpClient m_client;
};

/// The gateway in this process, serving on a free loopback port, with a clock the test can move.
class TestGateway
{
public:
    explicit TestGateway(HttpLimits limits = {}, ThrottleOptions throttle = {}, SqlLimits sql = {})
    {
        QVERIFY(m_dir.isValid());
        GatewayOptions options;
        options.store.dataDir = m_dir.path() + QLatin1String("/data");
        options.cost = Argon2Cost::minimum();
        options.throttle = throttle;
        options.sql = sql;
        options.clock = [this] {
            return std::chrono::steady_clock::now() + std::chrono::seconds(m_offset.load());
        };
        auto services = GatewayServices::open(options);
        QVERIFY2(services.ok(), qPrintable(services.message()));
        m_services = std::move(services).value();

        ServerConfig config;
        config.listenPort = 0;
        config.dataDir = options.store.dataDir;
        config.limits = limits;
        m_server = std::make_unique<HttpServer>(config, *m_services, [this](const QString &line) {
            const QMutexLocker lock(&m_logMutex);
            m_log << line;
        });
        const Status bound = m_server->bind();
        QVERIFY2(bound.ok(), qPrintable(bound.message()));
        m_thread = std::thread([this] { m_server->run(); });
        QTRY_VERIFY(m_server->isRunning());
        m_ready = true;
    }

    ~TestGateway()
    {
        if (m_server)
            m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] int port() const { return m_server->port(); }
    [[nodiscard]] GatewayServices &services() { return *m_services; }
    [[nodiscard]] QString dataDir() const { return m_dir.path() + QLatin1String("/data"); }
    void advanceClock(std::chrono::seconds by) { m_offset += by.count(); }

    qint64 addUser(const QString &name, const QString &password)
    {
        const Result<qint64> id = m_services->users().add(name, password.toUtf8());
        return id.ok() ? id.value() : 0;
    }

    [[nodiscard]] QStringList log() const
    {
        const QMutexLocker lock(&m_logMutex);
        return m_log;
    }

private:
    QTemporaryDir m_dir;
    std::atomic<qint64> m_offset{0};
    std::unique_ptr<GatewayServices> m_services;
    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    mutable QMutex m_logMutex;
    QStringList m_log;
    bool m_ready = false;
};

} // namespace gatewaytest
