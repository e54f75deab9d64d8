// The client's own read path for a big SqlEditor reply, from the bytes as received to the grid's
// store: GridReplyReader, which WebService runs on the SQL editor's replies as they arrive
// (decoded, tokenized and stored in 16 KiB pieces); beside it the whole-tree read every other
// reply takes, ReplyDecoder and SoapEnvelope::read to the document, its row list and its grid
// columns, with the operation as the service description gives it. The
// reply is written by the gateway's own ReplyWriter (rows of 10 cells, one of them NULL, like
// bench/gateway_sql's table) with the document as markup inside `return`, and compressed by the
// gateway's own compressor, as the app asks for both. Beside it: the same path on that reply
// uncompressed, on the uncompressed escaped reply every other SOAP client gets, raw pugixml in
// place on the escaped reply (the floor of two parses), and QXmlStreamReader + QDomDocument (the
// usual Qt client). Each path runs in a child process of its own (this program re-run with
// "--path NAME"), so every peak-memory figure belongs to that path alone.
//
//   bench_documents [rows, default 100000]

#include "business/GridReplyReader.h"
#include "business/ReplyDecoder.h"
#include "business/SoapEnvelope.h"
#include "business/WsdlReader.h"
#include "util/Utilities.h"

#include "http/Compression.h"
#include "soap/ReplyWriter.h"
#include "soap/ServiceContract.h"
#include "soap/Wsdl.h"

#include "BenchSupport.h"

#include <Document.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ornavel::gateway;

namespace {

constexpr int kRepeats = 3;
const char *const kColumns[10] = {"id",      "twice", "hash", "name",   "bucket",
                                  "created", "third", "even", "filler", "nothing"};

struct Reply
{
    QByteArray escaped;       ///< the envelope as the gateway writes it: the document as escaped text
    QByteArray inlined;       ///< the document as markup inside `return`, escaped once: the app asks for it
    QByteArray zstd;          ///< that, compressed as the gateway sends it to the app
    qint64 rowsTextBytes = 0; ///< the rows as `psql -A -t` prints them
};

// The result document as the gateway's SqlEditor writes it in that form; adds the row text psql
// would print to `rowsTextBytes`.
QByteArray writeReply(int rows, soap::DocumentForm form, qint64 &rowsTextBytes)
{
    soap::ByteArraySink sink;
    {
        soap::ReplyWriter writer(*soap::findOperation(u"SqlEditor"), sink, form);
        soap::DocumentWriter &out = writer.document();
        out.startElement("Result");
        out.attribute("ResultType", "xml");
        out.attribute("ColumnNames", "id,twice,hash,name,bucket,created,third,even,filler,nothing");
        const QByteArray filler(20, 'x');
        for (int r = 1; r <= rows; ++r) {
            const QByteArray n = QByteArray::number(r);
            const QByteArray values[9] = {n,
                                          QByteArray::number(2 * r),
                                          QCryptographicHash::hash(n, QCryptographicHash::Md5).toHex(),
                                          "name " + n,
                                          QByteArray::number(r % 7),
                                          "2024-05-01 12:34:56.789012+00",
                                          QByteArray::number(r / 3.0, 'f', 20),
                                          r % 2 == 0 ? "t" : "f",
                                          filler};
            out.startElement("Row");
            for (int c = 0; c < 9; ++c) {
                out.textElement(kColumns[c],
                                std::string_view(values[c].constData(), size_t(values[c].size())));
                rowsTextBytes += values[c].size() + 1; // the value and its '|'
            }
            out.startElement(kColumns[9]);
            out.attribute("IsNull", "yes");
            out.attribute("TextColor", "#9E9E9E");
            out.text("NULL");
            out.endElement();
            out.endElement();
            rowsTextBytes += 1; // the NULL prints as nothing, then the line's end
        }
        out.endElement();
        writer.finish();
    }
    return std::move(sink.bytes);
}

Reply makeReply(int rows)
{
    Reply reply;
    reply.escaped = writeReply(rows, soap::DocumentForm::Escaped, reply.rowsTextBytes);
    qint64 again = 0;
    reply.inlined = writeReply(rows, soap::DocumentForm::Inline, again);

    std::string compressed;
    {
        CompressingSink zstd(ContentEncoding::Zstd, compressed);
        // In the pieces the gateway's writer hands over.
        for (qsizetype at = 0; at < reply.inlined.size(); at += 32 * 1024)
            zstd.write(reply.inlined.constData() + at,
                       size_t(std::min<qsizetype>(32 * 1024, reply.inlined.size() - at)));
        if (zstd.finish() != ContentEncoding::Zstd)
            qFatal("the reply was not compressed");
    }
    reply.zstd = QByteArray::fromStdString(compressed);

    return reply;
}

struct Outcome
{
    int rows = 0;
    QStringList headers;
};

SoapOperation sqlEditorOperation()
{
    const WsdlReader::Result read = WsdlReader::read(
        soap::serviceDescription(QStringLiteral("http://127.0.0.1:8085/VAZEdaZor/DOVEdivizEduZidIduredev")));
    const SoapOperation *operation =
        read.ok() ? read.description.operation(QStringLiteral("SqlEditor")) : nullptr;
    if (!operation)
        qFatal("the service description has no SqlEditor");
    return *operation;
}

// What WebService does with a reply off the user-interface thread, then what the SQL editor takes
// from the document for its grid.
Outcome runClient(QByteArray body, ReplyDecoder::Encoding encoding, const SoapOperation &operation)
{
    ReplyDecoder::Result decoded = ReplyDecoder::decode(std::move(body), encoding, 1LL << 40);
    if (decoded.status != ReplyDecoder::Status::Ok)
        qFatal("the reply could not be decoded");
    const SoapEnvelope::Outcome outcome = SoapEnvelope::read(decoded.body, 200, QString(), operation);
    decoded.body = QByteArray();
    if (!outcome.ok)
        qFatal("reply: %s", qPrintable(outcome.fault));
    const ornavel::DocumentList rows = outcome.result.children();
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(outcome.result);
    Outcome result;
    result.rows = rows.size();
    for (const GridColumn &column : columns)
        result.headers.append(column.headerText());
    return result;
}

// What WebService does with the SQL editor's reply as its pieces arrive, to the rows in the grid's
// store and its columns.
Outcome runStreamed(const QByteArray &body)
{
    GridReplyReader reader(ReplyDecoder::Encoding::Zstd, QStringLiteral("return"), 1LL << 40);
    std::shared_ptr<GridStore> store;
    const auto collect = [&] {
        ornavel::Document head;
        GridColumnList columns = GridColumnList::createEmpty();
        if (reader.takeHead(head, columns))
            store = GridStore::forColumns(columns);
        for (GridStore::Batch &batch : reader.takeBatches())
            store->append(std::move(batch));
    };
    constexpr qsizetype piece = 16 * 1024;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        reader.feed(std::string_view(body.constData() + at, size_t(std::min(piece, body.size() - at))));
        collect();
    }
    reader.finish();
    collect();
    if (reader.state() != GridReplyReader::State::Streaming || !store)
        qFatal("the reply was not read as it arrived");
    Outcome result;
    result.rows = store->rowCount();
    for (const GridColumn &column : store->columns())
        result.headers.append(column.headerText());
    return result;
}

std::string trimmed(const std::string &s)
{
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// The floor: pugixml in place on both levels, with the same column rule, no wrapper.
Outcome runPugi(QByteArray envelope)
{
    pugi::xml_document outer;
    if (!outer.load_buffer_inplace(envelope.data(), static_cast<size_t>(envelope.size())))
        qFatal("envelope does not parse");
    const char *text =
        outer.document_element().child("soap:Body").first_child().child("tns:return").child_value();
    std::vector<char> innerBuffer(text, text + std::strlen(text));
    pugi::xml_document inner;
    if (!inner.load_buffer_inplace(innerBuffer.data(), innerBuffer.size(), pugi::parse_default,
                                   pugi::encoding_utf8))
        qFatal("reply does not parse");
    const pugi::xml_node root = inner.document_element();
    std::vector<std::string> names;
    const std::string list = root.attribute("ColumnNames").value();
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const pugi::xml_node firstRow = root.child("Row");
    size_t cells = 0;
    for (pugi::xml_node c = firstRow.first_child(); c; c = c.next_sibling())
        cells += c.type() == pugi::node_element ? 1 : 0;
    Outcome outcome;
    size_t i = 0;
    for (pugi::xml_node c = firstRow.first_child(); c; c = c.next_sibling(), ++i) {
        std::string header;
        if (cells == names.size()) {
            header = trimmed(names[i]);
        } else {
            header = c.name();
            std::transform(header.begin(), header.end(), header.begin(), ::toupper);
        }
        outcome.headers.append(QString::fromStdString(header));
    }
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling())
        outcome.rows += r.type() == pugi::node_element ? 1 : 0;
    return outcome;
}

// What a typical Qt client does: stream to the returned text, then a DOM of the reply.
Outcome runQDom(QByteArray envelope)
{
    QXmlStreamReader reader(envelope);
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("return")) {
            text = reader.readElementText();
            break;
        }
    }
    if (reader.hasError())
        qFatal("envelope: %s", qPrintable(reader.errorString()));
    QDomDocument dom;
    if (!dom.setContent(text))
        qFatal("reply does not parse");
    text.clear();
    const QDomElement root = dom.documentElement();
    const QStringList names = root.attribute(QStringLiteral("ColumnNames")).split(QLatin1Char(','));
    const QDomElement firstRow = root.firstChildElement();
    int cells = 0;
    for (QDomElement c = firstRow.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        ++cells;
    Outcome outcome;
    int i = 0;
    for (QDomElement c = firstRow.firstChildElement(); !c.isNull(); c = c.nextSiblingElement(), ++i)
        outcome.headers.append(cells == names.size() ? names.at(i).trimmed() : c.tagName().toUpper());
    for (QDomElement r = root.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
        ++outcome.rows;
    return outcome;
}

struct Path
{
    const char *name;
    const char *label;
};
const Path kPaths[] = {
    {"client-streamed", "client, zstd reply as it arrives, to the store"},
    {"client-zstd", "client, zstd reply read whole into a tree"},
    {"client-plain", "client, uncompressed escaped reply"},
    {"client-inline", "client, uncompressed, markup in return"},
    {"pugi", "raw pugixml in place (floor)"},
    {"qdom", "QXmlStreamReader + QDomDocument"},
};

int runChild(const QString &path, int rows)
{
    const Reply reply = makeReply(rows);
    const SoapOperation operation = sqlEditorOperation();
    const QByteArray *input = path == QLatin1String("client-zstd") || path == QLatin1String("client-streamed")
                                  ? &reply.zstd
                              : path == QLatin1String("client-inline") ? &reply.inlined
                              : path == QLatin1String("client-inline") ? &reply.inlined
                                                                       : &reply.escaped;
    const auto run = [&](QByteArray body) -> Outcome {
        if (path == QLatin1String("client-streamed"))
            return runStreamed(body);
        if (path == QLatin1String("client-zstd"))
            return runClient(std::move(body), ReplyDecoder::Encoding::Zstd, operation);
        if (path.startsWith(QLatin1String("client-")))
            return runClient(std::move(body), ReplyDecoder::Encoding::Identity, operation);
        if (path == QLatin1String("pugi"))
            return runPugi(std::move(body));
        return runQDom(std::move(body));
    };

    // Every run starts from a body of its own, as the network hands it over; the first run gives
    // the peak, the best of all runs the time.
    qint64 best = -1;
    Outcome outcome;
    long baseline = 0;
    long workPeak = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QByteArray body = *input;
        body.detach();
        if (i == 0) {
            baseline = bench::resetPeak(0) ? bench::statusKiB(0, "VmRSS") : bench::statusKiB(0, "VmHWM");
        }
        QElapsedTimer timer;
        timer.start();
        outcome = run(std::move(body));
        const qint64 elapsed = timer.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
        if (i == 0)
            workPeak = bench::statusKiB(0, "VmHWM");
    }
    std::printf("ms=%.1f peak_kib=%ld above_input_kib=%ld input_bytes=%lld escaped_bytes=%lld "
                "text_bytes=%lld rows=%d "
                "headers=%s\n",
                best / 1e6, workPeak, workPeak - baseline, static_cast<long long>(input->size()),
                static_cast<long long>(reply.escaped.size()), static_cast<long long>(reply.rowsTextBytes),
                outcome.rows, qPrintable(outcome.headers.join(QLatin1Char('|'))));
    return 0;
}

struct Measured
{
    double ms = 0;
    double peakMiB = 0;
    double aboveInputMiB = 0;
    long long inputBytes = 0;
    long long escapedBytes = 0;
    long long textBytes = 0;
    int rows = 0;
    QString headers;
};

bool measure(const QString &path, int rows, Measured &out)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--path"), path, QString::number(rows)});
    if (!child.waitForFinished(1800000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "the %s run failed\n", qPrintable(path));
        return false;
    }
    const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    for (const QString &pair : line.split(QLatin1Char(' '))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("ms"))
            out.ms = value.toDouble();
        else if (key == QLatin1String("peak_kib"))
            out.peakMiB = value.toDouble() / 1024;
        else if (key == QLatin1String("above_input_kib"))
            out.aboveInputMiB = value.toDouble() / 1024;
        else if (key == QLatin1String("input_bytes"))
            out.inputBytes = value.toLongLong();
        else if (key == QLatin1String("escaped_bytes"))
            out.escapedBytes = value.toLongLong();
        else if (key == QLatin1String("text_bytes"))
            out.textBytes = value.toLongLong();
        else if (key == QLatin1String("rows"))
            out.rows = value.toInt();
        else if (key == QLatin1String("headers"))
            out.headers = value;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--path"))
        return runChild(args.at(2), args.at(3).toInt());
    const int rows = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 100000;
    // The DOM path takes about 11 MiB a thousand rows: past this it would crowd a shared machine.
    constexpr int kDomRowLimit = 200000;
    const bool withDom = rows <= kDomRowLimit;

    std::vector<Measured> measured(std::size(kPaths));
    for (size_t i = 0; i < std::size(kPaths); ++i) {
        if (!withDom && QLatin1String(kPaths[i].name) == QLatin1String("qdom"))
            continue;
        if (!measure(QLatin1String(kPaths[i].name), rows, measured[i]))
            return 1;
        if (measured[i].rows != rows || measured[i].headers != measured[0].headers) {
            std::fprintf(stderr, "the %s path read %d rows, headers %s (expected %d, %s)\n", kPaths[i].name,
                         measured[i].rows, qPrintable(measured[i].headers), rows,
                         qPrintable(measured[0].headers));
            return 1;
        }
    }
    const Measured &streamed = measured[0];
    const Measured &zstd = measured[1];
    const Measured &plain = measured[2];
    const Measured &inlined = measured[3];
    const Measured &pugi = measured[4];
    const Measured &qdom = measured[5];
    const double textMiB = bench::mib(double(zstd.textBytes));

    std::printf(
        "SqlEditor reply of %d rows x 10 cells: rows' text as psql -A -t prints it %.1f MiB; envelope %.1f "
        "MiB (%.2f x the text), %.1f MiB as markup in return, %.1f MiB zstd\n",
        rows, textMiB, bench::mib(double(plain.inputBytes)),
        double(plain.inputBytes) / double(zstd.textBytes), bench::mib(double(inlined.inputBytes)),
        bench::mib(double(zstd.inputBytes)));
    std::printf("best of %d runs; peak of the first run in a process of its own\n", kRepeats);
    std::printf("  %-46s %10s %14s %16s %12s\n", "path", "time ms", "peak RSS MiB", "above input MiB",
                "x rows' text");
    for (size_t i = 0; i < std::size(kPaths); ++i) {
        if (measured[i].rows == 0)
            std::printf("  %-46s not run above %d rows\n", kPaths[i].label, kDomRowLimit);
        else
            std::printf("  %-46s %10.1f %14.1f %16.1f %12.2f\n", kPaths[i].label, measured[i].ms,
                        measured[i].peakMiB, measured[i].aboveInputMiB, measured[i].aboveInputMiB / textMiB);
    }
    bench::printTarget("client read peak / rows' text (as it arrives, to the store)",
                       streamed.aboveInputMiB / textMiB, "<=", 2.0);
    bench::printTarget("client read peak / rows' text (zstd, whole, as sent)", zstd.aboveInputMiB / textMiB,
                       "<=", 2.0);
    bench::printTarget("client read peak / rows' text (markup in return)", inlined.aboveInputMiB / textMiB,
                       "<=", 2.0);
    bench::printTarget("client (uncompressed) / raw pugixml time", plain.ms / pugi.ms, "<=", 1.3);
    if (withDom) {
        bench::printTarget("QDom path / client (uncompressed) time", qdom.ms / plain.ms, ">=", 8);
        bench::printTarget("client / QDom peak above the input", plain.aboveInputMiB / qdom.aboveInputMiB,
                           "<=", 0.5);
        bench::printTarget("client / QDom whole peak", plain.peakMiB / qdom.peakMiB, "<=", 0.5);
    }
    std::printf(
        "  (zstd / uncompressed client time: %.2f; markup in return / escaped text: %.2f; as it arrives / "
        "whole, zstd: %.2f)\n",
        zstd.ms / plain.ms, inlined.ms / plain.ms, streamed.ms / zstd.ms);
    return 0;
}
