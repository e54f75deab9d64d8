#pragma once

#include "vo/GridStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

/// Filter and sort of a grid's rows as lists of row positions: the rows themselves are never
/// copied or touched, so a grid over a large reply stays cheap to narrow and reorder.
namespace GridRowIndex {

/// One column's values, case-folded, by row position; a null string where the row lacks the
/// field. Taken once per filtered column, so each keystroke is a plain scan.
[[nodiscard]] std::vector<QString> foldedValues(const GridStore &rows, int column);

/// The positions of `order` whose folded value contains `foldedText` (case-folded, not empty), in
/// the order given. A row without the field is left out.
[[nodiscard]] std::vector<int> filter(const std::vector<QString> &folded, const std::vector<int> &order,
                                      const QString &foldedText);

/// All positions of `rows` ordered by their value in `column`, stable. Values that read as numbers
/// are compared as numbers and come before texts; texts compare without regard to case; rows
/// without the field, or with an empty value, come first when ascending.
[[nodiscard]] std::vector<int> sorted(const GridStore &rows, int column, bool descending);

/// 0, 1, ... count - 1.
[[nodiscard]] std::vector<int> identity(int count);

} // namespace GridRowIndex
