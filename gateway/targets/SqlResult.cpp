/*
 * Collects what the statements of a user's SQL text gave, as rows, a command's outcome or an
 * error, and writes it as one XML reply. Rows go from addRow into memory chunks, which spill to a
 * temporary file when they grow too large, and forEachChunk plays them back in order. Without a
 * writer, write() sends everything at the end; after streamInto(), rows go out as they arrive and
 * finishStream() closes the reply. beginTable turns the table before it into an attribute text of
 * limited size, so the spool holds one table at a time.
 */
#include "targets/SqlResult.h"

#include "soap/ReplyWriter.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ornavel::gateway {

namespace {

constexpr std::size_t chunkBytes = 256 * 1024;
// Streaming: the longest rows wait in the reply's buffers before they are sent on.
constexpr std::chrono::milliseconds flushInterval{100};

// Spooled cell: one marker byte, then for text a 4-byte length and the bytes.
constexpr char nullCell = 0;
constexpr char textCell = 1;

QString grouped(qint64 n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// What a text takes in the reply once escaped for the document and again for the envelope.
qint64 wireSize(std::string_view text)
{
    static const auto extra = [] {
        std::array<unsigned char, 256> table{};
        // Escaped twice, an ampersand grows from 1 byte to 9, hence 8 extra. An angle bracket
        // needs one less, so for it the count errs high and the size limit is met early rather
        // than late.
        for (const unsigned char c : {'&', '<', '>', '"', '\r'})
            table[c] = 8;
        return table;
    }();
    qint64 size = static_cast<qint64>(text.size());
    for (const char c : text)
        size += extra[static_cast<unsigned char>(c)];
    return size;
}

// What a text takes in the reply as an attribute value inside the document, escaped for it and
// again for the envelope (see DocumentWriter::writeCodePoint).
qint64 attributeWireSize(QStringView text)
{
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '&' || u == '<' || u == '>' || u == '\t' || u == '\n' || u == '\r')
            size += 9;
        else if (u == '"')
            size += 11;
        else
            size += u < 0x80 ? 1 : (u < 0x800 || c.isSurrogate() ? 2 : 3);
    }
    return size;
}

void appendXmlText(QString &out, QStringView text, bool attribute)
{
    // Attribute values need more escapes than text: an XML parser turns a raw tab or line feed in
    // an attribute into a space, and a raw quote would end the value. A carriage return is escaped
    // in both, since parsers read a raw one as a line feed.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\t':
            out += attribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        case '\n':
            out += attribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        default:
            out += c;
        }
    }
}

// One field of an Outcomes line: its separators written as escapes.
QString outcomeField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // The escape character is doubled too; otherwise a text holding a backslash and a t would
        // read back as a tab.
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A spooled row, cell by cell: null or the text's bytes. Returns the position after the row.
template <typename Cell> const char *readRow(const char *at, std::size_t columns, Cell &&cell)
{
    // There is no check against the end of the chunk: the caller must pass the start of a whole
    // row and the column count it was stored with. A cell's text points into the chunk, so it is
    // good only as long as the chunk's buffer.
    for (std::size_t column = 0; column < columns; ++column) {
        if (*at++ == nullCell) {
            cell(column, SqlCell{{}, true});
            continue;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        cell(column, SqlCell{std::string_view(at, length), false});
        at += length;
    }
    return at;
}

void writeCell(soap::DocumentWriter &out, const std::string &name, const SqlCell &cell)
{
    if (cell.isNull) {
        out.startElement(name);
        out.attribute("IsNull", "yes");
        out.attribute("TextColor", "#9E9E9E");
        out.text("NULL");
        out.endElement();
    } else if (cell.text.empty()) {
        out.startElement(name);
        out.endElement();
    } else {
        out.textElement(name, cell.text);
    }
}

// An unnamed file in the temporary folder: nothing is left behind, whatever ends the process.
int openSpoolFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
#ifdef O_TMPFILE
    // O_TMPFILE makes a file that has no name from the start, but not every file system supports
    // it, so a failure here falls through to a named file.
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    QByteArray name = folder + "/ornavel-spool-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.constData());
    return named;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, char *data, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

} // namespace

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t end = maxBytes;
    // text[end] is the first byte left out. If it continues a character, the cut would split that
    // character, so the end moves back to the character's first byte. With the bytes 61 C3 A9 and
    // a limit of 2, A9 is a continuation and C3 is not: the result is 1.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

std::string valueCutNote(qint64 shownBytes, qint64 totalBytes)
{
    return QStringLiteral(" \u2026 [value cut to its first %1 of %2 bytes]")
        .arg(grouped(shownBytes), grouped(totalBytes))
        .toStdString();
}

std::vector<std::string> cellElementNames(const std::vector<std::string> &columnNames)
{
    std::vector<std::string> names;
    QSet<QByteArray> taken;
    names.reserve(columnNames.size());
    for (const std::string &column : columnNames) {
        std::string name;
        for (const char c : column) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == '-' || c == '.';
            name += keep ? c : '_';
        }
        if (name.empty())
            name = "COLUMN";
        const char first = name.front();
        const bool startsWell =
            (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
        // XML reserves names that begin with xml in any case. An underscore goes in front of these
        // and of names with a bad first character: 2nd gives _2nd and XmlId gives _XmlId.
        const bool reserved = name.size() >= 3 && QByteArray(name.data(), 3).toLower() == "xml";
        if (!startsWell || reserved)
            name.insert(name.begin(), '_');
        std::string unique = name;
        // Suffixes are tried until the name is free, since a real column may already bear one: a,
        // a, a_2 give a, a_2, a_2_2.
        for (int n = 2; taken.contains(QByteArray::fromStdString(unique)); ++n)
            unique = name + "_" + std::to_string(n);
        taken.insert(QByteArray::fromStdString(unique));
        names.push_back(std::move(unique));
    }
    return names;
}

SqlResult::SqlResult(SqlLimits limits, QString errorCode, std::shared_ptr<MemoryBudget> memory)
    : m_limits(limits), m_memory(std::move(memory)), m_errorCode(std::move(errorCode))
{
}

SqlResult::~SqlResult()
{
    dropSpool();
}

// The budget hold is not released here; beginTable and fail do so after this call, once the bytes
// are really freed. The spool file has no name, so closing it also gives its disk space back.
void SqlResult::dropSpool()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_spooled = 0;
    if (m_spoolFile >= 0)
        ::close(m_spoolFile);
    m_spoolFile = -1;
    m_spilled.clear();
    m_largestSpilled = 0;
}

bool SqlResult::spill()
{
    if (m_spoolFile < 0)
        m_spoolFile = openSpoolFile();
    bool written = m_spoolFile >= 0;
    for (const Chunk &chunk : m_chunks) {
        if (!written)
            break;
        written = writeAll(m_spoolFile, chunk.data.get(), chunk.used);
        m_spilled.push_back(chunk.used);
        m_largestSpilled = std::max(m_largestSpilled, chunk.used);
    }
    if (!written) {
        // Read before dropSpool(), whose close() could overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // What was spooled cannot be trusted now: the table goes without its rows.
        dropSpool();
        fail(QStringLiteral("The gateway could not keep the result in its temporary folder (%1).").arg(why));
        return false;
    }
    m_chunks.clear();
    m_spooled = 0;
    return true;
}

template <typename ChunkFn> void SqlResult::forEachChunk(ChunkFn &&chunk)
{
    // The file holds the older chunks, so it comes before those still in memory and rows keep
    // their order. One buffer of the largest size serves all the reads, so pointers into a spilled
    // chunk are void once the next is read. A false from the callback ends the walk.
    if (!m_spilled.empty()) {
        const std::unique_ptr<char[]> buffer(new char[m_largestSpilled]);
        off_t at = 0;
        for (const std::size_t used : m_spilled) {
            if (!readAll(m_spoolFile, buffer.get(), used, at))
                throw std::runtime_error("the result's spool file could not be read back");
            at += off_t(used);
            if (!chunk(static_cast<const char *>(buffer.get()), used))
                return;
        }
    }
    for (const Chunk &c : m_chunks) {
        if (!chunk(static_cast<const char *>(c.data.get()), c.used))
            return;
    }
}

QString SqlResult::rowsAffected(qint64 count)
{
    return count == 1 ? QStringLiteral("1 row affected")
                      : QStringLiteral("%1 rows affected").arg(grouped(count));
}

void SqlResult::beginTable(const std::vector<std::string> &columnNames)
{
    if (m_tableOpen)
        endTable();
    // This must run before the resets below: it reads the previous table's spool, cell names and
    // row count. m_earlierWireBytes is not reset, because all tables of the reply share one size
    // limit.
    if (m_tableOutcome >= 0)
        archiveTable();
    m_outcomes.push_back({Outcome::Kind::Rows, {}, 0, {}, {}});
    m_tableOutcome = static_cast<int>(m_outcomes.size()) - 1;
    m_tableOpen = true;
    dropSpool();
    m_memory.release();
    m_rows = 0;
    m_wireBytes = 0;
    m_truncated.clear();
    m_cellNames = cellElementNames(columnNames);
    QStringList captions;
    for (const std::string &column : columnNames) {
        // The client splits the caption list at every comma.
        captions << QString::fromStdString(column).replace(QLatin1Char(','), QChar(0x201A));
    }
    m_columnNames = captions.join(QLatin1Char(','));
    m_tableAnnounced = false;
}

bool SqlResult::addRow(const std::vector<SqlCell> &cells)
{
    if (!m_truncated.isEmpty() || failed())
        return false;
    // The limit is tested when a further row arrives, so a table of exactly maxRows rows is not
    // marked as cut.
    if (m_rows >= m_limits.maxRows) {
        m_truncated = QStringLiteral("first %1 rows").arg(grouped(m_rows));
        return false;
    }
    qint64 cost = 22; // the row's own tags
    std::size_t bytes = 0;
    const std::size_t columns = m_cellNames.size();
    m_keep.resize(columns);
    m_notes.resize(columns);
    // A row with too few cells is filled up with nulls and extra cells are ignored, as readRow
    // expects exactly one cell for each column.
    const auto cellAt = [&cells](std::size_t i) { return i < cells.size() ? cells[i] : SqlCell{{}, true}; };
    // This pass only measures, so that the row can be refused, or its space reserved, before a
    // byte of it is stored. A null takes 1 spool byte, a text 5 plus its length: null and abc make
    // 1 + 8 = 9. The storing loop at the end must come to the same sum.
    for (std::size_t i = 0; i < columns; ++i) {
        const SqlCell cell = cellAt(i);
        m_notes[i].clear();
        m_keep[i] = cell.isNull ? 0 : utf8Prefix(cell.text, std::size_t(m_limits.maxValueBytes));
        if (!cell.isNull && m_keep[i] < cell.text.size())
            m_notes[i] = valueCutNote(qint64(m_keep[i]), qint64(cell.text.size()));
        const std::size_t kept = m_keep[i] + m_notes[i].size();
        cost += 2 * static_cast<qint64>(m_cellNames[i].size()) + 17 +
                (cell.isNull ? 60 : wireSize(cell.text.substr(0, m_keep[i])) + qint64(m_notes[i].size()));
        bytes += cell.isNull ? 1 : 5 + kept;
    }
    if (m_earlierWireBytes + m_wireBytes + cost > m_limits.maxReplyBytes) {
        const double mib = static_cast<double>(m_limits.maxReplyBytes) / (1024.0 * 1024.0);
        m_truncated = QStringLiteral("first %1 rows (reply size limit of %2 MiB)")
                          .arg(grouped(m_rows))
                          .arg(mib, 0, 'g', 4);
        return false;
    }
    // Streamed, only what an earlier table keeps is spooled (one row more than it keeps, which
    // says that it was cut): the table may still turn out not to be the last.
    const bool spool = !m_out || m_rows <= earlierTableRows;
    char *out = spool ? reserveRow(bytes) : nullptr;
    if (spool && !out)
        return false;
    if (m_out) {
        announceTable();
        toReply([&](soap::DocumentWriter &reply) {
            reply.startElement("Row");
            for (std::size_t i = 0; i < columns; ++i) {
                const SqlCell cell = cellAt(i);
                if (cell.isNull || m_notes[i].empty()) {
                    writeCell(reply, m_cellNames[i], cell);
                    continue;
                }
                const std::string shown = std::string(cell.text.substr(0, m_keep[i])) + m_notes[i];
                writeCell(reply, m_cellNames[i], SqlCell{shown, false});
            }
            reply.endElement();
        });
        // A failed write has called fail(), which drops the spool. The pointer from reserveRow()
        // is void then, so nothing may be stored through it.
        if (failed())
            return false;
        // Rows that come slowly are sent as they come, not once a piece is full.
        if (const auto now = std::chrono::steady_clock::now(); now - m_flushed >= flushInterval) {
            m_flushed = now;
            toReply([](soap::DocumentWriter &reply) { reply.flushToSink(); });
            if (failed())
                return false;
        }
    }
    m_wireBytes += cost;
    ++m_rows;
    if (!spool)
        return true;
    for (std::size_t i = 0; i < columns; ++i) {
        const SqlCell cell = cellAt(i);
        if (cell.isNull) {
            *out++ = nullCell;
            continue;
        }
        const std::string &note = m_notes[i];
        const auto length = static_cast<std::uint32_t>(m_keep[i] + note.size());
        *out++ = textCell;
        std::memcpy(out, &length, sizeof length);
        out += sizeof length;
        std::memcpy(out, cell.text.data(), m_keep[i]);
        out += m_keep[i];
        std::memcpy(out, note.data(), note.size());
        out += note.size();
    }
    return true;
}

char *SqlResult::reserveRow(std::size_t bytes)
{
    // A row lies in one chunk, as readRow needs it in one piece. If the rest of the last chunk is
    // too small it stays unused, and a row longer than 256 KiB gets a chunk of its own size.
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < bytes) {
        Chunk chunk;
        chunk.capacity = std::max(chunkBytes, bytes);
        // Passing memorySpoolBytes moves the chunks so far to the file and starts afresh in
        // memory. With no chunk yet there is nothing to move, so a single oversized row is still
        // held in memory.
        if (!m_chunks.empty() && m_spooled + chunk.capacity > memorySpoolBytes && !spill())
            return nullptr;
        if (!m_memory.growTo(qint64(m_spooled + chunk.capacity))) {
            fail(MemoryBudget::busyMessage());
            return nullptr;
        }
        chunk.data.reset(new char[chunk.capacity]);
        m_spooled += chunk.capacity;
        m_chunks.push_back(std::move(chunk));
    }
    Chunk &chunk = m_chunks.back();
    char *at = chunk.data.get() + chunk.used;
    chunk.used += bytes;
    return at;
}

void SqlResult::endTable()
{
    // A table without rows is announced here at the latest, so its column names still reach the
    // client.
    if (m_tableOpen && m_out) {
        announceTable();
        // A table's last rows go now: the next statement may take long.
        m_flushed = std::chrono::steady_clock::now();
        toReply([](soap::DocumentWriter &reply) { reply.flushToSink(); });
    }
    m_tableOpen = false;
}

template <typename Write> void SqlResult::toReply(Write &&write)
{
    // After one failed write the others are skipped: the document may have stopped midway, and the
    // first exception is the one finishStream() throws on.
    if (!m_out || m_writeFailure)
        return;
    try {
        write(*m_out);
    } catch (...) {
        // Thrown inside the database's row loop it would skip its clean-up: the run fails instead,
        // which stops the statement, and the failure goes on once the run is over.
        m_writeFailure = std::current_exception();
        fail(QStringLiteral("The reply could not be written to its end."));
    }
}

void SqlResult::announceTable()
{
    if (!m_out || m_tableAnnounced || m_tableOutcome < 0)
        return;
    m_tableAnnounced = true;
    // The table's first row goes at once: it is what the client waits for.
    m_flushed = {};
    toReply([this](soap::DocumentWriter &out) {
        // The first table opens the root and leaves it open, so that rows follow as its children
        // until finishStream() closes it. A later table is marked by an empty NextTable element
        // between the rows. Statement counts outcomes from 1, commands included.
        const bool first = !m_rootWritten;
        m_rootWritten = true;
        out.startElement(first ? "Result" : "NextTable");
        if (first)
            out.attribute("ResultType", "xml");
        out.attribute("ColumnNames", m_columnNames);
        out.attribute("Statement", std::to_string(m_tableOutcome + 1));
        if (!first)
            out.endElement();
    });
}

void SqlResult::archiveTable()
{
    Outcome &outcome = m_outcomes[static_cast<std::size_t>(m_tableOutcome)];
    // The count is of all rows taken, even if fewer are kept in the text below.
    outcome.rows = m_rows;
    outcome.truncated = m_truncated;
    m_tableOutcome = -1;
    QString rows;
    qint64 kept = 0;
    QString cut;
    QString row;
    const std::size_t columns = m_cellNames.size();
    forEachChunk([&](const char *at, std::size_t used) {
        const char *const end = at + used;
        while (at < end && cut.isEmpty()) {
            row = QStringLiteral("<Row>");
            at = readRow(at, columns, [&](std::size_t column, const SqlCell &cell) {
                const QLatin1String name(m_cellNames[column].data(), qsizetype(m_cellNames[column].size()));
                row += QLatin1Char('<') + name;
                if (cell.isNull) {
                    row += QLatin1String(" IsNull=\"yes\" TextColor=\"#9E9E9E\">NULL");
                } else {
                    row += QLatin1Char('>');
                    appendXmlText(row, QString::fromUtf8(cell.text.data(), qsizetype(cell.text.size())),
                                  false);
                }
                row += QLatin1String("</") + name + QLatin1Char('>');
            });
            row += QLatin1String("</Row>");
            const qint64 cost = attributeWireSize(row);
            // The row that fails a test sets the note, which ends both loops. Rows of earlier
            // tables may use up to half of the reply limit, 16 MiB of the default 32, which leaves
            // room for the last table.
            if (kept >= earlierTableRows) {
                cut = QStringLiteral("first %1 rows (only the last result of a text is sent in full)")
                          .arg(grouped(kept));
            } else if (m_earlierWireBytes + cost > m_limits.maxReplyBytes / 2) {
                cut = QStringLiteral("first %1 rows (reply size limit)").arg(grouped(kept));
            } else {
                rows += row;
                m_earlierWireBytes += cost;
                ++kept;
            }
        }
        return cut.isEmpty();
    });
    // A cut made here keeps fewer rows than the table's own limit did, so its note wins.
    if (cut.isEmpty() && !m_truncated.isEmpty())
        cut = m_truncated;
    QString xml = QStringLiteral("<Result ResultType=\"xml\" ColumnNames=\"");
    appendXmlText(xml, m_columnNames, true);
    xml += QLatin1Char('"');
    if (!cut.isEmpty()) {
        xml += QLatin1String(" Truncated=\"");
        appendXmlText(xml, cut, true);
        xml += QLatin1Char('"');
    }
    xml += QLatin1Char('>') + rows + QLatin1String("</Result>");
    // The loop has counted the rows already, so only the wrapper around them is added: the whole
    // text's size less that of the rows.
    m_earlierWireBytes += attributeWireSize(xml) - attributeWireSize(rows);
    outcome.tableXml = std::move(xml);
    dropSpool();
    m_rows = 0;
    m_wireBytes = 0;
    m_truncated.clear();
}

void SqlResult::addCommand(const QString &outcome)
{
    if (m_tableOpen)
        endTable();
    // The table before it stays the current one: only a new beginTable() or a failure archives it,
    // so a command after a query does not push that query's rows out of the reply.
    m_commands << outcome;
    m_outcomes.push_back({Outcome::Kind::Command, outcome, 0, {}, {}});
}

void SqlResult::fail(const QString &message, int statement)
{
    const QString shown =
        message.isEmpty() ? QStringLiteral("The database reported an error without a message.") : message;
    m_error = statement > 1 ? QStringLiteral("Statement %1: %2").arg(statement).arg(shown) : shown;
    m_tableOpen = false;
    const auto count = static_cast<int>(m_outcomes.size());
    // The error takes the failing statement's place in the list. With 3 outcomes and statement 2
    // the position is 1: the second and third go and the error becomes the second. A number
    // outside 1 to 3 gives position 3, which appends the error.
    const int position = statement >= 1 && statement <= count ? statement - 1 : count;
    // The failing statement's own table, if it began one, goes with it; an earlier one stays.
    if (position <= m_tableOutcome)
        m_tableOutcome = -1;
    else if (m_tableOutcome >= 0)
        archiveTable();
    m_outcomes.resize(static_cast<std::size_t>(position));
    m_outcomes.push_back({Outcome::Kind::Error, shown, 0, {}, {}});
    // This comes after archiveTable(), which still reads the spool.
    dropSpool();
    m_wireBytes = 0;
    m_memory.release();
}

void SqlResult::markRolledBack()
{
    for (Outcome &outcome : m_outcomes) {
        if (outcome.kind == Outcome::Kind::Command)
            outcome.text += QStringLiteral(" (rolled back)");
    }
}

QString SqlResult::outcomesText() const
{
    QStringList lines;
    for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
        const Outcome &outcome = m_outcomes[i];
        switch (outcome.kind) {
        case Outcome::Kind::Command:
            lines << QStringLiteral("command\t") + outcomeField(outcome.text);
            break;
        case Outcome::Kind::Error:
            lines << QStringLiteral("error\t") + outcomeField(outcome.text);
            break;
        case Outcome::Kind::Rows: {
            // The current table's count and note are still in the members; archiveTable() copies
            // them into the outcome only when the table is replaced. A cut table's line has three
            // fields with tabs between: rows, the count and the note.
            const bool last = static_cast<int>(i) == m_tableOutcome;
            const qint64 rows = last ? m_rows : outcome.rows;
            const QString &note = last ? m_truncated : outcome.truncated;
            QString line = QStringLiteral("rows\t") + QString::number(rows);
            if (!note.isEmpty())
                line += QLatin1Char('\t') + outcomeField(note);
            lines << line;
            break;
        }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void SqlResult::setRootAttribute(const QString &name, const QString &value)
{
    m_rootAttributes.append({name, value});
}

void SqlResult::writeSummary(soap::DocumentWriter &out)
{
    // Must directly follow a startElement, while attributes can still be added. After a failure
    // the error replaces the root attributes, but the outcomes are written in both cases.
    if (failed()) {
        out.attribute("Error", m_error);
        out.attribute("ErrorCode", m_errorCode);
    } else {
        for (const auto &[name, value] : std::as_const(m_rootAttributes))
            out.attribute(name.toStdString(), value);
    }
    if (m_outcomes.empty())
        return;
    out.attribute("Outcomes", outcomesText());
    for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
        // The number is the outcome's place in the list, so Table2 belongs to the second line of
        // Outcomes, and commands leave gaps in the numbering.
        if (!m_outcomes[i].tableXml.isEmpty())
            out.attribute("Table" + std::to_string(i + 1), m_outcomes[i].tableXml);
    }
}

void SqlResult::streamInto(soap::DocumentWriter &out)
{
    m_out = &out;
}

void SqlResult::finishStream()
{
    // Taking the writer away first makes toReply() do nothing from here on, even if an exception
    // leaves this method.
    soap::DocumentWriter *out = std::exchange(m_out, nullptr);
    if (m_writeFailure)
        std::rethrow_exception(std::exchange(m_writeFailure, nullptr));
    if (!out)
        return;
    // No table was announced, so the root is still unwritten and the whole reply can take the form
    // it has without streaming.
    if (!m_rootWritten) {
        write(*out);
        return;
    }
    // The root's start tag went out with the first table, too early for the outcomes, so they
    // follow the rows in an element of their own. The first endElement closes it, the second the
    // root.
    out->startElement("Outcome");
    writeSummary(*out);
    if (!failed()) {
        if (!m_truncated.isEmpty())
            out->attribute("Truncated", m_truncated);
        if (!m_commands.isEmpty())
            out->attribute("Message", m_commands.join(QLatin1Char('\n')));
    }
    out->endElement();
    out->endElement();
    dropSpool();
}

void SqlResult::write(soap::DocumentWriter &out)
{
    out.startElement("Result");
    writeSummary(out);
    // A failed run sends no rows here; those of an earlier table can still be in the Table
    // attributes.
    if (failed()) {
        out.endElement();
        return;
    }
    if (m_tableOutcome < 0) {
        out.attribute("ResultType", "string");
        out.text(m_commands.isEmpty() ? QStringLiteral("The text held no statement to run.")
                                      : m_commands.join(QLatin1Char('\n')));
        out.endElement();
        return;
    }
    out.attribute("ResultType", "xml");
    out.attribute("ColumnNames", m_columnNames);
    if (!m_truncated.isEmpty())
        out.attribute("Truncated", m_truncated);
    if (!m_commands.isEmpty())
        out.attribute("Message", m_commands.join(QLatin1Char('\n')));
    const std::size_t columns = m_cellNames.size();
    // Cells were stored already cut and with their notes, so they are written as they stand.
    forEachChunk([&](const char *at, std::size_t used) {
        const char *const end = at + used;
        while (at < end) {
            out.startElement("Row");
            at = readRow(at, columns, [&](std::size_t column, const SqlCell &cell) {
                writeCell(out, m_cellNames[column], cell);
            });
            out.endElement();
        }
        return true;
    });
    dropSpool();
    out.endElement();
}

} // namespace ornavel::gateway
