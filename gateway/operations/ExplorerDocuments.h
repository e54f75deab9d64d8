#pragma once

#include "targets/Catalog.h"
#include "targets/MemoryBudget.h"
#include "targets/SqlLimits.h"

#include <QString>

namespace ornavel::gateway {

/// Result documents of the explorer's operations, written as escaped text in one pass.

/// A grid: one "Row" per table row, one cell element per column (named by the column, or
/// COLUMN_n where the name is no XML name), "@ColumnNames" from the captions, "@Direction" "V"
/// for a vertical record. Columns named "@BackColor" and "@ValueIsImage" become row marks.
[[nodiscard]] QString gridDocument(const Grid &grid);

/// A text result: "@ResultType" "string" and the text as the root's content.
[[nodiscard]] QString textDocument(const QString &text);

/// Writes a streamed result as a grid, the column names as captions; SQL NULL shows as a grey
/// NULL. A value longer than the limits' maxValueBytes shows its start and a note; rows past the
/// reply size limit are left out and "@Truncated" says so. The page is taken from the memory
/// budget as it grows; when the budget cannot give more, the stream stops and error() is set.
/// Feed it through rowStream(); document() gives the finished text.
class StreamedGrid final
{
public:
    explicit StreamedGrid(SqlLimits limits = {}, std::shared_ptr<MemoryBudget> memory = {});
    [[nodiscard]] RowStream rowStream();
    /// Keeps at most `rows` rows; a row past them stops the stream and sets moreRows().
    void capRows(int rows) { m_rowCap = rows; }
    [[nodiscard]] bool moreRows() const { return m_moreRows; }
    [[nodiscard]] QString document();
    [[nodiscard]] int rows() const { return m_rows; }
    /// Where the reply size limit cut the page; empty when it did not.
    [[nodiscard]] const QString &truncated() const { return m_truncated; }
    /// The page is a table's first rows and the table has more: "@Truncated" says so, and
    /// "@RowEstimate" says how many it holds when that is known.
    void markCut(const RowEstimate &table);
    /// Set when the memory budget stopped the page.
    [[nodiscard]] const QString &error() const { return m_error; }
    /// What the page took from the budget, for the reply to hold until it is sent.
    [[nodiscard]] MemoryHold takeMemory() { return std::move(m_memory); }

private:
    SqlLimits m_limits;
    MemoryHold m_memory;
    QString m_head;
    QString m_body;
    std::vector<QString> m_names;
    int m_rows = 0;
    qint64 m_replyBytes = 0; ///< what the rows take in the reply, roughly
    QString m_truncated;
    qint64 m_rowEstimate = -1;
    int m_rowCap = -1;
    bool m_moreRows = false;
    QString m_error;
};

/// The element name a column's cells get: the name itself when XML allows it, else COLUMN_n.
[[nodiscard]] QString cellElementName(const QString &column, int index);

} // namespace ornavel::gateway
