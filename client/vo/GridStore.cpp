#include "vo/GridStore.h"

#include <algorithm>
#include <limits>

namespace {

bool isYes(const QString &value)
{
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

bool isYes(std::string_view value)
{
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

} // namespace

std::shared_ptr<const GridStore> GridStore::empty()
{
    static const std::shared_ptr<const GridStore> none = std::make_shared<GridStore>();
    return none;
}

std::shared_ptr<const GridStore> GridStore::overRows(const ornavel::DocumentList &rows,
                                                     const GridColumnList &columns)
{
    auto store = std::make_shared<GridStore>();
    store->m_columnList = columns.isNone() ? GridColumnList::createEmpty() : columns;
    store->m_rows = rows.size();
    store->m_kept = rows.isNone() ? ornavel::DocumentList::createEmpty() : rows;
    for (const GridColumn &column : store->m_columnList)
        store->m_fields.push_back(column.dataFieldUtf8());
    return store;
}

ornavel::Document GridStore::cellElement(int row, int column) const
{
    const char *field = m_fields[static_cast<std::size_t>(column)].constData();
    if (!field[0] || field[0] == '@')
        return {};
    return m_kept.at(row).child(field);
}

bool GridStore::isPresent(int row, int column) const
{
    if (m_kept.isNone())
        return flags(row, column) & Present;
    if (!inRange(row, column) || m_fields[static_cast<std::size_t>(column)].isEmpty())
        return false;
    return m_kept.at(row).hasValue(m_fields[static_cast<std::size_t>(column)].constData());
}

bool GridStore::isNull(int row, int column) const
{
    if (m_kept.isNone())
        return flags(row, column) & Null;
    return inRange(row, column) && isYes(cellElement(row, column).attribute("IsNull"));
}

GridStore::Builder::Builder(const GridColumnList &columns)
{
    for (const GridColumn &column : columns) {
        m_fields.push_back(column.dataFieldUtf8());
        m_attributeColumns = m_attributeColumns || column.dataFieldUtf8().startsWith('@');
    }
    m_batch.segment.columns.resize(m_fields.size());
    m_row.assign(m_fields.size(), 0);
}

int GridStore::Builder::cellColumn(std::string_view name) const
{
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const QByteArray &field = m_fields[c];
        if (!field.isEmpty() && field[0] != '@' && std::string_view(field.constData(), field.size()) == name)
            return static_cast<int>(c);
    }
    return -1;
}

int GridStore::Builder::attributeColumn(std::string_view name) const
{
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const QByteArray &field = m_fields[c];
        if (field.size() > 1 && field[0] == '@' &&
            std::string_view(field.constData() + 1, field.size() - 1) == name)
            return static_cast<int>(c);
    }
    return -1;
}

void GridStore::Builder::beginRow(bool imageRow, std::string_view background)
{
    const int row = totalRows();
    m_imageRow = imageRow;
    if (imageRow)
        m_batch.imageRows.push_back(row);
    else if (!background.empty())
        m_batch.backgrounds.emplace_back(row,
                                         QString::fromUtf8(background.data(), qsizetype(background.size())));
    std::fill(m_row.begin(), m_row.end(), std::uint8_t(0));
}

bool GridStore::Builder::beginCell(int column, bool isNull, std::string_view textColor)
{
    std::uint8_t &flags = m_row[static_cast<std::size_t>(column)];
    if (flags & Present)
        return false;
    flags = Present | (isNull ? Null : 0);
    if (!m_imageRow && !textColor.empty())
        m_batch.textColors.emplace_back(qint64(totalRows()) * qint64(m_fields.size()) + column,
                                        QString::fromUtf8(textColor.data(), qsizetype(textColor.size())));
    return true;
}

void GridStore::Builder::cellText(int column, std::string_view piece)
{
    Column &c = m_batch.segment.columns[static_cast<std::size_t>(column)];
    if (m_batch.segment.rows == 1 && m_reserveRows > 2 && c.ends.size() == 1 && c.bytes.size() == c.ends[0]) {
        // The first row's size, times the rows to come, and a little more: seldom a reallocation.
        c.bytes.reserve(c.bytes.size() * static_cast<std::size_t>(m_reserveRows) * 9 / 8 + 64);
    }
    c.bytes.append(piece.data(), piece.size());
}

void GridStore::Builder::endRow()
{
    Segment &segment = m_batch.segment;
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        if (m_fields[c].isEmpty())
            continue;
        Column &column = segment.columns[c];
        // A batch's text past 4 GiB is far beyond any result budget; its later cells stay empty.
        if (column.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            column.bytes.resize(column.ends.empty() ? 0 : column.ends.back());
            m_row[c] = 0;
        }
        column.ends.push_back(static_cast<std::uint32_t>(column.bytes.size()));
        column.flags.push_back(m_row[c]);
    }
    ++segment.rows;
}

void GridStore::Builder::addRow(const ornavel::Document &row, std::vector<ornavel::Document::CellView> &cells)
{
    const bool imageRow = isYes(row.attribute("ValueIsImage"));
    const std::string background = imageRow ? std::string() : row.attribute("BackColor").toStdString();
    beginRow(imageRow, background);
    row.readCells(cells);
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const char *field = m_fields[c].constData();
        const int column = static_cast<int>(c);
        if (!field[0])
            continue;
        if (field[0] == '@') {
            if (row.hasAttribute(field + 1)) {
                beginCell(column, false, {});
                cellText(column, row.attribute(field + 1).toStdString());
            }
            continue;
        }
        // The first cell of that name, as a lookup by name finds it.
        const std::string_view name(field, static_cast<std::size_t>(m_fields[c].size()));
        const auto cell =
            std::find_if(cells.cbegin(), cells.cend(),
                         [name](const ornavel::Document::CellView &v) { return v.name == name; });
        if (cell == cells.cend())
            continue;
        beginCell(column, isYes(cell->isNull), cell->textColor);
        if (!cell->pieces) {
            cellText(column, cell->text);
        } else {
            const QByteArray joined = row.child(field).ownTextUtf8();
            cellText(column, std::string_view(joined.constData(), static_cast<std::size_t>(joined.size())));
        }
    }
    endRow();
}

std::size_t GridStore::Batch::memory() const
{
    std::size_t bytes = 0;
    for (const Column &column : segment.columns)
        bytes += column.bytes.capacity() + column.ends.capacity() * sizeof(std::uint32_t) +
                 column.flags.capacity();
    return bytes;
}

std::size_t GridStore::Builder::pendingMemory() const
{
    std::size_t bytes = 0;
    for (const Column &column : m_batch.segment.columns)
        bytes += column.bytes.capacity() + column.ends.capacity() * sizeof(std::uint32_t) +
                 column.flags.capacity();
    return bytes;
}

GridStore::Batch GridStore::Builder::take()
{
    Batch out = std::move(m_batch);
    for (Column &column : out.segment.columns) {
        // Only a wide miss is worth the copy.
        if (column.bytes.capacity() > column.bytes.size() + column.bytes.size() / 4 + 4096)
            column.bytes.shrink_to_fit();
        if (column.ends.capacity() > column.ends.size() + column.ends.size() / 4 + 1024) {
            column.ends.shrink_to_fit();
            column.flags.shrink_to_fit();
        }
    }
    m_batch = Batch();
    m_batch.segment.first = out.segment.first + out.segment.rows;
    m_batch.segment.columns.resize(m_fields.size());
    return out;
}

std::shared_ptr<GridStore> GridStore::forColumns(const GridColumnList &columns)
{
    auto store = std::make_shared<GridStore>();
    store->m_columnList = columns.isNone() ? GridColumnList::createEmpty() : columns;
    return store;
}

void GridStore::append(Batch batch)
{
    if (batch.segment.rows == 0)
        return;
    // The builder counted from its own first row; the store places the batch after its last.
    const int shift = m_rows - batch.segment.first;
    batch.segment.first = m_rows;
    const qint64 columns = columnCount();
    for (auto &[key, color] : batch.textColors)
        m_textColors.insert(key + qint64(shift) * columns, std::move(color));
    for (auto &[row, back] : batch.backgrounds)
        m_backgrounds.insert(row + shift, std::move(back));
    if (!batch.imageRows.empty()) {
        m_imageRows.resize(static_cast<std::size_t>(m_rows + batch.segment.rows));
        for (const int row : batch.imageRows)
            m_imageRows[static_cast<std::size_t>(row + shift)] = true;
    }
    m_rows += batch.segment.rows;
    m_segments.push_back(std::move(batch.segment));
}

std::pair<const GridStore::Segment *, std::size_t> GridStore::locate(int row) const
{
    if (m_segments.size() == 1)
        return {&m_segments.front(), static_cast<std::size_t>(row)};
    const auto after = std::upper_bound(m_segments.cbegin(), m_segments.cend(), row,
                                        [](int r, const Segment &s) { return r < s.first; });
    const Segment &segment = *std::prev(after);
    return {&segment, static_cast<std::size_t>(row - segment.first)};
}

std::uint8_t GridStore::flags(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= columnCount())
        return 0;
    const auto [segment, at] = locate(row);
    const Column &c = segment->columns[static_cast<std::size_t>(column)];
    return c.flags.empty() ? 0 : c.flags[at];
}

std::shared_ptr<const GridStore> GridStore::fromRows(const ornavel::DocumentList &rows,
                                                     const GridColumnList &columns)
{
    auto store = forColumns(columns);
    const int count = rows.size();
    Builder builder(store->m_columnList);
    builder.m_reserveRows = count;
    std::vector<QByteArray> fields;
    for (const GridColumn &column : store->m_columnList)
        fields.push_back(column.dataFieldUtf8());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].isEmpty())
            continue;
        builder.m_batch.segment.columns[c].ends.reserve(static_cast<std::size_t>(count));
        builder.m_batch.segment.columns[c].flags.reserve(static_cast<std::size_t>(count));
    }
    std::vector<ornavel::Document::CellView> cells;
    for (int r = 0; r < count; ++r)
        builder.addRow(rows.at(r), cells);
    store->append(builder.take());
    return store;
}

ornavel::Document GridStore::storedTable(const ornavel::Document &table, const GridColumnList &columns)
{
    return withoutRows(table, fromRows(table.children(), columns));
}

ornavel::Document GridStore::withoutRows(const ornavel::Document &table,
                                         std::shared_ptr<const GridStore> store)
{
    ornavel::Document light = ornavel::Document::createElement(table.name());
    for (const auto &[name, value] : table.attributes())
        light.setAttribute(name, value);
    light.setAttachment(std::move(store));
    return light;
}

std::shared_ptr<const GridStore> GridStore::attachedTo(const ornavel::Document &table)
{
    // Only this class attaches anything to a document.
    return std::static_pointer_cast<const GridStore>(table.attachment());
}

std::string_view GridStore::utf8(int row, int column) const
{
    if (!m_kept.isNone() || !inRange(row, column))
        return {};
    // One look for the row's segment serves the flag and the text: a sort reads every cell.
    const auto [segment, at] = locate(row);
    const Column &c = segment->columns[static_cast<std::size_t>(column)];
    if (c.flags.empty() || !(c.flags[at] & Present))
        return {};
    const std::uint32_t begin = at == 0 ? 0 : c.ends[at - 1];
    return std::string_view(c.bytes).substr(begin, c.ends[at] - begin);
}

QString GridStore::text(int row, int column) const
{
    if (!m_kept.isNone()) {
        if (!inRange(row, column) || m_fields[static_cast<std::size_t>(column)].isEmpty())
            return {};
        return m_kept.at(row).value(m_fields[static_cast<std::size_t>(column)].constData());
    }
    const std::string_view bytes = utf8(row, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString GridStore::textColor(int row, int column) const
{
    if (!m_kept.isNone())
        return inRange(row, column) ? cellElement(row, column).attribute("TextColor") : QString();
    if (m_textColors.isEmpty())
        return {};
    return m_textColors.value(qint64(row) * qint64(columnCount()) + qint64(column));
}

QString GridStore::background(int row) const
{
    if (!m_kept.isNone())
        return row >= 0 && row < m_rows ? m_kept.at(row).attribute("BackColor") : QString();
    return m_backgrounds.isEmpty() ? QString() : m_backgrounds.value(row);
}

bool GridStore::isImageRow(int row) const
{
    if (!m_kept.isNone())
        return row >= 0 && row < m_rows && isYes(m_kept.at(row).attribute("ValueIsImage"));
    return row >= 0 && static_cast<std::size_t>(row) < m_imageRows.size() &&
           m_imageRows[static_cast<std::size_t>(row)];
}

std::size_t GridStore::memory() const
{
    std::size_t bytes = sizeof(*this);
    for (const Segment &segment : m_segments) {
        for (const Column &column : segment.columns)
            bytes += column.bytes.capacity() + column.ends.capacity() * sizeof(std::uint32_t) +
                     column.flags.capacity();
    }
    return bytes;
}
