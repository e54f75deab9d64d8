#include "ui/components/GridTableModel.h"

#include "ui/components/GridRowIndex.h"

#include <algorithm>

namespace {

/// A value as one spreadsheet cell: tabs and line breaks would split it.
QString asTsvField(QString value)
{
    for (QChar &c : value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return value;
}

} // namespace

GridTableModel::GridTableModel(QObject *parent) : QAbstractTableModel(parent) {}

GridTableModel::~GridTableModel() = default;

void GridTableModel::setContent(const ornavel::DocumentList &rows, const GridColumnList &columns)
{
    beginResetModel();
    m_rows = rows;
    m_columns = columns.isNone() ? GridColumnList::createEmpty() : columns;
    m_filterColumn = -1;
    m_filterText.clear();
    m_foldedFilterText.clear();
    m_foldedColumn = -1;
    m_foldedValues = {};
    const bool hadSort = m_sortColumn >= 0;
    m_sortColumn = -1;
    m_sortDescending = false;
    m_order = GridRowIndex::identity(m_rows.size());
    m_shown = m_order;
    m_cachedRow = -1;
    m_truncationNote =
        m_rows.isEmpty() ? QString() : truncationNote(m_rows.at(0).root().attribute("Truncated"));
    const bool hadSelection = m_selectedSource >= 0;
    m_selectedSource = -1;
    m_selectedPosition = -1;
    endResetModel();
    Q_EMIT contentReplaced();
    if (hadSelection)
        Q_EMIT selectedRowChanged();
    Q_EMIT shownRowsChanged();
    if (hadSort)
        Q_EMIT sortChanged();
}

void GridTableModel::clear()
{
    setContent(ornavel::DocumentList(), GridColumnList::createEmpty());
}

int GridTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownRowCount();
}

int GridTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

CellAppearance GridTableModel::cellAt(int row, int column) const
{
    if (row < 0 || row >= shownRowCount() || column < 0 || column >= m_columns.size())
        return {};
    if (row != m_cachedRow || column != m_cachedColumn) {
        m_cachedCell = CustomGridItemRenderer::prepareCell(rowAt(row), m_columns.at(column));
        m_cachedRow = row;
        m_cachedColumn = column;
    }
    return m_cachedCell;
}

QVariant GridTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CellAppearance cell = cellAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ForegroundRole:
        return cell.hasTextColor() ? QVariant(cell.textColor) : QVariant();
    case Qt::BackgroundRole:
        return cell.hasBackground() ? QVariant(cell.background) : QVariant();
    case ShowImageRole:
        return cell.showImage;
    default:
        return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns.at(section).headerText())
                                                          : QVariant();
    return section >= 0 && section < shownRowCount() ? QVariant(section + 1) : QVariant();
}

QHash<int, QByteArray> GridTableModel::roleNames() const
{
    return {{Qt::DisplayRole, QByteArrayLiteral("display")},
            {Qt::ForegroundRole, QByteArrayLiteral("foreground")},
            {Qt::BackgroundRole, QByteArrayLiteral("background")},
            {ShowImageRole, QByteArrayLiteral("showImage")}};
}

ornavel::Document GridTableModel::rowAt(int row) const
{
    if (row < 0 || row >= shownRowCount())
        return {};
    return m_rows.at(m_shown[static_cast<size_t>(row)]);
}

int GridTableModel::shownPositionOf(const ornavel::Document &row) const
{
    if (!row.isElement())
        return -1;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (m_rows.nodeAt(m_shown[i]) == row.nodeHandle())
            return static_cast<int>(i);
    }
    return -1;
}

QString GridTableModel::rowCountText() const
{
    QString text = isFiltered() ? tr("%1 of %2 rows").arg(shownRowCount()).arg(totalRowCount())
                                : (totalRowCount() == 1 ? tr("1 row") : tr("%1 rows").arg(totalRowCount()));
    if (!m_truncationNote.isEmpty())
        text += tr(" — %1").arg(m_truncationNote);
    return text;
}

QString GridTableModel::truncationNote(const QString &attribute)
{
    const QString note = attribute.trimmed();
    const QString folded = note.toLower();
    if (note.isEmpty() || folded == QLatin1String("no") || folded == QLatin1String("false") ||
        folded == QLatin1String("0"))
        return QString();
    // A bare flag says nothing a user can read; the gateway's own text says where it cut.
    if (folded == QLatin1String("yes") || folded == QLatin1String("true") || folded == QLatin1String("1"))
        return tr("the server cut the result short");
    return note;
}

QStringList GridTableModel::headers() const
{
    QStringList out;
    for (const GridColumn &column : m_columns)
        out.append(column.headerText());
    return out;
}

QList<int> GridTableModel::minimumWidths() const
{
    QList<int> out;
    for (const GridColumn &column : m_columns)
        out.append(column.minWidth());
    return out;
}

void GridTableModel::rebuildShown(bool narrowing)
{
    beginResetModel();
    if (m_filterColumn >= 0) {
        prepareFilter(m_filterColumn);
        // Typing on narrows what shows; the shown rows keep the sorted order.
        const std::vector<int> from = narrowing ? std::move(m_shown) : m_order;
        m_shown = GridRowIndex::filter(m_foldedValues, from, m_foldedFilterText);
    } else {
        m_shown = m_order;
    }
    m_cachedRow = -1;
    const auto kept =
        m_selectedSource >= 0 ? std::find(m_shown.begin(), m_shown.end(), m_selectedSource) : m_shown.end();
    const bool selectionHidden = m_selectedSource >= 0 && kept == m_shown.end();
    if (selectionHidden)
        m_selectedSource = -1;
    m_selectedPosition = m_selectedSource >= 0 ? static_cast<int>(kept - m_shown.begin()) : -1;
    endResetModel();
    Q_EMIT shownRowsChanged();
    // A kept selection has moved to another position, a hidden one is gone: either way it changed.
    if (selectionHidden || m_selectedSource >= 0)
        Q_EMIT selectedRowChanged();
}

void GridTableModel::setSelectedRow(int row)
{
    const int source = row >= 0 && row < shownRowCount() ? m_shown[static_cast<size_t>(row)] : -1;
    if (source == m_selectedSource)
        return;
    m_selectedSource = source;
    m_selectedPosition = source >= 0 ? row : -1;
    Q_EMIT selectedRowChanged();
}

ornavel::Document GridTableModel::selectedElement() const
{
    return m_selectedSource >= 0 ? m_rows.at(m_selectedSource) : ornavel::Document();
}

void GridTableModel::setFilter(int column, const QString &text)
{
    if (text.isEmpty() || column < 0 || column >= m_columns.size()) {
        clearFilter();
        return;
    }
    if (column == m_filterColumn && text == m_filterText)
        return;
    const QString folded = text.toCaseFolded();
    const bool narrowing = column == m_filterColumn && folded.contains(m_foldedFilterText);
    m_filterColumn = column;
    m_filterText = text;
    m_foldedFilterText = folded;
    rebuildShown(narrowing);
}

void GridTableModel::prepareFilter(int column)
{
    if (column == m_foldedColumn || column < 0 || column >= m_columns.size())
        return;
    m_foldedValues = GridRowIndex::foldedValues(m_rows, m_columns.at(column).dataFieldUtf8());
    m_foldedColumn = column;
}

void GridTableModel::clearFilter()
{
    if (m_filterColumn < 0)
        return;
    m_filterColumn = -1;
    m_filterText.clear();
    m_foldedFilterText.clear();
    rebuildShown();
}

void GridTableModel::sort(int column, Qt::SortOrder order)
{
    const bool descending = order == Qt::DescendingOrder;
    if (column < 0 || column >= m_columns.size()) {
        if (m_sortColumn < 0)
            return;
        m_sortColumn = -1;
        m_sortDescending = false;
        m_order = GridRowIndex::identity(m_rows.size());
    } else {
        if (column == m_sortColumn && descending == m_sortDescending)
            return;
        m_sortColumn = column;
        m_sortDescending = descending;
        m_order = GridRowIndex::sorted(m_rows, m_columns.at(column).dataFieldUtf8(), descending);
    }
    rebuildShown();
    Q_EMIT sortChanged();
}

void GridTableModel::toggleSort(int column)
{
    const bool descending = column == m_sortColumn && !m_sortDescending;
    sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QString GridTableModel::cellText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const GridColumn c = m_columns.at(column);
    const ornavel::Document element = rowAt(row);
    return c.hasDataField() ? element.value(c.dataFieldUtf8().constData()) : QString();
}

QString GridTableModel::headerLine() const
{
    QStringList fields;
    for (const GridColumn &column : m_columns)
        fields.append(asTsvField(column.headerText()));
    return fields.join(QLatin1Char('\t'));
}

QString GridTableModel::rowLine(int row) const
{
    QStringList fields;
    for (int column = 0; column < m_columns.size(); ++column)
        fields.append(asTsvField(cellText(row, column)));
    return fields.join(QLatin1Char('\t'));
}

QString GridTableModel::rowAsText(int row) const
{
    if (row < 0 || row >= shownRowCount())
        return {};
    return headerLine() + QLatin1Char('\n') + rowLine(row) + QLatin1Char('\n');
}

QString GridTableModel::shownRowsAsText() const
{
    QString out = headerLine() + QLatin1Char('\n');
    for (int row = 0; row < shownRowCount(); ++row)
        out += rowLine(row) + QLatin1Char('\n');
    return out;
}
