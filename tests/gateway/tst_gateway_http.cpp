// The gateway's HTTP layer over real loopback sockets: framing that could desync a proxy in front,
// slow and idle clients, per-address caps, compression and the description's endpoint.

#include "Decompressed.h"
#include "GatewayTestSupport.h"
#include "SelfSignedCertificate.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <poll.h>

#include <cstdio>

using namespace gatewaytest;

namespace {

// Shared by the accounts this file creates; the reset test later gives ann a different one.
const QString password = QStringLiteral("http-test-pw");

// The search resumes behind the inserted value, so a token that happens to occur inside the value
// is left alone. The token must not be empty: an empty one matches at every position and the loop
// would never end.
std::string replaced(std::string text, const std::string &token, const std::string &value)
{
    for (std::size_t pos = text.find(token); pos != std::string::npos;
         pos = text.find(token, pos + value.size()))
        text.replace(pos, token.size(), value);
    return text;
}

// Reads until the peer closes; returns whether it did within the time.
bool closedWithin(int fd, int ms)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (timer.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        // A time-out and a failed poll both count as still open.
        if (::poll(&p, 1, int(ms - timer.elapsed())) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly close gives 0 and a reset gives a negative result; both count as closed. Data
        // that arrives before that is thrown away and the loop goes on.
        if (n <= 0)
            return true;
    }
    return false;
}

// A client whose receive window is small, so the server's writes wait on its reading; plain TCP,
// or TLS when given a context.
class SmallWindowClient
{
public:
    // A failed connect or handshake only leaves m_ok false, so callers check ok() before they
    // send.
    SmallWindowClient(int port, SSL_CTX *tls)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // This has to be set before connect, because the window that the client offers is worked
        // out while the connection is being set up.
        const int size = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // Without this limit a silent server would block the test for good. When it expires, recv
        // fails and receive() reports false.
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (m_ok && tls) {
            m_ssl = SSL_new(tls);
            SSL_set_fd(m_ssl, m_fd);
            m_ok = SSL_connect(m_ssl) == 1;
        }
    }
    ~SmallWindowClient()
    {
        // SSL_set_fd leaves the socket with its caller, so SSL_free does not close it and the
        // descriptor is closed separately. No TLS shutdown is sent first: the server sees the
        // connection simply end, which is what the client that walks away in the big-reply test
        // needs.
        if (m_ssl)
            SSL_free(m_ssl);
        ::close(m_fd);
    }
    // A copy would free the same SSL object and close the same descriptor a second time.
    Q_DISABLE_COPY_MOVE(SmallWindowClient)

    [[nodiscard]] bool ok() const { return m_ok; }

    // All or nothing: a partial write counts as failure. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test program.
    bool send(const std::string &bytes)
    {
        if (m_ssl)
            return SSL_write(m_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    /// Some bytes appended to `buffer`; false when the connection ended or stayed quiet for 5 s.
    bool receive(std::string &buffer)
    {
        char chunk[8192];
        const int n =
            m_ssl ? SSL_read(m_ssl, chunk, sizeof chunk) : int(::recv(m_fd, chunk, sizeof chunk, 0));
        // End of stream, an error and the 5 s time-out look the same from here; a caller that
        // needs to know which it was has to learn it elsewhere, as the big-reply test does from
        // the log.
        if (n <= 0)
            return false;
        buffer.append(chunk, std::size_t(n));
        return true;
    }

    /// Reads one response into `body`, at most `bytesPerSecond` fast when that is not 0; false
    /// when the connection ends first, with what came in `buffer`.
    bool readResponse(std::string &buffer, std::string &body, double bytesPerSecond = 0)
    {
        const auto started = std::chrono::steady_clock::now();
        std::size_t received = 0;
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            // headerEnd doubles as the state: npos means the headers are not complete yet, any
            // other value is the offset where the body begins. The length is therefore parsed
            // once, on the first pass that sees the blank line.
            if (headerEnd == std::string::npos &&
                (headerEnd = buffer.find("\r\n\r\n")) != std::string::npos) {
                // Only this exact spelling is recognised, and a match behind the headers belongs
                // to the body. A reply without a length, such as a chunked one, is reported as a
                // failure.
                const std::size_t at = buffer.find("Content-Length: ");
                if (at == std::string::npos || at > headerEnd)
                    return false;
                // 16 is the length of the searched text, so parsing starts at the first digit and
                // stops at the line's end.
                length = std::stoul(buffer.substr(at + 16));
                headerEnd += 4;
            }
            // Only this response is removed. Bytes of a following one stay in the buffer, so the
            // next call on the same connection must be given the same buffer.
            if (headerEnd != std::string::npos && buffer.size() >= headerEnd + length) {
                body = buffer.substr(headerEnd, length);
                buffer.erase(0, headerEnd + length);
                return true;
            }
            const std::size_t before = buffer.size();
            if (!receive(buffer))
                return false;
            // Counts headers as well as body, but not what was already in the buffer when the call
            // began.
            received += buffer.size() - before;
            // The pace is kept against the start of the call, not per chunk, so time spent waiting
            // for data is not added on top. At 4,000,000 bytes per second, 2,000,000 received
            // bytes mean no further read before 0.5 s have passed.
            if (bytesPerSecond > 0)
                std::this_thread::sleep_until(started +
                                              std::chrono::duration<double>(received / bytesPerSecond));
        }
    }

private:
    int m_fd = -1;
    // Null means plain TCP; send() and receive() pick their path by it.
    SSL *m_ssl = nullptr;
    bool m_ok = false;
};

} // namespace

// Every test starts a TestGateway of its own with the limits it needs, so accounts, connections
// and log lines do not carry over from one test or data row to the next. Qt Test runs a slot once
// for each row of the slot with the same name plus _data.
class TestGatewayHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framingThatCouldDesyncIsRefused_data();
    void framingThatCouldDesyncIsRefused();
    void pipelinedRequestsAreAnsweredInOrder();
    void tricklingClientsDoNotStarveOthers();
    void slowAndIdleConnectionsAreCutOff();
    void aBigReplyReachesASlowReaderOrIsCut_data();
    void aBigReplyReachesASlowReaderOrIsCut();
    void connectionsPerAddressAreCapped();
    void compressionFollowsAcceptEncoding_data();
    void compressionFollowsAcceptEncoding();
    void compressionCanBeTurnedOff();
    void publicUrlNamesTheEndpoint();
    void sessionsEndWithAResetOrRemoval();
};

// Each carrier holds a smuggled CreateConnection (@@, ## its length) that must never run: a
// proxy in front may frame the bytes differently, so the gateway refuses and closes.
void TestGatewayHttp::framingThatCouldDesyncIsRefused_data()
{
    QTest::addColumn<QByteArray>("carrier");
    QTest::addColumn<QByteArray>("statusLine");
    // Has no blank line at the end, so each row can append the headers under test and then close
    // the header block itself.
    const std::string post = "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\n";
    const auto row = [](const char *name, const std::string &carrier, const char *status) {
        QTest::newRow(name) << QByteArray::fromStdString(carrier) << QByteArray(status);
    };
    // The length is correct here, so the smuggled request is properly this request's body.
    // Refusing the method without reading that body, yet keeping the connection, would leave it to
    // be parsed as the next request.
    row("unknown method carrying a request",
        "PURGE /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
        "SOAPAction: \"x\"\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 405");
    row("unknown method, request pipelined after it", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n@@", "HTTP/1.1 405");
    // 9,000 characters against a limit of 8,192.
    row("target over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n@@",
        "HTTP/1.1 414");
    row("header line over the budget",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n@@", "HTTP/1.1 431");
    row("HTTP/9.9",
        "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/9.9\r\nHost: x\r\nContent-Type: text/xml\r\n"
        "SOAPAction: \"x\"\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 505");
    // One reader may take this for Transfer-Encoding, another for an unknown header and go by
    // Content-Length; the two then disagree on where the body ends.
    row("space before the colon", post + "Transfer-Encoding : chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("tab before the colon", post + "Transfer-Encoding\t: chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    // A reader that accepts a bare LF sees two headers here, while one that insists on CRLF sees a
    // single line with the length inside its value.
    row("TE line ending in a bare LF", post + "Transfer-Encoding: chunked\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    // The leading blank makes the second line a continuation of X-Note for a reader that honours
    // folding, and a header of its own for one that trims blanks.
    row("folded TE line", post + "X-Note: a\r\n Transfer-Encoding: chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("TE with a folded value", post + "Transfer-Encoding:\r\n chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    // Decoded, the value would read 10; undecoded it is no number at all.
    row("percent-encoded length", post + "Content-Length: %31%30\r\n\r\n@@", "HTTP/1.1 400");
    row("signed length", post + "Content-Length: +##\r\n\r\n@@", "HTTP/1.1 400");
    // A short body, then the smuggled request: read as one length, it would run as the next one.
    row("list of equal lengths", post + "Content-Length: 5, 5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("list without blanks", post + "Content-Length: 5,5\r\n\r\nhello@@", "HTTP/1.1 400");
    // With an empty body, the smuggled request starts right behind the blank line.
    row("list of zeros", post + "Content-Length: 0, 0\r\n\r\n@@", "HTTP/1.1 400");
    row("list of different lengths", post + "Content-Length: 5, 6\r\n\r\nhello@@", "HTTP/1.1 400");
    // Repeating the header is refused even though both values agree.
    row("two equal Content-Length headers", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello@@",
        "HTTP/1.1 400");
    // By the first length the body is just hello and the smuggled request comes next; by the
    // second, the body swallows hello and all but the last 5 bytes of that request.
    row("two different Content-Length headers",
        post + "Content-Length: 5\r\nContent-Length: ##\r\n\r\nhello@@", "HTTP/1.1 400");
    row("signed short length", post + "Content-Length: +5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("blank inside the length", post + "Content-Length: 5 5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("length and chunked", post + "Content-Length: ##\r\nTransfer-Encoding: chunked\r\n\r\n@@",
        "HTTP/1.1 400");
    // The shared start already has a Host line, so this one is the second.
    row("two Host headers", post + "Host: y\r\nContent-Length: ##\r\n\r\n@@", "HTTP/1.1 400");
    std::string cookies;
    // Each line is only 13 bytes, but 6,400 of them make 83,200, so the headers must be limited as
    // a whole and not just line by line.
    for (int i = 0; i < 6400; ++i)
        cookies += "Cookie: a=b\r\n";
    row("6,400 Cookie headers", post + cookies + "Content-Length: ##\r\n\r\n@@", "HTTP/1.1 431");
}

// Logs in for a real session, puts a CreateConnection that would succeed into the carrier and
// sends the lot as raw bytes. One refusal, a closed connection and a still empty profile list
// together show that the hidden request did not run.
void TestGatewayHttp::framingThatCouldDesyncIsRefused()
{
    QFETCH(QByteArray, carrier);
    QFETCH(QByteArray, statusLine);
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), password);
    SoapCaller caller(gw.port());
    QCOMPARE(caller.login(QStringLiteral("alice"), password), id);
    ConnectionProfile p = fullProfile(QStringLiteral("smuggled"));
    p.USERGUID = id;
    const std::string create =
        envelope(QStringLiteral("CreateConnection"), connectionArgument(p)).toStdString();
    // The cookie is that of the live session: without it the smuggled request would fail for lack
    // of a login, and the empty list would prove nothing.
    const std::string headers = "SOAPAction: \"CreateConnection\"\r\nContent-Type: text/xml\r\nCookie: " +
                                std::string(cookies::sessionName) + "=" + caller.cookie + "\r\n";
    const std::string smuggled = soapPost(create, headers);
    // The length is filled in before the request is inserted, so the text of the request itself is
    // not searched for the length token. The number covers the smuggled request alone, without any
    // hello in front of it.
    const std::string bytes =
        replaced(replaced(carrier.toStdString(), "##", std::to_string(smuggled.size())), "@@", smuggled);

    const RawExchange exchange = rawExchange(gw.port(), bytes);
    const QByteArray response = QByteArray::fromStdString(exchange.response);
    QVERIFY2(response.startsWith(statusLine), response.left(300).constData());
    QVERIFY(exchange.closedByServer);
    // A second status line would mean that the bytes behind the refusal were answered as a request
    // too.
    QCOMPARE(response.count("HTTP/1.1 "), 1);
    QVERIFY(response.contains("Connection: close"));
    QCOMPARE(caller.list(id).size(), 0);

    // The same bytes sent as a request of their own do create the profile: the check above could fail.
    const RawExchange direct = rawExchange(gw.port(), soapPost(create, headers + "Connection: close\r\n"));
    QVERIFY2(direct.response.rfind("HTTP/1.1 200", 0) == 0, direct.response.substr(0, 200).c_str());
    QCOMPARE(caller.list(id).size(), 1);
}

void TestGatewayHttp::pipelinedRequestsAreAnsweredInOrder()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const std::string body = envelope(QStringLiteral("ValidateServerUrl"), QString()).toStdString();
    // Blanks around a header value are not part of it, so this length is one plain number.
    const std::string blanks =
        "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\nSOAPAction: \"x\"\r\n"
        "Content-Type: text/xml\r\nContent-Length: \t " +
        std::to_string(body.size()) + " \t\r\n\r\n" + body;
    // All three requests go out in one piece. Only the last asks for the connection to be closed,
    // so the first two must leave it open with the rest of the input intact.
    const RawExchange exchange =
        rawExchange(gw.port(), blanks + "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n" +
                                   "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string &r = exchange.response;
    const std::size_t first = r.find("HTTP/1.1 200");
    const std::size_t second = r.find("HTTP/1.1 404");
    // Starts one character on, or it would find the first reply's status line again.
    const std::size_t third = r.find("HTTP/1.1 200", first + 1);
    QVERIFY2(first == 0 && second != std::string::npos && third != std::string::npos && first < second &&
                 second < third,
             r.substr(0, 400).c_str());
    // The result stands before the 404's status line, so it belongs to the first reply.
    QVERIFY(r.find("true") < second);
    QVERIFY(exchange.closedByServer);
}

// With a worker held per connection, 64 clients sending a header line now and then used to make
// a normal call wait for minutes. Now they cost a socket each.
void TestGatewayHttp::tricklingClientsDoNotStarveOthers()
{
    HttpLimits limits;
    // Far fewer workers than the 64 slow clients below, so holding a worker for each connection
    // would leave none for the normal calls.
    limits.workers = 4;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    std::vector<int> slow;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(gw.port());
        QVERIFY(fd >= 0);
        // The blank line that ends the headers is missing, so each of these requests stays
        // unfinished.
        const std::string start = "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n";
        QVERIFY(::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0);
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (const int fd : slow)
                (void)::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Lets the first round of trickled lines reach the server before anything is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        // The clock starts before the caller exists, so the time to connect counts towards the
        // second allowed.
        QElapsedTimer timer;
        timer.start();
        SoapCaller caller(gw.port());
        QCOMPARE(caller.post(QStringLiteral("ValidateServerUrl"), QString()).returnText,
                 QStringLiteral("true"));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    stop = true;
    // The thread uses the descriptors in slow, so it must have ended before they are closed.
    trickle.join();
    for (const int fd : slow)
        ::close(fd);
}

void TestGatewayHttp::slowAndIdleConnectionsAreCutOff()
{
    HttpLimits limits;
    // Both limits are 1 s, while the checks below wait up to 4 s, which leaves room for a busy
    // machine.
    limits.requestDeadlineSeconds = 1;
    limits.keepAliveSeconds = 1;
    TestGateway gw(limits);
    QVERIFY(gw.ready());

    // A request that keeps trickling in: cut off at the whole-request deadline.
    const int trickler = connectTo(gw.port());
    QVERIFY(trickler >= 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        (void)::send(trickler, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        // The pauses of 100 ms are far shorter than either limit, so the client is never idle long
        // enough to be cut for that; only the total time can end it. A failed send after the cut
        // ends the thread by itself.
        while (!stop && ::send(trickler, "X: 1\r\n", 6, MSG_NOSIGNAL) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The result is kept and checked only after the join: QVERIFY returns from the function when
    // it fails, and destroying a thread that is still joinable ends the whole program.
    const bool cut = closedWithin(trickler, 4000);
    stop = true;
    trickle.join();
    ::close(trickler);
    QVERIFY(cut);

    // A kept-alive connection with nothing to do: closed after the idle limit.
    const int idle = connectTo(gw.port());
    QVERIFY(idle >= 0);
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // A complete request, and HTTP/1.1 keeps the connection open by default. closedWithin() reads
    // past the reply and then waits for the close.
    QVERIFY(::send(idle, get.data(), get.size(), MSG_NOSIGNAL) > 0);
    QVERIFY(closedWithin(idle, 4000));
    ::close(idle);
}

void TestGatewayHttp::aBigReplyReachesASlowReaderOrIsCut_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain: the worker writes first") << false;
    QTest::newRow("TLS: the I/O threads write") << true;
}

// A reply larger than the socket takes at once is finished by the I/O threads. The write time-out
// counts from the last progress: a reader slower in total than the time-out gets the whole reply,
// on a connection that then serves the next request; one that stops reading is cut. The log says
// what really went out, and why a reply was cut.
void TestGatewayHttp::aBigReplyReachesASlowReaderOrIsCut()
{
    QFETCH(bool, tls);
    QTemporaryDir dir;
    TlsFiles files;
    // Stays null in the plain row, which SmallWindowClient takes as a request for plain TCP.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client(nullptr, SSL_CTX_free);
    if (tls) {
        files = {dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))};
        QVERIFY(writeSelfSignedCertificate(files.certificate, files.privateKey));
        // A client context does not verify the server's certificate by default, so the handshake
        // accepts the self-signed one.
        client.reset(SSL_CTX_new(TLS_client_method()));
    }
    HttpLimits limits;
    limits.writeTimeoutSeconds = 1;
    TestGateway gw(limits, {}, {}, {}, {}, files);
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("reader"), password);
    // The login is made through the services, not over HTTP: the token gives both the session
    // needed to save profiles directly and the cookie for the raw request.
    const auto login =
        gw.services().authenticator().login(QStringLiteral("reader"), password.toUtf8(), QStringLiteral("-"));
    QVERIFY(login.ok());
    const auto session = gw.services().sessions().touch(login.value().token);
    QVERIFY(session);
    ConnectionProfile profile = fullProfile(QStringLiteral("big"));
    profile.USERGUID = id;
    // 500 profiles with 20,000 characters each put 10,000,000 characters of description into the
    // list, hence the size checked below.
    profile.CONNECTION_DESCRIPTION = QString(20000, QLatin1Char('d'));
    for (int i = 0; i < 500; ++i)
        QVERIFY(gw.services().profiles().save(*session, profile).ok());
    const std::string list = soapPost(
        envelope(QStringLiteral("GetConnections"), element(QStringLiteral("userId"), QString::number(id)))
            .toStdString(),
        "SOAPAction: \"GetConnections\"\r\nContent-Type: text/xml\r\nCookie: " +
            std::string(cookies::sessionName) + "=" + login.value().token.toStdString() + "\r\n");
    // Captures the bytes sent, the duration in milliseconds and, only for a reply that was cut,
    // the reason.
    const QRegularExpression logged(QStringLiteral(" GetConnections 200 (\\d+) ([0-9.]+)ms( cut: .*)?$"));
    // The size and duration logged for each list reply, whole or cut for `why`.
    const auto linesCut = [&](const QString &why) {
        QList<std::pair<qulonglong, double>> lines;
        for (const QString &line : gw.log()) {
            const QRegularExpressionMatch m = logged.match(line);
            // An empty reason selects the replies that went out whole; otherwise the logged reason
            // must begin with the given text.
            if (m.hasMatch() && (why.isEmpty() ? m.captured(3).isEmpty() : m.captured(3).startsWith(why)))
                lines.append({m.captured(1).toULongLong(), m.captured(2).toDouble()});
        }
        return lines;
    };

    std::string buffer, body, again;
    {
        SmallWindowClient slow(gw.port(), client.get());
        QVERIFY(slow.ok());
        QVERIFY(slow.send(list));
        // More than 10,000,000 bytes at 4,000,000 per second take over 2.5 s, well beyond the
        // write time-out of 1 s, yet the reader never pauses for long.
        QVERIFY(slow.readResponse(buffer, body, 4e6));
        QVERIFY(body.size() > 10'000'000);
        QVERIFY(body.compare(body.size() - 16, 16, "</soap:Envelope>") == 0);
        // Same connection and same buffer, this time at full speed: the long write must not have
        // used up the connection.
        QVERIFY(slow.send(list));
        QVERIFY(slow.readResponse(buffer, again));
        QVERIFY(again == body);
    }
    // Retried, because the client can have the last byte before the server has written its log
    // line.
    QTRY_COMPARE(linesCut(QString()).size(), 2);
    QCOMPARE(linesCut(QString()).at(0).first, body.size());
    QCOMPARE(linesCut(QString()).at(1).first, body.size());
    // The socket's buffers take a few MB at once; the rest took the server longer than the time-out.
    QVERIFY2(linesCut(QString()).at(0).second > 1500, qPrintable(gw.log().join(QLatin1Char('\n'))));

    {
        SmallWindowClient stalled(gw.port(), client.get());
        QVERIFY(stalled.ok());
        QVERIFY(stalled.send(list));
        // Reads nothing for 2.5 s, so the 1 s without progress has passed before the first read.
        // What is read afterwards is only what was already on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        buffer.clear();
        QVERIFY(!stalled.readResponse(buffer, body));
        QVERIFY(buffer.rfind("HTTP/1.1 200", 0) == 0); // it was being answered when it was cut off
    }
    // Leaves out the headers and the 4 bytes of the blank line, to compare with the body size that
    // the log gives.
    const std::size_t received = buffer.size() - buffer.find("\r\n\r\n") - 4;
    QTRY_COMPARE(linesCut(QStringLiteral(" cut: no progress for 1 s")).size(), 1);
    const qulonglong stalledSent = linesCut(QStringLiteral(" cut: no progress")).constFirst().first;
    // The log may count bytes that never reached the client, so it can exceed what was received,
    // but it must stay below the full body, whose size is known from the second whole reply.
    QVERIFY2(received <= stalledSent && stalledSent < again.size(),
             qPrintable(QStringLiteral("%1 received, %2 logged").arg(received).arg(stalledSent)));

    {
        SmallWindowClient gone(gw.port(), client.get());
        QVERIFY(gone.ok());
        QVERIFY(gone.send(list));
        buffer.clear();
        // Reading 64 KiB first makes sure that the reply is under way when the client leaves.
        while (buffer.size() < 64 * 1024)
            QVERIFY(gone.receive(buffer));
    } // closed with the rest of the reply unread
    QTRY_COMPARE(linesCut(QStringLiteral(" cut: client gone")).size(), 1);
    QVERIFY(linesCut(QStringLiteral(" cut: client gone")).constFirst().first < again.size());
    // Still only the two replies of the slow reader: neither of the cut ones was logged as whole.
    QCOMPARE(linesCut(QString()).size(), 2);
}

void TestGatewayHttp::connectionsPerAddressAreCapped()
{
    HttpLimits limits;
    // Three open connections that send nothing fill the limit, so the next one from the same
    // address is one too many.
    limits.maxConnectionsPerAddress = 3;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectTo(gw.port()));
        QVERIFY(held.back() >= 0);
    }
    // Accepted only once the others are counted: give the server a moment to see them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const RawExchange refused = rawExchange(gw.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(refused.closedByServer); // closed unread: a reset, or a plain close
    QVERIFY(refused.response.empty());
    ::close(held.back());
    // Taken out of the list so that the loop at the end does not close the same descriptor number
    // again, which might by then belong to another socket.
    held.pop_back();
    RawExchange again;
    QElapsedTimer timer;
    timer.start();
    // The place becomes free only when the server notices the close, so an empty reply means
    // refused once more and is tried again for up to 5 s.
    do {
        again = rawExchange(gw.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 500);
    } while (again.response.empty() && timer.elapsed() < 5000);
    QVERIFY2(again.response.rfind("HTTP/1.1 200", 0) == 0, again.response.substr(0, 200).c_str());
    for (const int fd : held)
        ::close(fd);
}

void TestGatewayHttp::compressionFollowsAcceptEncoding_data()
{
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<QByteArray>("encoding");
    // An empty expected encoding in these rows means that the body must come back uncompressed.
    QTest::newRow("the client's network stack")
        << QByteArray("zstd, br, gzip, deflate") << QByteArray("zstd");
    QTest::newRow("gzip and deflate") << QByteArray("gzip, deflate") << QByteArray("gzip");
    // A quality of 0 forbids an encoding, so gzip wins here despite its lower preference of 0.5.
    QTest::newRow("zstd refused") << QByteArray("zstd;q=0, gzip;q=0.5") << QByteArray("gzip");
    // Deflate is on offer but not used, so the reply stays plain.
    QTest::newRow("gzip refused") << QByteArray("gzip;q=0.0, deflate") << QByteArray();
    QTest::newRow("only brotli") << QByteArray("br") << QByteArray();
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void TestGatewayHttp::compressionFollowsAcceptEncoding()
{
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(QByteArray, encoding);
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const auto plain = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    QVERIFY(plain);
    QVERIFY(plain->body.size() > 2048);
    Headers headers;
    // The row without a value sends no header at all, not an empty one.
    if (!acceptEncoding.isEmpty())
        headers.emplace_back("Accept-Encoding", acceptEncoding.toStdString());
    const auto reply = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", headers);
    QVERIFY(reply);
    QCOMPARE(QByteArray::fromStdString(reply->get_header_value("Content-Encoding")), encoding);
    const std::string body = decompressed(encoding.toStdString(), reply->body);
    QVERIFY(body == plain->body);
    if (!encoding.isEmpty()) {
        // Compression must bring the description below a third of its size.
        QVERIFY(reply->body.size() * 3 < plain->body.size());
        // Tells caches that the reply depends on this request header, so a compressed copy is not
        // handed to a client that cannot read it.
        QCOMPARE(reply->get_header_value("Vary"), std::string("Accept-Encoding"));
    }

    // A small SOAP reply is sent as it is, whatever is offered.
    const RawExchange small = rawExchange(
        gw.port(), soapPost(envelope(QStringLiteral("ValidateServerUrl"), QString()).toStdString(),
                            "SOAPAction: \"x\"\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                            "Accept-Encoding: " +
                                acceptEncoding.toStdString() + "\r\n"));
    QVERIFY(small.response.find("<tns:return>true</tns:return>") != std::string::npos);
    QVERIFY(small.response.find("Content-Encoding") == std::string::npos);
}

void TestGatewayHttp::compressionCanBeTurnedOff()
{
    HttpLimits limits;
    limits.compression = false;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    // The same offer that gets zstd in the test above, so only the switched-off limit can explain
    // a plain reply.
    const auto reply = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl",
                                  {{"Accept-Encoding", "zstd, br, gzip, deflate"}});
    QVERIFY(reply);
    QCOMPARE(reply->get_header_value("Content-Encoding"), std::string());
    QVERIFY(reply->body.find("wsdl:definitions") != std::string::npos);
}

void TestGatewayHttp::publicUrlNamesTheEndpoint()
{
    // The configured address ends in a slash and the endpoint's path begins with one; the
    // description must show just one between them.
    TestGateway gw({}, {}, QStringLiteral("https://db.example/gateway/"));
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    // The Host header names another machine on purpose: the configured address has to win over it.
    const auto result = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", {{"Host", "other.example"}});
    QVERIFY(result);
    QVERIFY2(result->body.find("location=\"https://db.example/gateway/VAZEdaZor/DOVEdivizEduZidIduredev\"") !=
                 std::string::npos,
             result->body.substr(result->body.find("location"), 120).c_str());
    // A port and a path are allowed. Refused are characters that could end the quoted location
    // attribute, user information, schemes such as ftp, and a query, behind which the endpoint's
    // path could not be appended.
    QCOMPARE(isAcceptablePublicUrl(QStringLiteral("https://db.example:8443/gw")), true);
    QCOMPARE(isAcceptablePublicUrl(QStringLiteral("https://db.example/\"><x")), false);
    QCOMPARE(isAcceptablePublicUrl(QStringLiteral("https://user@db.example/")), false);
    QCOMPARE(isAcceptablePublicUrl(QStringLiteral("ftp://db.example/")), false);
    QCOMPARE(isAcceptablePublicUrl(QStringLiteral("https://db.example/?a=b")), false);
}

// The key check runs on statements kept prepared per worker: a change made meanwhile on another
// connection must still be seen by the very next request.
void TestGatewayHttp::sessionsEndWithAResetOrRemoval()
{
    HttpLimits limits;
    limits.workers = 1; // the same worker, and so the same prepared statements, every time
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    const qint64 ann = gw.addUser(QStringLiteral("ann"), password);
    const qint64 bob = gw.addUser(QStringLiteral("bob"), password);
    SoapCaller annCaller(gw.port());
    SoapCaller bobCaller(gw.port());
    QCOMPARE(annCaller.login(QStringLiteral("ann"), password), ann);
    QCOMPARE(bobCaller.login(QStringLiteral("bob"), password), bob);
    // Several successful rounds make sure that the check has already run on reused statements
    // before the accounts change.
    for (int i = 0; i < 3; ++i) {
        SoapReply reply;
        (void)annCaller.list(ann, &reply);
        QCOMPARE(reply.errorCode(), QString());
        (void)bobCaller.list(bob, &reply);
        QCOMPARE(reply.errorCode(), QString());
    }
    // Both changes go directly through the services while the two callers keep their old cookies.
    QVERIFY(gw.services().users().resetPassword(QStringLiteral("ann"), "fresh-pw").ok());
    QVERIFY(gw.services().users().remove(QStringLiteral("bob")).ok());
    SoapReply reply;
    (void)annCaller.list(ann, &reply);
    // A new password ends the existing session as surely as removing the account does; both
    // callers get the same error code.
    QCOMPARE(reply.errorCode(), QStringLiteral("1"));
    (void)bobCaller.list(bob, &reply);
    QCOMPARE(reply.errorCode(), QStringLiteral("1"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGatewayHttp)
#include "tst_gateway_http.moc"
