#pragma once

#include <Document.h>

#include <QByteArray>
#include <QString>

#include <vector>

/// Filter and sort of a grid's rows as lists of row positions: the rows themselves are never
/// copied or touched, so a grid over a large reply stays cheap to narrow and reorder.
namespace GridRowIndex {

/// The positions of `order` (positions into `rows`) whose value of `dataField` contains `text`,
/// upper and lower case not distinguished, in the order given. A row without that field is left
/// out. `text` must not be empty.
[[nodiscard]] std::vector<int> filter(const ornavel::DocumentList &rows, const std::vector<int> &order,
                                      const QByteArray &dataField, const QString &text);

/// All positions of `rows` ordered by the value of `dataField`, stable. Values that read as numbers
/// are compared as numbers and come before texts; texts compare without regard to case; rows
/// without the field, or with an empty value, come first when ascending.
[[nodiscard]] std::vector<int> sorted(const ornavel::DocumentList &rows, const QByteArray &dataField,
                                      bool descending);

/// 0, 1, ... count - 1.
[[nodiscard]] std::vector<int> identity(int count);

} // namespace GridRowIndex
