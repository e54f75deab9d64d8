/*
 * Turns an object type, an action name and the selected row into the SQL text for that action,
 * without running it. objectKind reduces the type's spellings to one kind, objectActions lists
 * what that kind allows on the given database, and actionStatement accepts just the names in that
 * list before it builds text. findObjectSchema does query the database: it finds the schema of a
 * row that does not name one, which actionStatement needs for PostgreSQL.
 */
#include "targets/ObjectActions.h"

#include <QRegularExpression>

namespace ornavel::gateway {

namespace {

// None stands for a type that is not recognised; it has no actions, so actionStatement refuses it.
enum class ObjectKind { None, Table, View, MaterializedView, Index, Sequence, Trigger, Session };

ObjectKind objectKind(const QString &objectTypeName)
{
    // Case, outer spaces and inner spaces are evened out first: " materialized view " becomes
    // "MATERIALIZED_VIEW". The whole word must then match, not a part of it.
    const QString type = objectTypeName.trimmed().toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
    const auto is = [&](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (type == QLatin1String(name))
                return true;
        }
        return false;
    };
    if (is({"TABLE", "TABLES"}))
        return ObjectKind::Table;
    if (is({"VIEW", "VIEWS"}))
        return ObjectKind::View;
    if (is({"MVIEW", "MVIEWS", "MATERIALIZED_VIEW", "MATERIALIZED_VIEWS"}))
        return ObjectKind::MaterializedView;
    if (is({"INDEX", "INDEXES"}))
        return ObjectKind::Index;
    if (is({"SEQUENCE", "SEQUENCES"}))
        return ObjectKind::Sequence;
    if (is({"TRIGGER", "TRIGGERS"}))
        return ObjectKind::Trigger;
    if (is({"SESSION", "SESSIONS", "MONITOR_SESSION"}))
        return ObjectKind::Session;
    return ObjectKind::None;
}

namespace names {
// These serve both as the names given out by objectActions and as the values actionStatement
// compares with, so a new action needs an entry there and a branch here and in the statement code.
const QString rename = QStringLiteral("Rename");
const QString drop = QStringLiteral("Drop");
const QString truncate = QStringLiteral("Truncate");
const QString analyze = QStringLiteral("Analyze");
const QString vacuum = QStringLiteral("Vacuum");
const QString reindex = QStringLiteral("Reindex");
const QString grantSelect = QStringLiteral("Grant Select");
const QString enableTrigger = QStringLiteral("Enable Trigger");
const QString disableTrigger = QStringLiteral("Disable Trigger");
const QString cancelQuery = QStringLiteral("Cancel Query");
const QString endSession = QStringLiteral("End Session");
} // namespace names

Error invalid(const QString &message)
{
    return Error{ErrorKind::Invalid, message};
}

// The keyword after ALTER, DROP or REINDEX for each kind.
QString sqlNoun(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Table:
        return QStringLiteral("TABLE");
    case ObjectKind::View:
        return QStringLiteral("VIEW");
    case ObjectKind::MaterializedView:
        return QStringLiteral("MATERIALIZED VIEW");
    case ObjectKind::Index:
        return QStringLiteral("INDEX");
    case ObjectKind::Sequence:
        return QStringLiteral("SEQUENCE");
    case ObjectKind::Trigger:
        return QStringLiteral("TRIGGER");
    // Sessions and unknown types have no noun; actionStatement returns for them before it asks for
    // one.
    default:
        return {};
    }
}

// The column of the selected row that holds the object's name, also quoted in the error when that
// column is empty.
const char *nameField(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Table:
        return "TABLE_NAME";
    case ObjectKind::View:
        return "VIEW_NAME";
    case ObjectKind::MaterializedView:
        return "MVIEW_NAME";
    case ObjectKind::Index:
        return "INDEX_NAME";
    case ObjectKind::Sequence:
        return "SEQUENCE_NAME";
    case ObjectKind::Trigger:
        return "TRIGGER_NAME";
    case ObjectKind::Session:
        return "SID";
    default:
        return "";
    }
}

// pg_class kinds of each relation kind.
const char *relationKinds(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Table:
        // Written as PostgreSQL array literals, since the query casts the parameter to text[].
        // Ordinary and partitioned tables both count as tables, and likewise both sorts of index.
        return "{r,p}";
    case ObjectKind::View:
        return "{v}";
    case ObjectKind::MaterializedView:
        return "{m}";
    case ObjectKind::Index:
        return "{i,I}";
    case ObjectKind::Sequence:
        return "{S}";
    // Null tells findObjectSchema that the kind is not looked up in pg_class by relation kind.
    default:
        return nullptr;
    }
}

} // namespace

Result<QString> findObjectSchema(TargetConnection &db, const QString &objectTypeName,
                                 const soap::ParamsRecord &row)
{
    const ObjectKind kind = objectKind(objectTypeName);
    const QString name = row.text(nameField(kind));
    Result<Table> found = Error{ErrorKind::Invalid, QString()};
    if (kind == ObjectKind::Trigger) {
        // A trigger name is unique within its table only, so the table name is matched as well.
        // DISTINCT folds tables of the same schema into one row, and internal triggers, such as
        // those behind foreign keys, are left out. The operators name their schema so that
        // search_path cannot select others.
        found =
            db.query(QStringLiteral(
                         "SELECT DISTINCT n.nspname FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c "
                         "ON c.oid OPERATOR(pg_catalog.=) t.tgrelid JOIN pg_catalog.pg_namespace n "
                         "ON n.oid OPERATOR(pg_catalog.=) c.relnamespace WHERE t.tgname "
                         "OPERATOR(pg_catalog.=) $1 AND c.relname OPERATOR(pg_catalog.=) $2 "
                         "AND NOT t.tgisinternal"),
                     {name, row.text("TABLE_NAME")}, 2);
    } else if (const char *kinds = relationKinds(kind)) {
        found = db.query(
            QStringLiteral(
                "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                "ON n.oid OPERATOR(pg_catalog.=) c.relnamespace WHERE c.relname OPERATOR(pg_catalog.=) $1 "
                "AND c.relkind::pg_catalog.text OPERATOR(pg_catalog.=) ANY($2::pg_catalog.text[])"),
            {name, QLatin1String(kinds)}, 2);
    } else {
        return QString(); // sessions have no schema
    }
    if (!found.ok())
        return found.error();
    // No match and several matches are different errors: the first says the object is gone or
    // misnamed, the second that the row must name its schema, because picking one could act on the
    // wrong object.
    if (found.value().rows.empty())
        return Error{ErrorKind::NotFound,
                     QStringLiteral("No %1 named \"%2\" exists.").arg(objectTypeName, name)};
    if (found.value().rows.size() > 1) {
        return invalid(QStringLiteral("Several schemas hold a %1 named \"%2\"; the selected row does not say "
                                      "which (SCHEMA_NAME).")
                           .arg(objectTypeName, name));
    }
    return found.value().text(0, 0);
}

QStringList objectActions(TargetType database, const QString &objectTypeName)
{
    using namespace names;
    const ObjectKind kind = objectKind(objectTypeName);
    // SQLite has no TRUNCATE or GRANT, its VACUUM takes no table, and its views, indexes and
    // triggers cannot be renamed, so the lists are shorter. Other databases use the PostgreSQL
    // lists below.
    if (database == TargetType::Sqlite) {
        switch (kind) {
        case ObjectKind::Table:
            return {rename, drop, analyze, reindex};
        case ObjectKind::View:
        case ObjectKind::Trigger:
            return {drop};
        case ObjectKind::Index:
            return {drop, reindex};
        default:
            return {};
        }
    }
    switch (kind) {
    case ObjectKind::Table:
        return {rename, drop, truncate, analyze, vacuum, reindex, grantSelect};
    case ObjectKind::View:
    case ObjectKind::Sequence:
        return {rename, drop, grantSelect};
    case ObjectKind::MaterializedView:
        return {rename, drop, analyze, grantSelect};
    case ObjectKind::Index:
        return {rename, drop, reindex};
    case ObjectKind::Trigger:
        return {enableTrigger, disableTrigger, rename, drop};
    case ObjectKind::Session:
        return {cancelQuery, endSession};
    default:
        return {};
    }
}

// Goes by the action name alone, trimmed and without regard to case, as actionStatement does. It
// does not check that the action exists: an unknown name gives false.
bool isDestructiveAction(const QString &actionName)
{
    using namespace names;
    for (const QString &name : {drop, truncate, cancelQuery, endSession}) {
        if (name.compare(actionName.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Result<ActionStatement> actionStatement(TargetType database, const QString &objectTypeName,
                                        const QString &actionName, const soap::ParamsRecord &row)
{
    const ObjectKind kind = objectKind(objectTypeName);
    QString action;
    // Replaces the request's spelling with the listed one, so " drop " becomes "Drop" and the
    // comparisons below can be exact. An action of another kind or database finds no match, such
    // as "Vacuum" on SQLite.
    for (const QString &known : objectActions(database, objectTypeName)) {
        if (known.compare(actionName.trimmed(), Qt::CaseInsensitive) == 0)
            action = known;
    }
    if (action.isEmpty()) {
        return invalid(
            QStringLiteral("The action \"%1\" does not exist for %2 objects.")
                .arg(actionName, objectTypeName.isEmpty() ? QStringLiteral("these") : objectTypeName));
    }

    if (kind == ObjectKind::Session) {
        // The id goes into the statement as plain text, so it must be digits and nothing else. Ten
        // digits are enough for the largest 32-bit process id, 2147483647.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        const QString sid = row.text("SID").trimmed();
        if (!digits.match(sid).hasMatch())
            return invalid(QStringLiteral("Select a session with a process id (SID) first."));
        // Run as the user's own text, so named with its schema like the gateway's statements.
        const char *function =
            action == names::cancelQuery ? "pg_catalog.pg_cancel_backend" : "pg_catalog.pg_terminate_backend";
        // For End Session on SID 4711 this gives "SELECT pg_catalog.pg_terminate_backend(4711);".
        return ActionStatement{QStringLiteral("SELECT %1(%2);").arg(QLatin1String(function), sid), false};
    }

    const QString objectName = row.text(nameField(kind));
    if (objectName.isEmpty())
        return invalid(QStringLiteral("The selected row has no %1.").arg(QLatin1String(nameField(kind))));
    // A PostgreSQL name is always schema-qualified: unqualified, search_path could pick another
    // schema's object of the same name. SQLite has one schema.
    QString schema;
    if (database == TargetType::Postgres) {
        // OWNER wins when the row has both columns.
        schema = row.text("OWNER").isEmpty() ? row.text("SCHEMA_NAME") : row.text("OWNER");
        if (schema.isEmpty())
            return invalid(QStringLiteral("The selected row does not name its schema (SCHEMA_NAME)."));
    }
    // The schema is empty for SQLite alone here, as a PostgreSQL row without one was refused
    // above.
    const auto qualified = [&](const QString &name) {
        return schema.isEmpty() ? quoteIdentifier(name) : qualifiedName(schema, name);
    };
    // Both forms are needed: PostgreSQL does not allow a schema before a trigger's name in these
    // statements, while the others use the qualified target.
    const Result<QString> quotedName = quoteIdentifier(objectName);
    const Result<QString> target = qualified(objectName);
    if (!quotedName.ok() || !target.ok())
        return quotedName.ok() ? target.error() : quotedName.error();
    const QString noun = sqlNoun(kind);

    // PostgreSQL names a trigger together with its table, so its four actions are all built here.
    // A SQLite trigger can only be dropped and uses the general DROP below.
    if (kind == ObjectKind::Trigger && database == TargetType::Postgres) {
        if (row.text("TABLE_NAME").isEmpty())
            return invalid(QStringLiteral("The selected trigger row has no TABLE_NAME."));
        // A trigger belongs to its table's schema, so the row's schema qualifies the table too.
        const Result<QString> quotedTable = qualified(row.text("TABLE_NAME"));
        if (!quotedTable.ok())
            return quotedTable.error();
        const QString &table = quotedTable.value();
        if (action == names::enableTrigger || action == names::disableTrigger) {
            const QString verb =
                action == names::enableTrigger ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE");
            // The values are given to one arg() call, which fills them in a single pass; with
            // chained calls, a name containing "%2" would itself be filled in.
            return ActionStatement{
                QStringLiteral("ALTER TABLE %1 %2 TRIGGER %3;").arg(table, verb, quotedName.value()), false};
        }
        if (action == names::rename) {
            // The marker stays in the text for the new name. It stands inside double quotes, so
            // whatever replaces it must have its own double quotes doubled.
            return ActionStatement{QStringLiteral("ALTER TRIGGER %1 ON %2 RENAME TO \"<<NEW_NAME>>\";")
                                       .arg(quotedName.value(), table),
                                   false};
        }
        // Drop is what remains, the other three trigger actions having returned; a new trigger
        // action needs its own branch before this.
        return ActionStatement{QStringLiteral("DROP TRIGGER %1 ON %2;").arg(quotedName.value(), table),
                               false};
    }

    if (action == names::rename) {
        // The new name has no schema, since a rename leaves the object in the schema it is in.
        return ActionStatement{
            QStringLiteral("ALTER %1 %2 RENAME TO \"<<NEW_NAME>>\";").arg(noun, target.value()), false};
    }
    // Without CASCADE, PostgreSQL refuses the drop while other objects depend on this one.
    if (action == names::drop)
        return ActionStatement{QStringLiteral("DROP %1 %2;").arg(noun, target.value()), false};
    if (action == names::truncate)
        return ActionStatement{QStringLiteral("TRUNCATE TABLE %1;").arg(target.value()), false};
    if (action == names::analyze)
        return ActionStatement{QStringLiteral("ANALYZE %1;").arg(target.value()), false};
    // PostgreSQL does not run VACUUM inside a transaction block, so this text has to be executed
    // outside one.
    if (action == names::vacuum)
        return ActionStatement{QStringLiteral("VACUUM %1;").arg(target.value()), false};
    // SQLite's REINDEX takes the bare name of a table or index, while PostgreSQL needs the noun:
    // "REINDEX INDEX" or "REINDEX TABLE" before the name.
    if (action == names::reindex) {
        return ActionStatement{database == TargetType::Sqlite
                                   ? QStringLiteral("REINDEX %1;").arg(target.value())
                                   : QStringLiteral("REINDEX %1 %2;").arg(noun, target.value()),
                               false};
    }
    // Grant Select: shown for the user to copy, with the role left to fill in.
    return ActionStatement{QStringLiteral("GRANT SELECT ON %1 TO <<ROLE_NAME>>;").arg(target.value()), true};
}

} // namespace ornavel::gateway
