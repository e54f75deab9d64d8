#pragma once

#include "ui/components/GridRowIndex.h"
#include "ui/renderer/CustomGridItemRenderer.h"
#include "vo/GridColumn.h"
#include "vo/GridStore.h"

#include <Document.h>

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

/// The one table model of every result grid (explorer, detail view, actions, SQL editor, monitor,
/// monitor detail). Its cells are read from a GridStore: either one it is given (the SQL editor,
/// whose reply's tree then goes), or one it takes once from the row elements it is given (which
/// it keeps, for the selected row's element).
///
/// How a screen uses it:
/// - own one as a member and expose it to QML as a CONSTANT property:
///       Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)
/// - whenever the model field with the rows or the columns changes, call
///       m_gridModel.setContent(model->DATABASE_EXPLORER_GRID_DATA(),
///       model->DATABASE_EXPLORER_GRID_COLLUMNS());
///   (the rows a screen shows: the document's children, or its vertical rows for the screens that
///   show a record as Name/Value pairs).
///   setContent is one model reset and drops any filter and sort, so a new reply starts unfiltered;
///   it also emits contentReplaced(), which the search bar listens to.
/// - in QML: CustomDataGrid { model: screen.gridModel }. The grid writes the single row selection
///   into the model (selectedRow, a position among the shown rows, -1 for none); the screen reacts
///   to selectedRowChanged() and takes the row element with selectedElement(). The selection
///   follows its row through sorting and filtering, and is dropped when the row is hidden or the
///   content is replaced.
///
/// Roles: `display` (the cell's text), `foreground` (the server's text colour, undefined for the
/// default), `background` (the row's colour, undefined for none), `showImage` (the cell shows
/// the marker image instead of its text), `isNull` (the server marked the value SQL NULL) and
/// `numeric` (the column holds numbers, drawn right-aligned). headerData() gives each column's
/// header text.
///
/// Column widths fit the content: each column is measured once per content from its header and a
/// sample of rows, in the fonts the grid draws with, between 120 and 480 pixels.
///
/// Filter and sort are views over row positions (a model reset per change, the document untouched):
/// setFilter() keeps the rows whose value in one column contains a text, case-insensitively, and
/// hides rows that lack the field; sort() orders the shown rows by one column, numbers as numbers.
/// A filter applies to the sorted order, so the two combine either way round.
class GridTableModel : public QAbstractTableModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each screen owns its grid model")
    Q_DISABLE_COPY_MOVE(GridTableModel)
    Q_PROPERTY(int totalRowCount READ totalRowCount NOTIFY contentReplaced)
    Q_PROPERTY(int shownRowCount READ shownRowCount NOTIFY shownRowsChanged)
    Q_PROPERTY(bool filtered READ isFiltered NOTIFY shownRowsChanged)
    Q_PROPERTY(bool truncated READ isTruncated NOTIFY contentReplaced)
    Q_PROPERTY(QString rowCountText READ rowCountText NOTIFY shownRowsChanged)
    Q_PROPERTY(QStringList headers READ headers NOTIFY contentReplaced)
    Q_PROPERTY(QList<int> minimumWidths READ minimumWidths NOTIFY contentReplaced)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortDescending READ sortDescending NOTIFY sortChanged)
    Q_PROPERTY(int selectedRow READ selectedRow WRITE setSelectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(QList<int> fittedWidths READ fittedWidths NOTIFY fittedWidthsChanged)
    Q_PROPERTY(QFont cellFont READ cellFont WRITE setCellFont NOTIFY fittedWidthsChanged)
    Q_PROPERTY(QFont headerFont READ headerFont WRITE setHeaderFont NOTIFY fittedWidthsChanged)
    Q_PROPERTY(QString failureNote READ failureNote NOTIFY failureNoteChanged)

public:
    enum Roles { ShowImageRole = Qt::UserRole + 1, IsNullRole, NumericRole };
    static constexpr int MAX_FITTED_WIDTH = 480;
    /// Rows measured for the widths: the first ones and as many spread over the rest.
    static constexpr int WIDTH_SAMPLE_ROWS = 100;

    explicit GridTableModel(QObject *parent = nullptr);
    ~GridTableModel() override;

    /// Replaces rows and columns in one reset; filter and sort are dropped.
    void setContent(const ornavel::DocumentList &rows, const GridColumnList &columns);
    /// The same from cells already stored: no row elements (rowAt() and selectedElement() give
    /// none), and the reply's "Truncated" and "RowEstimate" attributes as given.
    void setContent(std::shared_ptr<const GridStore> store, const GridColumnList &columns,
                    const QString &truncated, const QString &rowEstimate);
    /// The store it shows has grown (rows arrive while shown): the new rows are inserted after the
    /// shown ones, those a filter hides left out; under a sort they come last until sortArrived().
    void rowsArrived();
    /// All rows are in: a sort under way takes in the rows that came after it; the reply's
    /// "Truncated" as it ended.
    void rowsComplete(const QString &truncated);
    /// No rows, no columns.
    void clear();
    [[nodiscard]] ornavel::DocumentList rows() const { return m_rows; }
    [[nodiscard]] const std::shared_ptr<const GridStore> &store() const { return m_store; }
    [[nodiscard]] GridColumnList columns() const { return m_columns; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    /// Orders the shown rows by a column; a column out of range restores the document's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /// The preparation of one shown cell: what the delegate draws.
    [[nodiscard]] CellAppearance cellAt(int row, int column) const;
    /// The row element at a position of the shown rows; none when out of range.
    [[nodiscard]] ornavel::Document rowAt(int row) const;
    /// The position among the shown rows of a row element of this model, -1 when not shown.
    [[nodiscard]] int shownPositionOf(const ornavel::Document &row) const;

    [[nodiscard]] int totalRowCount() const { return m_store->rowCount(); }
    [[nodiscard]] int shownRowCount() const { return m_shown.size(); }
    [[nodiscard]] bool isFiltered() const { return m_filterColumn >= 0; }
    /// The server cut the result short (the reply root's "Truncated" attribute).
    [[nodiscard]] bool isTruncated() const { return !m_truncationNote.isEmpty(); }
    /// "N rows", "N of M rows" while filtered, with the truncation note after a dash.
    [[nodiscard]] QString rowCountText() const;
    /// What a reply's "Truncated" attribute tells a user: "" when nothing was cut (empty, no,
    /// false, 0), a generic note for a bare yes/true/1, else the server's own text
    /// ("first 50,000 rows").
    [[nodiscard]] static QString truncationNote(const QString &attribute);
    [[nodiscard]] QStringList headers() const;
    [[nodiscard]] QList<int> minimumWidths() const;
    [[nodiscard]] int selectedRow() const { return m_selectedPosition; }
    /// -1, or a position out of range, selects nothing.
    void setSelectedRow(int row);
    /// The selected row element; none when no row is selected.
    [[nodiscard]] ornavel::Document selectedElement() const;
    [[nodiscard]] int sortColumn() const { return m_sortColumn; }
    [[nodiscard]] bool sortDescending() const { return m_sortDescending; }

    /// Each column's width for its content (see the class comment); measured on first use.
    [[nodiscard]] QList<int> fittedWidths() const;
    /// Whether the sampled values of a column are all numbers.
    [[nodiscard]] bool isNumericColumn(int column) const;
    [[nodiscard]] QFont cellFont() const { return m_cellFont; }
    void setCellFont(const QFont &font);
    [[nodiscard]] QFont headerFont() const { return m_headerFont; }
    void setHeaderFont(const QFont &font);

    /// A note over the rows: a refresh that failed while the last good rows stay; "" for none.
    [[nodiscard]] QString failureNote() const { return m_failureNote; }
    void setFailureNote(const QString &note);

    /// "50,000" in the user's language (English digits grouping when the locale is C).
    [[nodiscard]] static QString groupedNumber(qint64 number);
    /// "20 rows", "1 row", "50,000 rows (the first 50,000; the result has more)": rows and a
    /// server's truncation note said once.
    [[nodiscard]] static QString rowsPhrase(qint64 rows, const QString &truncationNote);
    /// What follows a row count when the server cut the rows: " (the first 50,000; the result has more)".
    [[nodiscard]] static QString truncationSuffix(qint64 rows, const QString &truncationNote);

    /// Shows only the rows whose value in that column contains the text (case not distinguished);
    /// rows without the field are hidden. An empty text or a column out of range removes the filter.
    Q_INVOKABLE void setFilter(int column, const QString &text);
    Q_INVOKABLE void clearFilter();
    /// Readies a column for filtering (its values are read once), so that the first keystroke
    /// after a column is chosen is as quick as the others.
    Q_INVOKABLE void prepareFilter(int column);
    /// A header tap: ascending first, descending on the next tap of the same column.
    Q_INVOKABLE void toggleSort(int column);

    /// The cell's text as the server sent it.
    [[nodiscard]] Q_INVOKABLE QString cellText(int row, int column) const;
    /// The cell's whole value: its text, "" for SQL NULL.
    [[nodiscard]] Q_INVOKABLE QString cellValue(int row, int column) const;
    /// Tab-separated text that pastes into a spreadsheet: one shown row with a header line; all
    /// shown rows with a header line. A value holding a tab, a line break or a leading quote is
    /// quoted as spreadsheets read it back; SQL NULL is an empty field.
    [[nodiscard]] Q_INVOKABLE QString rowAsText(int row) const;
    [[nodiscard]] Q_INVOKABLE QString shownRowsAsText() const;
    /// The shown rows as CSV (RFC 4180: commas, CRLF, quotes doubled), with a header line; SQL NULL
    /// is an empty field, an empty string a quoted empty one.
    [[nodiscard]] QByteArray shownRowsAsCsv() const;
    /// The same three copies, to the system clipboard.
    Q_INVOKABLE void copyCell(int row, int column) const;
    Q_INVOKABLE void copyRow(int row) const;
    Q_INVOKABLE void copyShownRows() const;

Q_SIGNALS:
    /// Rows and columns were replaced (also emitted by clear()).
    void contentReplaced();
    /// The set or order of shown rows changed.
    void shownRowsChanged();
    void sortChanged();
    void selectedRowChanged();
    void fittedWidthsChanged();
    void failureNoteChanged();

private:
    void replaceContent(const ornavel::DocumentList &rows, std::shared_ptr<const GridStore> store,
                        const GridColumnList &columns, const QString &truncated, const QString &rowEstimate);
    void measureColumns() const;
    [[nodiscard]] QString headerLine() const;
    [[nodiscard]] QString rowLine(int row) const;
    /// Recomputes the shown positions from sort and filter, inside one reset; `narrowing` when the
    /// new filter can only hide rows that show now (the same column, the text extended).
    void rebuildShown(bool narrowing = false);

    ornavel::DocumentList m_rows; // none when given a store
    std::shared_ptr<const GridStore> m_store = GridStore::empty();
    GridColumnList m_columns = GridColumnList::createEmpty();
    GridRowIndex::Positions m_order; // document order or sorted
    GridRowIndex::Positions m_shown; // m_order narrowed by the filter
    int m_filterColumn = -1;
    QString m_filterText;       // as typed
    QString m_foldedFilterText; // case-folded
    // The filtered column's values, folded once (see GridRowIndex::foldedValues).
    int m_foldedColumn = -1;
    std::vector<QString> m_foldedValues;
    int m_selectedSource = -1;   // position in m_rows
    int m_selectedPosition = -1; // position in m_shown: every drawn cell asks for it
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    bool m_sortBehind = false; // rows came after the sort, at the end
    QString m_truncationNote;
    qint64 m_rowEstimate = -1;
    QString m_failureNote;
    QFont m_cellFont;
    QFont m_headerFont;
    mutable bool m_measured = false;
    mutable QList<int> m_fittedWidths;
    mutable QList<bool> m_numericColumns;
    // A view asks for several roles of the same cell in a row: prepare it once.
    mutable int m_cachedRow = -1;
    mutable int m_cachedColumn = -1;
    mutable CellAppearance m_cachedCell;
};
