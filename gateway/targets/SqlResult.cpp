#include "targets/SqlResult.h"

#include "soap/ReplyWriter.h"

#include <QLocale>
#include <QSet>

#include <array>
#include <cstring>

namespace ornavel::gateway {

namespace {

constexpr std::size_t chunkBytes = 256 * 1024;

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
        for (const unsigned char c : {'&', '<', '>', '"', '\r'})
            table[c] = 8;
        return table;
    }();
    qint64 size = static_cast<qint64>(text.size());
    for (const char c : text)
        size += extra[static_cast<unsigned char>(c)];
    return size;
}

} // namespace

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t end = maxBytes;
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
        const bool reserved = name.size() >= 3 && QByteArray(name.data(), 3).toLower() == "xml";
        if (!startsWell || reserved)
            name.insert(name.begin(), '_');
        std::string unique = name;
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

QString SqlResult::rowsAffected(qint64 count)
{
    return count == 1 ? QStringLiteral("1 row affected")
                      : QStringLiteral("%1 rows affected").arg(grouped(count));
}

void SqlResult::beginTable(const std::vector<std::string> &columnNames)
{
    ++m_statements;
    m_inTable = true;
    m_chunks.clear();
    m_spooled = 0;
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
}

bool SqlResult::addRow(const std::vector<SqlCell> &cells)
{
    if (!m_truncated.isEmpty() || failed())
        return false;
    if (m_rows >= m_limits.maxRows) {
        m_truncated = QStringLiteral("first %1 rows").arg(grouped(m_rows));
        return false;
    }
    qint64 cost = 22; // the row's own tags
    std::size_t bytes = 0;
    const std::size_t columns = m_cellNames.size();
    m_keep.resize(columns);
    m_notes.resize(columns);
    const auto cellAt = [&cells](std::size_t i) { return i < cells.size() ? cells[i] : SqlCell{{}, true}; };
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
    if (m_wireBytes + cost > m_limits.maxReplyBytes) {
        const double mib = static_cast<double>(m_limits.maxReplyBytes) / (1024.0 * 1024.0);
        m_truncated = QStringLiteral("first %1 rows (reply size limit of %2 MiB)")
                          .arg(grouped(m_rows))
                          .arg(mib, 0, 'g', 4);
        return false;
    }
    char *out = reserveRow(bytes);
    if (!out)
        return false;
    m_wireBytes += cost;
    ++m_rows;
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
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < bytes) {
        Chunk chunk;
        chunk.capacity = std::max(chunkBytes, bytes);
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

void SqlResult::addCommand(const QString &outcome)
{
    ++m_statements;
    m_commands << outcome;
}

void SqlResult::fail(const QString &message)
{
    m_error =
        message.isEmpty() ? QStringLiteral("The database reported an error without a message.") : message;
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_spooled = 0;
    m_memory.release();
}

void SqlResult::setRootAttribute(const QString &name, const QString &value)
{
    m_rootAttributes.append({name, value});
}

void SqlResult::write(soap::DocumentWriter &out)
{
    out.startElement("Result");
    if (failed()) {
        out.attribute("Error", m_error);
        out.attribute("ErrorCode", m_errorCode);
        out.endElement();
        return;
    }
    for (const auto &[name, value] : std::as_const(m_rootAttributes))
        out.attribute(name.toStdString(), value);
    if (!m_inTable) {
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
    for (Chunk &chunk : m_chunks) {
        const char *at = chunk.data.get();
        const char *const end = at + chunk.used;
        while (at < end) {
            out.startElement("Row");
            for (std::size_t column = 0; column < columns; ++column) {
                const std::string &name = m_cellNames[column];
                if (*at++ == nullCell) {
                    out.startElement(name);
                    out.attribute("IsNull", "yes");
                    out.attribute("TextColor", "#9E9E9E");
                    out.text("NULL");
                    out.endElement();
                    continue;
                }
                std::uint32_t length = 0;
                std::memcpy(&length, at, sizeof length);
                at += sizeof length;
                if (length == 0) {
                    out.startElement(name);
                    out.endElement();
                } else {
                    out.textElement(name, std::string_view(at, length));
                }
                at += length;
            }
            out.endElement();
        }
        // Released once written, so the spool shrinks while the reply grows.
        chunk.data.reset();
    }
    m_chunks.clear();
    out.endElement();
}

} // namespace ornavel::gateway
