/*
 * Computes which rows a grid shows, and in what order, as positions into a GridStore. sorted()
 * orders all rows; filter() walks an order it is given against values that foldedValues() took
 * beforehand, so a filtered grid keeps its sort. Positions stays a bare count until a real list is
 * needed, and indexing works alike in both forms.
 */
#include "ui/components/GridRowIndex.h"

#include <cmath>

#include <algorithm>
#include <numeric>

namespace GridRowIndex {

int Positions::indexOf(int position) const
{
    if (!m_isListed)
        return position >= 0 && position < m_count ? position : -1;
    const auto at = std::find(m_listed.cbegin(), m_listed.cend(), position);
    return at == m_listed.cend() ? -1 : static_cast<int>(at - m_listed.cbegin());
}

void Positions::appendFollowing(int count)
{
    if (count <= 0)
        return;
    if (!m_isListed) {
        m_count += count;
        return;
    }
    // With {2, 0, 1} listed and a count of 2, from is 3 and the new entries are 3 and 4. This is
    // right only while the list holds every earlier row.
    const std::size_t from = m_listed.size();
    m_listed.resize(from + static_cast<std::size_t>(count));
    std::iota(m_listed.begin() + static_cast<std::ptrdiff_t>(from), m_listed.end(), static_cast<int>(from));
}

void Positions::append(const Positions &more)
{
    if (!more.m_isListed) {
        appendFollowing(more.m_count);
        return;
    }
    // The bare count is written out before a list can follow it: a count of 3 becomes {0, 1, 2}.
    // From then on size() reads the list and m_count is out of use.
    if (!m_isListed) {
        m_listed.resize(static_cast<std::size_t>(m_count));
        std::iota(m_listed.begin(), m_listed.end(), 0);
        m_isListed = true;
    }
    m_listed.insert(m_listed.end(), more.m_listed.cbegin(), more.m_listed.cend());
}

std::vector<QString> foldedValues(const GridStore &rows, int column)
{
    const int count = rows.rowCount();
    // Every entry starts as a null string, and a row without the field simply keeps it.
    std::vector<QString> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (rows.isPresent(i, column)) {
            QString value = rows.text(i, column).toCaseFolded();
            // An empty value is present, unlike a missing field.
            values[static_cast<size_t>(i)] = value.isNull() ? QString(QLatin1String("")) : std::move(value);
        }
    }
    return values;
}

Positions filter(const std::vector<QString> &folded, const Positions &order, const QString &foldedText)
{
    std::vector<int> shown;
    for (int i = 0; i < order.size(); ++i) {
        const int position = order[i];
        // There is no range check: folded must have an entry for each position in order, so it has
        // to grow before new rows are filtered.
        const QString &value = folded[static_cast<size_t>(position)];
        if (!value.isNull() && value.contains(foldedText, Qt::CaseSensitive))
            shown.push_back(position);
    }
    return Positions(std::move(shown));
}

namespace {

struct SortKey
{
    // The order of the enumerators is the ascending sort order, because lessThan() compares kinds
    // as integers.
    enum Kind { Empty, Number, Text } kind = Empty;
    double number = 0;
    QString text;
};

SortKey keyOf(const QString &value)
{
    SortKey key;
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return key;
    bool isNumber = false;
    // Always with a dot, as the gateway writes numbers, whatever the device's language.
    const double number = QStringView(trimmed).toDouble(&isNumber);
    // NaN is unordered against every number and would break the strict ordering std::stable_sort
    // requires, so such a value sorts as text.
    if (isNumber && !std::isnan(number)) {
        key.kind = SortKey::Number;
        key.number = number;
    } else {
        key.kind = SortKey::Text;
        key.text = trimmed.toCaseFolded();
    }
    return key;
}

bool lessThan(const SortKey &a, const SortKey &b)
{
    // Ascending, "apple", "10", "" and "9" come out as "", "9", "10", "apple".
    if (a.kind != b.kind)
        return a.kind < b.kind;
    switch (a.kind) {
    case SortKey::Number:
        return a.number < b.number;
    case SortKey::Text:
        return a.text < b.text;
    case SortKey::Empty:
        break;
    }
    return false;
}

} // namespace

Positions sorted(const GridStore &rows, int column, bool descending)
{
    const int count = rows.rowCount();
    // Keys are made once per row, so comparisons neither parse nor fold again.
    std::vector<SortKey> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        keys[static_cast<size_t>(i)] = keyOf(rows.text(i, column));

    std::vector<int> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 0);
    // Descending swaps the arguments instead of reversing the result, so rows with equal keys stay
    // in store order both ways.
    if (descending) {
        std::stable_sort(positions.begin(), positions.end(),
                         [&keys](int a, int b) { return lessThan(keys[size_t(b)], keys[size_t(a)]); });
    } else {
        std::stable_sort(positions.begin(), positions.end(),
                         [&keys](int a, int b) { return lessThan(keys[size_t(a)], keys[size_t(b)]); });
    }
    return Positions(std::move(positions));
}

} // namespace GridRowIndex
