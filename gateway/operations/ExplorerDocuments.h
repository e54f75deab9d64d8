#pragma once

#include "targets/Catalog.h"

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
/// NULL. Feed it through rowStream(); document() gives the finished text.
class StreamedGrid final
{
public:
    StreamedGrid();
    [[nodiscard]] RowStream rowStream();
    [[nodiscard]] QString document();
    [[nodiscard]] int rows() const { return m_rows; }

private:
    QString m_head;
    QString m_body;
    std::vector<QString> m_names;
    int m_rows = 0;
};

/// The element name a column's cells get: the name itself when XML allows it, else COLUMN_n.
[[nodiscard]] QString cellElementName(const QString &column, int index);

} // namespace ornavel::gateway
