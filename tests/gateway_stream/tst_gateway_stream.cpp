// Big results sent while they are written, through the ornavel-gateway executable: an HTTP/1.1
// client gets them chunked, an HTTP/1.0 client whole with their length, and both get the same
// bytes, in either document form and compressed or not; a failing later statement, a reply cap
// reached midway, a client that leaves midway and a stop while a reply streams; with the summary at
// the end, rows that leave while the text still runs, a summary that says what the whole document
// says, and a client leaving or a stop while the text runs.

#include "Decompressed.h"
#include "GatewayProcess.h"
#include "GatewayTestSupport.h"
#include "RawConnection.h"
#include "SelfSignedCertificate.h"
#ifdef STREAM_POSTGRES
#include "PgScratch.h"
#endif

#include <boost/beast/http.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <signal.h>

using namespace gatewaytest;

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Rows with text that needs escaping, a NULL, an empty value and non-ASCII text.
QString bigQuery(int rows, const QString &tag = QStringLiteral("row"))
{
    const QString columns = QStringLiteral("i AS id, '%1 & <' || i || '> \"q\"' AS label, NULL AS missing, "
                                           "'' AS empty, 'caf\u00e9 \u2603' AS text")
                                .arg(tag);
#ifdef STREAM_POSTGRES
    return QStringLiteral("SELECT %1 FROM generate_series(1, %2) AS i").arg(columns).arg(rows);
#else
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                          "SELECT %1 FROM n")
        .arg(columns)
        .arg(rows);
#endif
}

struct HttpReply
{
    bool complete = false; ///< the whole message was read
    int status = 0;
    std::string transferEncoding;
    std::string contentLength;
    std::string contentEncoding;
    std::string setCookie;
    std::string body; ///< de-chunked, still compressed
};

// Parses what came on a connection, chunked or with its length.
HttpReply parseReply(const std::string &raw)
{
    HttpReply out;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t(1) << 31);
    beast::error_code ec;
    std::size_t at = 0;
    while (at < raw.size() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(raw.data() + at, raw.size() - at), ec);
        if (ec)
            break;
        at += used;
    }
    if (!parser.is_header_done())
        return out;
    const auto &res = parser.get();
    out.complete = parser.is_done();
    out.status = int(res.result_int());
    out.transferEncoding = std::string(res[http::field::transfer_encoding]);
    out.contentLength = std::string(res[http::field::content_length]);
    out.contentEncoding = std::string(res[http::field::content_encoding]);
    out.setCookie = std::string(res[http::field::set_cookie]);
    out.body = res.body();
    return out;
}

// Open descriptors of a process that name a file already removed: the spool files.
int removedFilesOpen(qint64 pid)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).isEmpty())
            continue;
        char target[4096];
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && std::string_view(target, std::size_t(n)).find("(deleted)") != std::string_view::npos)
            ++count;
    }
    return count;
}

// A result with its summary at the end, read as the whole document: the last table's rows under a
// root that carries what the summary says, or the error alone.
Document asWholeDocument(const Document &result)
{
    Document table = result;
    Document outcome;
    std::vector<Document> rows;
    for (Document child = result.firstChild(); child; child = child.nextSibling()) {
        if (child.name() == QLatin1String("NextTable")) {
            rows.clear();
            table = child;
        } else if (child.name() == QLatin1String("Outcome")) {
            outcome = child;
        } else {
            rows.push_back(child);
        }
    }
    Document whole = Document::createElement(QStringLiteral("Result"));
    const bool failed = outcome.hasAttribute("Error");
    if (!failed) {
        whole.setAttribute(QStringLiteral("ResultType"), QStringLiteral("xml"));
        whole.setAttribute(QStringLiteral("ColumnNames"), table.attribute("ColumnNames"));
    }
    for (const auto &[name, value] : outcome.attributes())
        whole.setAttribute(name, value);
    if (!failed) {
        for (const Document &row : rows)
            whole.appendCopy(row);
    }
    return whole;
}

QMap<QString, QString> attributesOf(const Document &element)
{
    QMap<QString, QString> out;
    for (const auto &[name, value] : element.attributes())
        out.insert(name, value);
    return out;
}

// Ends with the slow statement's own delay, after its rows: a second or more on either database.
QString rowsThenSlow(int rows)
{
#ifdef STREAM_POSTGRES
    return QStringLiteral("SELECT g FROM generate_series(1, %1) AS g; SELECT pg_sleep(3) AS slept").arg(rows);
#else
    return QStringLiteral(
               "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < %1) "
               "SELECT g FROM n; SELECT count(*) AS counted FROM (WITH RECURSIVE m(i) AS (SELECT 1 "
               "UNION ALL SELECT i + 1 FROM m WHERE i < 20000000) SELECT i FROM m)")
        .arg(rows);
#endif
}

} // namespace

// Room for the 200,000-row results of the tests that need a reply larger than any socket buffer.
const QByteArray bigCaps = "[sql]\nmax_rows = 1000000\nmax_reply_bytes = 268435456\n";

class TstGatewayStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_data;
    QString m_password;
    std::unique_ptr<ServingGateway> m_gateway;
    qint64 m_userId = 0;
    qint64 m_profileId = 0;
    std::string m_cookie;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_tls{nullptr, SSL_CTX_free};
#ifdef STREAM_POSTGRES
    std::unique_ptr<targettest::PgScratchDatabase> m_database;
#endif

    // A gateway of its own for each test, with these settings after its [server] section; over TLS
    // when told.
    bool startGateway(const QByteArray &settings = {}, bool tls = false)
    {
        const QString config = m_dir.filePath(QStringLiteral("gateway.ini"));
        QFile ini(config);
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        ini.write("[server]\nlisten = 127.0.0.1:0\n" + settings);
        m_tls.reset();
        if (tls) {
            const QString certificate = m_dir.filePath(QStringLiteral("cert.pem"));
            const QString key = m_dir.filePath(QStringLiteral("key.pem"));
            if (!writeSelfSignedCertificate(certificate, key))
                return false;
            ini.write("\n[tls]\ncertificate = " + certificate.toUtf8() + "\nprivate_key = " + key.toUtf8() +
                      "\n");
            m_tls.reset(SSL_CTX_new(TLS_client_method()));
        }
        ini.close();
        m_gateway = std::make_unique<ServingGateway>();
        if (!m_gateway->start({QStringLiteral("--config"), config, QStringLiteral("--data"), m_data})) {
            qWarning() << m_gateway->out() << m_gateway->err();
            return false;
        }
        m_cookie.clear();
        const HttpReply login = exchange(soapRequest(
            QStringLiteral("validateLogin"), element(QStringLiteral("userName"), QStringLiteral("demo")) +
                                                 element(QStringLiteral("password"), m_password)));
        const std::string prefix = std::string(cookies::sessionName) + "=";
        if (login.setCookie.compare(0, prefix.size(), prefix) != 0)
            return false;
        m_cookie = login.setCookie.substr(prefix.size(), login.setCookie.find(';') - prefix.size());
        SoapReply user;
        user.body = login.body;
        readEnvelope(user);
        m_userId = user.document.firstChild().attribute("UserId").toLongLong();
        if (m_userId == 0)
            return false;
        if (m_profileId == 0) {
#ifdef STREAM_POSTGRES
            ConnectionProfile profile = targettest::pgProfile(m_database->name());
#else
            ConnectionProfile profile;
            profile.DB_TYPE_CD = QStringLiteral("SQLITE");
            profile.DB_NAME = QStringLiteral("stream.db");
#endif
            profile.CONNECTION_NAME = QStringLiteral("stream");
            profile.USERGUID = m_userId;
            SoapReply saved;
            saved.body =
                exchange(soapRequest(QStringLiteral("CreateConnection"), connectionArgument(profile))).body;
            readEnvelope(saved);
            m_profileId = saved.document.attribute("ConnectionId").toLongLong();
        }
        return m_profileId != 0;
    }

    // SqlEditor as HTTP/1.1 or 1.0; the connection closes after the reply. `tail`: the client
    // also reads the summary at the end.
    [[nodiscard]] std::string sqlRequest(const QString &text, int version, bool inlineDocuments = false,
                                         const std::string &acceptEncoding = {}, bool tail = false,
                                         const QString &operation = QStringLiteral("SqlEditor")) const
    {
        const QString params = QStringLiteral("<o:params>%1%2%3%4</o:params>")
                                   .arg(element(QStringLiteral("CONNECTIONID"), QString::number(m_profileId)),
                                        element(QStringLiteral("QUERY_STRING"), text),
                                        element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1")),
                                        element(QStringLiteral("USERGUID"), QString::number(m_userId)));
        return soapRequest(operation, params, version, inlineDocuments, acceptEncoding, tail);
    }

    [[nodiscard]] std::string soapRequest(const QString &operation, const QString &arguments,
                                          int version = 11, bool inlineDocuments = false,
                                          const std::string &acceptEncoding = {}, bool tail = false) const
    {
        const std::string body = envelope(operation, arguments).toStdString();
        std::string head =
            version == 10 ? "POST " + std::string(soap::endpointPath) + " HTTP/1.0\r\n"
                          : "POST " + std::string(soap::endpointPath) + " HTTP/1.1\r\nConnection: close\r\n";
        head += "Host: 127.0.0.1\r\nSOAPAction: \"" + operation.toStdString() +
                "\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
        if (!m_cookie.empty())
            head += "Cookie: " + std::string(cookies::sessionName) + "=" + m_cookie + "\r\n";
        if (tail)
            head += std::string(soap::inlineDocumentsHeader) + ": inline, tail\r\n";
        else if (inlineDocuments)
            head += std::string(soap::inlineDocumentsHeader) + ": " + soap::inlineDocumentsValue + "\r\n";
        if (!acceptEncoding.empty())
            head += "Accept-Encoding: " + acceptEncoding + "\r\n";
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    HttpReply exchange(const std::string &request)
    {
        RawConnection connection(m_gateway->port(), m_tls.get());
        if (!connection.send(request))
            return {};
        return parseReply(connection.readAll(60000));
    }

    // The same request as HTTP/1.1 and as HTTP/1.0: the first chunked, the second with its length,
    // the same bytes once decompressed. The reply's envelope, read.
    SoapReply streamedAsWhole(const QString &text, bool inlineDocuments, const std::string &encoding)
    {
        const HttpReply streamed = exchange(sqlRequest(text, 11, inlineDocuments, encoding));
        const HttpReply whole = exchange(sqlRequest(text, 10, inlineDocuments, encoding));
        SoapReply reply;
        [&] {
            QVERIFY(streamed.complete);
            QVERIFY(whole.complete);
            QCOMPARE(streamed.status, 200);
            QCOMPARE(whole.status, 200);
            QCOMPARE(streamed.transferEncoding, std::string("chunked"));
            QVERIFY(streamed.contentLength.empty());
            QVERIFY(whole.transferEncoding.empty());
            QCOMPARE(whole.contentLength, std::to_string(whole.body.size()));
            QCOMPARE(streamed.contentEncoding, encoding);
            QCOMPARE(whole.contentEncoding, encoding);
            const std::string bytes = decompressed(encoding, streamed.body);
            QVERIFY(!bytes.empty());
            QVERIFY(bytes == decompressed(encoding, whole.body));
            reply.status = streamed.status;
            reply.body = bytes;
            readEnvelope(reply);
        }();
        return reply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(m_data));
        QString error;
        m_password = setUpDemo(m_data, &error);
        QVERIFY2(!m_password.isEmpty(), qPrintable(error));
#ifdef STREAM_POSTGRES
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_database = std::make_unique<targettest::PgScratchDatabase>();
        QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
#else
        QFile file(m_data + QStringLiteral("/stream.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
#endif
    }

    void cleanup()
    {
        if (m_gateway)
            (void)m_gateway->stop();
        m_gateway.reset();
    }

    // 40,000 rows (past the spool's memory part, so its file is read back too) or a reply cut by
    // max_reply_bytes: both forms, compressed or not.
    void aBigResultIsChunkedWithTheSameBytes_data()
    {
        QTest::addColumn<bool>("inlineDocuments");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("rows"); // expected; -1: cut by the reply cap
        QTest::addColumn<bool>("tls");
        for (const bool inlined : {false, true}) {
            for (const char *encoding : {"", "gzip", "zstd"}) {
                QTest::addRow("%s %s", inlined ? "inline" : "escaped", *encoding ? encoding : "identity")
                    << inlined << QString::fromLatin1(encoding) << QByteArray() << 40000 << false;
            }
        }
        QTest::newRow("escaped, cut by max_reply_bytes")
            << false << QString() << QByteArray("[sql]\nmax_reply_bytes = 3000000\n") << -1 << false;
        QTest::newRow("inline gzip, cut by max_reply_bytes")
            << true << QStringLiteral("gzip") << QByteArray("[sql]\nmax_reply_bytes = 3000000\n") << -1
            << false;
        QTest::newRow("TLS, escaped identity") << false << QString() << QByteArray() << 40000 << true;
        QTest::newRow("TLS, inline zstd") << true << QStringLiteral("zstd") << QByteArray() << 40000 << true;
    }

    void aBigResultIsChunkedWithTheSameBytes()
    {
        QFETCH(bool, inlineDocuments);
        QFETCH(QString, encoding);
        QFETCH(QByteArray, settings);
        QFETCH(int, rows);
        QFETCH(bool, tls);
        QVERIFY(startGateway(settings, tls));
        const SoapReply reply = streamedAsWhole(bigQuery(40000), inlineDocuments, encoding.toStdString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(reply.inlined, inlineDocuments);
        const Document result = reply.document;
        QVERIFY2(result, reply.body.substr(0, 2000).c_str());
        QCOMPARE(result.attribute("ResultType"), QStringLiteral("xml"));
        QVERIFY(!result.hasAttribute("Error"));
        const int got = result.childCount();
        if (rows > 0) {
            QCOMPARE(got, rows);
            QVERIFY(!result.hasAttribute("Truncated"));
        } else {
            QVERIFY2(got > 1000 && got < 40000, qPrintable(QString::number(got)));
            QCOMPARE(result.attribute("Truncated"),
                     QStringLiteral("first %1 rows (reply size limit of 2.861 MiB)")
                         .arg(QLocale(QLocale::English).toString(got)));
        }
        Document last = result.firstChild();
        while (last.nextSibling())
            last = last.nextSibling();
        QCOMPARE(last.childText("label"), QStringLiteral("row & <%1> \"q\"").arg(got));
        QCOMPARE(last.child("missing").attribute("IsNull"), QStringLiteral("yes"));
        QCOMPARE(last.childText("empty"), QString());
        QCOMPARE(last.childText("text"), QStringLiteral("caf\u00e9 \u2603"));
    }

    // Two big tables, then a failing statement: the error heads the reply with its statement number,
    // the first two outcomes stay with their first rows.
    void aFailingThirdStatementKeepsTheFirstTwo()
    {
        QVERIFY(startGateway());
        const QString text = bigQuery(3000, QStringLiteral("first")) + QStringLiteral(";\n") +
                             bigQuery(2000, QStringLiteral("second")) +
                             QStringLiteral(";\nSELECT * FROM no_such_table");
        const SoapReply reply = streamedAsWhole(text, true, "gzip");
        if (QTest::currentTestFailed())
            return;
        const Document result = reply.document;
        QVERIFY(result);
        QVERIFY2(result.attribute("Error").startsWith(QLatin1String("Statement 3: ")),
                 qPrintable(result.attribute("Error")));
        QVERIFY(result.attribute("Error").contains(QLatin1String("no_such_table")));
        const QStringList outcomes = result.attribute("Outcomes").split(QLatin1Char('\n'));
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes[0], QStringLiteral("rows\t3000"));
        QCOMPARE(outcomes[1], QStringLiteral("rows\t2000"));
        QVERIFY2(outcomes[2].startsWith(QLatin1String("error\t")), qPrintable(outcomes[2]));
        for (const char *table : {"Table1", "Table2"}) {
            const auto first = Document::fromReplyText(result.attribute(table).toUtf8());
            QVERIFY2(first.ok(), table);
            QCOMPARE(first.document.childCount(), 1000);
        }
        QCOMPARE(result.childCount(), 0);
    }

    // A client that stops reading and closes midway: the reply is cut, logged with what got out,
    // the spool file and the statement are gone, and the one worker serves the next request.
    void aClientThatLeavesMidwayFreesEverything()
    {
        QVERIFY(startGateway("workers = 1\n" + bigCaps));
        {
            RawConnection leaving(m_gateway->port());
            QVERIFY(leaving.send(sqlRequest(bigQuery(200000), 11)));
            const std::string &began = leaving.read(64 * 1024, 30000);
            QVERIFY2(began.find("Transfer-Encoding: chunked") != std::string::npos,
                     began.substr(0, 400).c_str());
            // The worker waits for room while nothing is read.
            QTest::qWait(500);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(m_gateway->err().contains(QRegularExpression(
                                      QStringLiteral(" SqlEditor 200 \\d+ \\S+ cut: client gone"))),
                                  qPrintable(m_gateway->err()), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(removedFilesOpen(m_gateway->processId()), 0, 5000);
#ifdef STREAM_POSTGRES
        targettest::PgAdmin admin(m_database->name());
        QCOMPARE(admin.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                                             "'%generate_series(1, 200000)%' AND state = 'active' AND "
                                             "pid <> pg_backend_pid()")),
                 QStringLiteral("0"));
#endif
        QElapsedTimer since;
        since.start();
        const HttpReply next = exchange(sqlRequest(QStringLiteral("SELECT 'after' AS word"), 11));
        QVERIFY(next.complete);
        QVERIFY(next.body.find("after") != std::string::npos);
        QVERIFY2(since.elapsed() < 5000, qPrintable(QString::number(since.elapsed())));
    }

    // SIGTERM while a reply streams: a client that reads gets it whole and the gateway exits at
    // once after; one that reads nothing has its reply cut at drain_seconds, never ended as whole.
    void aStopLetsAStreamFinishWithinTheDrain_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("client reads") << true;
        QTest::newRow("client reads nothing") << false;
    }

    void aStopLetsAStreamFinishWithinTheDrain()
    {
        QFETCH(bool, reading);
        // A reading client gets time enough to take it all even on a slow (sanitised) build.
        const int drainSeconds = reading ? 30 : 2;
        QVERIFY(startGateway("drain_seconds = " + QByteArray::number(drainSeconds) + "\n" + bigCaps));
        RawConnection client(m_gateway->port());
        QVERIFY(client.send(sqlRequest(bigQuery(200000), 11)));
        const std::string &began = client.read(64 * 1024, 30000);
        QVERIFY2(began.find("Transfer-Encoding: chunked") != std::string::npos, began.substr(0, 400).c_str());
        QElapsedTimer since;
        since.start();
        QVERIFY(m_gateway->signal(SIGTERM));
        if (!reading)
            QTest::qWait(3000);
        const HttpReply got = parseReply(client.readAll(30000));
        const int exitCode = m_gateway->waitForExit(8000);
        if (exitCode < 0)
            qWarning() << m_gateway->err().right(3000);
        QVERIFY2(since.elapsed() < (drainSeconds + 3) * 1000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.complete, reading);
        QCOMPARE(exitCode, reading ? 0 : 1);
        if (reading) {
            SoapReply reply;
            reply.body = got.body;
            readEnvelope(reply);
            QCOMPARE(reply.document.childCount(), 200000);
        } else {
            QVERIFY2(m_gateway->err().contains(QLatin1String("drain time over")),
                     qPrintable(m_gateway->err()));
        }
    }

    // With the summary at the end, rows leave while the text still runs: the first ones are out
    // long before the slow statement after them ends, even a few rows, compressed or not.
    void rowsGoOutWhileTheTextStillRuns_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("50,000 rows") << 50000 << QString();
        QTest::newRow("50,000 rows, zstd") << 50000 << QStringLiteral("zstd");
#ifndef STREAM_POSTGRES
        // PostgreSQL itself holds a few rows back until its output buffer fills or the text ends.
        QTest::newRow("20 rows") << 20 << QString();
        QTest::newRow("20 rows, gzip") << 20 << QStringLiteral("gzip");
        QTest::newRow("20 rows, zstd") << 20 << QStringLiteral("zstd");
#endif
    }

    void rowsGoOutWhileTheTextStillRuns()
    {
        QFETCH(int, rows);
        QFETCH(QString, encoding);
        QVERIFY(startGateway());
        RawConnection client(m_gateway->port());
        QElapsedTimer since;
        since.start();
        QVERIFY(client.send(sqlRequest(rowsThenSlow(rows), 11, true, encoding.toStdString(), true)));
        client.readUntil(
            [&](const std::string &got) {
                return decompressed(encoding.toStdString(), parseReply(got).body, BodyPart::SoFar)
                           .find("<Row>") != std::string::npos;
            },
            30000);
        const qint64 firstRow = since.elapsed();
        const HttpReply got = parseReply(client.readAll(60000));
        const qint64 end = since.elapsed();
        QVERIFY(got.complete);
        QCOMPARE(got.transferEncoding, std::string("chunked"));
        QCOMPARE(got.contentEncoding, encoding.toStdString());
        QVERIFY2(end - firstRow > 800,
                 qPrintable(QStringLiteral("first row at %1 ms, end at %2 ms").arg(firstRow).arg(end)));
        SoapReply reply;
        reply.body = decompressed(encoding.toStdString(), got.body);
        readEnvelope(reply);
        const Document whole = asWholeDocument(reply.document);
        QVERIFY2(!whole.hasAttribute("Error"), qPrintable(whole.attribute("Error")));
        QCOMPARE(whole.childCount(), 1);
        QCOMPARE(reply.document.attribute("Statement"), QStringLiteral("1"));
        QCOMPARE(reply.document.child("NextTable").attribute("Statement"), QStringLiteral("2"));
        QCOMPARE(whole.attribute("Outcomes"), QStringLiteral("rows\t%1\nrows\t1").arg(rows));
        QCOMPARE(Document::fromReplyText(whole.attribute("Table1").toUtf8()).document.childCount(),
                 std::min(rows, 1000));
    }

    // The same text with the summary at the end and as the whole document: read as a whole, the
    // first says just what the second does; a text without rows gets the very same bytes.
    void theSummaryAtTheEndSaysWhatTheWholeDocumentSays_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("rowsSent"); // the summary-at-the-end shape, with rows sent
        const QString editor = QStringLiteral("SqlEditor");
        const QString action = QStringLiteral("ExecuteActionsQueryResult");
        const QString table = bigQuery(3000);
        const QString twoTables = bigQuery(1500, QStringLiteral("first")) + QStringLiteral("; ") +
                                  bigQuery(2000, QStringLiteral("second"));
#ifdef STREAM_POSTGRES
        const QString failsMidway =
            QStringLiteral("SELECT g, 10 / (2500 - g) AS q FROM generate_series(1, 5000) g");
#else
        const QString failsMidway = QStringLiteral(
            "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < 5000) "
            "SELECT g, abs(CASE WHEN g = 2500 THEN -9223372036854775808 ELSE g END) AS q FROM n");
#endif
        QTest::newRow("one table") << editor << table << QByteArray() << true;
        QTest::newRow("two tables") << editor << twoTables << QByteArray() << true;
        QTest::newRow("commands, then a table")
            << editor
            << QStringLiteral("CREATE TABLE eq (x integer); INSERT INTO eq VALUES (1), (NULL); "
                              "SELECT x FROM eq; DROP TABLE eq")
            << QByteArray() << true;
        QTest::newRow("a table, then a failing statement")
            << editor << table + QStringLiteral("; SELECT * FROM no_such_table") << QByteArray() << true;
        QTest::newRow("an error midway through the rows") << editor << failsMidway << QByteArray() << true;
        QTest::newRow("two tables past max_rows")
            << editor << twoTables << QByteArray("[sql]\nmax_rows = 700\n") << true;
        QTest::newRow("past max_reply_bytes")
            << editor << table << QByteArray("[sql]\nmax_reply_bytes = 300000\n") << true;
        QTest::newRow("commands only")
            << editor << QStringLiteral("CREATE TABLE eq (x integer); DROP TABLE eq") << QByteArray()
            << false;
        QTest::newRow("an error before any table")
            << editor << QStringLiteral("SELECT * FROM no_such_table") << QByteArray() << false;
        QTest::newRow("no text") << editor << QStringLiteral("  ") << QByteArray() << false;
        QTest::newRow("action, a table") << action << table << QByteArray() << true;
        QTest::newRow("action, fails midway") << action << failsMidway << QByteArray() << true;
        QTest::newRow("action, a command")
            << action << QStringLiteral("CREATE TABLE eq (x integer); DROP TABLE eq") << QByteArray()
            << false;
    }

    void theSummaryAtTheEndSaysWhatTheWholeDocumentSays()
    {
        QFETCH(QString, operation);
        QFETCH(QString, text);
        QFETCH(QByteArray, settings);
        QFETCH(bool, rowsSent);
        QVERIFY(startGateway(settings));
        const HttpReply tail = exchange(sqlRequest(text, 11, true, {}, true, operation));
        const HttpReply whole = exchange(sqlRequest(text, 11, true, {}, false, operation));
        QVERIFY(tail.complete);
        QVERIFY(whole.complete);
        QCOMPARE(tail.status, 200);
        SoapReply tailed;
        tailed.body = tail.body;
        readEnvelope(tailed);
        SoapReply expected;
        expected.body = whole.body;
        readEnvelope(expected);
        QVERIFY2(expected.document, whole.body.substr(0, 2000).c_str());
        QVERIFY2(tailed.document, tail.body.substr(0, 2000).c_str());
        if (!rowsSent) {
            QVERIFY(tail.body == whole.body);
            return;
        }
        QVERIFY2(tailed.document.hasAttribute("Statement") && tailed.document.child("Row"),
                 tail.body.substr(0, 2000).c_str());
        const Document read = asWholeDocument(tailed.document);
        QCOMPARE(attributesOf(read), attributesOf(expected.document));
        QCOMPARE(read.childCount(), expected.document.childCount());
        Document want = expected.document.firstChild();
        for (Document row = read.firstChild(); row; row = row.nextSibling(), want = want.nextSibling())
            QCOMPARE(row.toXml(), want.toXml());
    }

    // With the summary at the end, a client that leaves while rows go out: the statement stops
    // on its database, its connection goes back clean (a transaction the text opened is closed),
    // and the one worker serves the next request at once.
    void aClientThatLeavesWhileTheTextRunsFreesEverything()
    {
        QVERIFY(startGateway("workers = 1\n" + bigCaps));
        // The one pooled connection's server process, before and after.
        const auto backend = [this] {
            SoapReply reply;
            reply.body =
                exchange(sqlRequest(QStringLiteral("SELECT pg_backend_pid() AS pid"), 11, true, {}, true))
                    .body;
            readEnvelope(reply);
            return asWholeDocument(reply.document).firstChild().childText("pid");
        };
#ifdef STREAM_POSTGRES
        const QString text = QStringLiteral("BEGIN; ") + bigQuery(200000);
        const QString before = backend();
        QVERIFY(!before.isEmpty());
#else
        const QString text = bigQuery(200000);
#endif
        {
            RawConnection leaving(m_gateway->port());
            QVERIFY(leaving.send(sqlRequest(text, 11, true, {}, true)));
            const std::string &began = leaving.read(64 * 1024, 30000);
            QVERIFY2(began.find("<Row>") != std::string::npos, began.substr(0, 400).c_str());
            QTest::qWait(500);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_gateway->err().contains(QRegularExpression(QStringLiteral(" SqlEditor 200 \\d+ \\S+ cut: "))),
            qPrintable(m_gateway->err()), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(removedFilesOpen(m_gateway->processId()), 0, 5000);
#ifdef STREAM_POSTGRES
        targettest::PgAdmin admin(m_database->name());
        QTRY_COMPARE_WITH_TIMEOUT(
            admin.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                                        "'%generate_series(1, 200000)%' AND state = 'active' "
                                        "AND pid <> pg_backend_pid()")),
            QStringLiteral("0"), 3000);
#endif
        QElapsedTimer since;
        since.start();
        // A transaction left open, or aborted, on the pooled connection would fail this.
        const HttpReply next =
            exchange(sqlRequest(QStringLiteral("SELECT 'after' AS word"), 11, true, {}, true));
        QVERIFY(next.complete);
        SoapReply reply;
        reply.body = next.body;
        readEnvelope(reply);
        const Document read = asWholeDocument(reply.document);
        QVERIFY2(!read.hasAttribute("Error"), qPrintable(read.attribute("Error")));
        QCOMPARE(read.firstChild().childText("word"), QStringLiteral("after"));
        QVERIFY2(since.elapsed() < 5000, qPrintable(QString::number(since.elapsed())));
#ifdef STREAM_POSTGRES
        // The same connection served it: it came back to the pool, not closed for being unusable.
        QCOMPARE(backend(), before);
#else
        Q_UNUSED(backend);
#endif
    }

    // SIGTERM while the text still runs, its first rows sent: the statement is cancelled and the
    // stop's error ends the reply in its summary; it never ends as if the text had run.
    void aStopWhileTheTextRunsEndsWithTheStopsError()
    {
        QVERIFY(startGateway("drain_seconds = 30\n"));
        RawConnection client(m_gateway->port());
        QVERIFY(client.send(sqlRequest(rowsThenSlow(20000), 11, true, {}, true)));
        client.readUntil([](const std::string &got) { return got.find("<Row>") != std::string::npos; },
                         30000);
        QVERIFY(m_gateway->signal(SIGTERM));
        const HttpReply got = parseReply(client.readAll(30000));
        QCOMPARE(m_gateway->waitForExit(10000), 0);
        QVERIFY(got.complete);
        SoapReply reply;
        reply.body = got.body;
        readEnvelope(reply);
        const Document read = asWholeDocument(reply.document);
        QVERIFY2(read.attribute("Error").contains(QLatin1String("The gateway is stopping")),
                 qPrintable(read.attribute("Error")));
        QCOMPARE(read.childCount(), 0);
        QVERIFY(m_gateway->err().contains(QLatin1String("cut: gateway stopping, statement cancelled")));
    }
};

QTEST_GUILESS_MAIN(TstGatewayStream)
#include "tst_gateway_stream.moc"
