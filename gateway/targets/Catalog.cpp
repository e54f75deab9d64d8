/*
 * Holds what the database catalogues share: looking up object types, wording sizes and row counts,
 * running a catalogue query into a Grid and building an INSERT template. A query's rows go through
 * showByteSizes() before they reach the client, while row estimates are written later into a
 * column the query already has. Query and quoting errors are handed back unchanged.
 */
#include "targets/Catalog.h"

#include <QLocale>

namespace ornavel::gateway {

// The pointer leads into the vector categories() returns, so it is good only as long as that
// vector stays unchanged.
const ObjectType *Catalog::findType(const QString &objectTypeName) const
{
    for (const ObjectCategory &category : categories()) {
        for (const ObjectType &type : category.types) {
            if (type.objectTypeName.compare(objectTypeName, Qt::CaseInsensitive) == 0)
                return &type;
        }
    }
    return nullptr;
}

QString RowEstimate::text() const
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    switch (source) {
    case Source::Unknown:
        return QStringLiteral("unknown");
    case Source::Statistics:
        return QStringLiteral("about %1").arg(english.toString(rows));
    case Source::Counted:
        return english.toString(rows);
    case Source::AboveBound:
        return QStringLiteral("more than %1").arg(english.toString(rows));
    }
    return {};
}

QString byteSizeText(qint64 bytes)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString exact = QStringLiteral("%1 bytes").arg(english.toString(bytes));
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : exact;
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double scaled = double(bytes) / 1024.0;
    // 10,969,088 bytes become 10,712 KiB, then about 10.46 MiB, shown as "10.5 MiB (10,969,088
    // bytes)". The limit of 5 keeps the index within the six units.
    int unit = 0;
    // 1023.96 KiB would read "1024.0 KiB": the next unit takes it.
    while (scaled >= 1023.95 && unit < 5) {
        scaled /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2 (%3)")
        .arg(english.toString(scaled, 'f', 1), QLatin1String(units[unit]), exact);
}

void showByteSizes(Table &table)
{
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const QString &name = table.columns[c].name;
        if (name != QLatin1String("SIZE") && !name.endsWith(QLatin1String("_SIZE")))
            continue;
        for (std::vector<Value> &row : table.rows) {
            bool number = false;
            const qint64 bytes = row[c] ? row[c]->toLongLong(&number) : 0;
            // NULL, negative and non-numeric cells stay as they are. A cell already converted is
            // no longer a plain number, so a second pass leaves it alone.
            if (number && bytes >= 0)
                row[c] = byteSizeText(bytes);
        }
    }
}

void showRowEstimates(Grid &grid, const QString &column,
                      const std::function<RowEstimate(const Table &, std::size_t row)> &estimate)
{
    // A grid without that column is left unchanged.
    const int index = grid.table.columnIndex(column);
    if (index < 0)
        return;
    // The callback runs before its row's cell is overwritten, so it can still read the old value
    // there.
    for (std::size_t row = 0; row < grid.table.rows.size(); ++row)
        grid.table.rows[row][std::size_t(index)] = estimate(grid.table, row).text();
}

Result<Grid> catalogGrid(TargetConnection &db, const QString &sql, const QStringList &params,
                         const char *captionList, bool vertical)
{
    Result<Table> table = db.query(sql, params);
    if (!table.ok())
        return table.error();
    Grid result;
    result.table = std::move(table).value();
    showByteSizes(result.table);
    result.captions = QString::fromUtf8(captionList).split(QLatin1Char(','));
    result.vertical = vertical;
    return result;
}

Result<QString> insertText(const QString &table, const Table &columns)
{
    QStringList names;
    QStringList placeholders;
    for (std::size_t i = 0; i < columns.rows.size(); ++i) {
        const Result<QString> column = quoteIdentifier(columns.text(i, 0));
        if (!column.ok())
            return column;
        names << column.value();
        const QString declared = columns.text(i, 1);
        // A column "id" declared INTEGER gives <<id INTEGER>>; one without a declared type gives
        // <<id any>>.
        placeholders << QStringLiteral("<<%1 %2>>")
                            .arg(columns.text(i, 0), declared.isEmpty() ? QStringLiteral("any") : declared);
    }
    if (names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES;\n").arg(table);
    // All three texts go into one arg() call, which replaces in a single pass, so a "%2" inside a
    // quoted name is not taken for a place marker.
    return QStringLiteral("INSERT INTO %1 (%2)\nVALUES (%3);\n")
        .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

const Catalog &catalogFor(TargetType type)
{
    return type == TargetType::Sqlite ? sqliteCatalog() : postgresCatalog();
}

} // namespace ornavel::gateway
