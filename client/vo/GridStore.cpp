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
    store->m_columns.resize(static_cast<std::size_t>(store->m_columnList.size()));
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

std::shared_ptr<const GridStore> GridStore::fromRows(const ornavel::DocumentList &rows,
                                                     const GridColumnList &columns)
{
    auto store = std::make_shared<GridStore>();
    store->m_columnList = columns.isNone() ? GridColumnList::createEmpty() : columns;
    const int count = rows.size();
    store->m_rows = count;
    store->m_columns.resize(static_cast<std::size_t>(columns.size()));
    std::vector<QByteArray> fields;
    for (const GridColumn &column : columns)
        fields.push_back(column.dataFieldUtf8());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].isEmpty())
            continue;
        store->m_columns[c].ends.reserve(static_cast<std::size_t>(count));
        store->m_columns[c].flags.reserve(static_cast<std::size_t>(count));
    }
    std::vector<ornavel::Document::CellView> cells;
    for (int r = 0; r < count; ++r) {
        const ornavel::Document row = rows.at(r);
        const bool imageRow = isYes(row.attribute("ValueIsImage"));
        if (imageRow) {
            if (store->m_imageRows.empty())
                store->m_imageRows.resize(static_cast<std::size_t>(count));
            store->m_imageRows[static_cast<std::size_t>(r)] = true;
        } else if (const QString back = row.attribute("BackColor"); !back.isEmpty()) {
            store->m_backgrounds.insert(r, back);
        }
        row.readCells(cells);
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const char *field = fields[c].constData();
            if (!field[0])
                continue;
            Column &column = store->m_columns[c];
            if (r == 1 && count > 2) {
                // The first row's size, times the rows, and a little more: seldom a reallocation.
                column.bytes.reserve(column.bytes.size() * static_cast<std::size_t>(count) * 9 / 8 + 64);
            }
            std::uint8_t flags = 0;
            if (field[0] == '@') {
                if (row.hasAttribute(field + 1)) {
                    flags = Present;
                    column.bytes += row.attribute(field + 1).toStdString();
                }
            } else {
                // The first cell of that name, as a lookup by name finds it.
                const std::string_view name(field, static_cast<std::size_t>(fields[c].size()));
                const auto cell =
                    std::find_if(cells.cbegin(), cells.cend(),
                                 [name](const ornavel::Document::CellView &v) { return v.name == name; });
                if (cell != cells.cend()) {
                    flags = Present;
                    if (!cell->pieces) {
                        column.bytes.append(cell->text);
                    } else {
                        const QByteArray joined = row.child(field).ownTextUtf8();
                        column.bytes.append(joined.constData(), static_cast<std::size_t>(joined.size()));
                    }
                    if (isYes(cell->isNull))
                        flags |= Null;
                    if (!imageRow && !cell->textColor.empty())
                        store->m_textColors.insert(
                            qint64(r) * qint64(fields.size()) + qint64(c),
                            QString::fromUtf8(cell->textColor.data(), qsizetype(cell->textColor.size())));
                }
            }
            // A column's text past 4 GiB is far beyond any result budget; its later cells stay empty.
            if (column.bytes.size() > std::numeric_limits<std::uint32_t>::max())
                column.bytes.resize(column.ends.empty() ? 0 : column.ends.back());
            column.ends.push_back(static_cast<std::uint32_t>(column.bytes.size()));
            column.flags.push_back(flags);
        }
    }
    for (Column &column : store->m_columns) {
        // Only a wide miss is worth the copy.
        if (column.bytes.capacity() > column.bytes.size() + column.bytes.size() / 4 + 4096)
            column.bytes.shrink_to_fit();
    }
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
    if (!m_kept.isNone() || !isPresent(row, column))
        return {};
    const Column &c = m_columns[static_cast<std::size_t>(column)];
    const std::uint32_t begin = row == 0 ? 0 : c.ends[static_cast<std::size_t>(row) - 1];
    return std::string_view(c.bytes).substr(begin, c.ends[static_cast<std::size_t>(row)] - begin);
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
    return m_textColors.value(qint64(row) * qint64(m_columns.size()) + qint64(column));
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
    for (const Column &column : m_columns)
        bytes += column.bytes.capacity() + column.ends.capacity() * sizeof(std::uint32_t) +
                 column.flags.capacity();
    return bytes;
}
