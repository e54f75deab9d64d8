
/*
 * Reads PostgreSQL's system catalogues to list schemas and objects, generate DDL and INSERT text,
 * fill the detail tabs and estimate row counts. A request for one object first goes through
 * resolve(), which turns its type, schema and name into an oid, and the later queries read by that
 * oid. Names from the request are bound as parameters, while names written into generated
 * statements are read back from the catalogue and quoted. Errors travel upwards as Result values,
 * so each step checks ok() before it uses a value. The class has no data members, and one shared
 * instance serves the callers of postgresCatalog().
 */
#include "targets/Catalog.h"
#include "targets/ObjectActions.h"
#include "targets/PostgresTarget.h"

#include <QHash>

namespace ornavel::gateway {

/// PostgreSQL's system catalogues. Every object is first resolved to its oid with the request's
/// names bound as values; the rest of the work reads by that oid.
class PostgresCatalog final : public Catalog
{
public:
    [[nodiscard]] const std::vector<ObjectCategory> &categories() const override;
    [[nodiscard]] Result<QStringList> schemas(TargetConnection &db) const override;
    // The schema filters the types that live in one. The lists of roles and extensions ignore it,
    // because their queries take no parameter.
    [[nodiscard]] Result<Grid> objects(TargetConnection &db, const QString &schema,
                                       const ObjectType &type) const override;
    [[nodiscard]] Result<QString> ddl(TargetConnection &db, const ObjectType &type,
                                      const ObjectRef &object) const override;
    // Only builds text from the table's columns; nothing is inserted.
    [[nodiscard]] Result<QString> insertStatement(TargetConnection &db,
                                                  const ObjectRef &table) const override;
    [[nodiscard]] std::vector<DetailTab> detailTabs(const ObjectType &type) const override;
    // The screenId is one of the ids that detailTabs() hands out; an id that no branch knows ends
    // as an Invalid error.
    [[nodiscard]] Result<Grid> detail(TargetConnection &db, const ObjectType &type, const ObjectRef &object,
                                      const QString &screenId) const override;
    // Returns the text of a query, not its rows. The object is resolved first, so a name that does
    // not exist is reported as NotFound here and not later as a failed SELECT.
    [[nodiscard]] Result<QString> dataQuery(TargetConnection &db, const ObjectType &type,
                                            const ObjectRef &object, int rows) const override;
    // A default RowEstimate means that no estimate is known, which is not an error: views, and
    // relations the server has no statistics for yet, end that way.
    [[nodiscard]] Result<RowEstimate> rowEstimate(TargetConnection &db, const ObjectType &type,
                                                  const ObjectRef &object) const override;
    // An empty string is a valid answer and not a failure: it is returned for a type that has no
    // actions.
    [[nodiscard]] Result<QString> actionSchema(TargetConnection &db, const QString &objectTypeName,
                                               const soap::ParamsRecord &row) const override;
};

namespace {

// Row background that the queries return in their "@BackColor" column for invalid indexes and for
// materialized views that are not populated. It is placed in the SQL as a quoted literal through
// arg(), so it must not contain a single quote.
const QString invalidColor = QStringLiteral("#FFCDD2");
// Row background for disabled triggers, used in the trigger list and in the TRIGGERS tab of a
// table.
const QString disabledColor = QStringLiteral("#FFE0B2");

// Every function, operator, type and relation in these statements is named with its schema, so
// even on its own a statement cannot reach an object that another login planted in a schema it
// searches (the connection's search_path is pg_catalog, pg_temp besides).

// A function's name with its identity arguments, "add(a integer, b integer)", as the lists show it.
const QString functionSignature =
    QStringLiteral("p.proname::pg_catalog.text OPERATOR(pg_catalog.||) '(' OPERATOR(pg_catalog.||) "
                   "pg_catalog.pg_get_function_identity_arguments(p.oid) OPERATOR(pg_catalog.||) ')'");

// Relation kinds of each relation-like object type.
QString relkindsOf(const QString &type)
{
    // Each value is a set of pg_class.relkind letters, not a word. "rp" covers ordinary and
    // partitioned tables, and "iI" covers ordinary and partitioned indexes. resolve() binds the
    // set as $3 and tests each relation's letter against it with strpos.
    static const QHash<QString, QString> kinds{
        {QStringLiteral("TABLE"), QStringLiteral("rp")},
        {QStringLiteral("VIEW"), QStringLiteral("v")},
        {QStringLiteral("MATERIALIZED_VIEW"), QStringLiteral("m")},
        {QStringLiteral("INDEX"), QStringLiteral("iI")},
        {QStringLiteral("SEQUENCE"), QStringLiteral("S")},
    };
    // A type that is not in the table gives an empty string, and resolve() uses exactly that to
    // tell relations from functions, triggers, types, roles and extensions.
    return kinds.value(type);
}

// Makes the noun for messages from the caption, in lower case and without a final "s": "Tables"
// becomes "table" and "Materialized views" becomes "materialized view".
QString article(const ObjectType &type)
{
    return type.caption.toLower().chopped(type.caption.endsWith(QLatin1Char('s')) ? 1 : 0);
}

// Builds the NotFound error for a look-up that ran but matched no row. Types outside any schema
// get a message without one, since a schema would mean nothing there.
Error notFound(const ObjectType &type, const ObjectRef &object)
{
    if (!type.perSchema)
        return Error{ErrorKind::NotFound,
                     QStringLiteral("The %1 \"%2\" does not exist.").arg(article(type), object.name)};
    // All the values go in through a single arg() call. Chained calls would scan the text again,
    // so an object whose name contains "%2" would have the next value pasted into its name.
    return Error{ErrorKind::NotFound, QStringLiteral("The %1 \"%2\" does not exist in the schema \"%3\".")
                                          .arg(article(type), object.name, object.schema)};
}

// reltuples: -1 until the relation is first analysed or vacuumed.
RowEstimate statisticsEstimate(const Value &reltuples)
{
    // A NULL or negative count gives an estimate without a value, whereas 0 is kept as a real
    // estimate. So -1 yields the default RowEstimate, 0 yields Statistics with 0 rows and 1500
    // yields Statistics with 1500 rows.
    if (!reltuples || reltuples->toLongLong() < 0)
        return {};
    return {RowEstimate::Source::Statistics, reltuples->toLongLong()};
}

// The oid of the object a request names.
Result<QString> resolve(TargetConnection &db, const ObjectType &type, const ObjectRef &object)
{
    const QString &t = type.objectTypeName;
    QString sql;
    // $1 and $2 for the branches that search within a schema. A branch may append a $3, or replace
    // the list when its statement has a single parameter: PostgreSQL rejects a statement whose
    // number of bound values differs from its placeholders.
    QStringList params{object.schema, object.name};
    // The relkind test keeps a request for one type from finding another. Tables, views, indexes
    // and sequences share one set of names per schema, so asking for a TABLE with the name of a
    // view ends as NotFound instead of producing DDL for the wrong kind.
    if (!relkindsOf(t).isEmpty()) {
        sql =
            QStringLiteral("SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid "
                           "OPERATOR(pg_catalog.=) c.relnamespace WHERE n.nspname OPERATOR(pg_catalog.=) $1 "
                           "AND c.relname OPERATOR(pg_catalog.=) $2 AND pg_catalog.strpos($3, "
                           "c.relkind::pg_catalog.text) OPERATOR(pg_catalog.>) 0");
        // For a TABLE $3 is "rp": strpos('rp', 'p') is 2, so a partitioned table matches, while
        // strpos('rp', 'v') is 0 and a view does not.
        params << relkindsOf(t);
    } else if (t == QLatin1String("FUNCTION") || t == QLatin1String("PROCEDURE")) {
        // Overloads differ by their arguments, so a function is named with its identity arguments;
        // a bare name is taken when it is the only one.
        sql =
            QStringLiteral("SELECT p.oid FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid "
                           "OPERATOR(pg_catalog.=) p.pronamespace WHERE n.nspname OPERATOR(pg_catalog.=) $1 "
                           "AND (p.prokind OPERATOR(pg_catalog.=) 'p') OPERATOR(pg_catalog.=) "
                           "$3::pg_catalog.bool AND (") +
            functionSignature +
            QStringLiteral(" OPERATOR(pg_catalog.=) $2 OR p.proname OPERATOR(pg_catalog.=) $2) "
                           "ORDER BY (") +
            functionSignature + QStringLiteral(" OPERATOR(pg_catalog.=) $2) DESC LIMIT 1");
        // The query compares "prokind is p" with this flag. "true" therefore selects procedures,
        // and "false" selects all other kinds, so aggregates and window functions are found as
        // FUNCTION, just as objects() lists them. In the sort, a match on the full signature is
        // true and comes before a match on the bare name.
        params << (t == QLatin1String("PROCEDURE") ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (t == QLatin1String("TRIGGER")) {
        // Trigger names are unique only within one table, so the table's name narrows the search
        // as $3. When it is empty that condition is switched off, and the first match by table
        // name is taken. Triggers the server creates itself, for example for foreign keys, are
        // left out through tgisinternal.
        sql = QStringLiteral(
            "SELECT t.oid FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid "
            "OPERATOR(pg_catalog.=) t.tgrelid JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) "
            "c.relnamespace WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND t.tgname OPERATOR(pg_catalog.=) $2 "
            "AND NOT t.tgisinternal AND ($3::pg_catalog.text OPERATOR(pg_catalog.=) '' OR c.relname "
            "OPERATOR(pg_catalog.=) $3) ORDER BY c.relname LIMIT 1");
        params << object.table;
    } else if (t == QLatin1String("TYPE")) {
        // A type name is unique within its schema, so this look-up gives at most one row and needs
        // neither an order nor a limit.
        sql =
            QStringLiteral("SELECT t.oid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid "
                           "OPERATOR(pg_catalog.=) t.typnamespace WHERE n.nspname OPERATOR(pg_catalog.=) $1 "
                           "AND t.typname OPERATOR(pg_catalog.=) $2");
    } else if (t == QLatin1String("ROLE")) {
        // Roles belong to the whole server and not to a schema, so the name alone identifies one.
        // It takes the place of $1, and the schema must be dropped from the parameters below.
        sql = QStringLiteral("SELECT oid FROM pg_catalog.pg_roles WHERE rolname OPERATOR(pg_catalog.=) $1");
        params = QStringList{object.name};
    } else if (t == QLatin1String("EXTENSION")) {
        // An extension's name is unique in its database. The schema recorded for it is only where
        // its objects were installed, so it plays no part in finding it.
        sql =
            QStringLiteral("SELECT oid FROM pg_catalog.pg_extension WHERE extname OPERATOR(pg_catalog.=) $1");
        params = QStringList{object.name};
    } else {
        // Refusing unknown types here means that callers can treat a successful resolve() as proof
        // that the type is one of those above. ddl() relies on this when it handles extensions
        // last without testing for them.
        return Error{ErrorKind::Invalid, QStringLiteral("Unknown object type %1.").arg(t)};
    }
    // Checked after the branches, so an unknown type is reported as such even when the name is
    // missing too, and before the query, so an empty name costs no round trip.
    if (object.name.isEmpty())
        return Error{ErrorKind::Invalid,
                     QStringLiteral("Select a row first: no %1 was named.").arg(article(type))};
    const Result<Table> found = db.query(sql, params);
    if (!found.ok())
        return found.error();
    // No row is a different outcome from a failed query: the failure has been passed on above, and
    // this one becomes a NotFound with the object's name in it.
    if (found.value().isEmpty())
        return notFound(type, object);
    // The oid stays text. The later queries bind it as $1 and convert it with ::pg_catalog.oid.
    return found.value().text(0, 0);
}

// The schema and name of a relation, quoted for a generated statement.
Result<QString> relationName(TargetConnection &db, const QString &oid)
{
    // Works only for oids from pg_class, that is tables, views, materialized views, indexes and
    // sequences. The names are read back by oid, so a generated statement names the relation that
    // was really resolved and does not repeat the request's text.
    const Result<Table> names = db.query(
        QStringLiteral(
            "SELECT n.nspname, c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid "
            "OPERATOR(pg_catalog.=) c.relnamespace WHERE c.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
        {oid});
    if (!names.ok())
        return names.error();
    return qualifiedName(names.value().text(0, 0), names.value().text(0, 1));
}

// Takes the semicolons off the end of a definition so that the caller can add its own ending.
// pg_get_viewdef ends its text with one, and "WITH DATA" after "SELECT 1;" would no longer belong
// to the statement. The text is trimmed first, since a trailing newline would hide the semicolon
// from the loop.
QString withoutTrailingSemicolon(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

// Runs a query whose only parameter is the oid and returns the first field of its first row. It
// does not test for an empty result, so it suits statements that give a row for an existing
// object, such as a call of one pg_get_... function or an aggregate.
Result<QString> single(TargetConnection &db, const QString &sql, const QString &oid)
{
    const Result<Table> found = db.query(sql, {oid});
    if (!found.ok())
        return found.error();
    return found.value().text(0, 0);
}

// Builds a script that can be run from top to bottom: owned sequences, the table with its columns
// and constraints, the ownership of the sequences, the remaining indexes and then the comments.
// Each part names things that an earlier part has created, so the order must be kept. The first
// failing query or name ends the whole script with its error.
Result<QString> tableDdl(TargetConnection &db, const QString &oid)
{
    const Result<QString> name = relationName(db, oid);
    if (!name.ok())
        return name;
    // Statements in the order in which they must run. The query below takes only dependencies of
    // type 'a', which is how a serial or OWNED BY sequence is tied to its column. The sequence of
    // an identity column has another dependency type and is left out, because the IDENTITY clause
    // creates it by itself.
    QStringList parts;
    // Sequences the table owns (serial columns): their DDL first, so the defaults resolve.
    const Result<Table> sequences = db.query(
        QStringLiteral(
            "SELECT n.nspname, s.relname, a.attname, pg_catalog.format_type(q.seqtypid, NULL), "
            "q.seqstart, q.seqincrement, q.seqmin, q.seqmax, q.seqcache, q.seqcycle "
            "FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class s ON s.oid OPERATOR(pg_catalog.=) "
            "d.objid AND s.relkind OPERATOR(pg_catalog.=) 'S' JOIN pg_catalog.pg_namespace n ON n.oid "
            "OPERATOR(pg_catalog.=) s.relnamespace JOIN pg_catalog.pg_sequence q ON q.seqrelid "
            "OPERATOR(pg_catalog.=) s.oid JOIN pg_catalog.pg_attribute a ON a.attrelid "
            "OPERATOR(pg_catalog.=) d.refobjid AND a.attnum OPERATOR(pg_catalog.=) d.refobjsubid "
            "WHERE d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refobjid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND d.deptype "
            "OPERATOR(pg_catalog.=) 'a' ORDER BY s.relname"),
        {oid});
    if (!sequences.ok())
        return sequences.error();
    // Held back until the table has been created: ALTER SEQUENCE ... OWNED BY names a column, and
    // that column does not exist yet when the sequence is created.
    QStringList ownedBy;
    for (std::size_t i = 0; i < sequences.value().rows.size(); ++i) {
        const Table &t = sequences.value();
        const Result<QString> seq = qualifiedName(t.text(i, 0), t.text(i, 1));
        const Result<QString> column = quoteIdentifier(t.text(i, 2));
        // Returns whichever of the two failed: if the sequence name is good, the column name must
        // be the bad one.
        if (!seq.ok() || !column.ok())
            return seq.ok() ? column : seq;
        // The arguments follow the placeholders and not the SELECT list: the start value is field
        // 4 but fills %6, after increment, minimum and maximum. An ordinary serial column gives AS
        // integer INCREMENT BY 1 MINVALUE 1 MAXVALUE 2147483647 START WITH 1 CACHE 1. Changing the
        // query's columns means renumbering these fields.
        parts << QStringLiteral(
                     "CREATE SEQUENCE IF NOT EXISTS %1 AS %2 INCREMENT BY %3 MINVALUE %4 MAXVALUE %5 "
                     "START WITH %6 CACHE %7%8;")
                     .arg(seq.value(), t.text(i, 3), t.text(i, 5), t.text(i, 6), t.text(i, 7), t.text(i, 4),
                          t.text(i, 8),
                          t.text(i, 9) == QLatin1String("t") ? QStringLiteral(" CYCLE") : QString());
        ownedBy << QStringLiteral("ALTER SEQUENCE %1 OWNED BY %2.%3;")
                       .arg(seq.value(), name.value(), column.value());
    }

    // Positive attnum values are the table's own columns, since system columns are numbered below
    // zero. Dropped columns stay in pg_attribute and must be filtered out. format_type with the
    // type modifier gives the full type, such as character varying(50). The last field is NULL
    // unless the column's collation differs from the one its type already has.
    const Result<Table> columns = db.query(
        QStringLiteral(
            "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, "
            "pg_catalog.pg_get_expr(d.adbin, d.adrelid), a.attidentity, a.attgenerated, "
            "CASE WHEN a.attcollation OPERATOR(pg_catalog.<>) t.typcollation AND a.attcollation "
            "OPERATOR(pg_catalog.<>) 0 THEN co.collname END "
            "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) "
            "a.atttypid "
            "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid OPERATOR(pg_catalog.=) a.attrelid AND d.adnum "
            "OPERATOR(pg_catalog.=) a.attnum LEFT JOIN pg_catalog.pg_collation co ON co.oid "
            "OPERATOR(pg_catalog.=) a.attcollation WHERE a.attrelid OPERATOR(pg_catalog.=) "
            "$1::pg_catalog.oid "
            "AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {oid});
    if (!columns.ok())
        return columns.error();
    // Columns and table constraints share this list because both stand between the same
    // parentheses, separated by commas. Joining them once at the end avoids a stray comma when
    // there are no constraints.
    QStringList lines;
    const Table &c = columns.value();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const Result<QString> column = quoteIdentifier(c.text(i, 0));
        if (!column.ok())
            return column;
        QString line = QStringLiteral("    %1 %2").arg(column.value(), c.text(i, 1));
        // Filled only when the column departs from its type's collation, so ordinary text columns
        // are written without a COLLATE clause.
        if (!c.text(i, 6).isEmpty()) {
            const Result<QString> collation = quoteIdentifier(c.text(i, 6));
            if (collation.ok())
                line += QStringLiteral(" COLLATE %1").arg(collation.value());
        }
        // At most one of these clauses is written. PostgreSQL keeps the expression of a generated
        // column in the same place as a default, field 3, so the test for a stored generated
        // column must come before the one for a default; otherwise the expression would be written
        // as DEFAULT.
        const QString identity = c.text(i, 4);
        if (identity == QLatin1String("a"))
            line += QStringLiteral(" GENERATED ALWAYS AS IDENTITY");
        else if (identity == QLatin1String("d"))
            line += QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY");
        else if (c.text(i, 5) == QLatin1String("s"))
            line += QStringLiteral(" GENERATED ALWAYS AS (%1) STORED").arg(c.text(i, 3));
        else if (!c.text(i, 3).isEmpty())
            line += QStringLiteral(" DEFAULT %1").arg(c.text(i, 3));
        // Booleans arrive as the text "t" or "f". A column price of type numeric(10,2) with
        // default 0 that may not be null ends up as: price numeric(10,2) DEFAULT 0 NOT NULL.
        if (c.text(i, 2) == QLatin1String("t"))
            line += QStringLiteral(" NOT NULL");
        lines << line;
    }
    // strpos over 'pucfx' sets the order: primary key 1, unique 2, check 3, foreign key 4,
    // exclusion 5, and by name within a kind. Constraints that the table merely inherits are left
    // out through conislocal, and constraint triggers are not in the list of kinds.
    const Result<Table> constraints = db.query(
        QStringLiteral(
            "SELECT conname, pg_catalog.pg_get_constraintdef(oid, true) FROM pg_catalog.pg_constraint "
            "WHERE conrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND contype "
            "OPERATOR(pg_catalog.=) ANY ('{p,u,c,f,x}') AND conislocal "
            "ORDER BY pg_catalog.strpos('pucfx', contype::pg_catalog.text), conname"),
        {oid});
    if (!constraints.ok())
        return constraints.error();
    for (std::size_t i = 0; i < constraints.value().rows.size(); ++i) {
        const Result<QString> constraint = quoteIdentifier(constraints.value().text(i, 0));
        if (!constraint.ok())
            return constraint;
        // pg_get_constraintdef returns the part after the name, for example PRIMARY KEY (id), so
        // the name has to be quoted and put in front here.
        lines
            << QStringLiteral("    CONSTRAINT %1 %2").arg(constraint.value(), constraints.value().text(i, 1));
    }
    // Still without a semicolon, because a PARTITION BY clause may have to follow the closing
    // parenthesis. A table without columns gives empty parentheses, which PostgreSQL accepts.
    QString create =
        QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(name.value(), lines.join(QStringLiteral(",\n")));
    // Only a partitioned table, relkind 'p', has a partition key. For other tables the CASE gives
    // NULL, and the clause is then left out.
    const Result<QString> partitionKey =
        single(db,
               QStringLiteral("SELECT CASE WHEN relkind OPERATOR(pg_catalog.=) 'p' THEN "
                              "pg_catalog.pg_get_partkeydef(oid) END FROM pg_catalog.pg_class "
                              "WHERE oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
               oid);
    if (!partitionKey.ok())
        return partitionKey;
    // The function returns the method with its columns, for example RANGE (created_at), so only
    // the keywords are added in front.
    if (!partitionKey.value().isEmpty())
        create += QStringLiteral(" PARTITION BY %1").arg(partitionKey.value());
    parts << create + QLatin1Char(';');
    // The table now exists in the script, so the sequences can be tied to its columns.
    parts << ownedBy;

    // Indexes that no constraint above creates.
    const Result<Table> indexes = db.query(
        QStringLiteral(
            "SELECT pg_catalog.pg_get_indexdef(i.indexrelid) FROM pg_catalog.pg_index i JOIN "
            "pg_catalog.pg_class c "
            "ON c.oid OPERATOR(pg_catalog.=) i.indexrelid WHERE i.indrelid OPERATOR(pg_catalog.=) "
            "$1::pg_catalog.oid AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid "
            "OPERATOR(pg_catalog.=) i.indexrelid AND k.conrelid OPERATOR(pg_catalog.=) i.indrelid AND "
            "k.contype OPERATOR(pg_catalog.=) ANY ('{p,u,x}')) ORDER BY c.relname"),
        {oid});
    if (!indexes.ok())
        return indexes.error();
    // Indexes behind primary key, unique and exclusion constraints are skipped, since creating the
    // constraint creates them and a second CREATE INDEX would fail on the name. The query names
    // those kinds because a foreign key also records an index, the one it refers to, and must not
    // hide it. pg_get_indexdef gives no semicolon.
    for (std::size_t i = 0; i < indexes.value().rows.size(); ++i)
        parts << indexes.value().text(i, 0) + QLatin1Char(';');

    // One query gives the comment of the table and those of its columns. Oids are unique only
    // within one catalogue, so classoid must restrict the rows to pg_class; without it the comment
    // on an unrelated object with the same number could appear. quote_literal turns the
    // description into a finished SQL string with its quotes doubled.
    const Result<Table> comments =
        db.query(QStringLiteral(
                     "SELECT d.objsubid, a.attname, pg_catalog.quote_literal(d.description) FROM "
                     "pg_catalog.pg_description d LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid "
                     "OPERATOR(pg_catalog.=) d.objoid AND a.attnum OPERATOR(pg_catalog.=) d.objsubid "
                     "WHERE d.objoid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND d.classoid "
                     "OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass ORDER BY d.objsubid"),
                 {oid});
    if (!comments.ok())
        return comments.error();
    for (std::size_t i = 0; i < comments.value().rows.size(); ++i) {
        const Table &t = comments.value();
        // objsubid is 0 for the table itself and the column number otherwise. No column has number
        // 0, so the joined column name is missing in that row and the table must be handled first.
        if (t.text(i, 0) == QLatin1String("0")) {
            parts << QStringLiteral("COMMENT ON TABLE %1 IS %2;").arg(name.value(), t.text(i, 2));
        } else if (const Result<QString> column = quoteIdentifier(t.text(i, 1)); column.ok()) {
            parts << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3;")
                         .arg(name.value(), column.value(), t.text(i, 2));
        }
    }
    return parts.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Chooses the statement by pg_type.typtype: 'e' is an enum, 'c' a composite type, 'd' a domain and
// 'r' a range. What remains has no statement to show and gets a line of SQL comment instead.
Result<QString> typeDdl(TargetConnection &db, const QString &oid)
{
    // The base type, NOT NULL flag and default are read for every kind to save a second query, but
    // they are used only in the domain branch.
    const Result<Table> info = db.query(
        QStringLiteral(
            "SELECT n.nspname, t.typname, t.typtype, pg_catalog.format_type(t.typbasetype, t.typtypmod), "
            "t.typnotnull, t.typdefault FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid "
            "OPERATOR(pg_catalog.=) t.typnamespace WHERE t.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
        {oid});
    if (!info.ok())
        return info.error();
    const Table &t = info.value();
    const Result<QString> name = qualifiedName(t.text(0, 0), t.text(0, 1));
    if (!name.ok())
        return name;
    const QString kind = t.text(0, 2);
    if (kind == QLatin1String("e")) {
        // The labels are quoted and joined by the server, so the result goes straight between the
        // parentheses, as in 'low', 'medium', 'high'. They are ordered by enumsortorder because
        // that is the order in which the values compare; neither the alphabet nor the oid gives it
        // once a label has been inserted between others.
        const Result<QString> labels = single(
            db,
            QStringLiteral(
                "SELECT pg_catalog.string_agg(pg_catalog.quote_literal(enumlabel::pg_catalog.text), ', ' "
                "ORDER BY enumsortorder) FROM pg_catalog.pg_enum WHERE enumtypid OPERATOR(pg_catalog.=) "
                "$1::pg_catalog.oid"),
            oid);
        if (!labels.ok())
            return labels;
        return QStringLiteral("CREATE TYPE %1 AS ENUM (%2);\n").arg(name.value(), labels.value());
    }
    if (kind == QLatin1String("c")) {
        // A composite type keeps its attributes like a table's columns, under the pg_class entry
        // that typrelid points to. The same filters therefore apply: positive numbers only, and no
        // dropped attributes.
        const Result<Table> attributes = db.query(
            QStringLiteral(
                "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_type t "
                "JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) t.typrelid WHERE t.oid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 "
                "AND NOT a.attisdropped ORDER BY a.attnum"),
            {oid});
        if (!attributes.ok())
            return attributes.error();
        QStringList lines;
        for (std::size_t i = 0; i < attributes.value().rows.size(); ++i) {
            const Result<QString> attribute = quoteIdentifier(attributes.value().text(i, 0));
            if (!attribute.ok())
                return attribute;
            lines << QStringLiteral("    %1 %2").arg(attribute.value(), attributes.value().text(i, 1));
        }
        return QStringLiteral("CREATE TYPE %1 AS (\n%2\n);\n")
            .arg(name.value(), lines.join(QStringLiteral(",\n")));
    }
    if (kind == QLatin1String("d")) {
        // Field 3 is the base type including its modifier, for example numeric(10,2). The optional
        // clauses are appended one by one, so the semicolon has to wait until the checks have been
        // added.
        QString text = QStringLiteral("CREATE DOMAIN %1 AS %2").arg(name.value(), t.text(0, 3));
        if (!t.text(0, 5).isEmpty())
            text += QStringLiteral(" DEFAULT %1").arg(t.text(0, 5));
        if (t.text(0, 4) == QLatin1String("t"))
            text += QStringLiteral(" NOT NULL");
        // The constraints of a domain are found through contypid, not through conrelid as for a
        // table. Only checks are read, because NOT NULL has already been written from the type's
        // own flag.
        const Result<Table> checks = db.query(
            QStringLiteral("SELECT conname, pg_catalog.pg_get_constraintdef(oid, true) FROM "
                           "pg_catalog.pg_constraint WHERE contypid OPERATOR(pg_catalog.=) "
                           "$1::pg_catalog.oid AND contype OPERATOR(pg_catalog.=) 'c' ORDER BY conname"),
            {oid});
        if (!checks.ok())
            return checks.error();
        for (std::size_t i = 0; i < checks.value().rows.size(); ++i) {
            const Result<QString> check = quoteIdentifier(checks.value().text(i, 0));
            if (check.ok())
                text +=
                    QStringLiteral("\n    CONSTRAINT %1 %2").arg(check.value(), checks.value().text(i, 1));
        }
        return text + QStringLiteral(";\n");
    }
    if (kind == QLatin1String("r")) {
        // pg_range holds the element type of a range. For a range over double precision the
        // statement ends with AS RANGE (SUBTYPE = double precision).
        const Result<QString> subtype = single(
            db,
            QStringLiteral("SELECT pg_catalog.format_type(rngsubtype, NULL) FROM pg_catalog.pg_range WHERE "
                           "rngtypid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid);
        if (!subtype.ok())
            return subtype;
        return QStringLiteral("CREATE TYPE %1 AS RANGE (SUBTYPE = %2);\n").arg(name.value(), subtype.value());
    }
    // The result starts with "--", so running the text as a script does nothing.
    return QStringLiteral("-- %1 is a base type, defined by functions written in C.\n").arg(name.value());
}

// Writes the role with its attributes and then one GRANT for each role it is a direct member of.
// The password is not read, so the statement does not contain one.
Result<QString> roleDdl(TargetConnection &db, const QString &oid)
{
    // The positions in this list are the column numbers that flag() and the options below use.
    // quote_literal of a NULL is NULL, so a role without an expiry date leaves the last field
    // empty.
    const Result<Table> info = db.query(
        QStringLiteral("SELECT rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, "
                       "rolreplication, rolbypassrls, rolconnlimit, "
                       "pg_catalog.quote_literal(rolvaliduntil::pg_catalog.text) FROM pg_catalog.pg_roles "
                       "WHERE oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
        {oid});
    if (!info.ok())
        return info.error();
    const Table &t = info.value();
    const Result<QString> name = quoteIdentifier(t.text(0, 0));
    if (!name.ok())
        return name;
    // Turns a boolean field of the only row into one of two keywords. Its first argument is the
    // position in the SELECT above, so inserting a column there shifts the numbers.
    const auto flag = [&t](int column, const char *yes, const char *no) {
        return QLatin1String(t.text(0, std::size_t(column)) == QLatin1String("t") ? yes : no);
    };
    // Both the positive and the negative form are written, so the statement does not depend on the
    // defaults of CREATE ROLE. A connection limit of -1, which means no limit, is valid in the
    // statement and is passed on unchanged.
    QStringList options{
        flag(5, "LOGIN", "NOLOGIN"),         flag(1, "SUPERUSER", "NOSUPERUSER"),
        flag(4, "CREATEDB", "NOCREATEDB"),   flag(3, "CREATEROLE", "NOCREATEROLE"),
        flag(2, "INHERIT", "NOINHERIT"),     flag(6, "REPLICATION", "NOREPLICATION"),
        flag(7, "BYPASSRLS", "NOBYPASSRLS"), QStringLiteral("CONNECTION LIMIT %1").arg(t.text(0, 8))};
    if (!t.text(0, 9).isEmpty())
        options << QStringLiteral("VALID UNTIL %1").arg(t.text(0, 9));
    QString text =
        QStringLiteral("CREATE ROLE %1 WITH %2;\n").arg(name.value(), options.join(QLatin1Char(' ')));
    // In pg_auth_members, member is the role that belongs and roleid the one it belongs to, so the
    // query goes from this role to its groups. Indirect memberships are not listed; they follow
    // from the grants of the groups themselves.
    const Result<Table> memberOf = db.query(
        QStringLiteral("SELECT r.rolname FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles r "
                       "ON r.oid OPERATOR(pg_catalog.=) m.roleid WHERE m.member OPERATOR(pg_catalog.=) "
                       "$1::pg_catalog.oid ORDER BY r.rolname"),
        {oid});
    if (!memberOf.ok())
        return memberOf.error();
    for (std::size_t i = 0; i < memberOf.value().rows.size(); ++i) {
        if (const Result<QString> group = quoteIdentifier(memberOf.value().text(i, 0)); group.ok())
            text += QStringLiteral("GRANT %1 TO %2;\n").arg(group.value(), name.value());
    }
    return text;
}

} // namespace

const std::vector<ObjectCategory> &PostgresCatalog::categories() const
{
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid. The type names are compared as text in resolve(), objects(), ddl(),
    // detailTabs() and detail(), so a new type needs a branch there as well. The third field of an
    // entry must match the alias under which objects() selects the name, such as "MVIEW_NAME".
    static const std::vector<ObjectCategory> list{
        {QStringLiteral("Tables and views"),
         {
             {QStringLiteral("TABLE"), QStringLiteral("Tables"), "TABLE_NAME", true, true, true},
             {QStringLiteral("VIEW"), QStringLiteral("Views"), "VIEW_NAME"},
             {QStringLiteral("MATERIALIZED_VIEW"), QStringLiteral("Materialized views"), "MVIEW_NAME"},
             {QStringLiteral("INDEX"), QStringLiteral("Indexes"), "INDEX_NAME"},
             {QStringLiteral("SEQUENCE"), QStringLiteral("Sequences"), "SEQUENCE_NAME"},
             {QStringLiteral("TRIGGER"), QStringLiteral("Triggers"), "TRIGGER_NAME"},
         }},
        {QStringLiteral("Code and types"),
         {
             {QStringLiteral("FUNCTION"), QStringLiteral("Functions"), "FUNCTION_NAME"},
             {QStringLiteral("PROCEDURE"), QStringLiteral("Procedures"), "PROCEDURE_NAME"},
             {QStringLiteral("TYPE"), QStringLiteral("Types"), "TYPE_NAME"},
         }},
        {QStringLiteral("Database"),
         {
             {QStringLiteral("ROLE"), QStringLiteral("Roles"), "ROLE_NAME", true, true, false, false},
             // An extension packages objects; PACKAGE_NAME is the request field that carries its name.
             {QStringLiteral("EXTENSION"), QStringLiteral("Extensions"), "PACKAGE_NAME", true, true, false,
              false},
         }},
    };
    return list;
}

// Leaves out the TOAST schemas and the numbered temporary ones; the underscore is escaped because
// LIKE would otherwise take it for any character. The first sort key is a boolean, and false sorts
// before true, so pg_catalog and information_schema come after the others.
Result<QStringList> PostgresCatalog::schemas(TargetConnection &db) const
{
    // The system schemas last; the login's own schema first, below.
    const Result<Table> found = db.query(QStringLiteral(
        "SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname OPERATOR(pg_catalog.!~~) 'pg\\_toast%' "
        "AND "
        "nspname OPERATOR(pg_catalog.!~~) 'pg\\_temp\\_%' ORDER BY nspname OPERATOR(pg_catalog.=) ANY "
        "('{pg_catalog,information_schema}'), nspname"));
    if (!found.ok())
        return found.error();
    QStringList names;
    for (std::size_t i = 0; i < found.value().rows.size(); ++i)
        names << found.value().text(i, 0);
    // The gateway's statements run on their own search_path, so the login's current schema is
    // the one its connection saw on its own path.
    const QString own =
        db.type() == TargetType::Postgres ? static_cast<PostgresTarget &>(db).loginSchema() : QString();
    // indexOf gives -1 when the login has no current schema or it is not in the list, and 0 when
    // it is already first; both need no move. With app, public, information_schema, pg_catalog and
    // own schema public, the result is public, app, information_schema, pg_catalog.
    if (const qsizetype at = names.indexOf(own); at > 0)
        names.move(at, 0);
    return names;
}

// Each type has its own SELECT and a list of captions that go with it. The captions are matched by
// position and leave out columns whose alias starts with "@", which steer how a row is shown, so a
// new column needs its caption at the same place.
Result<Grid> PostgresCatalog::objects(TargetConnection &db, const QString &schema,
                                      const ObjectType &type) const
{
    const QString &t = type.objectTypeName;
    const QStringList params{schema};
    // Joined to the lists that use the alias c for pg_class. It is a LEFT JOIN so that objects
    // without a comment stay in the list. objsubid 0 picks the object's own comment; without that
    // test a table with three commented columns would appear more than once.
    const QString description = QStringLiteral(
        "LEFT JOIN pg_catalog.pg_description d ON d.objoid OPERATOR(pg_catalog.=) c.oid AND d.classoid "
        "OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass AND d.objsubid "
        "OPERATOR(pg_catalog.=) "
        "0 ");
    // Deliberately ends after the operator: each query appends its own namespace column, such as
    // c.relnamespace or p.pronamespace.
    const QString inNamespace =
        QStringLiteral("JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) ");
    // -1 until the table is first analysed (or vacuumed): shown as "unknown".
    const QString rowEstimate = QStringLiteral("c.reltuples::pg_catalog.int8 AS \"ROW_ESTIMATE\", ");
    // Replaces the raw reltuples figures of a finished grid and passes a failed one through
    // unchanged. The column is looked up by name because its position differs: in the SELECT for
    // tables the alias stands at index 3, in the one for materialized views at index 4, behind the
    // extra "@BackColor".
    const auto estimated = [](Result<Grid> grid) {
        if (grid.ok())
            showRowEstimates(
                grid.value(), QStringLiteral("ROW_ESTIMATE"), [](const Table &table, std::size_t row) {
                    return statisticsEstimate(
                        table.rows[row][std::size_t(table.columnIndex(QStringLiteral("ROW_ESTIMATE")))]);
                });
        return grid;
    };
    // Partitions have relkind 'r' themselves and are listed next to their parent. The total size
    // includes indexes and TOAST data. A partitioned parent stores no rows of its own, so its size
    // does not include its partitions.
    if (t == QLatin1String("TABLE")) {
        return estimated(catalogGrid(
            db,
            QStringLiteral(
                "SELECT n.nspname AS \"OWNER\", c.relname AS \"TABLE_NAME\", CASE WHEN c.relkind "
                "OPERATOR(pg_catalog.=) 'p' THEN 'partitioned' ELSE 'table' END AS \"TABLE_KIND\", ") +
                rowEstimate +
                QStringLiteral("(pg_catalog.pg_total_relation_size(c.oid)) AS "
                               "\"TOTAL_SIZE\", pg_catalog.pg_get_userbyid(c.relowner) AS \"TABLE_OWNER\", "
                               "d.description AS \"COMMENTS\" FROM pg_catalog.pg_class c ") +
                inNamespace + QStringLiteral("c.relnamespace ") + description +
                QStringLiteral(
                    "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND c.relkind OPERATOR(pg_catalog.=) ANY "
                    "('{r,p}') ORDER BY c.relname"),
            params, "Schema,Table,Kind,Rows (estimate),Size,Owner,Comment"));
    }
    // A view stores nothing, so this list has neither a size nor a row estimate.
    if (t == QLatin1String("VIEW")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT n.nspname AS \"OWNER\", c.relname AS \"VIEW_NAME\", "
                           "pg_catalog.pg_get_userbyid(c.relowner) AS \"VIEW_OWNER\", d.description AS "
                           "\"COMMENTS\" FROM pg_catalog.pg_class c ") +
                inNamespace + QStringLiteral("c.relnamespace ") + description +
                QStringLiteral(
                    "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND c.relkind OPERATOR(pg_catalog.=) 'v' "
                    "ORDER BY c.relname"),
            params, "Schema,View,Owner,Comment");
    }
    // A materialized view that was created or refreshed WITH NO DATA cannot be queried until it is
    // refreshed, and such a row is coloured. arg() belongs to the first literal alone and fills
    // the colour before the other parts are appended.
    if (t == QLatin1String("MATERIALIZED_VIEW")) {
        return estimated(catalogGrid(
            db,
            QStringLiteral("SELECT CASE WHEN NOT c.relispopulated THEN '%1' END AS \"@BackColor\", "
                           "n.nspname AS \"OWNER\", c.relname AS \"MVIEW_NAME\", "
                           "CASE WHEN c.relispopulated THEN 'yes' ELSE 'no' END AS \"IS_POPULATED\", ")
                    .arg(invalidColor) +
                rowEstimate +
                QStringLiteral("(pg_catalog.pg_total_relation_size(c.oid)) AS "
                               "\"TOTAL_SIZE\", pg_catalog.pg_get_userbyid(c.relowner) AS \"MVIEW_OWNER\", "
                               "d.description AS \"COMMENTS\" FROM pg_catalog.pg_class c ") +
                inNamespace + QStringLiteral("c.relnamespace ") + description +
                QStringLiteral(
                    "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND c.relkind OPERATOR(pg_catalog.=) 'm' "
                    "ORDER BY c.relname"),
            params, "Schema,Materialized view,Populated,Rows (estimate),Size,Owner,Comment"));
    }
    if (t == QLatin1String("INDEX")) {
        // Valid indexes are image rows (their yes/no columns as marks); an invalid one is coloured.
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT CASE WHEN NOT i.indisvalid THEN '%1' END AS \"@BackColor\", "
                "CASE WHEN i.indisvalid THEN 'yes' END AS \"@ValueIsImage\", "
                "n.nspname AS \"OWNER\", c.relname AS \"INDEX_NAME\", t.relname AS \"TABLE_NAME\", "
                "am.amname AS \"INDEX_TYPE\", i.indisunique::pg_catalog.int4 AS \"IS_UNIQUE\", "
                "i.indisprimary::pg_catalog.int4 AS \"IS_PRIMARY\", i.indisvalid::pg_catalog.int4 AS "
                "\"IS_VALID\", (pg_catalog.pg_relation_size(c.oid)) AS "
                "\"INDEX_SIZE\", "
                "d.description AS \"COMMENTS\" FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON "
                "c.oid "
                "OPERATOR(pg_catalog.=) i.indexrelid JOIN pg_catalog.pg_class t ON t.oid "
                "OPERATOR(pg_catalog.=) "
                "i.indrelid JOIN pg_catalog.pg_am am ON am.oid OPERATOR(pg_catalog.=) c.relam ")
                    .arg(invalidColor) +
                inNamespace + QStringLiteral("c.relnamespace ") + description +
                QStringLiteral("WHERE n.nspname OPERATOR(pg_catalog.=) $1 ORDER BY c.relname"),
            params, "Schema,Index,Table,Method,Unique,Primary key,Valid,Size,Comment");
    }
    // The settings come from pg_sequence, but the last value is in the view pg_sequences, which
    // has no oid and must be joined by schema and name. The value is NULL while the sequence has
    // not been used or when the login may not read it.
    if (t == QLatin1String("SEQUENCE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT n.nspname AS \"OWNER\", c.relname AS \"SEQUENCE_NAME\", "
                "pg_catalog.format_type(s.seqtypid, NULL) AS \"DATA_TYPE\", s.seqstart AS "
                "\"START_VALUE\", s.seqincrement AS \"INCREMENT_BY\", ps.last_value AS \"LAST_VALUE\", "
                "pg_catalog.pg_get_userbyid(c.relowner) AS \"SEQUENCE_OWNER\", d.description AS "
                "\"COMMENTS\" FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid "
                "OPERATOR(pg_catalog.=) s.seqrelid ") +
                inNamespace +
                QStringLiteral("c.relnamespace LEFT JOIN pg_catalog.pg_sequences ps ON ps.schemaname "
                               "OPERATOR(pg_catalog.=) n.nspname AND ps.sequencename OPERATOR(pg_catalog.=) "
                               "c.relname ") +
                description + QStringLiteral("WHERE n.nspname OPERATOR(pg_catalog.=) $1 ORDER BY c.relname"),
            params, "Schema,Sequence,Type,Start,Increment,Last value,Owner,Comment");
    }
    // The counterpart of the description join above for functions. It needs its own text because
    // the comments of functions are filed under pg_proc and the alias here is p.
    const QString procDescription = QStringLiteral(
        "LEFT JOIN pg_catalog.pg_description d ON d.objoid OPERATOR(pg_catalog.=) p.oid AND d.classoid "
        "OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objsubid "
        "OPERATOR(pg_catalog.=) "
        "0 ");
    // Shared by the function and procedure lists, which differ only in their columns and in the
    // prokind they filter on.
    const QString procFrom =
        QStringLiteral("FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_language l ON l.oid "
                       "OPERATOR(pg_catalog.=) p.prolang ") +
        inNamespace + QStringLiteral("p.pronamespace ") + procDescription;
    // The name column holds the whole signature, so the overloads add(a integer) and add(a text)
    // are separate rows. The client sends that text back as the object's name, and resolve()
    // compares it with the same expression; the two must stay identical. ORDER BY 2 sorts by this
    // column.
    if (t == QLatin1String("FUNCTION")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT n.nspname AS \"OWNER\", ") + functionSignature +
                QStringLiteral(
                    " AS \"FUNCTION_NAME\", pg_catalog.pg_get_function_result(p.oid) AS "
                    "\"RESULT_TYPE\", l.lanname AS \"LANGUAGE\", CASE WHEN p.prokind "
                    "OPERATOR(pg_catalog.=) 'a' THEN 'aggregate' WHEN p.prokind OPERATOR(pg_catalog.=) "
                    "'w' THEN 'window' ELSE 'function' END AS \"FUNCTION_KIND\", "
                    "pg_catalog.pg_get_userbyid(p.proowner) AS \"FUNCTION_OWNER\", d.description AS "
                    "\"COMMENTS\" ") +
                procFrom +
                QStringLiteral(
                    "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND p.prokind OPERATOR(pg_catalog.<>) "
                    "'p' ORDER BY 2"),
            params, "Schema,Function,Returns,Language,Kind,Owner,Comment");
    }
    // The same signature as for functions, but with no return column.
    if (t == QLatin1String("PROCEDURE")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT n.nspname AS \"OWNER\", ") + functionSignature +
                QStringLiteral(
                    " AS \"PROCEDURE_NAME\", l.lanname AS \"LANGUAGE\", "
                    "pg_catalog.pg_get_userbyid(p.proowner) AS \"PROCEDURE_OWNER\", d.description AS "
                    "\"COMMENTS\" ") +
                procFrom +
                QStringLiteral(
                    "WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND p.prokind OPERATOR(pg_catalog.=) 'p' "
                    "ORDER BY 2"),
            params, "Schema,Procedure,Language,Owner,Comment");
    }
    // tgtype is a set of bits, tested here one at a time: %2 expands to the column with the AND
    // operator and %3 to "not equal 0". Operators written as OPERATOR(...) share one precedence
    // and group from the left, so the AND is done first. For 22, which is 2 + 4 + 16, the result
    // is BEFORE and INSERT OR UPDATE.
    if (t == QLatin1String("TRIGGER")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT CASE WHEN t.tgenabled OPERATOR(pg_catalog.=) 'D' THEN '%1' END AS \"@BackColor\", "
                "n.nspname AS \"OWNER\", t.tgname AS \"TRIGGER_NAME\", c.relname AS \"TABLE_NAME\", "
                "CASE WHEN %2 2 %3 THEN 'BEFORE' WHEN %2 64 %3 THEN 'INSTEAD OF' ELSE 'AFTER' END AS "
                "\"TIMING\", "
                "pg_catalog.concat_ws(' OR ', CASE WHEN %2 4 %3 THEN 'INSERT' END, CASE WHEN %2 16 %3 THEN "
                "'UPDATE' END, CASE WHEN %2 8 %3 THEN 'DELETE' END, CASE WHEN %2 32 %3 THEN 'TRUNCATE' END) "
                "AS \"EVENTS\", t.tgfoid::pg_catalog.regproc::pg_catalog.text AS \"TRIGGER_FUNCTION\", "
                "CASE WHEN t.tgenabled OPERATOR(pg_catalog.=) 'D' THEN 'disabled' ELSE 'enabled' END AS "
                "\"STATUS\", d.description AS \"COMMENTS\" FROM pg_catalog.pg_trigger t JOIN "
                "pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) t.tgrelid JOIN "
                "pg_catalog.pg_namespace n "
                "ON n.oid OPERATOR(pg_catalog.=) c.relnamespace LEFT JOIN pg_catalog.pg_description d ON "
                "d.objoid OPERATOR(pg_catalog.=) t.oid AND d.classoid OPERATOR(pg_catalog.=) "
                "'pg_catalog.pg_trigger'::pg_catalog.regclass WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND "
                "NOT "
                "t.tgisinternal ORDER BY c.relname, t.tgname")
                .arg(disabledColor, QStringLiteral("t.tgtype::pg_catalog.int4 OPERATOR(pg_catalog.&)"),
                     QStringLiteral("OPERATOR(pg_catalog.<>) 0")),
            params, "Schema,Trigger,Table,Timing,Events,Function,Status,Comment");
    }
    // Hides types that nobody created by name. Each table has a row type, excluded because its
    // relkind is not 'c'. Each enum mood also brings an array type _mood, excluded because its
    // element type names it as typarray. Multirange types, typtype 'm', come with their range and
    // are left out as well.
    if (t == QLatin1String("TYPE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT n.nspname AS \"OWNER\", t.typname AS \"TYPE_NAME\", CASE WHEN %1 'c' THEN "
                "'composite' "
                "WHEN %1 'e' THEN 'enum' WHEN %1 'd' THEN 'domain' WHEN %1 'r' THEN 'range' WHEN %1 'p' THEN "
                "'pseudo' ELSE 'base' END AS \"TYPE_KIND\", pg_catalog.pg_get_userbyid(t.typowner) AS "
                "\"TYPE_OWNER\", d.description AS \"COMMENTS\" FROM pg_catalog.pg_type t JOIN "
                "pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) t.typnamespace LEFT JOIN "
                "pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) t.typrelid LEFT JOIN "
                "pg_catalog.pg_description d ON d.objoid OPERATOR(pg_catalog.=) t.oid AND d.classoid "
                "OPERATOR(pg_catalog.=) 'pg_catalog.pg_type'::pg_catalog.regclass WHERE n.nspname "
                "OPERATOR(pg_catalog.=) $1 AND (t.typrelid OPERATOR(pg_catalog.=) 0 OR c.relkind "
                "OPERATOR(pg_catalog.=) 'c') AND t.typtype OPERATOR(pg_catalog.<>) 'm' AND NOT EXISTS "
                "(SELECT 1 "
                "FROM pg_catalog.pg_type e WHERE e.oid OPERATOR(pg_catalog.=) t.typelem AND e.typarray "
                "OPERATOR(pg_catalog.=) t.oid) ORDER BY t.typname")
                .arg(QStringLiteral("t.typtype OPERATOR(pg_catalog.=)")),
            params, "Schema,Type,Kind,Owner,Comment");
    }
    // Roles are shared by all databases of the server, so no schema is bound. The first sort key
    // is true for names that begin with "pg_", which puts PostgreSQL's predefined roles at the
    // end.
    if (t == QLatin1String("ROLE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT 'yes' AS \"@ValueIsImage\", rolname AS \"ROLE_NAME\", "
                "rolcanlogin::pg_catalog.int4 AS \"CAN_LOGIN\", rolsuper::pg_catalog.int4 AS "
                "\"SUPERUSER\", rolcreatedb::pg_catalog.int4 AS \"CREATE_DB\", "
                "rolcreaterole::pg_catalog.int4 AS \"CREATE_ROLE\", rolreplication::pg_catalog.int4 "
                "AS \"REPLICATION\", rolvaliduntil::pg_catalog.text AS \"VALID_UNTIL\" "
                "FROM pg_catalog.pg_roles ORDER BY rolname OPERATOR(pg_catalog.~~) 'pg\\_%', rolname"),
            {}, "Role,Can log in,Superuser,Create databases,Create roles,Replication,Valid until");
    }
    // Lists the extensions of the whole database whatever schema was asked for. The schema column
    // only shows where the extension's objects were installed.
    if (t == QLatin1String("EXTENSION")) {
        return catalogGrid(
            db,
            QStringLiteral("SELECT e.extname AS \"PACKAGE_NAME\", n.nspname AS \"OWNER\", e.extversion AS "
                           "\"VERSION\", d.description AS \"COMMENTS\" FROM pg_catalog.pg_extension e ") +
                inNamespace +
                QStringLiteral("e.extnamespace LEFT JOIN pg_catalog.pg_description d ON d.objoid "
                               "OPERATOR(pg_catalog.=) e.oid AND d.classoid OPERATOR(pg_catalog.=) "
                               "'pg_catalog.pg_extension'::pg_catalog.regclass ORDER BY e.extname"),
            {}, "Extension,Schema,Version,Comment");
    }
    return Error{ErrorKind::Invalid, QStringLiteral("Unknown object type %1.").arg(t)};
}

// The server's own pg_get_... functions supply the text where they exist, and the code adds the
// name, the final semicolon and what belongs to the object, such as indexes. Tables, types and
// roles have no such function and are put together by tableDdl(), typeDdl() and roleDdl().
Result<QString> PostgresCatalog::ddl(TargetConnection &db, const ObjectType &type,
                                     const ObjectRef &object) const
{
    // Also rejects type names that no branch knows, which is what allows the last part of this
    // method to assume an extension.
    const Result<QString> oid = resolve(db, type, object);
    if (!oid.ok())
        return oid;
    const QString &t = type.objectTypeName;
    if (t == QLatin1String("TABLE"))
        return tableDdl(db, oid.value());
    if (t == QLatin1String("VIEW") || t == QLatin1String("MATERIALIZED_VIEW")) {
        // pg_get_viewdef returns only the query, so the quoted name is fetched separately for the
        // CREATE line.
        const Result<QString> name = relationName(db, oid.value());
        const Result<QString> body = single(
            db, QStringLiteral("SELECT pg_catalog.pg_get_viewdef($1::pg_catalog.oid, true)"), oid.value());
        if (!name.ok() || !body.ok())
            return name.ok() ? body : name;
        if (t == QLatin1String("VIEW"))
            return QStringLiteral("CREATE OR REPLACE VIEW %1 AS\n%2;\n")
                .arg(name.value(), withoutTrailingSemicolon(body.value()));
        // WITH DATA belongs to the same statement as the query, so the query's own semicolon has
        // to be removed first. There is no OR REPLACE form for materialized views.
        QString text = QStringLiteral("CREATE MATERIALIZED VIEW %1 AS\n%2\nWITH DATA;\n")
                           .arg(name.value(), withoutTrailingSemicolon(body.value()));
        // A materialized view cannot have constraints, so all its indexes are written, without the
        // filter that tableDdl() needs.
        const Result<Table> indexes = db.query(
            QStringLiteral("SELECT pg_catalog.pg_get_indexdef(indexrelid) FROM pg_catalog.pg_index WHERE "
                           "indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid ORDER BY 1"),
            {oid.value()});
        if (!indexes.ok())
            return indexes.error();
        for (std::size_t i = 0; i < indexes.value().rows.size(); ++i)
            text += indexes.value().text(i, 0) + QStringLiteral(";\n");
        return text;
    }
    if (t == QLatin1String("INDEX")) {
        const Result<QString> text =
            single(db, QStringLiteral("SELECT pg_catalog.pg_get_indexdef($1::pg_catalog.oid)"), oid.value());
        return text.ok() ? Result<QString>(text.value() + QStringLiteral(";\n")) : text;
    }
    if (t == QLatin1String("SEQUENCE")) {
        const Result<QString> name = relationName(db, oid.value());
        // The same settings as for a table's owned sequences, but here the fields are selected in
        // the order of the placeholders, so they can be passed on one after the other.
        const Result<Table> s = db.query(
            QStringLiteral("SELECT pg_catalog.format_type(seqtypid, NULL), seqincrement, seqmin, seqmax, "
                           "seqstart, seqcache, seqcycle FROM pg_catalog.pg_sequence WHERE seqrelid "
                           "OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            {oid.value()});
        if (!name.ok())
            return name;
        if (!s.ok())
            return s.error();
        const Table &q = s.value();
        return QStringLiteral(
                   "CREATE SEQUENCE %1 AS %2\n    INCREMENT BY %3\n    MINVALUE %4\n    MAXVALUE %5\n"
                   "    START WITH %6\n    CACHE %7%8;\n")
            .arg(name.value(), q.text(0, 0), q.text(0, 1), q.text(0, 2), q.text(0, 3), q.text(0, 4),
                 q.text(0, 5),
                 q.text(0, 6) == QLatin1String("t") ? QStringLiteral("\n    CYCLE") : QString());
    }
    if (t == QLatin1String("FUNCTION") || t == QLatin1String("PROCEDURE")) {
        // The function returns a complete CREATE OR REPLACE statement that ends with a line break
        // and no semicolon. Trimming first puts the semicolon directly after the closing quote of
        // the body.
        const Result<QString> text = single(
            db, QStringLiteral("SELECT pg_catalog.pg_get_functiondef($1::pg_catalog.oid)"), oid.value());
        return text.ok() ? Result<QString>(withoutTrailingSemicolon(text.value()) + QStringLiteral(";\n"))
                         : text;
    }
    if (t == QLatin1String("TRIGGER")) {
        const Result<QString> text = single(
            db, QStringLiteral("SELECT pg_catalog.pg_get_triggerdef($1::pg_catalog.oid, true)"), oid.value());
        return text.ok() ? Result<QString>(text.value() + QStringLiteral(";\n")) : text;
    }
    if (t == QLatin1String("TYPE"))
        return typeDdl(db, oid.value());
    if (t == QLatin1String("ROLE"))
        return roleDdl(db, oid.value());
    // Only EXTENSION is left at this point. The version comes back as a quoted literal, because it
    // is a string in the statement and not an identifier.
    const Result<Table> e = db.query(
        QStringLiteral(
            "SELECT e.extname, n.nspname, pg_catalog.quote_literal(e.extversion) FROM "
            "pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) "
            "e.extnamespace WHERE e.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
        {oid.value()});
    if (!e.ok())
        return e.error();
    const Result<QString> extension = quoteIdentifier(e.value().text(0, 0));
    const Result<QString> schema = quoteIdentifier(e.value().text(0, 1));
    if (!extension.ok() || !schema.ok())
        return extension.ok() ? schema : extension;
    return QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1 WITH SCHEMA %2 VERSION %3;\n")
        .arg(extension.value(), schema.value(), e.value().text(0, 2));
}

Result<QString> PostgresCatalog::insertStatement(TargetConnection &db, const ObjectRef &table) const
{
    // The type is fixed, so resolve() accepts only ordinary and partitioned tables; a view of the
    // same name is reported as not found.
    const ObjectType *type = findType(QStringLiteral("TABLE"));
    const Result<QString> oid = resolve(db, *type, table);
    if (!oid.ok())
        return oid;
    const Result<QString> name = relationName(db, oid.value());
    if (!name.ok())
        return name;
    // Generated columns and identities that are always generated take no value.
    const Result<Table> columns = db.query(
        QStringLiteral(
            "SELECT attname, pg_catalog.format_type(atttypid, atttypmod) FROM pg_catalog.pg_attribute WHERE "
            "attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND attnum OPERATOR(pg_catalog.>) 0 AND NOT "
            "attisdropped AND attgenerated OPERATOR(pg_catalog.=) '' AND attidentity OPERATOR(pg_catalog.<>) "
            "'a' "
            "ORDER BY attnum"),
        {oid.value()});
    // Columns that are GENERATED BY DEFAULT AS IDENTITY remain in the list, since an INSERT may
    // give them a value.
    if (!columns.ok())
        return columns.error();
    return insertText(name.value(), columns.value());
}

// Apart from dataScreen and ddlScreen, the ids must be spelled as detail() compares them. Those
// two have no branch there; their text comes from dataQuery() and ddl().
std::vector<DetailTab> PostgresCatalog::detailTabs(const ObjectType &type) const
{
    const DetailTab columns{QStringLiteral("COLUMNS"), QStringLiteral("Columns")};
    const DetailTab indexes{QStringLiteral("INDEXES"), QStringLiteral("Indexes")};
    const DetailTab constraints{QStringLiteral("CONSTRAINTS"), QStringLiteral("Constraints")};
    const DetailTab triggers{QStringLiteral("TRIGGERS"), QStringLiteral("Triggers")};
    const DetailTab data{dataScreen, QStringLiteral("Data")};
    const DetailTab ddlTab{ddlScreen, QStringLiteral("DDL")};
    const DetailTab statistics{QStringLiteral("STATISTICS"), QStringLiteral("Statistics")};
    const DetailTab properties{QStringLiteral("PROPERTIES"), QStringLiteral("Properties")};
    const QString &t = type.objectTypeName;
    if (t == QLatin1String("TABLE"))
        return {columns, indexes, constraints, triggers, data, ddlTab, statistics};
    if (t == QLatin1String("VIEW"))
        return {columns, data, ddlTab};
    // Materialized views cannot have constraints or triggers, so those two tabs are missing. They
    // do have indexes and statistics, which a plain view lacks.
    if (t == QLatin1String("MATERIALIZED_VIEW"))
        return {columns, indexes, data, ddlTab, statistics};
    if (t == QLatin1String("INDEX"))
        return {columns, ddlTab, statistics};
    if (t == QLatin1String("TYPE"))
        return {{QStringLiteral("ATTRIBUTES"), QStringLiteral("Attributes")}, ddlTab};
    // Sequences, triggers, functions, procedures, roles and extensions have no parts to list, so
    // they show their settings in one record. detail() has a PROPERTIES query for each of them.
    return {properties, ddlTab};
}

// Chooses a query by tab and, where the answer depends on it, by object type. The tests for INDEX
// must come before the general test of the same tab, or an index would get the query meant for
// tables. The queries that return one record pass true as the last argument; those that return a
// list do not.
Result<Grid> PostgresCatalog::detail(TargetConnection &db, const ObjectType &type, const ObjectRef &object,
                                     const QString &screenId) const
{
    const Result<QString> found = resolve(db, type, object);
    if (!found.ok())
        return found.error();
    // A list with one entry, bound as $1 in each query below.
    const QStringList oid{found.value()};
    const QString &t = type.objectTypeName;
    const QString &s = screenId;
    // Index columns may be expressions, so each one is rendered by its position instead of being
    // read from pg_attribute. An index on (a, b) INCLUDE (c) has indnatts 3 and indnkeyatts 2:
    // positions 1 and 2 are shown as key, position 3 as included.
    if (s == QLatin1String("COLUMNS") && t == QLatin1String("INDEX")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT pg_catalog.pg_get_indexdef(i.indexrelid, k.n, true) AS \"COLUMN_NAME\", "
                "CASE WHEN k.n OPERATOR(pg_catalog.<=) i.indnkeyatts THEN 'key' ELSE 'included' END "
                "AS \"ROLE\" FROM pg_catalog.pg_index i, pg_catalog.generate_series(1, "
                "i.indnatts::pg_catalog.int4) AS k(n) WHERE i.indexrelid OPERATOR(pg_catalog.=) "
                "$1::pg_catalog.oid ORDER BY k.n"),
            oid, "Column or expression,Role");
    }
    // Serves tables, views and materialized views alike, as all three keep their columns in
    // pg_attribute.
    if (s == QLatin1String("COLUMNS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT a.attname AS \"COLUMN_NAME\", pg_catalog.format_type(a.atttypid, "
                "a.atttypmod) AS \"DATA_TYPE\", CASE WHEN a.attnotnull THEN 'yes' ELSE 'no' END AS "
                "\"NOT_NULL\", pg_catalog.pg_get_expr(d.adbin, d.adrelid) AS \"DEFAULT_VALUE\", "
                "pg_catalog.col_description(a.attrelid, a.attnum) AS \"COMMENTS\" FROM "
                "pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid "
                "OPERATOR(pg_catalog.=) a.attrelid AND d.adnum OPERATOR(pg_catalog.=) a.attnum WHERE "
                "a.attrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum "
                "OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped ORDER BY a.attnum"),
            oid, "Column,Type,Not null,Default,Comment");
    }
    // Unlike the index part of tableDdl(), this lists the indexes behind constraints too, because
    // the tab shows what exists and not what must be created.
    if (s == QLatin1String("INDEXES")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT CASE WHEN NOT i.indisvalid THEN '%1' END AS \"@BackColor\", "
                "c.relname AS \"INDEX_NAME\", pg_catalog.pg_get_indexdef(i.indexrelid) AS "
                "\"DEFINITION\", CASE WHEN i.indisunique THEN 'yes' ELSE 'no' END AS \"IS_UNIQUE\", "
                "CASE WHEN i.indisvalid THEN 'yes' ELSE 'no' END AS \"IS_VALID\", "
                "(pg_catalog.pg_relation_size(c.oid)) AS \"INDEX_SIZE\" "
                "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) "
                "i.indexrelid WHERE i.indrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid "
                "ORDER BY c.relname")
                .arg(invalidColor),
            oid, "Index,Definition,Unique,Valid,Size");
    }
    // The order comes from the position in 'pufcxt': primary key 1, unique 2, foreign key 3, check
    // 4, exclusion 5, trigger 6. A kind missing from that string gets 0, so it sorts first and is
    // shown by its letter. Inherited constraints appear here, though tableDdl() leaves them out.
    if (s == QLatin1String("CONSTRAINTS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT conname AS \"CONSTRAINT_NAME\", CASE WHEN %1 'p' THEN 'PRIMARY KEY' "
                "WHEN %1 'u' THEN 'UNIQUE' WHEN %1 'c' THEN 'CHECK' WHEN %1 'f' THEN 'FOREIGN KEY' "
                "WHEN %1 'x' THEN 'EXCLUDE' WHEN %1 't' THEN 'TRIGGER' ELSE contype::pg_catalog.text "
                "END AS \"CONSTRAINT_TYPE\", pg_catalog.pg_get_constraintdef(oid, true) AS "
                "\"DEFINITION\" FROM pg_catalog.pg_constraint WHERE conrelid OPERATOR(pg_catalog.=) "
                "$1::pg_catalog.oid ORDER BY pg_catalog.strpos('pufcxt', contype::pg_catalog.text), "
                "conname")
                .arg(QStringLiteral("contype OPERATOR(pg_catalog.=)")),
            oid, "Constraint,Type,Definition");
    }
    if (s == QLatin1String("TRIGGERS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT CASE WHEN tgenabled OPERATOR(pg_catalog.=) 'D' THEN '%1' END AS "
                "\"@BackColor\", tgname AS \"TRIGGER_NAME\", CASE WHEN tgenabled "
                "OPERATOR(pg_catalog.=) 'D' THEN 'disabled' ELSE 'enabled' END AS \"STATUS\", "
                "pg_catalog.pg_get_triggerdef(oid, true) AS \"DEFINITION\" FROM pg_catalog.pg_trigger "
                "WHERE tgrelid OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND NOT tgisinternal "
                "ORDER BY tgname")
                .arg(disabledColor),
            oid, "Trigger,Status,Definition");
    }
    // The size is taken from pg_class and the counters are joined with a LEFT JOIN, so the record
    // is still shown when there are no statistics for the index.
    if (s == QLatin1String("STATISTICS") && t == QLatin1String("INDEX")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT s.idx_scan AS \"SCANS\", s.idx_tup_read AS \"TUPLES_READ\", "
                "s.idx_tup_fetch AS \"TUPLES_FETCHED\", "
                "(pg_catalog.pg_relation_size(c.oid)) AS \"SIZE\" FROM "
                "pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_stat_all_indexes s ON s.indexrelid "
                "OPERATOR(pg_catalog.=) c.oid WHERE c.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid, "Index scans,Entries read,Rows fetched,Size", true);
    }
    // A negative reltuples means that no estimate exists, so it becomes NULL and not a count of
    // -1. The table size includes TOAST data but not the indexes; the total is the sum of the two
    // sizes before it.
    if (s == QLatin1String("STATISTICS")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT CASE WHEN c.reltuples OPERATOR(pg_catalog.<) 0::pg_catalog.float4 THEN NULL ELSE "
                "c.reltuples::pg_catalog.int8 END AS \"ROW_ESTIMATE\", "
                "s.n_live_tup AS \"LIVE_ROWS\", s.n_dead_tup AS \"DEAD_ROWS\", s.seq_scan AS \"SEQ_SCANS\", "
                "s.idx_scan AS \"INDEX_SCANS\", s.n_tup_ins AS \"INSERTED\", s.n_tup_upd AS \"UPDATED\", "
                "s.n_tup_del AS \"DELETED\", s.last_vacuum AS \"LAST_VACUUM\", s.last_autovacuum AS "
                "\"LAST_AUTOVACUUM\", s.last_analyze AS \"LAST_ANALYZE\", s.last_autoanalyze AS "
                "\"LAST_AUTOANALYZE\", (pg_catalog.pg_table_size(c.oid)) AS "
                "\"TABLE_SIZE\", (pg_catalog.pg_indexes_size(c.oid)) AS "
                "\"INDEXES_SIZE\", (pg_catalog.pg_total_relation_size(c.oid)) AS "
                "\"TOTAL_SIZE\" FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_stat_all_tables s ON "
                "s.relid OPERATOR(pg_catalog.=) c.oid WHERE c.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid,
            "Rows (estimate),Live rows,Dead rows,Sequential scans,Index scans,Rows inserted,Rows updated,"
            "Rows deleted,Last vacuum,Last autovacuum,Last analyze,Last autoanalyze,Table size,Indexes size,"
            "Total size",
            true);
    }
    // One query covers the different kinds of type, because the parts that do not apply return no
    // rows. A composite type fills part 1, an enum part 2, and a domain part 3 with its base type
    // and part 4 with its constraints. Positions are float8 because enumsortorder can be
    // fractional: a label inserted between 1 and 2 may have 1.5.
    if (s == QLatin1String("ATTRIBUTES")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT name AS \"NAME\", detail AS \"DETAIL\" FROM ("
                "SELECT 1 AS part, a.attnum::pg_catalog.float8 AS pos, a.attname::pg_catalog.text AS name, "
                "pg_catalog.format_type(a.atttypid, a.atttypmod) AS detail FROM pg_catalog.pg_type t JOIN "
                "pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) t.typrelid WHERE t.oid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT "
                "a.attisdropped UNION ALL SELECT 2, e.enumsortorder::pg_catalog.float8, "
                "e.enumlabel::pg_catalog.text, 'label' FROM pg_catalog.pg_enum e WHERE e.enumtypid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid UNION ALL SELECT 3, 0, 'base type', "
                "pg_catalog.format_type(t.typbasetype, t.typtypmod) FROM pg_catalog.pg_type t WHERE t.oid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid AND t.typtype OPERATOR(pg_catalog.=) 'd' "
                "UNION ALL SELECT 4, 0, c.conname::pg_catalog.text, pg_catalog.pg_get_constraintdef(c.oid, "
                "true) "
                "FROM pg_catalog.pg_constraint c WHERE c.contypid OPERATOR(pg_catalog.=) $1::pg_catalog.oid) "
                "x "
                "ORDER BY part, pos, name"),
            oid, "Name,Detail");
    }
    // The tabs with their own queries have been handled above. From here on only PROPERTIES is
    // left, and the object type alone decides.
    if (s != QLatin1String("PROPERTIES"))
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The %1 has no tab %2.").arg(article(type), screenId)};
    if (t == QLatin1String("SEQUENCE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT pg_catalog.format_type(s.seqtypid, NULL) AS \"DATA_TYPE\", s.seqstart AS "
                "\"START\", s.seqincrement AS \"INCREMENT\", s.seqmin AS \"MIN\", s.seqmax AS "
                "\"MAX\", s.seqcache AS \"CACHE\", CASE WHEN s.seqcycle THEN 'yes' ELSE 'no' END AS "
                "\"CYCLE\", ps.last_value AS \"LAST_VALUE\" FROM pg_catalog.pg_sequence s JOIN "
                "pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) s.seqrelid JOIN "
                "pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace LEFT JOIN "
                "pg_catalog.pg_sequences ps ON ps.schemaname OPERATOR(pg_catalog.=) n.nspname AND "
                "ps.sequencename OPERATOR(pg_catalog.=) c.relname WHERE s.seqrelid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid, "Type,Start,Increment,Minimum,Maximum,Cache,Cycles,Last value", true);
    }
    // The arguments are shown with their defaults here, whereas the signature used as the name in
    // the lists has identity arguments, which omit them. For a procedure the result is NULL.
    if (t == QLatin1String("FUNCTION") || t == QLatin1String("PROCEDURE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT p.proname AS \"NAME\", pg_catalog.pg_get_function_arguments(p.oid) AS "
                "\"ARGUMENTS\", pg_catalog.pg_get_function_result(p.oid) AS \"RESULT\", l.lanname AS "
                "\"LANGUAGE\", CASE WHEN p.provolatile OPERATOR(pg_catalog.=) 'i' THEN 'immutable' "
                "WHEN p.provolatile OPERATOR(pg_catalog.=) 's' THEN 'stable' ELSE 'volatile' END AS "
                "\"VOLATILITY\", CASE WHEN p.prosecdef THEN 'yes' ELSE 'no' END AS "
                "\"SECURITY_DEFINER\", CASE WHEN p.proisstrict THEN 'yes' ELSE 'no' END AS "
                "\"STRICT\", pg_catalog.pg_get_userbyid(p.proowner) AS \"OWNER_ROLE\", "
                "pg_catalog.obj_description(p.oid, 'pg_proc') AS \"COMMENTS\" FROM pg_catalog.pg_proc "
                "p JOIN pg_catalog.pg_language l ON l.oid OPERATOR(pg_catalog.=) p.prolang WHERE p.oid "
                "OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid, "Name,Arguments,Returns,Language,Volatility,Security definer,Strict,Owner,Comment", true);
    }
    if (t == QLatin1String("TRIGGER")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT t.tgname AS \"NAME\", c.relname AS \"TABLE\", "
                "t.tgfoid::pg_catalog.regproc::pg_catalog.text AS \"FUNCTION\", CASE WHEN t.tgenabled "
                "OPERATOR(pg_catalog.=) 'D' THEN 'disabled' ELSE 'enabled' END AS \"STATUS\", "
                "pg_catalog.pg_get_triggerdef(t.oid, true) AS \"DEFINITION\" FROM "
                "pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) "
                "t.tgrelid WHERE t.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid, "Trigger,Table,Function,Status,Definition", true);
    }
    // The memberships are gathered in a subquery so that the role stays a single record; joining
    // them would repeat the role once per group. A negative connection limit is shown as "no
    // limit".
    if (t == QLatin1String("ROLE")) {
        return catalogGrid(
            db,
            QStringLiteral(
                "SELECT r.rolname AS \"NAME\", CASE WHEN r.rolcanlogin THEN 'yes' ELSE 'no' END AS "
                "\"CAN_LOGIN\", CASE WHEN r.rolsuper THEN 'yes' ELSE 'no' END AS \"SUPERUSER\", "
                "CASE WHEN r.rolcreatedb THEN 'yes' ELSE 'no' END AS \"CREATE_DB\", "
                "CASE WHEN r.rolcreaterole THEN 'yes' ELSE 'no' END AS \"CREATE_ROLE\", "
                "CASE WHEN r.rolconnlimit OPERATOR(pg_catalog.<) 0 THEN 'no limit' ELSE "
                "r.rolconnlimit::pg_catalog.text END AS \"CONNECTION_LIMIT\", "
                "r.rolvaliduntil::pg_catalog.text "
                "AS \"VALID_UNTIL\", (SELECT pg_catalog.string_agg(g.rolname::pg_catalog.text, ' ' ORDER BY "
                "g.rolname) FROM pg_catalog.pg_auth_members m JOIN pg_catalog.pg_roles g ON g.oid "
                "OPERATOR(pg_catalog.=) m.roleid WHERE m.member OPERATOR(pg_catalog.=) r.oid) AS "
                "\"MEMBER_OF\" "
                "FROM pg_catalog.pg_roles r WHERE r.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
            oid,
            "Role,Can log in,Superuser,Create databases,Create roles,Connection limit,Valid until,Member of",
            true);
    }
    // Reached for extensions. The default version is the one the server would install now, so a
    // difference from the installed version shows that an update is available. The LEFT JOIN keeps
    // the record when the server no longer offers the extension.
    return catalogGrid(
        db,
        QStringLiteral(
            "SELECT e.extname AS \"NAME\", e.extversion AS \"VERSION\", n.nspname AS \"SCHEMA\", "
            "a.default_version AS \"DEFAULT_VERSION\", CASE WHEN e.extrelocatable THEN 'yes' ELSE "
            "'no' END AS \"RELOCATABLE\", a.comment AS \"COMMENTS\" FROM pg_catalog.pg_extension e "
            "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) e.extnamespace LEFT JOIN "
            "pg_catalog.pg_available_extensions a ON a.name OPERATOR(pg_catalog.=) e.extname WHERE "
            "e.oid OPERATOR(pg_catalog.=) $1::pg_catalog.oid"),
        oid, "Extension,Version,Schema,Default version,Relocatable,Comment", true);
}

// The row count is written into the text because the caller gets a complete statement and no
// parameters. With rows at 100 it ends in LIMIT 100. There is no ORDER BY, so which rows appear is
// up to the server.
Result<QString> PostgresCatalog::dataQuery(TargetConnection &db, const ObjectType &type,
                                           const ObjectRef &object, int rows) const
{
    const Result<QString> oid = resolve(db, type, object);
    if (!oid.ok())
        return oid;
    const Result<QString> name = relationName(db, oid.value());
    if (!name.ok())
        return name;
    return QStringLiteral("SELECT * FROM %1 LIMIT %2").arg(name.value(), QString::number(rows));
}

Result<RowEstimate> PostgresCatalog::rowEstimate(TargetConnection &db, const ObjectType &type,
                                                 const ObjectRef &object) const
{
    // These are the two types whose list shows an estimate. The others return before resolve(), so
    // they cost no query, and a missing object of such a type is not reported here.
    if (type.objectTypeName != QLatin1String("TABLE") &&
        type.objectTypeName != QLatin1String("MATERIALIZED_VIEW"))
        return RowEstimate{};
    const Result<QString> oid = resolve(db, type, object);
    if (!oid.ok())
        return oid.error();
    const Result<Table> found = db.query(
        QStringLiteral(
            "SELECT reltuples::pg_catalog.int8 FROM pg_catalog.pg_class WHERE oid OPERATOR(pg_catalog.=) "
            "$1::pg_catalog.oid"),
        {oid.value()});
    if (!found.ok())
        return found.error();
    // The relation can be dropped between resolve() and this query. That counts as having no
    // estimate, not as an error.
    if (found.value().isEmpty())
        return RowEstimate{};
    return statisticsEstimate(found.value().rows[0][0]);
}

Result<QString> PostgresCatalog::actionSchema(TargetConnection &db, const QString &objectTypeName,
                                              const soap::ParamsRecord &row) const
{
    // A schema that the row carries wins over a look-up, and OWNER wins over SCHEMA_NAME. In the
    // lists of this catalogue the OWNER column holds the schema; the role that owns an object is
    // in a separate column.
    if (!row.text("OWNER").isEmpty())
        return row.text("OWNER");
    if (!row.text("SCHEMA_NAME").isEmpty())
        return row.text("SCHEMA_NAME");
    // A type without actions is refused by its statement, with no look-up first.
    if (objectActions(TargetType::Postgres, objectTypeName).isEmpty())
        return QString();
    // The last resort, since it costs a query and a name alone may fit objects in several schemas.
    return findObjectSchema(db, objectTypeName, row);
}

const Catalog &postgresCatalog()
{
    // Created at the first call, which C++ guarantees to happen once even when several threads
    // arrive together. Callers get a reference to this one object and must not delete it.
    static const PostgresCatalog catalog;
    return catalog;
}

} // namespace ornavel::gateway
