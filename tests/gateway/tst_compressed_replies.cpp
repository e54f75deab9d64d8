// Compressed replies read by the client's real SOAP layer: from the real gateway, a 10 MB reply
// that must arrive whole, small gzip and zstd bombs that must be refused by the decompressed size,
// and bodies that are damaged or in an encoding the client does not offer.

#include "GatewayTestSupport.h"
#include "http/Compression.h"

#include "business/WebService.h"

#include <CallOutcome.h>
#include <SoapTestServer.h>

#include <QFile>
#include <QRegularExpression>

using namespace gatewaytest;
using ornavel::test::SoapTestServer;
using ornavel::test::watch;

namespace {

std::string compressed(ContentEncoding encoding, const std::function<void(soap::ByteSink &)> &write)
{
    std::string out;
    CompressingSink sink(encoding, out, 0);
    write(sink);
    if (sink.finish() != encoding)
        return {};
    return out;
}

std::string gzipped(const std::function<void(soap::ByteSink &)> &write)
{
    return compressed(ContentEncoding::Gzip, write);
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

// GetConnections through the client's SOAP layer, answered by a scripted server with this
// body in this encoding, with the default memory for the result unless told.
std::shared_ptr<ornavel::test::CallOutcome>
callWithReply(const std::string &body, const QByteArray &encoding,
              qint64 budget = WebService::defaultResultMemoryBudget())
{
    SoapTestServer server;
    if (!server.start())
        return nullptr;
    server.setRawReply(QStringLiteral("GetConnections"), 200, "text/xml; charset=utf-8",
                       QByteArray::fromStdString(body));
    server.addReplyHeader(QStringLiteral("GetConnections"), "Content-Encoding", encoding);
    WebService service;
    service.setResultMemoryBudget(budget);
    service.setDescriptionAddress(server.wsdlUrl());
    auto outcome = watch(service.call(QStringLiteral("GetConnections"), {SoapArgument::fromInteger(1)}));
    (void)QTest::qWaitFor([&] { return outcome->count > 0; }, 30000);
    return outcome;
}

std::shared_ptr<ornavel::test::CallOutcome>
callWithGzipReply(const std::string &body, qint64 budget = WebService::defaultResultMemoryBudget())
{
    return callWithReply(body, "gzip", budget);
}

constexpr qint64 kBombBudget = 64LL * 1024 * 1024;

// A reply of `rows` rows, whole.
QByteArray envelopeWithRows(int rows)
{
    QByteArray out = envelopeHead() + "&lt;Result&gt;";
    for (int i = 0; i < rows; ++i)
        out += "&lt;Row&gt;&lt;ID&gt;" + QByteArray::number(i) + "&lt;/ID&gt;&lt;/Row&gt;";
    return out + "&lt;/Result&gt;" + envelopeTail();
}

std::string compressedBytes(ContentEncoding encoding, const QByteArray &plain)
{
    return compressed(
        encoding, [&](soap::ByteSink &sink) { sink.write(plain.constData(), std::size_t(plain.size())); });
}

} // namespace

class TestCompressedReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void realGatewayReplyIsCompressedAndRead();
    void bigCompressedReplyArrivesWhole();
    void gzipBombIsRefusedByItsDecompressedSize();
    void zstdBombIsRefusedByItsDecompressedSize();
    void compressedRepliesOfEverySizeAreRead_data();
    void compressedRepliesOfEverySizeAreRead();
    void damagedBodyIsAClearFault_data();
    void damagedBodyIsAClearFault();
    void unknownEncodingIsAClearFault();
    void resultPastItsMemoryBudgetIsRefused_data();
    void resultPastItsMemoryBudgetIsRefused();
    void aMillionRowsPastTheOldReplyCapArriveWhole();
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
    const auto list = callWithGzipReply(body);
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY2(list->ok, qPrintable(list->fault));
    QCOMPARE(list->result.childCount(), rows);
    QCOMPARE(list->result.children().at(rows - 1).childText("ID"), QString::number(rows - 1));
}

void TestCompressedReplies::gzipBombIsRefusedByItsDecompressedSize()
{
    // Well under a megabyte on the wire, past a 64 MiB budget once decompressed.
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
    const auto list = callWithGzipReply(bomb, kBombBudget);
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY(!list->ok);
    QVERIFY2(list->fault.contains(QLatin1String("larger than the 64 MiB of memory")),
             qPrintable(list->fault));
}

void TestCompressedReplies::zstdBombIsRefusedByItsDecompressedSize()
{
    // zstd packs repetition far tighter than gzip: a few kilobytes for 80 MiB.
    const std::string bomb = compressed(ContentEncoding::Zstd, [](soap::ByteSink &sink) {
        const QByteArray head = envelopeHead();
        sink.write(head.constData(), std::size_t(head.size()));
        const std::string spaces(1024 * 1024, ' ');
        for (int i = 0; i < 80; ++i)
            sink.write(spaces.data(), spaces.size());
        const QByteArray tail = envelopeTail();
        sink.write(tail.constData(), std::size_t(tail.size()));
    });
    QVERIFY(!bomb.empty());
    QVERIFY(bomb.size() < 64 * 1024);
    const auto list = callWithReply(bomb, "zstd", kBombBudget);
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY(!list->ok);
    QVERIFY2(list->fault.contains(QLatin1String("larger than the 64 MiB of memory")),
             qPrintable(list->fault));
}

void TestCompressedReplies::compressedRepliesOfEverySizeAreRead_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("rows");
    // Small ones are decoded inline; ones that grow past the inline limit only once decoded, and
    // ones big already as sent, go to the worker.
    for (const ContentEncoding e : {ContentEncoding::Gzip, ContentEncoding::Zstd}) {
        const char *name = encodingName(e);
        QTest::addRow("%s, one row", name) << int(e) << 1;
        QTest::addRow("%s, grows past the inline limit", name) << int(e) << 20000;
        QTest::addRow("%s, large", name) << int(e) << 300000;
    }
}

void TestCompressedReplies::compressedRepliesOfEverySizeAreRead()
{
    QFETCH(int, encoding);
    QFETCH(int, rows);
    const auto e = ContentEncoding(encoding);
    const QByteArray plain = envelopeWithRows(rows);
    const std::string body = compressedBytes(e, plain);
    QVERIFY(!body.empty());
    if (rows == 20000) {
        QVERIFY(qint64(body.size()) < WebService::kDefaultInlineParseLimit);
        QVERIFY(plain.size() > WebService::kDefaultInlineParseLimit);
    }
    const auto list = callWithReply(body, encodingName(e));
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY2(list->ok, qPrintable(list->fault));
    QCOMPARE(list->result.childCount(), rows);
    QCOMPARE(list->result.children().at(rows - 1).childText("ID"), QString::number(rows - 1));
}

void TestCompressedReplies::damagedBodyIsAClearFault_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("named");
    for (const ContentEncoding e : {ContentEncoding::Gzip, ContentEncoding::Zstd}) {
        const char *name = encodingName(e);
        for (const int rows : {10, 50000}) {
            const QByteArray whole = QByteArray::fromStdString(compressedBytes(e, envelopeWithRows(rows)));
            // gzip's checksum catches damage anywhere; zstd frames here carry none, so changed
            // data can decode cleanly and only a damaged frame header is sure to be caught.
            QByteArray flipped = whole;
            const qsizetype from = e == ContentEncoding::Gzip ? flipped.size() / 3 : 0;
            for (qsizetype i = from; i < from + 4; ++i)
                flipped[i] = char(~flipped[i]);
            QTest::addRow("%s, %d rows, bytes flipped", name, rows)
                << QByteArray(name) << flipped << QString::fromLatin1(name);
            QTest::addRow("%s, %d rows, cut short", name, rows)
                << QByteArray(name) << whole.left(whole.size() - 10) << QString::fromLatin1(name);
            QTest::addRow("%s, %d rows, trailing junk", name, rows)
                << QByteArray(name) << whole + "junk" << QString::fromLatin1(name);
        }
        QTest::addRow("%s, plain text", name)
            << QByteArray(name) << envelopeWithRows(3) << QString::fromLatin1(name);
        QTest::addRow("%s, empty", name) << QByteArray(name) << QByteArray() << QString::fromLatin1(name);
    }
}

void TestCompressedReplies::damagedBodyIsAClearFault()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QString, named);
    const auto list = callWithReply(body.toStdString(), encoding);
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY(!list->ok);
    QVERIFY2(list->fault.contains(QLatin1String("compression is damaged")) && list->fault.contains(named),
             qPrintable(list->fault));
}

void TestCompressedReplies::unknownEncodingIsAClearFault()
{
    const auto list = callWithReply(envelopeWithRows(3).toStdString(), "br");
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QVERIFY(!list->ok);
    QVERIFY2(list->fault.contains(QLatin1String("\"br\"")), qPrintable(list->fault));
}

void TestCompressedReplies::resultPastItsMemoryBudgetIsRefused_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("read");
    // Rows of a few bytes each cost far more as parsed elements than as text: a body well within
    // the budget can still make a document past it. Small bodies are read on the user-interface
    // thread, large ones on a worker; both hold to the budget.
    const qint64 mib = 1024 * 1024;
    QTest::newRow("small body, its document too big") << 30000 << 1 * mib << false;
    QTest::newRow("small body, within a larger budget") << 30000 << 16 * mib << true;
    QTest::newRow("large body, its document too big") << 400000 << 8 * mib << false;
    QTest::newRow("large body, within a larger budget") << 400000 << 128 * mib << true;
    QTest::newRow("body itself past the budget") << 400000 << 1 * mib << false;
}

void TestCompressedReplies::resultPastItsMemoryBudgetIsRefused()
{
    QFETCH(int, rows);
    QFETCH(qint64, budget);
    QFETCH(bool, read);
    QByteArray body = envelopeHead() + "<R>";
    body += QByteArray("<r/>").repeated(rows);
    body += "</R>" + envelopeTail();
    QVERIFY(read || qint64(body.size()) * 2 < budget * 20); // the first refusals are by the tree
    const auto list = callWithReply(body.toStdString(), "identity", budget);
    QVERIFY(list);
    QCOMPARE(list->count, 1);
    QCOMPARE(list->ok, read);
    if (read) {
        QCOMPARE(list->result.childCount(), rows);
    } else {
        QVERIFY2(list->fault.contains(QLatin1String("of memory this device sets aside for one result")),
                 qPrintable(list->fault));
    }
}

// A million rows of the SQL editor through the real gateway over SQLite: a reply past the 64 MiB
// the client once took reaches it whole, inline and compressed, within its memory budget.
void TestCompressedReplies::aMillionRowsPastTheOldReplyCapArriveWhole()
{
    SqlLimits sql;
    sql.maxRows = 2000000;
    sql.maxReplyBytes = 1LL << 30;
    TestGateway gw(HttpLimits{}, ThrottleOptions{}, QString(), sql);
    QVERIFY(gw.ready());
    QFile file(gw.dataDir() + QStringLiteral("/rows.db"));
    QVERIFY(file.open(QIODevice::WriteOnly)); // an empty file is an empty database
    file.close();
    const qint64 id = gw.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    SoapCaller setup(gw.port());
    QCOMPARE(setup.login(QStringLiteral("alice"), QStringLiteral("alice-pw")), id);
    ConnectionProfile profile;
    profile.DB_TYPE_CD = QStringLiteral("SQLITE");
    profile.CONNECTION_NAME = QStringLiteral("rows");
    profile.DB_NAME = QStringLiteral("rows.db");
    profile.USERGUID = id;
    const qint64 connection = setup.save(profile);
    QVERIFY(connection > 0);

    WebService service;
    service.setDescriptionAddress(
        QStringLiteral("http://127.0.0.1:%1/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl").arg(gw.port()));
    auto login = watch(
        service.call(QStringLiteral("validateLogin"), {SoapArgument::fromText(QStringLiteral("alice")),
                                                       SoapArgument::fromText(QStringLiteral("alice-pw"))}));
    QTRY_VERIFY(login->count == 1);
    QVERIFY2(login->ok, qPrintable(login->fault));
    constexpr int rows = 1000000;
    const QString query = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                         "WHERE i < %1) SELECT printf('%070d', i) AS v FROM n;")
                              .arg(rows);
    const QList<SoapField> params{{QStringLiteral("CONNECTIONID"), QString::number(connection)},
                                  {QStringLiteral("QUERY_STRING"), query},
                                  {QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1")},
                                  {QStringLiteral("USERGUID"), QString::number(id)}};
    auto result = watch(service.call(QStringLiteral("SqlEditor"), {SoapArgument::fromRecord(params)}));
    QVERIFY(QTest::qWaitFor([&] { return result->count > 0; }, 120000));
    QVERIFY2(result->ok, qPrintable(result->fault));
    QVERIFY2(result->result.attribute("Error").isEmpty(), qPrintable(result->result.attribute("Error")));
    QCOMPARE(result->result.attribute("Truncated"), QString());
    QCOMPARE(result->result.childCount(), rows);
    QCOMPARE(result->result.children().at(rows - 1).childText("v"),
             QStringLiteral("%1").arg(rows, 70, 10, QLatin1Char('0')));

    // Past the old cap as a document, far below it as sent.
    const QString line = gw.log().filter(QStringLiteral(" SqlEditor 200 ")).value(0);
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral(" SqlEditor 200 (\\d+) ")).match(line);
    QVERIFY2(sent.hasMatch(), qPrintable(line));
    QVERIFY2(sent.captured(1).toLongLong() < 64LL * 1024 * 1024, qPrintable(line));
    QVERIFY(qint64(rows) * 70 > 64LL * 1024 * 1024); // the values alone
}

QTEST_GUILESS_MAIN(TestCompressedReplies)
#include "tst_compressed_replies.moc"
