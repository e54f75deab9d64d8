#pragma once

#include "targets/Catalog.h"
#include "targets/MemoryBudget.h"
#include "targets/SqlLimits.h"
#include "targets/SqlResult.h"

#include <QString>

#include <memory>
#include <vector>

namespace ornavel::gateway {

/// Result documents of the explorer's operations, written as escaped text in one pass.

/// A grid: one "Row" per table row, one cell element per column (named by the column, or
/// COLUMN_n where the name is no XML name), "@ColumnNames" from the captions, "@Direction" "V"
/// for a vertical record. Columns named "@BackColor" and "@ValueIsImage" become row marks.
[[nodiscard]] QString gridDocument(const Grid &grid);

/// A text result: "@ResultType" "string" and the text as the root's content.
[[nodiscard]] QString textDocument(const QString &text);

/// A detail view's data page, written the way the SQL editor's results are (SqlResult): its rows
/// spooled once in a compact form as the database delivers them, then written into the reply in
/// one pass and released as they are written. The column names are the captions; SQL NULL shows
/// as a grey NULL. A value longer than the limits' maxValueBytes shows its start and a note; rows
/// past the row or reply size limit are left out and "@Truncated" says so. The spool is taken from
/// the memory budget as it grows; when the budget cannot give more, the stream stops and error()
/// is set. Feed it through rowStream(), then write it with write().
class StreamedGrid final
{
public:
    StreamedGrid(SqlLimits limits, QString errorCode, std::shared_ptr<MemoryBudget> memory = {});
    [[nodiscard]] RowStream rowStream();
    /// Keeps at most `rows` rows; a row past them stops the stream and sets moreRows().
    void capRows(int rows) { m_rowCap = rows; }
    [[nodiscard]] bool moreRows() const { return m_moreRows; }
    [[nodiscard]] int rows() const { return m_rows; }
    /// The page is a table's first rows and the table has more: "@Truncated" says so, and
    /// "@RowEstimate" says how many it holds when that is known.
    void markCut(const RowEstimate &table);
    /// The page's document; called once.
    void write(soap::DocumentWriter &out);
    /// Set when the memory budget stopped the page.
    [[nodiscard]] QString error() const;
    /// What the page took from the budget, for the reply to hold until it is sent.
    [[nodiscard]] MemoryHold takeMemory();
    /// About what the page takes in the reply.
    [[nodiscard]] qint64 replyBytesEstimate() const { return m_result->replyBytesEstimate(); }

private:
    std::unique_ptr<SqlResult> m_result;
    std::vector<SqlCell> m_cells;
    int m_rows = 0;
    int m_rowCap = -1;
    bool m_moreRows = false;
    QString m_cut;
    qint64 m_rowEstimate = -1;
};

/// The element name a column's cells get: the name itself when XML allows it, else COLUMN_n.
[[nodiscard]] QString cellElementName(const QString &column, int index);

} // namespace ornavel::gateway
