/*
 * Holds what target connections share whatever their database, and the choice between SQLite and
 * PostgreSQL. query() collects what the virtual stream() delivers into a Table, and probe() is a
 * query whose rows are ignored. openTarget() reads the profile's type code through targetTypeOf()
 * and hands over to the matching class. The quoting functions build names for SQL text, where a
 * bound parameter cannot stand for an identifier.
 */
#include "targets/Target.h"

#include "targets/PostgresTarget.h"
#include "targets/SqliteTarget.h"

namespace ornavel::gateway {

QString Table::text(std::size_t row, std::size_t column) const
{
    if (row >= rows.size() || column >= rows[row].size())
        return {};
    return rows[row][column].value_or(QString());
}

int Table::columnIndex(const QString &name) const
{
    // The match is exact, case included, and the first of several equal names wins.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name)
            return int(i);
    }
    return -1;
}

Result<Table> TargetConnection::query(const QString &sql, const QStringList &params, int maxRows)
{
    Table table;
    RowStream out;
    out.onColumns = [&table](const std::vector<ColumnInfo> &columns) {
        table.columns = columns;
        return true;
    };
    out.onRow = [&table, maxRows](const std::vector<CellRef> &cells) {
        // The limit shows only when one row too many arrives: with maxRows 2 the third row is
        // refused, with 0 the first. The rows kept are returned only if stream() reports such a
        // stop as success.
        if (maxRows >= 0 && int(table.rows.size()) >= maxRows)
            return false;
        std::vector<Value> row;
        row.reserve(cells.size());
        for (const CellRef &cell : cells)
            row.push_back(cell.isNull ? Value() : Value(cell.text()));
        table.rows.push_back(std::move(row));
        return true;
    };
    const Status run = stream(sql, params, out);
    if (!run.ok())
        return run.error();
    return table;
}

std::optional<Error> TargetConnection::requestCancelled() const
{
    if (!m_request || !m_request->cancelled())
        return std::nullopt;
    // Asking has an effect: the request is marked as cut, so ask only where the answer ends the
    // work.
    m_request->markCut();
    return m_request->error();
}

Status TargetConnection::probe()
{
    const Result<Table> done = query(QStringLiteral("SELECT 1"));
    if (!done.ok())
        return done.error();
    return {};
}

Result<TargetType> targetTypeOf(const QString &code)
{
    // " pg " is taken as PG, while the error below shows the code as it was given.
    const QString upper = code.trimmed().toUpper();
    if (upper == QLatin1String("SQLITE"))
        return TargetType::Sqlite;
    if (upper == QLatin1String("PG"))
        return TargetType::Postgres;
    return Error{ErrorKind::Invalid,
                 QStringLiteral("The database type \"%1\" is not supported by this gateway. "
                                "Supported types: SQLITE (a file in the gateway's data folder) and PG "
                                "(PostgreSQL).")
                     .arg(code)};
}

const char *servedDatabaseTypes()
{
    // Must list the same codes as targetTypeOf(); nothing ties the two together.
    return "SQLITE=SQLite;PG=PostgreSQL";
}

Result<std::unique_ptr<TargetConnection>> openTarget(const ConnectionProfile &profile,
                                                     const TargetOptions &options)
{
    const Result<TargetType> type = targetTypeOf(profile.DB_TYPE_CD);
    if (!type.ok())
        return type.error();
    if (type.value() == TargetType::Sqlite)
        return SqliteTarget::open(profile, options);
    // Every type but SQLite ends here, so a new TargetType needs its own branch above.
    return PostgresTarget::open(profile, options);
}

Result<QString> quoteIdentifier(const QString &name)
{
    if (name.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("An object name is required.")};
    if (name.contains(QChar(0)))
        return Error{ErrorKind::Invalid, QStringLiteral("An object name may not hold a NUL character.")};
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : name) {
        // Doubling keeps a quote from ending the identifier: a"b becomes "a""b".
        if (c == QLatin1Char('"'))
            quoted += QLatin1Char('"');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

Result<QString> qualifiedName(const QString &schema, const QString &name)
{
    // Each part is quoted alone, so a dot inside a name stays part of it: a.b and c give
    // "a.b"."c".
    const Result<QString> first = quoteIdentifier(schema);
    if (!first.ok())
        return first;
    const Result<QString> second = quoteIdentifier(name);
    if (!second.ok())
        return second;
    return first.value() + QLatin1Char('.') + second.value();
}

} // namespace ornavel::gateway
