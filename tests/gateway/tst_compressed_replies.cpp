// Compressed replies read by the client's real SOAP layer: from the real gateway, a 10 MB reply
// that must arrive whole, and a small gzip bomb that must be refused by the decompressed size.

#include "GatewayTestSupport.h"
#include "http/Compression.h"

#include "business/WebService.h"

#include <CallOutcome.h>
#include <SoapTestServer.h>

#include <QRegularExpression>

using namespace gatewaytest;
using ornavel::test::SoapTestServer;
using ornavel::test::watch;

namespace {

std::string gzipped(const std::function<void(soap::ByteSink &)> &write)
{
    std::string out;
    CompressingSink sink(ContentEncoding::Gzip, out, 0);
    write(sink);
    if (sink.finish() != ContentEncoding::Gzip)
        return {};
    return out;
}

QByteArray envelopeHead()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><tns:GetConnectionsResponse "
           "xmlns:tns=\"urn:ornavel:gateway\"><tns:return>";
}

QByteArray envelopeTail()
{
    return "</tns:return></tns:GetConnectionsResponse></soap:Body></soap:Envelope>";
}

} // namespace

class TestCompressedReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realGatewayReplyIsCompressedAndRead();
    void bigCompressedReplyArrivesWhole();
    void gzipBombIsRefusedByItsDecompressedSize();
};

void TestCompressedReplies::realGatewayReplyIsCompressedAndRead()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    SoapCaller setup(gw.port());
    QCOMPARE(setup.login(QStringLiteral("alice"), QStringLiteral("alice-pw")), id);
    for (int i = 0; i < 20; ++i) {
        ConnectionProfile p = fullProfile(QStringLiteral("zipped%1").arg(i));
        p.USERGUID = id;
        p.CONNECTION_DESCRIPTION = QStringLiteral("line one\r\nline two\ttabbed");
        QVERIFY(setup.save(p) > 0);
    }
    SoapReply plain;
    QCOMPARE(setup.list(id, &plain).size(), 20);

    WebService service;
    service.setDescriptionAddress(
        QStringLiteral("http://127.0.0.1:%1/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl").arg(gw.port()));
    auto login = watch(
        service.call(QStringLiteral("validateLogin"), {SoapArgument::fromText(QStringLiteral("alice")),
                                                       SoapArgument::fromText(QStringLiteral("alice-pw"))}));
    QTRY_VERIFY(login->count == 1);
    QVERIFY2(login->ok, qPrintable(login->fault));
    auto list = watch(service.call(QStringLiteral("GetConnections"), {SoapArgument::fromInteger(id)}));
    QTRY_VERIFY(list->count == 1);
    QVERIFY2(list->ok, qPrintable(list->fault));
    QCOMPARE(list->result.childCount(), 20);
    // CR, LF and tab come back as they were stored, through compression and both XML layers.
    QCOMPARE(list->result.firstChild().childText("con_description"),
             QStringLiteral("line one\r\nline two\ttabbed"));

    // The gateway logs the bytes it sent: for the client's call, far fewer than the plain reply.
    QString line;
    QTRY_VERIFY((line = gw.log().filter(QStringLiteral(" GetConnections 200 ")).value(1)).size() > 0);
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral(" GetConnections 200 (\\d+) ")).match(line);
    QVERIFY2(sent.hasMatch(), qPrintable(line));
    QVERIFY2(sent.captured(1).toLongLong() * 3 < qint64(plain.body.size()), qPrintable(line));
}

void TestCompressedReplies::bigCompressedReplyArrivesWhole()
{
    // Over 10 MB of rows, which compress far better than 40 to 1.
    constexpr int rows = 200000;
    const std::string body = gzipped([](soap::ByteSink &sink) {
        const QByteArray head = envelopeHead() + "&lt;Result&gt;";
        sink.write(head.constData(), std::size_t(head.size()));
        for (int i = 0; i < rows; ++i) {
            const QByteArray row = "&lt;Row&gt;&lt;ID&gt;" + QByteArray::number(i) +
                                   "&lt;/ID&gt;&lt;NAME&gt;same name again&lt;/NAME&gt;&lt;/Row&gt;";
            sink.write(row.constData(), std::size_t(row.size()));
        }
        const QByteArray tail = "&lt;/Result&gt;" + envelopeTail();
        sink.write(tail.constData(), std::size_t(tail.size()));
    });
    QVERIFY(!body.empty());
    SoapTestServer server;
    QVERIFY(server.start());
    server.setRawReply(QStringLiteral("GetConnections"), 200, "text/xml; charset=utf-8",
                       QByteArray::fromStdString(body));
    server.addReplyHeader(QStringLiteral("GetConnections"), "Content-Encoding", "gzip");
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    auto list = watch(service.call(QStringLiteral("GetConnections"), {SoapArgument::fromInteger(1)}));
    QTRY_VERIFY_WITH_TIMEOUT(list->count == 1, 30000);
    QVERIFY2(list->ok, qPrintable(list->fault));
    QCOMPARE(list->result.childCount(), rows);
    QCOMPARE(list->result.children().at(rows - 1).childText("ID"), QString::number(rows - 1));
}

void TestCompressedReplies::gzipBombIsRefusedByItsDecompressedSize()
{
    // Well under a megabyte on the wire, past the 64 MiB cap once decompressed.
    const std::string bomb = gzipped([](soap::ByteSink &sink) {
        const QByteArray head = envelopeHead();
        sink.write(head.constData(), std::size_t(head.size()));
        const std::string spaces(1024 * 1024, ' ');
        for (int i = 0; i < 80; ++i)
            sink.write(spaces.data(), spaces.size());
        const QByteArray tail = envelopeTail();
        sink.write(tail.constData(), std::size_t(tail.size()));
    });
    QVERIFY(bomb.size() < 1024 * 1024);
    SoapTestServer server;
    QVERIFY(server.start());
    server.setRawReply(QStringLiteral("GetConnections"), 200, "text/xml; charset=utf-8",
                       QByteArray::fromStdString(bomb));
    server.addReplyHeader(QStringLiteral("GetConnections"), "Content-Encoding", "gzip");
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    auto list = watch(service.call(QStringLiteral("GetConnections"), {SoapArgument::fromInteger(1)}));
    QTRY_VERIFY_WITH_TIMEOUT(list->count == 1, 30000);
    QVERIFY(!list->ok);
    QVERIFY2(list->fault.contains(QLatin1String("larger than the limit of 64 MiB")), qPrintable(list->fault));
}

QTEST_GUILESS_MAIN(TestCompressedReplies)
#include "tst_compressed_replies.moc"
