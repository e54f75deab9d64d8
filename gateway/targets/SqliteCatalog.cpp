/*
 * Answers questions about an open SQLite database: its schemas, the objects in them, their
 * definitions and details, and the SQL that reads or fills a table. ddl(), insertStatement(),
 * detail() and dataQuery() first call storedSql(), which reports a missing object and in turn
 * calls quotedSchema(), so a schema reaches SQL text only after it was found. Names that SQL takes
 * as values are bound as ?1 and ?2; where it needs an identifier, the text comes from
 * quotedSchema() or qualifiedName(). Row counts in objects() and rowEstimate() follow one rule:
 * ANALYZE's statistics first, then a count that stops at a bound. The class has no fields, so each
 * answer comes fresh from the connection passed in.
 */
#include "targets/Catalog.h"

namespace ornavel::gateway {

/// SQLite's schema table and pragma functions, with the request's names bound as values; a
/// schema name is quoted into SQL only after it was found among the open databases.
class SqliteCatalog final : public Catalog
{
public:
    [[nodiscard]] const std::vector<ObjectCategory> &categories() const override;
    [[nodiscard]] Result<QStringList> schemas(TargetConnection &db) const override;
    [[nodiscard]] Result<Grid> objects(TargetConnection &db, const QString &schema,
                                       const ObjectType &type) const override;
    [[nodiscard]] Result<QString> ddl(TargetConnection &db, const ObjectType &type,
                                      const ObjectRef &object) const override;
    [[nodiscard]] Result<QString> insertStatement(TargetConnection &db,
                                                  const ObjectRef &table) const override;
    [[nodiscard]] std::vector<DetailTab> detailTabs(const ObjectType &type) const override;
    [[nodiscard]] Result<Grid> detail(TargetConnection &db, const ObjectType &type, const ObjectRef &object,
                                      const QString &screenId) const override;
    [[nodiscard]] Result<QString> dataQuery(TargetConnection &db, const ObjectType &type,
                                            const ObjectRef &object, int rows) const override;
    [[nodiscard]] Result<QString> actionSchema(TargetConnection &db, const QString &objectTypeName,
                                               const soap::ParamsRecord &row) const override;
    [[nodiscard]] Result<RowEstimate> rowEstimate(TargetConnection &db, const ObjectType &type,
                                                  const ObjectRef &object) const override;
};

namespace {

// The upper-case type names of categories() are, in lower case, the values of the `type` column in
// sqlite_schema: "INDEX" finds rows of type 'index'. A type whose name breaks this rule would
// never be found by storedSql(). Error messages use the same word.
QString kindOf(const ObjectType &type)
{
    return type.objectTypeName.toLower();
}

// A schema is quoted into SQL only once it is known to be one of the open databases.
Result<QString> quotedSchema(TargetConnection &db, const QString &schema)
{
    // The name is bound, so the check itself puts nothing of the request into SQL text. The
    // comparison is exact, including case: "Main" is not found when the list says "main".
    const Result<Table> found =
        db.query(QStringLiteral("SELECT name FROM pragma_database_list WHERE name = ?1"), {schema});
    if (!found.ok())
        return found.error();
    if (found.value().isEmpty())
        return Error{ErrorKind::NotFound, QStringLiteral("The schema \"%1\" does not exist.").arg(schema)};
    return quoteIdentifier(schema);
}

// A table's rows counted up to the bound; unknown when it cannot be read (a virtual table whose
// module is missing).
RowEstimate boundedCount(TargetConnection &db, const QString &schema, const QString &table)
{
    // Every failure below ends in a default RowEstimate and not in an error, so a single
    // unreadable table cannot fail the whole list that objects() builds.
    const Result<QString> name = qualifiedName(schema, table);
    if (!name.ok())
        return {};
    // The LIMIT sits in the inner SELECT because that is what stops the scan; on the outer one it
    // would only limit the single result row. One row more than the bound is read to tell "exactly
    // the bound" from "more": were the bound 1000, a table of 1000 rows gives 1000 and is Counted,
    // one of 5000 gives 1001 and becomes AboveBound with 1000.
    const Result<Table> counted = db.query(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT %2)")
                                               .arg(name.value(), QString::number(rowCountBound + 1)));
    if (!counted.ok() || counted.value().isEmpty())
        return {};
    const qint64 rows = counted.value().text(0, 0).toLongLong();
    if (rows > rowCountBound)
        return {RowEstimate::Source::AboveBound, rowCountBound};
    return {RowEstimate::Source::Counted, rows};
}

// The stored SQL of an object, after checking that it exists.
Result<QString> storedSql(TargetConnection &db, const ObjectType &type, const ObjectRef &object)
{
    // Tested before the database is asked, so that a request without a selection gets this hint
    // and not a message about an object with an empty name.
    if (object.name.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("Select a row first: no object was named.")};
    const Result<QString> schema = quotedSchema(db, object.schema);
    if (!schema.ok())
        return schema;
    // Only the schema goes in as text, since SQL cannot bind an identifier; type and name are
    // values. Virtual tables are stored with type 'table' as well, so those listed by objects()
    // are found here.
    const Result<Table> found = db.query(
        QStringLiteral("SELECT sql FROM %1.sqlite_schema WHERE type = ?1 AND name = ?2").arg(schema.value()),
        {kindOf(type), object.name});
    if (!found.ok())
        return found.error();
    if (found.value().isEmpty())
        return Error{ErrorKind::NotFound, QStringLiteral("The %1 \"%2\" does not exist in the schema \"%3\".")
                                              .arg(kindOf(type), object.name, object.schema)};
    // For the indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints the stored SQL is
    // NULL. The object exists all the same, so this is a success, and ddl() handles the empty
    // text.
    return found.value().text(0, 0);
}

} // namespace

const std::vector<ObjectCategory> &SqliteCatalog::categories() const
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The type names are the ones objects(), detailTabs() and detail() compare with,
    // and the third field repeats the alias of the name column in that type's objects() query;
    // change them together. A type added here without its own branch in objects() would get the
    // trigger list.
    static const std::vector<ObjectCategory> list{
        {QStringLiteral("Tables and views"),
         {
             {QStringLiteral("TABLE"), QStringLiteral("Tables"), "TABLE_NAME", true, true, true},
             {QStringLiteral("VIEW"), QStringLiteral("Views"), "VIEW_NAME"},
             {QStringLiteral("INDEX"), QStringLiteral("Indexes"), "INDEX_NAME"},
             {QStringLiteral("TRIGGER"), QStringLiteral("Triggers"), "TRIGGER_NAME"},
         }},
    };
    return list;
}

Result<QStringList> SqliteCatalog::schemas(TargetConnection &db) const
{
    // Order by seq puts main first and attached databases after it. The temp schema is only left
    // out of this list: quotedSchema() still accepts it while SQLite reports it as open.
    const Result<Table> found =
        db.query(QStringLiteral("SELECT name FROM pragma_database_list WHERE name <> 'temp' ORDER BY seq"));
    if (!found.ok())
        return found.error();
    QStringList names;
    for (std::size_t i = 0; i < found.value().rows.size(); ++i)
        names << found.value().text(i, 0);
    return names;
}

Result<Grid> SqliteCatalog::objects(TargetConnection &db, const QString &schema, const ObjectType &type) const
{
    const Result<QString> quoted = quotedSchema(db, schema);
    if (!quoted.ok())
        return quoted.error();
    const QString &t = type.objectTypeName;
    const QStringList params{schema};
    if (t == QLatin1String("TABLE")) {
        // Row estimates come from ANALYZE's statistics when there are any: counting every table
        // would make a big file slow to list.
        // A table ANALYZE has not seen is counted, up to a bound.
        const Result<Table> hasStats = db.query(
            QStringLiteral("SELECT 1 FROM %1.sqlite_schema WHERE name = 'sqlite_stat1'").arg(quoted.value()));
        if (!hasStats.ok())
            return hasStats.error();
        // SQL that names a missing sqlite_stat1 fails as a whole, so without that table the column
        // is a plain NULL. A `stat` text starts with a row count: in '12040 3 1' the first space
        // is at 6, so the first 5 characters give 12040. The appended space lets a text without
        // one, such as '500', work too. There can be a row per index, and a partial index counts
        // only its own rows, hence max().
        const QString estimate =
            hasStats.value().isEmpty()
                ? QStringLiteral("NULL")
                : QStringLiteral(
                      "(SELECT max(CAST(substr(s.stat, 1, instr(s.stat || ' ', ' ') - 1) AS INTEGER)) "
                      "FROM %1.sqlite_stat1 s WHERE s.tbl = t.name)")
                      .arg(quoted.value());
        Result<Grid> grid = catalogGrid(
            db,
            QStringLiteral("SELECT t.schema AS \"OWNER\", t.name AS \"TABLE_NAME\", t.ncol AS \"COLUMNS\", "
                           "%1 AS \"ROW_ESTIMATE\", CASE WHEN t.wr THEN 'yes' ELSE 'no' END AS "
                           "\"WITHOUT_ROWID\", CASE WHEN t.strict THEN 'yes' ELSE 'no' END AS \"STRICT\" "
                           "FROM pragma_table_list t WHERE t.schema = ?1 AND t.type IN ('table', 'virtual') "
                           "AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY t.name")
                .arg(estimate),
            params, "Schema,Table,Columns,Rows (estimate),Without rowid,Strict");
        if (!grid.ok())
            return grid;
        showRowEstimates(
            grid.value(), QStringLiteral("ROW_ESTIMATE"),
            [&db, &schema](const Table &table, std::size_t row) -> RowEstimate {
                const Value &stat =
                    table.rows[row][std::size_t(table.columnIndex(QStringLiteral("ROW_ESTIMATE")))];
                // NULL means that ANALYZE left nothing for this table, or that sqlite_stat1 does
                // not exist. Each such row costs a query of its own, which is why the count has a
                // bound.
                if (stat)
                    return {RowEstimate::Source::Statistics, stat->toLongLong()};
                return boundedCount(
                    db, schema,
                    table.text(row, std::size_t(table.columnIndex(QStringLiteral("TABLE_NAME")))));
            });
        return grid;
    }
    if (t == QLatin1String("VIEW")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT t.schema AS \"OWNER\", t.name AS \"VIEW_NAME\", t.ncol AS \"COLUMNS\" "
                "FROM pragma_table_list t WHERE t.schema = ?1 AND t.type = 'view' ORDER BY t.name"),
            params, "Schema,View,Columns");
    }
    if (t == QLatin1String("INDEX")) {
        // Image rows: the yes/no columns show as marks.
        return catalogGrid(
            db,
            QStringLiteral("SELECT 'yes' AS \"@ValueIsImage\", ?1 AS \"OWNER\", m.name AS \"INDEX_NAME\", "
                           "m.tbl_name AS \"TABLE_NAME\", il.\"unique\" AS \"IS_UNIQUE\", il.partial AS "
                           "\"IS_PARTIAL\", CASE il.origin WHEN 'pk' THEN 'primary key' WHEN 'u' THEN "
                           "'unique constraint' ELSE 'CREATE INDEX' END AS \"ORIGIN\" "
                           "FROM %1.sqlite_schema m JOIN pragma_index_list(m.tbl_name, ?1) il "
                           "ON il.name = m.name WHERE m.type = 'index' ORDER BY m.name")
                .arg(quoted.value()),
            params, "Schema,Index,Table,Unique,Partial,Origin");
    }
    return catalogGrid(
        db,
        QStringLiteral("SELECT ?1 AS \"OWNER\", name AS \"TRIGGER_NAME\", tbl_name AS \"TABLE_NAME\" "
                       "FROM %1.sqlite_schema WHERE type = 'trigger' ORDER BY tbl_name, name")
            .arg(quoted.value()),
        params, "Schema,Trigger,Table");
}

Result<QString> SqliteCatalog::ddl(TargetConnection &db, const ObjectType &type,
                                   const ObjectRef &object) const
{
    const Result<QString> sql = storedSql(db, type, object);
    if (!sql.ok())
        return sql;
    // The answer is an SQL comment, so the text can still stand in a script.
    if (sql.value().isEmpty())
        return QStringLiteral("-- %1 is created by SQLite itself for a constraint.\n").arg(object.name);
    // SQLite stores a statement without its closing semicolon, so it is added here and to each
    // related statement below.
    QString text = sql.value() + QStringLiteral(";\n");
    if (type.objectTypeName != QLatin1String("TABLE"))
        return text;
    // A table's DDL brings its indexes and triggers along.
    const Result<QString> schema = quotedSchema(db, object.schema);
    // For indexes and triggers tbl_name is the table they belong to. Indexes without SQL are
    // skipped, as the constraints that made them are already part of the CREATE TABLE text.
    // Sorting by type puts indexes before triggers.
    const Result<Table> related =
        db.query(QStringLiteral(
                     "SELECT sql FROM %1.sqlite_schema WHERE tbl_name = ?1 AND type IN ('index', 'trigger') "
                     "AND sql IS NOT NULL ORDER BY type, name")
                     .arg(schema.value()),
                 {object.name});
    if (!related.ok())
        return related.error();
    for (std::size_t i = 0; i < related.value().rows.size(); ++i)
        text += related.value().text(i, 0) + QStringLiteral(";\n");
    return text;
}

// Builds the text of an INSERT and does not run it. Besides generated columns, the hidden columns
// of virtual tables (hidden 1) are left out. insertText() receives rows of name and type, in the
// table's column order.
Result<QString> SqliteCatalog::insertStatement(TargetConnection &db, const ObjectRef &table) const
{
    // The type is fixed to TABLE, so the name of a view is answered with "does not exist" and gets
    // no INSERT.
    const Result<QString> exists = storedSql(db, *findType(QStringLiteral("TABLE")), table);
    if (!exists.ok())
        return exists;
    // hidden 2 and 3 are generated columns, which take no value.
    const Result<Table> columns = db.query(
        QStringLiteral("SELECT name, type FROM pragma_table_xinfo(?1, ?2) WHERE hidden NOT IN (1, 2, 3) "
                       "ORDER BY cid"),
        {table.name, table.schema});
    if (!columns.ok())
        return columns.error();
    const Result<QString> name = qualifiedName(table.schema, table.name);
    if (!name.ok())
        return name;
    return insertText(name.value(), columns.value());
}

// The ids given here come back as `screenId` in detail(), so a new tab needs a branch there. The
// data and DDL tabs are the exception: dataQuery() and ddl() produce their SQL.
std::vector<DetailTab> SqliteCatalog::detailTabs(const ObjectType &type) const
{
    const DetailTab columns{QStringLiteral("COLUMNS"), QStringLiteral("Columns")};
    const DetailTab data{dataScreen, QStringLiteral("Data")};
    const DetailTab ddlTab{ddlScreen, QStringLiteral("DDL")};
    const QString &t = type.objectTypeName;
    if (t == QLatin1String("TABLE"))
        return {columns,
                {QStringLiteral("INDEXES"), QStringLiteral("Indexes")},
                {QStringLiteral("CONSTRAINTS"), QStringLiteral("Constraints")},
                {QStringLiteral("TRIGGERS"), QStringLiteral("Triggers")},
                data,
                ddlTab,
                {QStringLiteral("STATISTICS"), QStringLiteral("Statistics")}};
    if (t == QLatin1String("VIEW"))
        return {columns, data, ddlTab};
    if (t == QLatin1String("INDEX"))
        return {columns, ddlTab};
    return {{QStringLiteral("PROPERTIES"), QStringLiteral("Properties")}, ddlTab};
}

Result<Grid> SqliteCatalog::detail(TargetConnection &db, const ObjectType &type, const ObjectRef &object,
                                   const QString &screenId) const
{
    const Result<QString> exists = storedSql(db, type, object);
    if (!exists.ok())
        return exists.error();
    const Result<QString> schema = quotedSchema(db, object.schema);
    const QStringList params{object.name, object.schema};
    const QString &t = type.objectTypeName;
    const QString &s = screenId;
    // Must come before the general COLUMNS branch, which does not test the type. `WHERE key` drops
    // the columns SQLite appends to reach the table row, and an indexed expression has no name: an
    // index on (lower(email), id) shows "(expression)" and "id", without the rowid.
    if (s == QLatin1String("COLUMNS") && t == QLatin1String("INDEX")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT coalesce(name, '(expression)') AS \"COLUMN_NAME\", CASE WHEN \"desc\" "
                           "THEN 'descending' ELSE 'ascending' END AS \"ORDER\", coll AS \"COLLATION\" "
                           "FROM pragma_index_xinfo(?1, ?2) WHERE key ORDER BY seqno"),
            params, "Column,Order,Collation");
    }
    // Serves tables and views. table_xinfo is used because table_info leaves out generated
    // columns. `pk` is the column's place in the primary key, from 1, and 0 outside it, so each
    // part of a composite key shows 'yes'.
    if (s == QLatin1String("COLUMNS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT name AS \"COLUMN_NAME\", type AS \"DATA_TYPE\", CASE WHEN \"notnull\" THEN "
                "'yes' ELSE 'no' END AS \"NOT_NULL\", dflt_value AS \"DEFAULT_VALUE\", CASE WHEN "
                "pk > 0 THEN 'yes' ELSE 'no' END AS \"PRIMARY_KEY\", CASE hidden WHEN 2 THEN "
                "'virtual' WHEN 3 THEN 'stored' ELSE '' END AS \"GENERATED\" "
                "FROM pragma_table_xinfo(?1, ?2) ORDER BY cid"),
            params, "Column,Type,Not null,Default,Primary key,Generated");
    }
    if (s == QLatin1String("INDEXES")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT il.name AS \"INDEX_NAME\", CASE WHEN il.\"unique\" THEN 'yes' ELSE 'no' "
                           "END AS \"IS_UNIQUE\", CASE il.origin WHEN 'pk' THEN 'primary key' WHEN 'u' THEN "
                           "'unique constraint' ELSE 'CREATE INDEX' END AS \"ORIGIN\", m.sql AS "
                           "\"DEFINITION\" FROM pragma_index_list(?1, ?2) il LEFT JOIN %1.sqlite_schema m "
                           "ON m.name = il.name ORDER BY il.name")
                .arg(schema.value()),
            params, "Index,Unique,Origin,Definition");
    }
    if (s == QLatin1String("CONSTRAINTS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT 'PRIMARY KEY' AS \"CONSTRAINT_TYPE\", group_concat(name, ', ') AS "
                "\"COLUMN_NAME\", '' AS \"REFERENCES\" FROM (SELECT name FROM "
                "pragma_table_info(?1, ?2) WHERE pk > 0 ORDER BY pk) HAVING count(*) > 0 "
                "UNION ALL SELECT 'FOREIGN KEY', group_concat(\"from\", ', '), \"table\" || '(' || "
                "group_concat(coalesce(\"to\", '?'), ', ') || ') ON UPDATE ' || on_update || "
                "' ON DELETE ' || on_delete FROM pragma_foreign_key_list(?1, ?2) GROUP BY id"),
            params, "Type,Columns,References");
    }
    // Binds the name alone, since the SQL has no ?2 and SQLite rejects a value for a parameter
    // that does not exist. The PROPERTIES branch does the same.
    if (s == QLatin1String("TRIGGERS")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT name AS \"TRIGGER_NAME\", sql AS \"DEFINITION\" FROM %1.sqlite_schema "
                           "WHERE type = 'trigger' AND tbl_name = ?1 ORDER BY name")
                .arg(schema.value()),
            {object.name}, "Trigger,Definition");
    }
    if (s == QLatin1String("STATISTICS")) {
        const Result<QString> name = qualifiedName(object.schema, object.name);
        if (!name.ok())
            return name.error();
        // Unlike the estimates in the table list, this count has no bound and reads the whole
        // table or one of its indexes, so it can take long on a large one. Both markers are filled
        // by one arg() call: with chained calls, a "%2" inside a table name would be replaced as
        // well.
        return catalogGrid(
            db,
            QStringLiteral("SELECT (SELECT count(*) FROM %1) AS \"ROWS\", t.ncol AS \"COLUMNS\", "
                           "(SELECT count(*) FROM %2.sqlite_schema WHERE type = 'index' AND tbl_name = ?1) "
                           "AS \"INDEXES\", (SELECT count(*) FROM %2.sqlite_schema WHERE type = 'trigger' "
                           "AND tbl_name = ?1) AS \"TRIGGERS\", CASE WHEN t.wr THEN 'yes' ELSE 'no' END AS "
                           "\"WITHOUT_ROWID\", CASE WHEN t.strict THEN 'yes' ELSE 'no' END AS \"STRICT\" "
                           "FROM pragma_table_list t WHERE t.name = ?1 AND t.schema = ?2")
                .arg(name.value(), schema.value()),
            params, "Rows,Columns,Indexes,Triggers,Without rowid,Strict", true);
    }
    if (s == QLatin1String("PROPERTIES")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT name AS \"NAME\", tbl_name AS \"TABLE\", sql AS \"DEFINITION\" FROM "
                           "%1.sqlite_schema WHERE type = 'trigger' AND name = ?1")
                .arg(schema.value()),
            {object.name}, "Trigger,Table,Definition", true);
    }
    // Reached by ids that no branch knows.
    return Error{ErrorKind::Invalid, QStringLiteral("The %1 has no tab %2.").arg(kindOf(type), screenId)};
}

// Returns the SQL and leaves running it to the caller. `rows` should not be negative, as SQLite
// reads a negative LIMIT as no limit. Existence alone is checked, not whether the type can be
// selected from; detailTabs() offers the data tab for tables and views only.
Result<QString> SqliteCatalog::dataQuery(TargetConnection &db, const ObjectType &type,
                                         const ObjectRef &object, int rows) const
{
    const Result<QString> exists = storedSql(db, type, object);
    if (!exists.ok())
        return exists;
    const Result<QString> name = qualifiedName(object.schema, object.name);
    if (!name.ok())
        return name;
    return QStringLiteral("SELECT * FROM %1 LIMIT %2").arg(name.value(), QString::number(rows));
}

// Applies the rule of the table list to a single object. An unknown schema is an error, but
// without statistics a missing table ends in boundedCount() as a default RowEstimate, because
// storedSql() is not asked.
Result<RowEstimate> SqliteCatalog::rowEstimate(TargetConnection &db, const ObjectType &type,
                                               const ObjectRef &object) const
{
    // A view has no statistics of its own, and counting it would mean running its query.
    if (type.objectTypeName != QLatin1String("TABLE"))
        return RowEstimate{};
    const Result<QString> quoted = quotedSchema(db, object.schema);
    if (!quoted.ok())
        return quoted.error();
    const Result<Table> hasStats = db.query(
        QStringLiteral("SELECT 1 FROM %1.sqlite_schema WHERE name = 'sqlite_stat1'").arg(quoted.value()));
    if (!hasStats.ok())
        return hasStats.error();
    // The table must be known to exist before it is named in a FROM clause, or the query fails.
    if (!hasStats.value().isEmpty()) {
        const Result<Table> stat = db.query(
            QStringLiteral("SELECT max(CAST(substr(stat, 1, instr(stat || ' ', ' ') - 1) AS INTEGER)) "
                           "FROM %1.sqlite_stat1 WHERE tbl = ?1")
                .arg(quoted.value()),
            {object.name});
        if (!stat.ok())
            return stat.error();
        // max() returns one row even when ANALYZE has nothing for this table, with NULL in it. So
        // the value must be tested too, and NULL goes on to the bounded count.
        if (!stat.value().isEmpty() && stat.value().rows[0][0])
            return RowEstimate{RowEstimate::Source::Statistics, stat.value().text(0, 0).toLongLong()};
    }
    return boundedCount(db, object.schema, object.name);
}

// The answer is a successful empty string whatever the type or row, and the database is not asked.
Result<QString> SqliteCatalog::actionSchema(TargetConnection &, const QString &,
                                            const soap::ParamsRecord &) const
{
    return QString();
}

// The one instance is created on the first call, which C++ guarantees to happen once even with
// several threads. Callers get a reference that they must not delete.
const Catalog &sqliteCatalog()
{
    static const SqliteCatalog catalog;
    return catalog;
}

} // namespace ornavel::gateway
