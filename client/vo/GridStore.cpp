#include "vo/GridStore.h"

#include <limits>

namespace {

bool isYes(const QString &value)
{
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::shared_ptr<const GridStore> GridStore::empty()
{
    static const std::shared_ptr<const GridStore> none = std::make_shared<GridStore>();
    return none;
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
    std::string pieces;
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
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const char *field = fields[c].constData();
            if (!field[0])
                continue;
            Column &column = store->m_columns[c];
            std::uint8_t flags = 0;
            if (field[0] == '@') {
                if (row.hasAttribute(field + 1)) {
                    flags = Present;
                    column.bytes += row.attribute(field + 1).toStdString();
                }
            } else if (const ornavel::Document cell = row.child(field); cell.isElement()) {
                flags = Present;
                std::string_view text;
                if (cell.ownTextInPlace(text)) {
                    column.bytes.append(text);
                } else {
                    const QByteArray joined = cell.ownTextUtf8();
                    column.bytes.append(joined.constData(), static_cast<std::size_t>(joined.size()));
                }
                if (isYes(cell.attribute("IsNull")))
                    flags |= Null;
                if (!imageRow) {
                    if (const QString color = cell.attribute("TextColor"); !color.isEmpty())
                        store->m_textColors.insert(qint64(r) * qint64(fields.size()) + qint64(c), color);
                }
            }
            // A column's text past 4 GiB is far beyond any result budget; its later cells stay empty.
            if (column.bytes.size() > std::numeric_limits<std::uint32_t>::max())
                column.bytes.resize(column.ends.empty() ? 0 : column.ends.back());
            column.ends.push_back(static_cast<std::uint32_t>(column.bytes.size()));
            column.flags.push_back(flags);
        }
    }
    for (Column &column : store->m_columns)
        column.bytes.shrink_to_fit();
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
    if (!isPresent(row, column))
        return {};
    const Column &c = m_columns[static_cast<std::size_t>(column)];
    const std::uint32_t begin = row == 0 ? 0 : c.ends[static_cast<std::size_t>(row) - 1];
    return std::string_view(c.bytes).substr(begin, c.ends[static_cast<std::size_t>(row)] - begin);
}

QString GridStore::text(int row, int column) const
{
    const std::string_view bytes = utf8(row, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString GridStore::textColor(int row, int column) const
{
    if (m_textColors.isEmpty())
        return {};
    return m_textColors.value(qint64(row) * qint64(m_columns.size()) + qint64(column));
}

QString GridStore::background(int row) const
{
    return m_backgrounds.isEmpty() ? QString() : m_backgrounds.value(row);
}

bool GridStore::isImageRow(int row) const
{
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
