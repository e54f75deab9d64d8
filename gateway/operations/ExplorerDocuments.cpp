/*
 * Turns the explorer's results into XML text. Small results go through gridDocument or
 * textDocument, which build the whole string at once. A data page goes through StreamedGrid
 * instead: rowStream() feeds rows into a SqlResult as they arrive, markCut() notes that the table
 * goes on, and write() puts everything into the reply. That order matters, because markCut() uses
 * the row count the stream has left behind.
 */
#include "operations/ExplorerDocuments.h"

#include "soap/SoapMessage.h"

#include <QLocale>

namespace ornavel::gateway {

namespace {

const QString nullColor = QStringLiteral("#9E9E9E");

// The column-name list is split at every ",", so a caption must not hold one.
QString caption(const QString &text)
{
    QString shown = text;
    // U+201A looks like a comma but does not split the list, so the caption "Size, MB" stays one
    // column.
    shown.replace(QLatin1Char(','), QChar(0x201A));
    return shown;
}

void appendEscaped(QString &out, QStringView text)
{
    out += soap::escapeXml(text);
}

// Leaves the start tag open, so the caller must add the ">". The captions are joined first and
// escaped as one attribute value.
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

// Only ASCII letters, digits, "_", "-" and "." are accepted, which is stricter than XML.
// "ORDER_ID" stays; "2ND" at index 1 starts with a digit and becomes COLUMN_2. Names that start
// with "xml" in any case are reserved by the XML standard and are replaced too.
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
    // names and kinds run parallel to the columns and are indexed by cell below, so no row may
    // have more cells than there are columns.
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
        // The row is walked twice because its marks are attributes and must be written before the
        // start tag closes. A null or empty mark is left out.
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
            // A null cell still gets its empty element, so every row has the same cells; in this
            // document null and empty text look alike.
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

StreamedGrid::StreamedGrid(SqlLimits limits, QString errorCode, std::shared_ptr<MemoryBudget> memory)
    : m_result(std::make_unique<SqlResult>(limits, std::move(errorCode), std::move(memory)))
{
}

RowStream StreamedGrid::rowStream()
{
    RowStream stream;
    // Both callbacks hold this, so the grid must stay in place and outlive the stream.
    stream.onColumns = [this](const std::vector<ColumnInfo> &columns) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const ColumnInfo &column : columns)
            names.push_back(column.name.toStdString());
        m_result->beginTable(names);
        return true;
    };
    stream.onRow = [this](const std::vector<CellRef> &cells) {
        // A negative cap means no limit. With a cap of 200, the 201st call finds m_rows at 200,
        // sets m_moreRows and stops without keeping the row.
        if (m_rowCap >= 0 && m_rows >= m_rowCap) {
            m_moreRows = true;
            return false;
        }
        m_cells.resize(cells.size());
        // The cells are views into the delivered row, not copies, and serve only for the addRow()
        // call below. The vector is a member so that its storage is reused from row to row.
        for (std::size_t i = 0; i < cells.size(); ++i)
            m_cells[i] = {std::string_view(cells[i].data, std::size_t(cells[i].size)), cells[i].isNull};
        // A page past a cap has nothing more to show: the rest is not read.
        if (!m_result->addRow(m_cells))
            return false;
        ++m_rows;
        return true;
    };
    return stream;
}

void StreamedGrid::markCut(const RowEstimate &table)
{
    // A fixed locale keeps the digits the same on every host: 1500 rows read "first 1,500 rows".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    m_cut = QStringLiteral("first %1 rows").arg(english.toString(m_rows));
    // A count that is only a bound goes into the note as text. Another known source gives a number
    // for the RowEstimate attribute, and an unknown one adds nothing.
    if (table.source == RowEstimate::Source::AboveBound)
        m_cut += QStringLiteral(" (the table has %1 rows)").arg(table.text());
    else if (table.source != RowEstimate::Source::Unknown)
        m_rowEstimate = table.rows;
}

void StreamedGrid::write(soap::DocumentWriter &out)
{
    // The table that onColumns began must be closed before the document is written.
    m_result->endTable();
    if (!m_cut.isEmpty())
        m_result->markCut(m_cut);
    // An estimate of 0 is written as well; -1 stands for none.
    if (m_rowEstimate >= 0)
        m_result->setRootAttribute(QStringLiteral("RowEstimate"), QString::number(m_rowEstimate));
    m_result->write(out);
}

QString StreamedGrid::error() const
{
    return m_result->error();
}

MemoryHold StreamedGrid::takeMemory()
{
    return m_result->takeMemory();
}

} // namespace ornavel::gateway
