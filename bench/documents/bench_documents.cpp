// Each path runs in a child process of its own (this program re-run with "--path NAME"), so every
// peak-memory figure belongs to that path alone. The parent prints times, ratios and peaks.
#include "util/Utilities.h"

#include <Document.h>

#include <QByteArray>
#include <QCoreApplication>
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

namespace {

constexpr int ROWS = 100000;
constexpr int REPEATS = 3;
const char *const CELL_NAMES[10] = {"OWNER",   "NAME", "STATUS", "ROWS", "TS",
                                    "CREATED", "DDL",  "KIND",   "NOTE", "VALID"};

void appendEscaped(QByteArray &out, const QByteArray &text)
{
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
}

// The result document as a gateway writes it, escaped into a SOAP 1.1 reply.
QByteArray makeEnvelope()
{
    QByteArray inner;
    inner.reserve(32 * 1024 * 1024);
    inner += "<Root Error=\"\" ErrorCode=\"0\" ResultType=\"xml\" ColumnNames=\"Owner, Table, Status, Rows, "
             "Tablespace, Created, Last DDL, Kind, Comments, Valid\">";
    for (int r = 0; r < ROWS; ++r) {
        const QByteArray n = QByteArray::number(r);
        inner += r % 50 == 0 ? "<row BackColor=\"#FFE0E0\">"
                             : (r % 97 == 0 ? "<row ValueIsImage=\"yes\">" : "<row>");
        const QByteArray values[10] = {"HR",
                                       "T_" + n,
                                       r % 7 ? "OK" : "BAD",
                                       QByteArray::number(r * 13),
                                       "USERS",
                                       "2024-01-0" + QByteArray::number(r % 9 + 1),
                                       "2024-06-1" + QByteArray::number(r % 9),
                                       "T&B",
                                       "a<b",
                                       r % 2 ? "1" : "0"};
        for (int c = 0; c < 10; ++c) {
            inner += '<';
            inner += CELL_NAMES[c];
            inner += c == 2 && r % 7 == 0 ? " TextColor=\"0xC00000\">" : ">";
            appendEscaped(inner, values[c]);
            inner += "</";
            inner += CELL_NAMES[c];
            inner += '>';
        }
        inner += "</row>";
    }
    inner += "</Root>";

    QByteArray envelope;
    envelope.reserve(inner.size() * 5 / 4 + 512);
    envelope += "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                "<soap:Body><GetDatabaseDataResponse xmlns=\"urn:ornavel:gateway\"><return>";
    appendEscaped(envelope, inner);
    envelope += "</return></GetDatabaseDataResponse></soap:Body></soap:Envelope>";
    return envelope;
}

struct Outcome
{
    int rows = 0;
    QStringList headers;
};

// Our path: the envelope and the reply both as Documents, then the grid columns.
Outcome runOurs(QByteArray envelope)
{
    const auto parsedEnvelope = ornavel::Document::parse(std::move(envelope));
    if (!parsedEnvelope.ok()) {
        qFatal("envelope: %s", qPrintable(parsedEnvelope.error));
    }
    const ornavel::Document returned =
        parsedEnvelope.document.child("soap:Body").firstChild().child("return");
    const auto reply = ornavel::Document::fromReplyText(returned.ownTextUtf8());
    if (!reply.ok()) {
        qFatal("reply: %s", qPrintable(reply.error));
    }
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(reply.document);
    Outcome outcome;
    outcome.rows = reply.document.childCount();
    for (const GridColumn &column : columns) {
        outcome.headers.append(column.headerText());
    }
    return outcome;
}

std::string trimmed(const std::string &s)
{
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// The floor: pugixml in place on both levels, with the same column rule, no wrapper.
Outcome runPugi(QByteArray envelope)
{
    pugi::xml_document outer;
    if (!outer.load_buffer_inplace(envelope.data(), static_cast<size_t>(envelope.size()))) {
        qFatal("envelope does not parse");
    }
    const char *text =
        outer.document_element().child("soap:Body").first_child().child("return").child_value();
    std::vector<char> innerBuffer(text, text + std::strlen(text));
    pugi::xml_document inner;
    if (!inner.load_buffer_inplace(innerBuffer.data(), innerBuffer.size(), pugi::parse_default,
                                   pugi::encoding_utf8)) {
        qFatal("reply does not parse");
    }
    const pugi::xml_node root = inner.document_element();
    std::vector<std::string> names;
    std::string list = root.attribute("ColumnNames").value();
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    const pugi::xml_node firstRow = root.child("row");
    size_t cells = 0;
    for (pugi::xml_node c = firstRow.first_child(); c; c = c.next_sibling()) {
        cells += c.type() == pugi::node_element ? 1 : 0;
    }
    Outcome outcome;
    size_t i = 0;
    for (pugi::xml_node c = firstRow.first_child(); c; c = c.next_sibling(), ++i) {
        std::string header;
        if (cells == names.size()) {
            header = trimmed(names[i]);
        } else {
            header = c.name();
            std::transform(header.begin(), header.end(), header.begin(), ::toupper);
            const size_t underscore = header.find('_');
            if (underscore != std::string::npos) {
                header[underscore] = ' ';
            }
        }
        outcome.headers.append(QString::fromStdString(header));
    }
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        outcome.rows += r.type() == pugi::node_element ? 1 : 0;
    }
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
    if (reader.hasError()) {
        qFatal("envelope: %s", qPrintable(reader.errorString()));
    }
    QDomDocument dom;
    if (!dom.setContent(text)) {
        qFatal("reply does not parse");
    }
    text.clear();
    const QDomElement root = dom.documentElement();
    const QStringList names = root.attribute(QStringLiteral("ColumnNames")).split(QLatin1Char(','));
    const QDomElement firstRow = root.firstChildElement();
    int cells = 0;
    for (QDomElement c = firstRow.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        ++cells;
    }
    Outcome outcome;
    int i = 0;
    for (QDomElement c = firstRow.firstChildElement(); !c.isNull(); c = c.nextSiblingElement(), ++i) {
        if (cells == names.size()) {
            outcome.headers.append(names.at(i).trimmed());
        } else {
            QString header = c.tagName().toUpper();
            const qsizetype underscore = header.indexOf(QLatin1Char('_'));
            if (underscore >= 0) {
                header[underscore] = QLatin1Char(' ');
            }
            outcome.headers.append(header);
        }
    }
    for (QDomElement r = root.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
        ++outcome.rows;
    }
    return outcome;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Resets the peak to the current resident size (Linux 4.0 and later), so the peak is the work's.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

int runChild(const QString &path)
{
    Outcome (*run)(QByteArray) = path == QLatin1String("ours")   ? runOurs
                                 : path == QLatin1String("pugi") ? runPugi
                                 : path == QLatin1String("qdom") ? runQDom
                                                                 : nullptr;
    if (!run) {
        std::fprintf(stderr, "unknown path %s\n", qPrintable(path));
        return 2;
    }
    const QByteArray envelope = makeEnvelope();

    // Every path starts from a reply body of its own, as the network hands it over; the first run
    // gives the peak, the best of all runs the time.
    qint64 best = -1;
    Outcome outcome;
    long baseline = 0;
    long workPeak = 0;
    bool peakReset = false;
    for (int i = 0; i < REPEATS; ++i) {
        QByteArray body = envelope;
        body.detach();
        if (i == 0) {
            peakReset = resetPeak();
            baseline = peakReset ? statusKiB("VmRSS") : statusKiB("VmHWM");
        }
        QElapsedTimer timer;
        timer.start();
        outcome = run(std::move(body));
        const qint64 elapsed = timer.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
        if (i == 0) {
            workPeak = statusKiB("VmHWM");
        }
    }
    std::printf(
        "ms=%.1f peak_kib=%ld above_input_kib=%ld input_bytes=%lld rows=%d peak_reset=%d headers=%s\n",
        best / 1e6, workPeak, workPeak - baseline, static_cast<long long>(envelope.size()), outcome.rows,
        peakReset ? 1 : 0, qPrintable(outcome.headers.join(QLatin1Char('|'))));
    return 0;
}

struct Measured
{
    double ms = 0;
    double peakMiB = 0;
    double aboveInputMiB = 0;
    long long inputBytes = 0;
    int rows = 0;
    QString headers;
};

bool measure(const QString &path, Measured &out)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--path"), path});
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "the %s run failed\n", qPrintable(path));
        return false;
    }
    const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    for (const QString &pair : line.split(QLatin1Char(' '))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("ms")) {
            out.ms = value.toDouble();
        } else if (key == QLatin1String("peak_kib")) {
            out.peakMiB = value.toDouble() / 1024;
        } else if (key == QLatin1String("above_input_kib")) {
            out.aboveInputMiB = value.toDouble() / 1024;
        } else if (key == QLatin1String("input_bytes")) {
            out.inputBytes = value.toLongLong();
        } else if (key == QLatin1String("rows")) {
            out.rows = value.toInt();
        } else if (key == QLatin1String("headers")) {
            out.headers = value;
        }
    }
    return true;
}

const char *verdict(bool holds)
{
    return holds ? "holds" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--path")) {
        return runChild(args.at(2));
    }

    Measured ours, pugi, qdom;
    if (!measure(QStringLiteral("ours"), ours) || !measure(QStringLiteral("pugi"), pugi) ||
        !measure(QStringLiteral("qdom"), qdom)) {
        return 1;
    }
    if (ours.rows != ROWS || pugi.rows != ROWS || qdom.rows != ROWS || ours.headers != pugi.headers ||
        ours.headers != qdom.headers) {
        std::fprintf(stderr, "the paths disagree: rows %d/%d/%d, headers\n  %s\n  %s\n  %s\n", ours.rows,
                     pugi.rows, qdom.rows, qPrintable(ours.headers), qPrintable(pugi.headers),
                     qPrintable(qdom.headers));
        return 1;
    }

    std::printf("reply: %d rows x 10 cells, escaped in a SOAP 1.1 envelope of %.1f MB; best of %d runs, "
                "peak of the first run in a process of its own\n",
                ROWS, ours.inputBytes / 1e6, REPEATS);
    std::printf("%-34s %10s %14s %16s\n", "path", "time ms", "peak RSS MiB", "above input MiB");
    const struct
    {
        const char *name;
        const Measured &m;
    } rows[] = {{"Document + grid columns (ours)", ours},
                {"raw pugixml (floor)", pugi},
                {"QXmlStreamReader + QDomDocument", qdom}};
    for (const auto &row : rows) {
        std::printf("%-34s %10.1f %14.1f %16.1f\n", row.name, row.m.ms, row.m.peakMiB, row.m.aboveInputMiB);
    }
    const double vsFloor = ours.ms / pugi.ms;
    const double vsDom = qdom.ms / ours.ms;
    const double memoryShare = ours.aboveInputMiB / qdom.aboveInputMiB;
    const double totalShare = ours.peakMiB / qdom.peakMiB;
    std::printf("ours / raw pugixml time:      %.2f  (target at most 1.30: %s)\n", vsFloor,
                verdict(vsFloor <= 1.3));
    std::printf("QDom path / ours time:        %.1f  (target at least 8: %s)\n", vsDom, verdict(vsDom >= 8));
    std::printf("ours / QDom peak above input: %.2f  (target at most 0.50: %s)\n", memoryShare,
                verdict(memoryShare <= 0.5));
    std::printf("ours / QDom whole peak:       %.2f  (target at most 0.50: %s)\n", totalShare,
                verdict(totalShare <= 0.5));
    return 0;
}
