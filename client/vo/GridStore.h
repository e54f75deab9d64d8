#pragma once

#include "vo/GridColumn.h"

#include <Document.h>

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A grid's cells in compact form, read once from the row elements of a parsed reply so that the
/// reply's tree can go, or written straight from a reply as it is read: per column one buffer of
/// UTF-8 text with each row's end offset, and a flag byte per cell (present, SQL NULL, its text
/// colour from a small palette), in batches of rows that never change once added. The rare row
/// colours and image marks are kept apart, by row.
/// Rows are only ever appended (append(), on the thread that reads the store); shared between the
/// screen and its grid model.
class GridStore
{
    // A cell's flag byte: present, SQL NULL, and its text colour (0 none, else an entry of the
    // store's palette, or kColorElsewhere for one kept in m_textColors).
    enum Flag : std::uint8_t { Present = 1, Null = 2 };
    static constexpr int kColorShift = 2;
    static constexpr std::uint8_t kColorElsewhere = 63;
    static constexpr std::size_t kPaletteSize = kColorElsewhere - 1;
    // Rows per block of 16-bit ends: its text may take up to 64 KiB, 512 bytes a cell.
    static constexpr std::size_t kBlockShift = 7;
    static constexpr std::size_t kBlockRows = std::size_t(1) << kBlockShift;

    /// One column of a batch, in the tightest of three forms chosen when the batch is taken:
    /// every row's text of one width (no ends at all), 16-bit ends within blocks of kBlockRows
    /// rows, or 32-bit ends within the batch. Flags are one byte when all rows share them.
    struct Column
    {
        std::string bytes;
        std::uint32_t width = 0;                // no ends: row i is bytes [i * width, (i + 1) * width)
        std::vector<std::uint32_t> blockStarts; // with ends16: where each block's text begins
        std::vector<std::uint16_t> ends16;      // where a row's text ends, from its block's start
        std::vector<std::uint32_t> ends32;      // where a row's text ends, from the batch's start
        std::vector<std::uint8_t> flags;        // empty: every row has `sharedFlags`
        std::uint8_t sharedFlags = 0;

        [[nodiscard]] std::uint8_t flagsAt(std::size_t at) const
        {
            return flags.empty() ? sharedFlags : flags[at];
        }
        [[nodiscard]] std::string_view textAt(std::size_t at) const;
        [[nodiscard]] std::size_t memory() const;
    };
    /// A column as the builder writes it, before it is made compact.
    struct Draft
    {
        std::string bytes;
        std::vector<std::uint32_t> ends; // where each row's text ends in bytes
        std::vector<std::uint8_t> flags;
    };
    struct Segment
    {
        int first = 0; // the store's row of the segment's first
        int rows = 0;
        std::vector<Column> columns;
    };

public:
    /// Rows written by a Builder, ready to be appended to a store.
    struct Batch
    {
        Segment segment;
        std::vector<std::string> palette;                   // the builder's text colours so far
        std::vector<std::pair<qint64, QString>> textColors; // past the palette: row * columns + column
        std::vector<std::pair<int, QString>> backgrounds;
        std::vector<int> imageRows;
        [[nodiscard]] int rows() const { return segment.rows; }
        /// Bytes its cells take.
        [[nodiscard]] std::size_t memory() const;
    };

    /// Writes rows cell by cell in the store's form, with no tree in between: on any thread, one
    /// Builder per store. Cells of a row come in any order; a row's first cell of a column counts.
    class Builder
    {
    public:
        explicit Builder(const GridColumnList &columns);
        /// The column a cell element of this name fills, -1 for none.
        [[nodiscard]] int cellColumn(std::string_view name) const;
        /// The column the row attribute of this name fills ("@Name" columns), -1 for none.
        [[nodiscard]] int attributeColumn(std::string_view name) const;
        [[nodiscard]] bool hasAttributeColumns() const { return m_attributeColumns; }

        void beginRow(bool imageRow, std::string_view background);
        /// Starts a cell of the row under way; false when the row has that column already (its
        /// text is then ignored).
        bool beginCell(int column, bool isNull, std::string_view textColor);
        void cellText(int column, std::string_view piece);
        void endRow();
        /// A whole row from its element ("@X" fields its attributes, others its cells' own text).
        void addRow(const ornavel::Document &row, std::vector<ornavel::Document::CellView> &scratch);

        /// Rows written since the last take().
        [[nodiscard]] int pendingRows() const { return m_batch.segment.rows; }
        /// Rows written in all.
        [[nodiscard]] int totalRows() const { return m_batch.segment.first + m_batch.segment.rows; }
        /// Bytes the rows since the last take() hold.
        [[nodiscard]] std::size_t pendingMemory() const;
        /// Between rows only: a row under way would lose its cells so far.
        [[nodiscard]] Batch take();

    private:
        friend class GridStore;
        [[nodiscard]] std::uint8_t colorIndex(std::string_view textColor);

        std::vector<QByteArray> m_fields;
        bool m_attributeColumns = false;
        Batch m_batch; // its columns stay empty until take(): the rows are in m_drafts
        std::vector<Draft> m_drafts;
        std::vector<std::string> m_palette;
        std::vector<std::uint8_t> m_row; // the flags of the row under way
        bool m_imageRow = false;
        int m_reserveRows = 0;
    };

    /// An empty store for these columns, to append batches to.
    [[nodiscard]] static std::shared_ptr<GridStore> forColumns(const GridColumnList &columns);
    /// Adds a batch's rows after those it holds. Not thread-safe: on the thread that reads it.
    void append(Batch batch);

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
    /// The same rows in a store of one batch (a store that grew while shown, in many).
    [[nodiscard]] int batchCount() const { return static_cast<int>(m_segments.size()); }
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
    [[nodiscard]] int columnCount() const { return m_columnList.size(); }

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
    /// The segment holding a stored row, and the row's place in it; the row must be in range.
    [[nodiscard]] std::pair<const Segment *, std::size_t> locate(int row) const;
    /// Gives the batch's text colours their places in the store's palette.
    void adoptPalette(Batch &batch);
    [[nodiscard]] std::uint8_t flags(int row, int column) const;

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
    std::vector<Segment> m_segments;
    std::vector<QString> m_palette; // text colours, by their index in the flags less one
    std::vector<std::string> m_paletteUtf8;
    QHash<qint64, QString> m_textColors; // past the palette: row * columns + column
    QHash<int, QString> m_backgrounds;
    std::vector<bool> m_imageRows; // empty when no row is an image row
};
