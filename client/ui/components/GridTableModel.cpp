/*
 * Presents a GridStore as a table that can be sorted, filtered, selected from and exported.
 * m_order lists every known row in sort order and m_shown those the filter lets through, so view
 * row r is store row m_shown[r]. New content resets everything, rowsArrived() and rowsComplete()
 * follow a store that grows, and sort and filter changes go through rebuildShown(). The selection
 * is kept as a store row so that it survives reordering. Cell looks, column measurements and
 * folded filter values are cached, and whatever changes their source has to drop them.
 */
#include "ui/components/GridTableModel.h"

#include "ui/components/GridRowIndex.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

/// A value as one spreadsheet cell: quoted when a tab, a line break or a leading quote would
/// otherwise split it or be read as quoting.
QString asTsvField(const QString &value)
{
    // A quote inside a value does not call for quoting by itself: 5" pipe stays as it is, while
    // "x" with its own quotes becomes """x""".
    const bool quote = value.startsWith(QLatin1Char('"')) || value.contains(QLatin1Char('\t')) ||
                       value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
    if (!quote)
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString asCsvField(const QString &value, bool isNull)
{
    // A null leaves nothing between the commas and an empty text gives "", so a reader of the CSV
    // can tell them apart.
    if (isNull)
        return {};
    if (!value.isEmpty() && !value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

/// A number as a database writes one: sign, digits, a point, an exponent.
bool looksNumeric(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail. The
    // test below 128 keeps out digits of other scripts, which isDigit() accepts.
    qsizetype digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            ++i;
        qsizetype exponent = 0;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++exponent;
        }
        // "1e5" and "1E-3" pass, "1e" and "1e+" do not.
        if (exponent == 0)
            return false;
    }
    // Anything left over makes it text: "12 kg", "1,000" and "5 " with its trailing blank all
    // fail.
    return i == n;
}

/// The widest line of a text.
qreal widestLine(const QFontMetricsF &metrics, const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return metrics.horizontalAdvance(text);
    qreal widest = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

// Room the delegates give around their text: the cell's margins; the header's, its sort mark and
// its separator handle.
constexpr qreal cellPadding = 16 + 2;
// 42 in all, against 18 for a cell, so a header may decide the width of a column whose values are
// slightly longer.
constexpr qreal headerPadding = 8 + 16 + 18;

} // namespace

GridTableModel::GridTableModel(QObject *parent)
    : QAbstractTableModel(parent), m_cellFont(QGuiApplication::font()), m_headerFont(QGuiApplication::font())
{
    // Headers are measured with a heavier font than cells until setHeaderFont() supplies one.
    m_headerFont.setWeight(QFont::Medium);
}

GridTableModel::~GridTableModel() = default;

void GridTableModel::setContent(const ornavel::DocumentList &rows, const GridColumnList &columns)
{
    const GridColumnList shown = columns.isNone() ? GridColumnList::createEmpty() : columns;
    // The truncation text and the row estimate are attributes of the root above the first row, so
    // an empty list brings neither.
    const ornavel::Document root = rows.isEmpty() ? ornavel::Document() : rows.at(0).root();
    replaceContent(rows, GridStore::overRows(rows, shown), shown,
                   root.isNone() ? QString() : root.attribute("Truncated"),
                   root.isNone() ? QString() : root.attribute("RowEstimate"));
}

void GridTableModel::setContent(std::shared_ptr<const GridStore> store, const GridColumnList &columns,
                                const QString &truncated, const QString &rowEstimate)
{
    // A null store is replaced by the empty one because the other methods dereference m_store
    // without a check. No row documents come this way, which is why rowAt() and selectedElement()
    // test m_rows first.
    replaceContent(ornavel::DocumentList(), store ? std::move(store) : GridStore::empty(),
                   columns.isNone() ? GridColumnList::createEmpty() : columns, truncated, rowEstimate);
}

void GridTableModel::replaceContent(const ornavel::DocumentList &rows, std::shared_ptr<const GridStore> store,
                                    const GridColumnList &columns, const QString &truncated,
                                    const QString &rowEstimate)
{
    // All state that depends on the old rows is replaced between the begin and end of the reset,
    // and the signals follow after it, so a listener finds the new content complete.
    beginResetModel();
    m_rows = rows;
    m_store = std::move(store);
    m_columns = columns;
    m_filterColumn = -1;
    m_filterText.clear();
    m_foldedFilterText.clear();
    m_foldedColumn = -1;
    m_foldedValues = {};
    const bool hadSort = m_sortColumn >= 0;
    m_sortColumn = -1;
    m_sortDescending = false;
    m_sortBehind = false;
    m_order = GridRowIndex::Positions::identity(m_store->rowCount());
    m_shown = m_order;
    // -1 matches no valid row, so the next cellAt() cannot return a cell of the old content.
    m_cachedRow = -1;
    // Without rows there is nothing to qualify: "0 rows" says it all.
    const bool hasRows = m_store->rowCount() > 0;
    m_truncationNote = hasRows ? truncationNote(truncated) : QString();
    bool estimated = false;
    // toLongLong() gives 0 for a text that is no number, so the flag decides; -1 stands for no
    // estimate and never exceeds the total in rowCountText().
    m_rowEstimate = rowEstimate.toLongLong(&estimated);
    if (!estimated || !hasRows)
        m_rowEstimate = -1;
    m_measured = false;
    const bool hadNote = !m_failureNote.isEmpty();
    m_failureNote.clear();
    const bool hadSelection = m_selectedSource >= 0;
    m_selectedSource = -1;
    m_selectedPosition = -1;
    endResetModel();
    // The search bar resets itself on this signal and calls clearFilter(), which returns at once
    // because the filter column is already -1.
    Q_EMIT contentReplaced();
    Q_EMIT fittedWidthsChanged();
    if (hadNote)
        Q_EMIT failureNoteChanged();
    if (hadSelection)
        Q_EMIT selectedRowChanged();
    Q_EMIT shownRowsChanged();
    if (hadSort)
        Q_EMIT sortChanged();
}

// Takes in the rows the store has gained since the last call. The size of m_order says how many
// are known: with 100 known and 150 in the store, rows 100 to 149 are new, and a call without new
// rows does nothing.
void GridTableModel::rowsArrived()
{
    const int total = m_store->rowCount();
    const int known = m_order.size();
    if (total <= known)
        return;
    m_order.appendFollowing(total - known);
    // Under a sort the new rows wait at the end of the order; sorting again is left to
    // rowsComplete(), so that it happens once and not with each batch.
    m_sortBehind = m_sortBehind || m_sortColumn >= 0;
    // The folded values must grow before the filter below looks up the new positions in them. A
    // column that was only prepared for filtering is kept up to date too.
    if (m_foldedColumn >= 0) {
        m_foldedValues.resize(static_cast<std::size_t>(total));
        for (int r = known; r < total; ++r) {
            if (m_store->isPresent(r, m_foldedColumn)) {
                QString value = m_store->text(r, m_foldedColumn).toCaseFolded();
                m_foldedValues[static_cast<std::size_t>(r)] =
                    value.isNull() ? QString(QLatin1String("")) : std::move(value);
            }
        }
    }
    // Without a filter only the size of this list matters; with one it is replaced by the new rows
    // that match.
    GridRowIndex::Positions fresh = GridRowIndex::Positions::identity(total - known);
    if (m_filterColumn >= 0) {
        std::vector<int> listed(static_cast<std::size_t>(total - known));
        std::iota(listed.begin(), listed.end(), known);
        fresh = GridRowIndex::filter(m_foldedValues, GridRowIndex::Positions(std::move(listed)),
                                     m_foldedFilterText);
    }
    if (fresh.size() > 0) {
        const int first = shownRowCount();
        // The range is in view rows, not store rows: with 20 rows shown and 5 fresh ones it is 20
        // to 24. Rows already shown keep their places, so the cached cell and the selected
        // position stay valid.
        beginInsertRows(QModelIndex(), first, first + fresh.size() - 1);
        if (m_filterColumn >= 0)
            m_shown.append(fresh);
        else
            m_shown.appendFollowing(total - known);
        endInsertRows();
    }
    if (known == 0) {
        // The widths were measured on no rows: the first ones decide them.
        m_measured = false;
        Q_EMIT fittedWidthsChanged();
    }
    // Sent even when the filter hides every new row, since the total in rowCountText() has grown.
    Q_EMIT shownRowsChanged();
}

void GridTableModel::rowsComplete(const QString &truncated)
{
    // The last rows are taken in first, so that the note and the final sort cover them all.
    rowsArrived();
    const QString note = m_store->rowCount() > 0 ? truncationNote(truncated) : QString();
    if (note != m_truncationNote) {
        // Not contentReplaced(): the search bar keeps its filter over rows that only grew.
        m_truncationNote = note;
        Q_EMIT shownRowsChanged();
    }
    // rebuildShown() filters again from the new order and finds the selected row its new position.
    if (m_sortBehind) {
        m_sortBehind = false;
        m_order = GridRowIndex::sorted(*m_store, m_sortColumn, m_sortDescending);
        rebuildShown();
    }
}

void GridTableModel::clear()
{
    setContent(ornavel::DocumentList(), GridColumnList::createEmpty());
}

int GridTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so any valid parent gets 0.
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
    // Keeps just the last cell, which pays off because data() is called once per role for the same
    // cell.
    if (row != m_cachedRow || column != m_cachedColumn) {
        const int source = m_shown[row];
        CellAppearance cell;
        cell.text = m_store->text(source, column);
        // In such a row a text of "1", blanks around it allowed, asks for the image. The null mark
        // is not looked up either, so cellValue() keeps the text.
        if (m_store->isImageRow(source)) {
            // An image row takes no colours in any column.
            cell.showImage = cell.text.trimmed() == QLatin1String("1");
        } else {
            // The background belongs to the whole row and the text colour to one cell; an empty
            // colour text leaves the cell without one.
            if (const QString back = m_store->background(source); !back.isEmpty())
                cell.background = CustomGridItemRenderer::colorFromText(back);
            cell.isNull = m_store->isNull(source, column);
            if (const QString color = m_store->textColor(source, column); !color.isEmpty())
                cell.textColor = CustomGridItemRenderer::colorFromText(color);
        }
        m_cachedCell = cell;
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
        // An invalid QVariant says that no colour is set, so the delegate can use its own.
        return cell.hasTextColor() ? QVariant(cell.textColor) : QVariant();
    case Qt::BackgroundRole:
        return cell.hasBackground() ? QVariant(cell.background) : QVariant();
    case ShowImageRole:
        return cell.showImage;
    case IsNullRole:
        return cell.isNull;
    case NumericRole:
        return isNumericColumn(index.column());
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
    // Rows are numbered from 1 by their place on screen, so the numbers do not move with a sort or
    // filter.
    return section >= 0 && section < shownRowCount() ? QVariant(section + 1) : QVariant();
}

QHash<int, QByteArray> GridTableModel::roleNames() const
{
    // QML delegates bind to these names, so a renamed role needs the same change there.
    return {{Qt::DisplayRole, QByteArrayLiteral("display")},
            {Qt::ForegroundRole, QByteArrayLiteral("foreground")},
            {Qt::BackgroundRole, QByteArrayLiteral("background")},
            {ShowImageRole, QByteArrayLiteral("showImage")},
            {IsNullRole, QByteArrayLiteral("isNull")},
            {NumericRole, QByteArrayLiteral("numeric")}};
}

ornavel::Document GridTableModel::rowAt(int row) const
{
    if (row < 0 || row >= shownRowCount() || m_rows.isNone())
        return {};
    return m_rows.at(m_shown[row]);
}

int GridTableModel::shownPositionOf(const ornavel::Document &row) const
{
    if (!row.isElement())
        return -1;
    // Compares node handles, so an equal-looking row elsewhere does not match. It is a linear scan
    // over the shown rows, and a row hidden by the filter gives -1.
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_rows.nodeAt(m_shown[i]) == row.nodeHandle())
            return i;
    }
    return -1;
}

QString GridTableModel::rowCountText() const
{
    if (isFiltered())
        return tr("%1 of %2 rows").arg(groupedNumber(shownRowCount()), groupedNumber(totalRowCount())) +
               truncationSuffix(totalRowCount(), m_truncationNote);
    // With 500 rows here and an estimate of 20000 this reads "first 500 of about 20,000 rows" and
    // leaves out the truncation note. An estimate no larger than the rows at hand is ignored.
    if (m_rowEstimate > totalRowCount() && totalRowCount() > 0)
        return tr("first %1 of about %2 rows")
            .arg(groupedNumber(totalRowCount()), groupedNumber(m_rowEstimate));
    return rowsPhrase(totalRowCount(), m_truncationNote);
}

QString GridTableModel::groupedNumber(qint64 number)
{
    QLocale locale;
    // The C locale writes no group separators, so US English stands in for it and 50000 becomes
    // "50,000".
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(number);
}

QString GridTableModel::rowsPhrase(qint64 rows, const QString &truncationNote)
{
    return (rows == 1 ? tr("1 row") : tr("%1 rows").arg(groupedNumber(rows))) +
           truncationSuffix(rows, truncationNote);
}

QString GridTableModel::truncationSuffix(qint64 rows, const QString &truncationNote)
{
    if (truncationNote.isEmpty())
        return {};
    // The gateway says "first 50,000 rows", maybe with its reason: the count is said once.
    static const QRegularExpression firstRows(
        QStringLiteral(R"(^first [\d,.\x{a0} ]+ rows?(?: \((.*)\))?$)"));
    const QRegularExpressionMatch match = firstRows.match(truncationNote);
    if (!match.hasMatch())
        return tr(" (%1)").arg(truncationNote);
    // "first 50,000 rows (memory limit)" yields "memory limit", and the suffix becomes " (the
    // first 50,000; the result has more: memory limit)". The number comes from the rows argument,
    // not from the note.
    const QString reason = match.captured(1);
    return reason.isEmpty() ? tr(" (the first %1; the result has more)").arg(groupedNumber(rows))
                            : tr(" (the first %1; the result has more: %2)").arg(groupedNumber(rows), reason);
}

void GridTableModel::setCellFont(const QFont &font)
{
    if (font == m_cellFont)
        return;
    m_cellFont = font;
    // Widths are not measured here but at the next fittedWidths() or isNumericColumn(), so setting
    // both fonts in a row need not measure twice unless a listener asks in between.
    m_measured = false;
    Q_EMIT fittedWidthsChanged();
}

void GridTableModel::setHeaderFont(const QFont &font)
{
    if (font == m_headerFont)
        return;
    m_headerFont = font;
    m_measured = false;
    Q_EMIT fittedWidthsChanged();
}

void GridTableModel::setFailureNote(const QString &note)
{
    if (note == m_failureNote)
        return;
    // Stays until it is set again or the content is replaced; rows that arrive later do not remove
    // it.
    m_failureNote = note;
    Q_EMIT failureNoteChanged();
}

QList<int> GridTableModel::fittedWidths() const
{
    measureColumns();
    return m_fittedWidths;
}

bool GridTableModel::isNumericColumn(int column) const
{
    measureColumns();
    return column >= 0 && column < m_numericColumns.size() && m_numericColumns.at(column);
}

void GridTableModel::measureColumns() const
{
    if (m_measured)
        return;
    // Cleared by new content, by a font change and by the first rows to arrive. Later batches
    // leave it set, so widths do not jump while a result loads.
    m_measured = true;
    m_fittedWidths.clear();
    m_numericColumns.clear();
    // The first rows and as many spread evenly over the rest, in document order.
    std::vector<int> sample;
    const int total = m_store->rowCount();
    for (int r = 0; r < std::min(total, WIDTH_SAMPLE_ROWS); ++r)
        sample.push_back(r);
    if (total > WIDTH_SAMPLE_ROWS) {
        // If the sample size were 100 and there were 1100 rows, the step would be 10 and the
        // second half would be rows 100, 110 and so on to 1090. A step below 1 only repeats some
        // rows, and the index always stays below total.
        const double step = double(total - WIDTH_SAMPLE_ROWS) / WIDTH_SAMPLE_ROWS;
        for (int k = 0; k < WIDTH_SAMPLE_ROWS; ++k)
            sample.push_back(WIDTH_SAMPLE_ROWS + static_cast<int>(std::floor(k * step)));
    }
    const QFontMetricsF cells(m_cellFont);
    const QFontMetricsF headers(m_headerFont);
    for (int c = 0; c < m_columns.size(); ++c) {
        const GridColumn column = m_columns.at(c);
        const QString header = column.headerText();
        qreal width = headers.horizontalAdvance(header) + headerPadding;
        // A header wraps at blanks only: its longest word always fits on one line.
        qreal longestWord = 0;
        for (const QStringView word : QStringView(header).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            longestWord = std::max(longestWord, headers.horizontalAdvance(word.toString()) + headerPadding);
        // A column counts as numeric when each sampled value that is neither empty nor null looks
        // like a number and there is at least one. A single other text settles it as not numeric,
        // and a column of blanks is not numeric either.
        bool numeric = column.hasDataField();
        int numbers = 0;
        if (column.hasDataField()) {
            for (const int r : sample) {
                const QString text = m_store->text(r, c);
                // Comes before the checks for empty and null, so the text the store gives for a
                // null takes part in the width.
                width = std::max(width, widestLine(cells, text) + cellPadding);
                if (!numeric || text.isEmpty())
                    continue;
                if (m_store->isNull(r, c))
                    continue;
                if (looksNumeric(text))
                    ++numbers;
                else
                    numeric = false;
            }
        }
        const int fitted =
            std::clamp(static_cast<int>(std::ceil(width)), column.minWidth(), MAX_FITTED_WIDTH);
        // The longest header word is applied after the clamp, so it may push a column beyond
        // MAX_FITTED_WIDTH.
        m_fittedWidths.append(std::max(fitted, static_cast<int>(std::ceil(longestWord))));
        m_numericColumns.append(numeric && numbers > 0);
    }
}

QString GridTableModel::truncationNote(const QString &attribute)
{
    const QString note = attribute.trimmed();
    // Folded only for the comparisons: " No " gives an empty note and "TRUE" the general sentence,
    // while any other text is returned trimmed in its own case.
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
    // One entry per column in column order, since the search bar uses an index into this list as
    // the column number for the filter.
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

// Derives m_shown anew from m_order and the filter, then finds the selection again. Callers update
// the sort and filter fields first; narrowing may be true only if every row that matches now also
// matched before.
void GridTableModel::rebuildShown(bool narrowing)
{
    beginResetModel();
    if (m_filterColumn >= 0) {
        // Returns at once when this column's values are already folded, so typing on costs only
        // the scan.
        prepareFilter(m_filterColumn);
        // Typing on narrows what shows; the shown rows keep the sorted order.
        const GridRowIndex::Positions from = narrowing ? std::move(m_shown) : m_order;
        m_shown = GridRowIndex::filter(m_foldedValues, from, m_foldedFilterText);
    } else {
        m_shown = m_order;
    }
    m_cachedRow = -1;
    // If store row 7 was selected at position 3 and the filter leaves it first, its position
    // becomes 0. If the filter hides it, the selection is dropped and does not return when the
    // filter is removed.
    const int kept = m_selectedSource >= 0 ? m_shown.indexOf(m_selectedSource) : -1;
    const bool selectionHidden = m_selectedSource >= 0 && kept < 0;
    if (selectionHidden)
        m_selectedSource = -1;
    m_selectedPosition = m_selectedSource >= 0 ? kept : -1;
    endResetModel();
    Q_EMIT shownRowsChanged();
    // A kept selection has moved to another position, a hidden one is gone: either way it changed.
    if (selectionHidden || m_selectedSource >= 0)
        Q_EMIT selectedRowChanged();
}

void GridTableModel::setSelectedRow(int row)
{
    // A row outside the shown range clears the selection. What is stored is the store row behind
    // the view row, so selectedElement() needs no mapping.
    const int source = row >= 0 && row < shownRowCount() ? m_shown[row] : -1;
    if (source == m_selectedSource)
        return;
    m_selectedSource = source;
    m_selectedPosition = source >= 0 ? row : -1;
    Q_EMIT selectedRowChanged();
}

ornavel::Document GridTableModel::selectedElement() const
{
    return m_selectedSource >= 0 && !m_rows.isNone() ? m_rows.at(m_selectedSource) : ornavel::Document();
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
    // Going from "ab" to "abc" narrows, since whatever contains "abc" contains "ab", and scanning
    // the shown rows is enough. Deleting a letter or changing the column can bring rows back and
    // needs the full order.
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
    // Kept after the filter is removed, so filtering the same column again needs no new pass; only
    // new content or another column replaces it.
    m_foldedValues = GridRowIndex::foldedValues(*m_store, column);
    m_foldedColumn = column;
}

void GridTableModel::clearFilter()
{
    // Without a filter there is nothing to undo, and returning spares the view a model reset.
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
    // A column out of range, such as -1, means the store's own order; if that is already in force
    // nothing is reset.
    if (column < 0 || column >= m_columns.size()) {
        if (m_sortColumn < 0)
            return;
        m_sortColumn = -1;
        m_sortDescending = false;
        m_order = GridRowIndex::Positions::identity(m_store->rowCount());
    } else {
        if (column == m_sortColumn && descending == m_sortDescending)
            return;
        m_sortColumn = column;
        m_sortDescending = descending;
        m_order = GridRowIndex::sorted(*m_store, column, descending);
    }
    // The order has just been computed from the store, so rowsComplete() owes no sort unless more
    // rows arrive.
    m_sortBehind = false;
    rebuildShown();
    Q_EMIT sortChanged();
}

void GridTableModel::toggleSort(int column)
{
    // The first call for a column sorts ascending, the next descending, then ascending again; it
    // never goes back to the unsorted order.
    const bool descending = column == m_sortColumn && !m_sortDescending;
    sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QString GridTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= shownRowCount() || column < 0 || column >= m_columns.size())
        return {};
    // Gives the store's text even for a null cell, unlike cellValue(), which the clipboard texts
    // are built from.
    return m_store->text(m_shown[row], column);
}

QString GridTableModel::cellValue(int row, int column) const
{
    if (row < 0 || row >= shownRowCount() || column < 0 || column >= m_columns.size())
        return {};
    return cellAt(row, column).isNull ? QString() : cellText(row, column);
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
    // Values go through cellValue(), so a null and an empty text look the same here, whereas the
    // CSV keeps them apart.
    for (int column = 0; column < m_columns.size(); ++column)
        fields.append(asTsvField(cellValue(row, column)));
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
    // Rows follow m_shown, so the text has the filter and the sort order of the screen; with no
    // rows the header line remains.
    QString out = headerLine() + QLatin1Char('\n');
    for (int row = 0; row < shownRowCount(); ++row)
        out += rowLine(row) + QLatin1Char('\n');
    return out;
}

QByteArray GridTableModel::shownRowsAsCsv() const
{
    QStringList fields;
    for (const GridColumn &column : m_columns)
        fields.append(asCsvField(column.headerText(), false));
    // Records end in CR LF, the last one included, as is usual for CSV, while the tab-separated
    // texts use a bare line feed.
    QString out = fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (int row = 0; row < shownRowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < m_columns.size(); ++column)
            fields.append(asCsvField(cellText(row, column), cellAt(row, column).isNull));
        out += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

void GridTableModel::copyCell(int row, int column) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(cellValue(row, column));
}

void GridTableModel::copyRow(int row) const
{
    // rowAsText() puts the header line above the row; for a row out of range it is empty, and the
    // clipboard is then set to an empty text.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(rowAsText(row));
}

void GridTableModel::copyShownRows() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(shownRowsAsText());
}
