#pragma once

#include "vo/GridStore.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

/// Filter and sort of a grid's rows as lists of row positions: the rows themselves are never
/// copied or touched, so a grid over a large reply stays cheap to narrow and reorder.
namespace GridRowIndex {

/// Row positions in the order shown. Until a sort or a filter lists them they are 0 .. size - 1
/// and nothing is stored: an unsorted, unfiltered grid of a million rows keeps no list of them.
class Positions
{
public:
    Positions() = default;
    explicit Positions(std::vector<int> listed) : m_listed(std::move(listed)), m_isListed(true) {}
    [[nodiscard]] static Positions identity(int count)
    {
        Positions out;
        out.m_count = std::max(count, 0);
        return out;
    }

    [[nodiscard]] int size() const { return m_isListed ? static_cast<int>(m_listed.size()) : m_count; }
    [[nodiscard]] int operator[](int at) const
    {
        return m_isListed ? m_listed[static_cast<std::size_t>(at)] : at;
    }
    /// Where `position` is, -1 when it is not among them.
    [[nodiscard]] int indexOf(int position) const;
    /// Adds the next `count` rows of a store that grew: size() .. size() + count - 1, for
    /// positions that hold every row so far (in any order).
    void appendFollowing(int count);
    /// Adds these positions after the last; `more` unlisted counts as following on.
    void append(const Positions &more);

private:
    std::vector<int> m_listed;
    int m_count = 0;
    bool m_isListed = false;
};

/// One column's values, case-folded, by row position; a null string where the row lacks the
/// field. Taken once per filtered column, so each keystroke is a plain scan.
[[nodiscard]] std::vector<QString> foldedValues(const GridStore &rows, int column);

/// The positions of `order` whose folded value contains `foldedText` (case-folded, not empty), in
/// the order given. A row without the field is left out.
[[nodiscard]] Positions filter(const std::vector<QString> &folded, const Positions &order,
                               const QString &foldedText);

/// All positions of `rows` ordered by their value in `column`, stable. Values that read as numbers
/// are compared as numbers and come before texts; texts compare without regard to case; rows
/// without the field, or with an empty value, come first when ascending.
[[nodiscard]] Positions sorted(const GridStore &rows, int column, bool descending);

} // namespace GridRowIndex
