#include "ui/components/GridRowIndex.h"

#include <cmath>

#include <algorithm>
#include <numeric>

namespace GridRowIndex {

std::vector<int> identity(int count)
{
    std::vector<int> positions(static_cast<size_t>(std::max(count, 0)));
    std::iota(positions.begin(), positions.end(), 0);
    return positions;
}

std::vector<QString> foldedValues(const GridStore &rows, int column)
{
    const int count = rows.rowCount();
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

std::vector<int> filter(const std::vector<QString> &folded, const std::vector<int> &order,
                        const QString &foldedText)
{
    std::vector<int> shown;
    shown.reserve(order.size());
    for (const int position : order) {
        const QString &value = folded[static_cast<size_t>(position)];
        if (!value.isNull() && value.contains(foldedText, Qt::CaseSensitive))
            shown.push_back(position);
    }
    return shown;
}

namespace {

struct SortKey
{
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

std::vector<int> sorted(const GridStore &rows, int column, bool descending)
{
    const int count = rows.rowCount();
    std::vector<SortKey> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        keys[static_cast<size_t>(i)] = keyOf(rows.text(i, column));

    std::vector<int> positions = identity(count);
    if (descending) {
        std::stable_sort(positions.begin(), positions.end(),
                         [&keys](int a, int b) { return lessThan(keys[size_t(b)], keys[size_t(a)]); });
    } else {
        std::stable_sort(positions.begin(), positions.end(),
                         [&keys](int a, int b) { return lessThan(keys[size_t(a)], keys[size_t(b)]); });
    }
    return positions;
}

} // namespace GridRowIndex
