#pragma once

#include "vo/GridColumn.h"

#include <Document.h>

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

/// A grid's cells in compact form, read once from the row elements of a parsed reply so that the
/// reply's tree can go: per column one buffer of UTF-8 text with each row's end offset, and a flag
/// byte per cell (present, SQL NULL). The rare colours and image marks are kept apart, by row.
/// Built once, never changed; shared between the screen and its grid model.
class GridStore
{
public:
    /// Reads the columns' fields of every row ("@X" an attribute of the row, any other name the
    /// text of the cell element). Columns without a data field hold nothing.
    [[nodiscard]] static std::shared_ptr<const GridStore> fromRows(const ornavel::DocumentList &rows,
                                                                   const GridColumnList &columns);
    /// The same reads, made on demand from row elements kept as they are: for grids whose screens
    /// also need the elements (a selected row), where a copy would only add.
    [[nodiscard]] static std::shared_ptr<const GridStore> overRows(const ornavel::DocumentList &rows,
                                                                   const GridColumnList &columns);
    /// No rows, no columns.
    [[nodiscard]] static std::shared_ptr<const GridStore> empty();
    /// A table read into a store: the table without its rows (its name and attributes, in a tree
    /// of its own), the store attached, so that the rows' tree can go. Thread-safe.
    [[nodiscard]] static ornavel::Document storedTable(const ornavel::Document &table,
                                                       const GridColumnList &columns);
    /// The table without its rows, this store attached.
    [[nodiscard]] static ornavel::Document withoutRows(const ornavel::Document &table,
                                                       std::shared_ptr<const GridStore> store);
    /// The store storedTable() or withoutRows() attached to a table; none for any other document.
    [[nodiscard]] static std::shared_ptr<const GridStore> attachedTo(const ornavel::Document &table);

    /// The columns it was read for.
    [[nodiscard]] const GridColumnList &columns() const { return m_columnList; }

    [[nodiscard]] int rowCount() const { return m_rows; }
    [[nodiscard]] int columnCount() const { return static_cast<int>(m_columns.size()); }

    /// The row has the column's field (an empty value is present, a missing field is not).
    [[nodiscard]] bool isPresent(int row, int column) const;
    /// The server marked the cell SQL NULL ("IsNull" yes); its text is what it sent.
    [[nodiscard]] bool isNull(int row, int column) const;
    /// The cell's text as UTF-8; empty for a missing field or out of range. Only for stored cells.
    [[nodiscard]] std::string_view utf8(int row, int column) const;
    [[nodiscard]] QString text(int row, int column) const;
    /// The cell's "TextColor" as sent, "" for none.
    [[nodiscard]] QString textColor(int row, int column) const;
    /// The row's "BackColor" as sent, "" for none.
    [[nodiscard]] QString background(int row) const;
    /// The row's "ValueIsImage" is yes: its cells show the marker image for "1", and no colours.
    [[nodiscard]] bool isImageRow(int row) const;

    /// Bytes the cells take.
    [[nodiscard]] std::size_t memory() const;

private:
    enum Flag : std::uint8_t { Present = 1, Null = 2 };
    struct Column
    {
        std::string bytes;
        std::vector<std::uint32_t> ends; // where each row's text ends in bytes
        std::vector<std::uint8_t> flags;
    };

    [[nodiscard]] std::uint8_t flags(int row, int column) const
    {
        if (row < 0 || row >= m_rows || column < 0 || column >= columnCount())
            return 0;
        const Column &c = m_columns[static_cast<std::size_t>(column)];
        return c.flags.empty() ? 0 : c.flags[static_cast<std::size_t>(row)];
    }

    [[nodiscard]] bool inRange(int row, int column) const
    {
        return row >= 0 && row < m_rows && column >= 0 && column < columnCount();
    }
    /// The cell element of a kept row, none for an attribute field or when absent.
    [[nodiscard]] ornavel::Document cellElement(int row, int column) const;

    int m_rows = 0;
    ornavel::DocumentList m_kept; // overRows(): read from these, nothing stored
    std::vector<QByteArray> m_fields;
    GridColumnList m_columnList = GridColumnList::createEmpty();
    std::vector<Column> m_columns;
    QHash<qint64, QString> m_textColors; // row * columns + column
    QHash<int, QString> m_backgrounds;
    std::vector<bool> m_imageRows; // empty when no row is an image row
};
