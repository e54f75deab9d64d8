#include "targets/SqlResult.h"

#include "soap/ReplyWriter.h"

#include <QLocale>
#include <QSet>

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
    qint64 size = static_cast<qint64>(text.size());
    for (const char c : text) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\r')
            size += 8;
    }
    return size;
}

} // namespace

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

SqlResult::SqlResult(SqlLimits limits, QString errorCode)
    : m_limits(limits), m_errorCode(std::move(errorCode))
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
    m_current.clear();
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
    if (!m_truncated.isEmpty())
        return false;
    if (m_rows >= m_limits.maxRows) {
        m_truncated = QStringLiteral("first %1 rows").arg(grouped(m_rows));
        return false;
    }
    qint64 cost = 22; // the row's own tags
    for (std::size_t i = 0; i < m_cellNames.size(); ++i) {
        const SqlCell cell = i < cells.size() ? cells[i] : SqlCell{{}, true};
        cost +=
            2 * static_cast<qint64>(m_cellNames[i].size()) + 17 + (cell.isNull ? 60 : wireSize(cell.text));
    }
    if (m_wireBytes + cost > m_limits.maxReplyBytes) {
        const double mib = static_cast<double>(m_limits.maxReplyBytes) / (1024.0 * 1024.0);
        m_truncated = QStringLiteral("first %1 rows (reply size limit of %2 MiB)")
                          .arg(grouped(m_rows))
                          .arg(mib, 0, 'g', 4);
        return false;
    }
    m_wireBytes += cost;
    ++m_rows;
    for (std::size_t i = 0; i < m_cellNames.size(); ++i) {
        const SqlCell cell = i < cells.size() ? cells[i] : SqlCell{{}, true};
        if (cell.isNull) {
            spool(std::string_view(&nullCell, 1));
            continue;
        }
        const auto length = static_cast<std::uint32_t>(cell.text.size());
        char head[5];
        head[0] = textCell;
        std::memcpy(head + 1, &length, sizeof length);
        spool(std::string_view(head, sizeof head));
        spool(cell.text);
    }
    return true;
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
    std::string().swap(m_current);
}

void SqlResult::setRootAttribute(const QString &name, const QString &value)
{
    m_rootAttributes.append({name, value});
}

void SqlResult::spool(std::string_view bytes)
{
    if (m_current.capacity() < chunkBytes)
        m_current.reserve(chunkBytes);
    m_current += bytes;
    if (m_current.size() >= chunkBytes) {
        m_chunks.push_back(std::move(m_current));
        m_current = std::string();
    }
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
    if (!m_current.empty())
        m_chunks.push_back(std::move(m_current));
    std::string().swap(m_current);

    // A cell may straddle two chunks; `pending` holds the bytes carried over.
    const std::size_t columns = m_cellNames.size();
    std::size_t column = 0;
    std::string pending;
    std::size_t chunkIndex = 0;
    std::size_t offset = 0;
    const auto take = [&](std::size_t count) -> std::string_view {
        pending.clear();
        while (pending.size() < count && chunkIndex < m_chunks.size()) {
            std::string &chunk = m_chunks[chunkIndex];
            const std::size_t available = chunk.size() - offset;
            const std::size_t wanted = count - pending.size();
            if (pending.empty() && available >= wanted) {
                const std::string_view view(chunk.data() + offset, wanted);
                offset += wanted;
                return view;
            }
            const std::size_t n = std::min(available, wanted);
            pending.append(chunk.data() + offset, n);
            offset += n;
            if (offset == chunk.size()) {
                std::string().swap(chunk);
                ++chunkIndex;
                offset = 0;
            }
        }
        return pending;
    };
    for (qint64 row = 0; row < m_rows; ++row) {
        out.startElement("Row");
        for (column = 0; column < columns; ++column) {
            const std::string &name = m_cellNames[column];
            const char marker = take(1).front();
            if (marker == nullCell) {
                out.startElement(name);
                out.attribute("IsNull", "yes");
                out.attribute("TextColor", "#9E9E9E");
                out.text("NULL");
                out.endElement();
                continue;
            }
            std::uint32_t length = 0;
            std::memcpy(&length, take(sizeof length).data(), sizeof length);
            if (length == 0) {
                out.startElement(name);
                out.endElement();
            } else {
                out.textElement(name, take(length));
            }
        }
        out.endElement();
        // Release each chunk once read, so the spool shrinks while the reply grows.
        if (chunkIndex < m_chunks.size() && offset == m_chunks[chunkIndex].size()) {
            std::string().swap(m_chunks[chunkIndex]);
            ++chunkIndex;
            offset = 0;
        }
    }
    m_chunks.clear();
    out.endElement();
}

} // namespace ornavel::gateway
