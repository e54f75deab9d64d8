/*
 * Runs the gateway inside the test process and talks to it over real loopback sockets, in two
 * ways. SoapCaller wraps arguments in an envelope, posts it through HttpClient and has
 * readEnvelope sort the answer into a SoapReply, while rawExchange sends bytes exactly as given. A
 * test builds a TestGateway, checks ready(), adds a user and logs in through a SoapCaller on
 * port(); the cookie kept there carries the session into later calls. The argument builders return
 * finished markup that relies on the "o" prefix declared in envelope().
 */
#pragma once

// A real gateway on loopback over a temporary data folder, and a small SOAP caller for it.

#include "auth/SessionCookies.h"
#include "http/HttpServer.h"
#include "operations/GatewayServices.h"
#include "soap/ReplyWriter.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <Document.h>

#include "HttpClient.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace gatewaytest {

using httpclient::Headers;
using httpclient::HttpClient;
using httpclient::HttpResult;

using namespace ornavel;
using namespace ornavel::gateway;

// postRaw fills the HTTP part and readEnvelope the SOAP part. What was not reached keeps its
// default: status stays 0 when transportError is set, and a body that is not well-formed leaves
// faultString, returnText and document empty.
struct SoapReply
{
    int status = 0;
    std::string body;
    std::string setCookie;
    QString faultString;
    QString returnText;         ///< the `return` element's text, unescaped (empty when inline)
    Document document;          ///< the result document held in `return`, when it is markup
    bool inlined = false;       ///< the document came as markup inside `return`, not as text
    std::string transportError; ///< set when no HTTP reply came

    // Empty also after a fault or a failed transport, since neither leaves a document, so an empty
    // error alone does not prove success.
    [[nodiscard]] QString error() const { return document ? document.attribute("Error") : QString(); }
    [[nodiscard]] QString errorCode() const { return document ? document.attribute("ErrorCode") : QString(); }
};

// Matches the local name under any prefix: "Body" finds both "Body" and "soapenv:Body", but not
// "SomeBody", because the colon is part of the suffix compared. The first match among the direct
// children wins; an empty Document means none.
inline const Document childNamed(const Document &parent, const char *localName)
{
    for (Document c = parent.firstChild(); c; c = c.nextSibling()) {
        const QString name = c.name();
        if (name == QLatin1String(localName) || name.endsWith(QLatin1Char(':') + QLatin1String(localName)))
            return c;
    }
    return {};
}

// Walks Envelope, Body and the Body's first child, which is either a fault or the operation's
// response, and returns early with the remaining fields untouched when a step is absent.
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
    const Document returned = childNamed(first, "return");
    // Child elements inside `return` are what tells an inline document from an escaped one; an
    // escaped document is a single run of text here and needs the second parse below.
    reply.inlined = returned.hasChildElements();
    if (reply.inlined) {
        reply.document = returned.firstChild().clone();
        return;
    }
    reply.returnText = returned.ownText();
    // A plain string result fails this parse, which is no error: returnText still holds it and
    // document stays empty.
    const auto inner = Document::fromReplyText(reply.returnText.toUtf8());
    if (inner.ok())
        reply.document = inner.document;
}

/// Names, attributes, character content and children: what a reader of the document sees.
inline QString canonicalDocument(const Document &element)
{
    // For example, an element a with x="1", text t and an empty child b gives "a x=[1] {t} (b
    // {})". Attributes appear in the order attributes() lists them, so a different order makes a
    // different string.
    QString out = element.name();
    for (const auto &[name, value] : element.attributes())
        out += QStringLiteral(" %1=[%2]").arg(name, value);
    out += QStringLiteral(" {%1}").arg(element.ownText());
    for (Document child = element.firstChild(); child; child = child.nextSibling())
        out += QStringLiteral(" (%1)").arg(canonicalDocument(child));
    return out;
}

inline QString envelope(const QString &operation, const QString &arguments)
{
    // The arguments go in as markup, unescaped, so values must already have passed through
    // element(). The two-argument arg() replaces both markers in one pass; chained calls would
    // also replace a "%1" that occurs inside a value.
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
    // The field table drives this loop, list() and fullProfile() through member pointers, so a
    // field added to the table reaches all three. Requests use its wireName, whereas list() reads
    // replies by childName.
    for (const ProfileTextField &field : profileTextFields())
        fields += element(QLatin1String(field.wireName), p.*field.member);
    fields += element(QStringLiteral("USERGUID"), QString::number(p.USERGUID));
    // The element is left out entirely when the flag is off, rather than sent with a negative
    // value.
    if (p.forgetPassword)
        fields += element(QStringLiteral("FORGET_PASSWORD"), QStringLiteral("yes"));
    return QStringLiteral("<o:connection>%1</o:connection>").arg(fields);
}

/// A profile as a list gives it back: every field but the password.
inline ConnectionProfile withoutPassword(ConnectionProfile p)
{
    // The profile was passed by value, so the caller's copy keeps its password. The flag is reset
    // too, because list() never sets it and a comparison would otherwise differ.
    p.DB_USER_PASSWORD.clear();
    p.forgetPassword = false;
    return p;
}

// Only the user varies; the connection id is fixed at 1 and the schema index at -1.
inline QString paramsArgument(qint64 userId)
{
    return QStringLiteral("<o:params><o:CONNECTIONID>1</o:CONNECTIONID><o:SCHEMA_INDEX>-1</o:SCHEMA_INDEX>"
                          "<o:USERGUID>%1</o:USERGUID></o:params>")
        .arg(userId);
}

/// Every text field distinct and awkward (markup, quotes, non-ASCII), so a mix-up shows.
inline ConnectionProfile fullProfile(const QString &tag)
{
    // With tag "A", the third field's text starts with "A", then its wire name, and ends in 3. The
    // tag must not contain a "%" marker, since the second arg() would replace it. CONNECTION_ID
    // and USERGUID are left for the caller to set.
    ConnectionProfile p;
    int i = 0;
    for (const ProfileTextField &field : profileTextFields())
        p.*field.member =
            QStringLiteral("%1 %2 <&\"'> \u00e9%3").arg(tag, QLatin1String(field.wireName)).arg(++i);
    // These follow the loop because it has just filled type and port with awkward text too; here
    // they get plausible values again.
    p.DB_TYPE_CD = QStringLiteral("SQLITE");
    p.DB_PORT_ID = QStringLiteral("5432");
    return p;
}

/// The benchmarks' profile number i of a user: a PostgreSQL profile with every field filled,
/// so a list of them is the size of a real user's.
inline ConnectionProfile benchmarkProfile(int i, qint64 userId)
{
    // The result depends on nothing but the arguments, so runs are comparable: i = 7 gives
    // "Profile 7", "sales_7" and so on. CONNECTION_ID is not set.
    ConnectionProfile p;
    const QString n = QString::number(i);
    p.DB_TYPE_CD = QStringLiteral("PG");
    p.CONNECTION_NAME = QStringLiteral("Profile ") + n;
    p.CONNECTION_DESCRIPTION = QStringLiteral("Benchmark profile number ") + n;
    p.DB_HOST_NAME = QStringLiteral("db%1.example.internal").arg(n);
    p.DB_PORT_ID = QStringLiteral("5432");
    p.DB_NAME = QStringLiteral("sales_") + n;
    p.DB_USER_NAME = QStringLiteral("reporter");
    p.DB_USER_PASSWORD = QStringLiteral("secret-") + n;
    p.USERGUID = userId;
    return p;
}

/// Opens a plain TCP connection to the gateway on loopback; -1 on failure.
inline int connectTo(int port)
{
    // The caller owns the returned descriptor and must close it. If socket() fails, connect()
    // fails on the -1 as well, so the one check below covers both.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends raw bytes on a fresh connection and reads until the server closes it or goes quiet.
struct RawExchange
{
    std::string response;
    // False covers a server that went quiet, a connection that was never made and other receive
    // errors.
    bool closedByServer = false;
};

inline RawExchange rawExchange(int port, const std::string &bytes, int quietMs = 1500)
{
    RawExchange out;
    const int fd = connectTo(port);
    if (fd < 0)
        return out;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs. The limit
    // applies to each recv(), not to the whole exchange, so a server that keeps sending keeps the
    // loop going.
    timeval tv{quietMs / 1000, (quietMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. A failed send still goes on to the read loop, as the
        // server may have answered before taking everything.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            out.closedByServer = true;
            break;
        }
        if (n < 0) {
            // A reset counts as closing; a timeout also arrives here, with another errno, and
            // leaves the flag false.
            out.closedByServer = errno == ECONNRESET;
            break;
        }
        out.response.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return out;
}

// Builds request bytes for rawExchange. Content-Length is counted from the body ("<a/>" gives 4),
// and extraHeaders must end each of its lines with CRLF, because the next header follows directly.
inline std::string soapPost(const std::string &body,
                            const std::string &extraHeaders = "SOAPAction: \"x\"\r\n"
                                                              "Content-Type: text/xml\r\n")
{
    return "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class SoapCaller
{
public:
    explicit SoapCaller(int port) : m_client(port) {}

    std::string cookie;           ///< sent as the session cookie when not empty
    bool inlineDocuments = false; ///< asks for result documents inline, as the client does

    SoapReply post(const QString &operation, const QString &arguments)
    {
        return postRaw(envelope(operation, arguments).toStdString(), operation.toStdString());
    }

    // Sends the body unchanged, so a test can post malformed envelopes or a mismatched action;
    // post() is the well-formed route through it.
    SoapReply postRaw(const std::string &body, const std::string &action = "x",
                      const std::string &contentType = "text/xml; charset=utf-8")
    {
        Headers headers{{"SOAPAction", "\"" + action + "\""}, {"Content-Type", contentType}};
        if (!cookie.empty())
            headers.emplace_back("Cookie", std::string(cookies::sessionName) + "=" + cookie);
        if (inlineDocuments)
            headers.emplace_back(soap::inlineDocumentsHeader, soap::inlineDocumentsValue);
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

    // Does not add the session cookie; a test that needs one passes it in the headers.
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
        const std::string prefix = std::string(cookies::sessionName) + "=";
        // Without a session cookie at the start of Set-Cookie the login counts as failed, and a
        // cookie from an earlier login stays in place.
        if (reply.setCookie.compare(0, prefix.size(), prefix) != 0)
            return 0;
        // Takes what lies between "name=" and the first semicolon: with a prefix of 2 characters
        // and the semicolon at 5, three characters. With no semicolon the length becomes huge and
        // substr() stops at the end.
        cookie = reply.setCookie.substr(prefix.size(), reply.setCookie.find(';') - prefix.size());
        return reply.document.firstChild().attribute("UserId").toLongLong();
    }

    // An empty list can mean no profiles or a failed call; pass raw to tell them apart.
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
            // Copied from the argument, not read from the reply, so comparing this field says
            // nothing about the owner the gateway reported.
            p.USERGUID = userId;
            profiles << p;
        }
        return profiles;
    }

    /// Each listed profile's "@PasswordSaved", in list order.
    QStringList passwordsSaved(qint64 userId)
    {
        SoapReply reply;
        (void)list(userId, &reply);
        QStringList marks;
        if (!reply.document)
            return marks;
        for (const Document &row : reply.document.children())
            marks << row.attribute("PasswordSaved");
        return marks;
    }

    /// CreateConnection; returns the profile id from the reply, 0 on an error reply.
    qint64 save(const ConnectionProfile &profile, SoapReply *raw = nullptr)
    {
        const SoapReply reply = post(QStringLiteral("CreateConnection"), connectionArgument(profile));
        if (raw)
            *raw = reply;
        // Both checks are needed, because error() is also empty when there is no document.
        return reply.error().isEmpty() && reply.document
                   ? reply.document.attribute("ConnectionId").toLongLong()
                   : 0;
    }

    SoapReply remove(qint64 id, qint64 userId)
    {
        // Only the id and user are set, yet connectionArgument still sends the text fields, with
        // whatever a fresh profile holds.
        ConnectionProfile p;
        p.CONNECTION_ID = id;
        p.USERGUID = userId;
        return post(QStringLiteral("DeleteConnection"), connectionArgument(p));
    }

private:
    HttpClient m_client;
};

/// PEM files of a certificate and its key; both empty: plain HTTP.
struct TlsFiles
{
    QString certificate;
    QString privateKey;
};

/// The gateway in this process, serving on a free loopback port, with a clock the test can move.
class TestGateway
{
public:
    explicit TestGateway(HttpLimits limits = {}, ThrottleOptions throttle = {}, QString publicUrl = {},
                         SqlLimits sql = {}, TargetOptions targets = {}, TlsFiles tls = {})
    {
        // A failed QVERIFY returns from the constructor, leaving m_ready false and perhaps no
        // server, so tests must check ready() before calling port() or services().
        QVERIFY(m_dir.isValid());
        GatewayOptions options;
        options.store.dataDir = m_dir.path() + QLatin1String("/data");
        options.cost = Argon2Cost::minimum();
        options.throttle = throttle;
        options.sql = sql;
        options.targets = targets;
        // Adds the offset to the real clock, so time keeps running between jumps. The offset is
        // atomic because the server's thread may read it while the test moves it.
        options.clock = [this] {
            return std::chrono::steady_clock::now() + std::chrono::seconds(m_offset.load());
        };
        auto services = GatewayServices::open(options);
        QVERIFY2(services.ok(), qPrintable(services.message()));
        m_services = std::move(services).value();

        ServerConfig config;
        // Port 0 lets the system choose a free one; port() gives the real number once bind() has
        // succeeded.
        config.listenPort = 0;
        config.dataDir = options.store.dataDir;
        config.limits = limits;
        config.publicUrl = publicUrl;
        config.certificateFile = tls.certificate;
        config.privateKeyFile = tls.privateKey;
        m_server = std::make_unique<HttpServer>(config, *m_services, [this](const QString &line) {
            const QMutexLocker lock(&m_logMutex);
            m_log << line;
        });
        // Binding happens before the thread starts, so a failure is reported here, in the test's
        // own thread.
        const Status bound = m_server->bind();
        QVERIFY2(bound.ok(), qPrintable(bound.message()));
        m_thread = std::thread([this] { m_server->run(); });
        QTRY_VERIFY(m_server->isRunning());
        m_ready = true;
    }

    ~TestGateway()
    {
        // stop() has to come before join(), which waits for run() to return. The checks allow for
        // a constructor that gave up early; a thread still joinable at its destruction would
        // terminate the process.
        if (m_server)
            m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] int port() const { return m_server->port(); }
    [[nodiscard]] GatewayServices &services() { return *m_services; }
    [[nodiscard]] QString dataDir() const { return m_dir.path() + QLatin1String("/data"); }
    // Nothing sleeps, and calls add up: two of 60 seconds put the gateway 120 seconds ahead.
    void advanceClock(std::chrono::seconds by) { m_offset += by.count(); }

    // Goes straight to the user store, not over HTTP; returns the new id, or 0 when the store
    // refuses.
    qint64 addUser(const QString &name, const QString &password)
    {
        const Result<qint64> id = m_services->users().add(name, password.toUtf8());
        return id.ok() ? id.value() : 0;
    }

    [[nodiscard]] QStringList log() const
    {
        // Returns a copy made under the lock, since the server may add lines meanwhile.
        const QMutexLocker lock(&m_logMutex);
        return m_log;
    }

private:
    // Members are destroyed from the bottom up, so the order matters: the server goes before the
    // services it refers to, and both before the folder holding their data is removed.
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
