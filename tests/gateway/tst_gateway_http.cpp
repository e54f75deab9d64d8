// The gateway's HTTP layer over real loopback sockets: framing that could desync a proxy in front,
// slow and idle clients, per-address caps, compression and the description's endpoint.

#include "GatewayTestSupport.h"

#include <zlib.h>
#include <zstd.h>

#include <QElapsedTimer>

#include <poll.h>

using namespace gatewaytest;

namespace {

const QString password = QStringLiteral("http-test-pw");

std::string replaced(std::string text, const std::string &token, const std::string &value)
{
    for (std::size_t pos = text.find(token); pos != std::string::npos;
         pos = text.find(token, pos + value.size()))
        text.replace(pos, token.size(), value);
    return text;
}

std::string gunzip(const std::string &in)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return {};
    std::string out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    int status = Z_OK;
    char buffer[65536];
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

std::string unzstd(const std::string &in)
{
    ZSTD_DCtx *ctx = ZSTD_createDCtx();
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    std::string out;
    char buffer[65536];
    std::size_t status = 1;
    while (input.pos < input.size && !ZSTD_isError(status)) {
        ZSTD_outBuffer output{buffer, sizeof buffer, 0};
        status = ZSTD_decompressStream(ctx, &output, &input);
        out.append(buffer, output.pos);
    }
    ZSTD_freeDCtx(ctx);
    return ZSTD_isError(status) || status != 0 ? std::string() : out;
}

// Reads until the peer closes; returns whether it did within the time.
bool closedWithin(int fd, int ms)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[4096];
    while (timer.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(ms - timer.elapsed())) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

} // namespace

class TestGatewayHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framingThatCouldDesyncIsRefused_data();
    void framingThatCouldDesyncIsRefused();
    void pipelinedRequestsAreAnsweredInOrder();
    void tricklingClientsDoNotStarveOthers();
    void slowAndIdleConnectionsAreCutOff();
    void aBigReplyReachesASlowReaderOrTimesOut();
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
    const std::string post = "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\n";
    const auto row = [](const char *name, const std::string &carrier, const char *status) {
        QTest::newRow(name) << QByteArray::fromStdString(carrier) << QByteArray(status);
    };
    row("unknown method carrying a request",
        "PURGE /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
        "SOAPAction: \"x\"\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 405");
    row("unknown method, request pipelined after it", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n@@", "HTTP/1.1 405");
    row("target over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n@@",
        "HTTP/1.1 414");
    row("header line over the budget",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n@@", "HTTP/1.1 431");
    row("HTTP/9.9",
        "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/9.9\r\nHost: x\r\nContent-Type: text/xml\r\n"
        "SOAPAction: \"x\"\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 505");
    row("space before the colon", post + "Transfer-Encoding : chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("tab before the colon", post + "Transfer-Encoding\t: chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("TE line ending in a bare LF", post + "Transfer-Encoding: chunked\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("folded TE line", post + "X-Note: a\r\n Transfer-Encoding: chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("TE with a folded value", post + "Transfer-Encoding:\r\n chunked\r\nContent-Length: ##\r\n\r\n@@",
        "HTTP/1.1 400");
    row("percent-encoded length", post + "Content-Length: %31%30\r\n\r\n@@", "HTTP/1.1 400");
    row("signed length", post + "Content-Length: +##\r\n\r\n@@", "HTTP/1.1 400");
    row("length and chunked", post + "Content-Length: ##\r\nTransfer-Encoding: chunked\r\n\r\n@@",
        "HTTP/1.1 400");
    row("two Host headers", post + "Host: y\r\nContent-Length: ##\r\n\r\n@@", "HTTP/1.1 400");
    std::string cookies;
    for (int i = 0; i < 6400; ++i)
        cookies += "Cookie: a=b\r\n";
    row("6,400 Cookie headers", post + cookies + "Content-Length: ##\r\n\r\n@@", "HTTP/1.1 431");
}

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
    const std::string headers = "SOAPAction: \"CreateConnection\"\r\nContent-Type: text/xml\r\nCookie: " +
                                std::string(HttpServer::sessionCookieName()) + "=" + caller.cookie + "\r\n";
    const std::string smuggled = soapPost(create, headers);
    const std::string bytes =
        replaced(replaced(carrier.toStdString(), "##", std::to_string(smuggled.size())), "@@", smuggled);

    const RawExchange exchange = rawExchange(gw.port(), bytes);
    const QByteArray response = QByteArray::fromStdString(exchange.response);
    QVERIFY2(response.startsWith(statusLine), response.left(300).constData());
    QVERIFY(exchange.closedByServer);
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
    const RawExchange exchange =
        rawExchange(gw.port(), blanks + "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n" +
                                   "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string &r = exchange.response;
    const std::size_t first = r.find("HTTP/1.1 200");
    const std::size_t second = r.find("HTTP/1.1 404");
    const std::size_t third = r.find("HTTP/1.1 200", first + 1);
    QVERIFY2(first == 0 && second != std::string::npos && third != std::string::npos && first < second &&
                 second < third,
             r.substr(0, 400).c_str());
    QVERIFY(r.find("true") < second);
    QVERIFY(exchange.closedByServer);
}

// With a worker held per connection, 64 clients sending a header line now and then used to make
// a normal call wait for minutes. Now they cost a socket each.
void TestGatewayHttp::tricklingClientsDoNotStarveOthers()
{
    HttpLimits limits;
    limits.workers = 4;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    std::vector<int> slow;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectTo(gw.port());
        QVERIFY(fd >= 0);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        SoapCaller caller(gw.port());
        QCOMPARE(caller.post(QStringLiteral("ValidateServerUrl"), QString()).returnText,
                 QStringLiteral("true"));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    stop = true;
    trickle.join();
    for (const int fd : slow)
        ::close(fd);
}

void TestGatewayHttp::slowAndIdleConnectionsAreCutOff()
{
    HttpLimits limits;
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
        while (!stop && ::send(trickler, "X: 1\r\n", 6, MSG_NOSIGNAL) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    const bool cut = closedWithin(trickler, 4000);
    stop = true;
    trickle.join();
    ::close(trickler);
    QVERIFY(cut);

    // A kept-alive connection with nothing to do: closed after the idle limit.
    const int idle = connectTo(gw.port());
    QVERIFY(idle >= 0);
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    QVERIFY(::send(idle, get.data(), get.size(), MSG_NOSIGNAL) > 0);
    QVERIFY(closedWithin(idle, 4000));
    ::close(idle);
}
    // A short body, then the smuggled request: read as one length, it would run as the next one.
    row("list of equal lengths", post + "Content-Length: 5, 5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("list without blanks", post + "Content-Length: 5,5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("list of zeros", post + "Content-Length: 0, 0\r\n\r\n@@", "HTTP/1.1 400");
    row("list of different lengths", post + "Content-Length: 5, 6\r\n\r\nhello@@", "HTTP/1.1 400");
    row("two equal Content-Length headers", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello@@",
        "HTTP/1.1 400");
    row("two different Content-Length headers",
        post + "Content-Length: 5\r\nContent-Length: ##\r\n\r\nhello@@", "HTTP/1.1 400");
    row("signed short length", post + "Content-Length: +5\r\n\r\nhello@@", "HTTP/1.1 400");
    row("blank inside the length", post + "Content-Length: 5 5\r\n\r\nhello@@", "HTTP/1.1 400");

// A reply larger than the socket takes at once is finished by the I/O threads: whole for a client
// that reads slowly, on a connection that then serves the next request; cut off at the write
// time-out for one that stops reading.
void TestGatewayHttp::aBigReplyReachesASlowReaderOrTimesOut()
{
    HttpLimits limits;
    limits.writeTimeoutSeconds = 1;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("reader"), password);
    SoapCaller caller(gw.port());
    QCOMPARE(caller.login(QStringLiteral("reader"), password), id);
    ConnectionProfile profile = fullProfile(QStringLiteral("big"));
    profile.USERGUID = id;
    profile.CONNECTION_DESCRIPTION = QString(20000, QLatin1Char('d'));
    for (int i = 0; i < 150; ++i)
        QVERIFY(caller.save(profile) > 0);
    const std::string list = soapPost(
        envelope(QStringLiteral("GetConnections"), element(QStringLiteral("userId"), QString::number(id)))
            .toStdString(),
        "SOAPAction: \"GetConnections\"\r\nContent-Type: text/xml\r\nCookie: " +
            std::string(HttpServer::sessionCookieName()) + "=" + caller.cookie + "\r\n");

    const auto smallWindow = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int size = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(gw.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // Reads one response; false when the connection ends first.
    const auto readResponse = [](int fd, std::string &buffer, std::string &body) {
        char chunk[8192];
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            if (headerEnd == std::string::npos &&
                (headerEnd = buffer.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t at = buffer.find("Content-Length: ");
    // Blanks around a header value are not part of it, so this length is one plain number.
    const std::string blanks =
        "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\nSOAPAction: \"x\"\r\n"
        "Content-Type: text/xml\r\nContent-Length: \t " +
        std::to_string(body.size()) + " \t\r\n\r\n" + body;
                if (at == std::string::npos || at > headerEnd)
                    return false;
                length = std::stoul(buffer.substr(at + 16));
                headerEnd += 4;
            }
            if (headerEnd != std::string::npos && buffer.size() >= headerEnd + length) {
                body = buffer.substr(headerEnd, length);
                buffer.erase(0, headerEnd + length);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, std::size_t(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow reader
        }
    };

    const int slow = smallWindow();
    QVERIFY(slow >= 0);
    std::string buffer, body;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(::send(slow, list.data(), list.size(), MSG_NOSIGNAL) == ssize_t(list.size()));
        QVERIFY2(readResponse(slow, buffer, body), qPrintable(QString::number(round)));
        QVERIFY(body.size() > 3'000'000);
        QVERIFY(body.size() > 30 && body.compare(body.size() - 16, 16, "</soap:Envelope>") == 0);
    }
    ::close(slow);

    const int stalled = smallWindow();
    QVERIFY(stalled >= 0);
    QVERIFY(::send(stalled, list.data(), list.size(), MSG_NOSIGNAL) == ssize_t(list.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    buffer.clear();
    QVERIFY(!readResponse(stalled, buffer, body));
    QVERIFY(buffer.rfind("HTTP/1.1 200", 0) == 0); // it was being answered when it was cut off
    ::close(stalled);
}

void TestGatewayHttp::connectionsPerAddressAreCapped()
{
    HttpLimits limits;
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
    held.pop_back();
    RawExchange again;
    QElapsedTimer timer;
    timer.start();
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
    QTest::newRow("the client's network stack")
        << QByteArray("zstd, br, gzip, deflate") << QByteArray("zstd");
    QTest::newRow("gzip and deflate") << QByteArray("gzip, deflate") << QByteArray("gzip");
    QTest::newRow("zstd refused") << QByteArray("zstd;q=0, gzip;q=0.5") << QByteArray("gzip");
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
    if (!acceptEncoding.isEmpty())
        headers.emplace_back("Accept-Encoding", acceptEncoding.toStdString());
    const auto reply = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", headers);
    QVERIFY(reply);
    QCOMPARE(QByteArray::fromStdString(reply->get_header_value("Content-Encoding")), encoding);
    const std::string body = encoding == "gzip"   ? gunzip(reply->body)
                             : encoding == "zstd" ? unzstd(reply->body)
                                                  : reply->body;
    QVERIFY(body == plain->body);
    if (!encoding.isEmpty()) {
        QVERIFY(reply->body.size() * 3 < plain->body.size());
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
    const auto reply = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl",
                                  {{"Accept-Encoding", "zstd, br, gzip, deflate"}});
    QVERIFY(reply);
    QCOMPARE(reply->get_header_value("Content-Encoding"), std::string());
    QVERIFY(reply->body.find("wsdl:definitions") != std::string::npos);
}

void TestGatewayHttp::publicUrlNamesTheEndpoint()
{
    TestGateway gw({}, {}, QStringLiteral("https://db.example/gateway/"));
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const auto result = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", {{"Host", "other.example"}});
    QVERIFY(result);
    QVERIFY2(result->body.find("location=\"https://db.example/gateway/VAZEdaZor/DOVEdivizEduZidIduredev\"") !=
                 std::string::npos,
             result->body.substr(result->body.find("location"), 120).c_str());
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
    for (int i = 0; i < 3; ++i) {
        SoapReply reply;
        (void)annCaller.list(ann, &reply);
        QCOMPARE(reply.errorCode(), QString());
        (void)bobCaller.list(bob, &reply);
        QCOMPARE(reply.errorCode(), QString());
    }
    QVERIFY(gw.services().users().resetPassword(QStringLiteral("ann"), "fresh-pw").ok());
    QVERIFY(gw.services().users().remove(QStringLiteral("bob")).ok());
    SoapReply reply;
    (void)annCaller.list(ann, &reply);
    QCOMPARE(reply.errorCode(), QStringLiteral("1"));
    (void)bobCaller.list(bob, &reply);
    QCOMPARE(reply.errorCode(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestGatewayHttp)
#include "tst_gateway_http.moc"
