#include "operations/ExplorerDocuments.h"

#include "soap/SoapMessage.h"
#include "targets/SqlResult.h"

#include <QLocale>

namespace ornavel::gateway {

namespace {

const QString nullColor = QStringLiteral("#9E9E9E");

// The column-name list is split at every ",", so a caption must not hold one.
QString caption(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char(','), QChar(0x201A));
    return shown;
}

void appendEscaped(QString &out, QStringView text)
{
    out += soap::escapeXml(text);
}

QString rootStart(const QStringList &captions, bool vertical)
{
    QStringList shown;
    shown.reserve(captions.size());
    for (const QString &c : captions)
        shown << caption(c);
    QString root = QStringLiteral("<Result ResultType=\"xml\" ColumnNames=\"");
    appendEscaped(root, shown.join(QLatin1Char(',')));
    root += QLatin1Char('"');
    if (vertical)
        root += QStringLiteral(" Direction=\"V\"");
    return root;
}

} // namespace

QString cellElementName(const QString &column, int index)
{
    bool valid = !column.isEmpty() && !column.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
    for (int i = 0; valid && i < column.size(); ++i) {
        const QChar c = column.at(i);
        const bool letter = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                           c == QLatin1Char('.');
        valid = letter || (i > 0 && other);
    }
    return valid ? column : QStringLiteral("COLUMN_%1").arg(index + 1);
}

QString gridDocument(const Grid &grid)
{
    const Table &table = grid.table;
    std::vector<QString> names;
    std::vector<int> kinds; // 0 cell, 1 back colour, 2 image row
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const QString &name = table.columns[i].name;
        kinds.push_back(name == QLatin1String("@BackColor")      ? 1
                        : name == QLatin1String("@ValueIsImage") ? 2
                                                                 : 0);
        names.push_back(cellElementName(name, int(i)));
    }
    QString out = rootStart(grid.captions, grid.vertical) + QLatin1Char('>');
    for (const std::vector<Value> &row : table.rows) {
        out += QStringLiteral("<Row");
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (kinds[i] == 0 || !row[i] || row[i]->isEmpty())
                continue;
            out += kinds[i] == 1 ? QStringLiteral(" BackColor=\"") : QStringLiteral(" ValueIsImage=\"");
            appendEscaped(out, *row[i]);
            out += QLatin1Char('"');
        }
        out += QLatin1Char('>');
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (kinds[i] != 0)
                continue;
            out += QLatin1Char('<') + names[i] + QLatin1Char('>');
            if (row[i])
                appendEscaped(out, *row[i]);
            out += QLatin1String("</") + names[i] + QLatin1Char('>');
        }
        out += QStringLiteral("</Row>");
    }
    out += QStringLiteral("</Result>");
    return out;
}

QString textDocument(const QString &text)
{
    QString out = QStringLiteral("<Result ResultType=\"string\">");
    appendEscaped(out, text);
    out += QStringLiteral("</Result>");
    return out;
}

StreamedGrid::StreamedGrid(SqlLimits limits, std::shared_ptr<MemoryBudget> memory)
    : m_limits(limits), m_memory(std::move(memory))
{
}

RowStream StreamedGrid::rowStream()
{
    RowStream stream;
    stream.onColumns = [this](const std::vector<ColumnInfo> &columns) {
        QStringList captions;
        m_names.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            captions << columns[i].name;
            m_names.push_back(cellElementName(columns[i].name, int(i)));
        }
        m_head = rootStart(captions, false);
        return true;
    };
    stream.onRow = [this](const std::vector<CellRef> &cells) {
        if (m_rowCap >= 0 && m_rows >= m_rowCap) {
            m_moreRows = true;
            return false;
        }
        const qsizetype before = m_body.size();
        qint64 wider = 0; // what the values take in UTF-8 beyond their characters
        m_body += QStringLiteral("<Row>");
        for (std::size_t i = 0; i < cells.size() && i < m_names.size(); ++i) {
            const QString &name = m_names[i];
            if (cells[i].isNull) {
                m_body += QLatin1Char('<') + name + QStringLiteral(" TextColor=\"") + nullColor +
                          QStringLiteral("\">NULL</") + name + QLatin1Char('>');
                continue;
            }
            m_body += QLatin1Char('<') + name + QLatin1Char('>');
            const std::string_view value(cells[i].data, std::size_t(cells[i].size));
            const std::size_t kept = utf8Prefix(value, std::size_t(m_limits.maxValueBytes));
            const QString text = QString::fromUtf8(value.data(), qsizetype(kept));
            wider += qint64(kept) - text.size();
            appendEscaped(m_body, text);
            if (kept < value.size())
                appendEscaped(m_body,
                              QString::fromStdString(valueCutNote(qint64(kept), qint64(value.size()))));
            m_body += QLatin1String("</") + name + QLatin1Char('>');
        }
        m_body += QStringLiteral("</Row>");
        const qint64 rowBytes = qint64(m_body.size() - before) + wider;
        if (m_rows > 0 && m_replyBytes + rowBytes > m_limits.maxReplyBytes) {
            m_body.truncate(before);
            m_body.squeeze();
            const double mib = double(m_limits.maxReplyBytes) / (1024.0 * 1024.0);
            m_truncated = QStringLiteral("first %1 rows (reply size limit of %2 MiB)")
                              .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(m_rows))
                              .arg(mib, 0, 'g', 4);
            return false;
        }
        // Held as UTF-16, and once more while the reply is written from it.
        if (!m_memory.growTo(4 * qint64(m_body.capacity()))) {
            m_error = MemoryBudget::busyMessage();
            m_body.clear();
            m_body.squeeze();
            return false;
        }
        m_replyBytes += rowBytes;
        ++m_rows;
        return true;
    };
    return stream;
}

void StreamedGrid::markCut(const RowEstimate &table)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    m_truncated = QStringLiteral("first %1 rows").arg(english.toString(m_rows));
    if (table.source == RowEstimate::Source::AboveBound)
        m_truncated += QStringLiteral(" (the table has %1 rows)").arg(table.text());
    else if (table.source != RowEstimate::Source::Unknown)
        m_rowEstimate = table.rows;
}

QString StreamedGrid::document()
{
    if (m_head.isEmpty())
        m_head = rootStart({}, false);
    if (!m_truncated.isEmpty()) {
        m_head += QStringLiteral(" Truncated=\"");
        appendEscaped(m_head, m_truncated);
        m_head += QLatin1Char('"');
    }
    if (m_rowEstimate >= 0)
        m_head += QStringLiteral(" RowEstimate=\"%1\"").arg(m_rowEstimate);
    return m_head + QLatin1Char('>') + m_body + QStringLiteral("</Result>");
}

} // namespace ornavel::gateway
