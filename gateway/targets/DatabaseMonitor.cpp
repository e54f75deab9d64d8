#include "targets/DatabaseMonitor.h"

#include "targets/Catalog.h"
#include "targets/SqliteTarget.h"

#include <Document.h>

#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <vector>

namespace ornavel::gateway::monitor {

namespace {

constexpr const char *activeColour = "#C8E6C9";  // a session running a statement
constexpr const char *waitingColour = "#FFCDD2"; // a lock not granted: someone blocks it

// One tab as the client is told of it. The object type comes back with a detail request, where it
// is compared with sessionObjectType; `detail` says whether rows of the tab can be opened.
struct Screen
{
    const char *id;
    const char *name;
    const char *objectType;
    bool detail;
};

// Each id listed here needs a branch in data(), or in sqliteData() for SQLite; without one the
// client shows a tab that answers NotFound. The lists are static, so the returned reference stays
// good.
const std::vector<Screen> &screenTable(TargetType database)
{
    static const std::vector<Screen> postgres{
        {"SESSIONS", "Sessions", sessionObjectType, true},
        {"LOCKS", "Locks", sessionObjectType, true},
        {"LONG_QUERIES", "Long-running Queries", sessionObjectType, true},
        {"DATABASE", "Database Statistics", "MONITOR_DATABASE", false},
    };
    static const std::vector<Screen> sqlite{
        {"DATABASE", "Database Statistics", "MONITOR_DATABASE", false},
        {"PRAGMAS", "Pragmas", "MONITOR_DATABASE", false},
    };
    return database == TargetType::Postgres ? postgres : sqlite;
}

Error failure(ErrorKind kind, const QString &message)
{
    return Error{kind, message};
}

// Captions are one comma-separated string, so a caption cannot itself hold a comma. Direction "V"
// is set only for the vertical tabs, which show one record.
Document tableRoot(const QString &captions, bool vertical)
{
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("ResultType"), QStringLiteral("xml"));
    root.setAttribute(QStringLiteral("ColumnNames"), captions);
    if (vertical)
        root.setAttribute(QStringLiteral("Direction"), QStringLiteral("V"));
    return root;
}

using RowMark = std::function<QString(const Table &, std::size_t row)>; ///< a row's "@BackColor", or ""

// Runs one of our own queries; cells are named by the query's column aliases.
Result<QString> pgTable(TargetConnection &db, const QString &sql, const QStringList &parameters,
                        const QString &captions, bool vertical, const RowMark &mark = {})
{
    Result<Table> result = db.query(sql, parameters);
    if (!result.ok())
        return result.error();
    // This must come before the cells are copied into the XML. It goes by column alias, so "SIZE"
    // and "TEMP_SIZE" in databaseSql turn from plain byte counts into readable sizes.
    showByteSizes(result.value());
    const Table &table = result.value();
    Document root = tableRoot(captions, vertical);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        Document row = root.appendElement(QStringLiteral("Row"));
        // An empty RowMark, the default, means that no row is coloured; calling it without this
        // test would throw.
        if (mark) {
            const QString colour = mark(table, r);
            if (!colour.isEmpty())
                row.setAttribute(QStringLiteral("BackColor"), colour);
        }
        // The alias becomes the element name, so an alias in these queries has to be a valid XML
        // name: "CLIENT_ADDRESS", not "Client Address". The readable form belongs in the captions.
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            row.appendElement(table.columns[c].name).setText(table.text(r, c));
    }
    return root.toXml();
}

RowMark colourWhen(const char *column, const char *value, const char *colour)
{
    // The closure copies the three pointers, not the text behind them, so callers must pass string
    // literals or other strings that outlive it. A column missing from the result gives no colour
    // rather than an error.
    return [=](const Table &table, std::size_t row) {
        const int index = table.columnIndex(QLatin1String(column));
        return index >= 0 && table.text(row, std::size_t(index)) == QLatin1String(value)
                   ? QLatin1String(colour)
                   : QString();
    };
}

// Every function, operator, type and relation is named with its schema: even on its own the text
// cannot reach an object that another login planted.
const QString sessionsSql = QStringLiteral(
    "SELECT pid AS \"SID\", coalesce(usename::pg_catalog.text, '') AS \"ClientUser\","
    " application_name AS \"APPLICATION\","
    " coalesce(client_addr::pg_catalog.text, 'local') AS \"CLIENT_ADDRESS\", coalesce(state, '') AS "
    "\"STATE\","
    " coalesce(wait_event_type OPERATOR(pg_catalog.||) ': ' OPERATOR(pg_catalog.||) wait_event, '') AS"
    " \"WAITING_FOR\","
    " coalesce(pg_catalog.to_char(backend_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"CONNECTED_SINCE\","
    " coalesce(pg_catalog.to_char(query_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"QUERY_START\","
    " pg_catalog.left(query, 200) AS \"QUERY\""
    " FROM pg_catalog.pg_stat_activity WHERE datname OPERATOR(pg_catalog.=) pg_catalog.current_database()"
    " AND pid OPERATOR(pg_catalog.<>) pg_catalog.pg_backend_pid()"
    " AND backend_type OPERATOR(pg_catalog.=) 'client backend' ORDER BY pid");

// %1: a further condition on l.pid.
const QString locksSql = QStringLiteral(
    "SELECT l.pid AS \"SID\", coalesce(a.usename::pg_catalog.text, '') AS \"ClientUser\","
    " l.locktype AS \"LOCK_TYPE\", l.mode AS \"MODE\","
    " CASE WHEN l.granted THEN 'yes' ELSE 'no' END AS \"GRANTED\","
    " coalesce(l.relation::pg_catalog.regclass::pg_catalog.text, l.transactionid::pg_catalog.text,"
    " l.virtualxid, '') AS \"OBJECT\","
    " pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(l.pid), ', ') AS \"BLOCKED_BY\""
    " FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid OPERATOR(pg_catalog.=) l.pid"
    " WHERE a.datname OPERATOR(pg_catalog.=) pg_catalog.current_database()"
    " AND l.pid OPERATOR(pg_catalog.<>) pg_catalog.pg_backend_pid() %1"
    " ORDER BY l.granted, l.pid, l.locktype");

// Lists statements by start time, the longest running first. A session that is "idle in
// transaction" also counts, with its duration measured from the start of its last statement. Rows
// whose state or query_start is NULL drop out, because a comparison with NULL is not true. The
// wait text is NULL as soon as one of its parts is, and coalesce turns that into an empty cell; a
// session waiting for a table lock reads "Lock: relation".
const QString longQueriesSql = QStringLiteral(
    "SELECT pid AS \"SID\", coalesce(usename::pg_catalog.text, '') AS \"ClientUser\","
    " pg_catalog.to_char(pg_catalog.now() OPERATOR(pg_catalog.-) query_start, 'HH24:MI:SS') AS \"DURATION\","
    " state AS \"STATE\","
    " coalesce(wait_event_type OPERATOR(pg_catalog.||) ': ' OPERATOR(pg_catalog.||) wait_event, '') AS"
    " \"WAITING_FOR\", pg_catalog.left(query, 200) AS \"QUERY\""
    " FROM pg_catalog.pg_stat_activity WHERE datname OPERATOR(pg_catalog.=) pg_catalog.current_database()"
    " AND pid OPERATOR(pg_catalog.<>) pg_catalog.pg_backend_pid() AND state OPERATOR(pg_catalog.<>) 'idle'"
    " AND (pg_catalog.now() OPERATOR(pg_catalog.-) query_start) OPERATOR(pg_catalog.>) interval '1 second'"
    " ORDER BY query_start");

// The cache hit ratio is hits out of all block requests: 950 hits and 50 reads give "95.00 %". The
// CASE avoids dividing by zero when nothing has been requested yet. Operators written as
// OPERATOR(...) all share one precedence and group from the left, so the sum in the divisor needs
// its parentheses, and "read + hit = 0" works only in that order. Sizes stay plain numbers here,
// since pg_size_pretty() text would not be recognized by showByteSizes().
const QString databaseSql = QStringLiteral(
    "SELECT d.datname AS \"DATABASE\", (pg_catalog.pg_database_size(d.datid)) AS"
    " \"SIZE\", d.numbackends AS \"CONNECTIONS\", d.xact_commit AS \"COMMITS\","
    " d.xact_rollback AS \"ROLLBACKS\", d.blks_read AS \"BLOCKS_READ\", d.blks_hit AS \"BLOCKS_HIT\","
    " CASE WHEN d.blks_read OPERATOR(pg_catalog.+) d.blks_hit OPERATOR(pg_catalog.=) 0 THEN '' ELSE"
    " pg_catalog.round(100.0 OPERATOR(pg_catalog.*) d.blks_hit OPERATOR(pg_catalog./)"
    " (d.blks_read OPERATOR(pg_catalog.+) d.blks_hit), 2) OPERATOR(pg_catalog.||) ' %' END AS"
    " \"CACHE_HIT_RATIO\", d.tup_returned AS \"ROWS_RETURNED\", d.tup_fetched AS \"ROWS_FETCHED\","
    " d.tup_inserted AS \"ROWS_INSERTED\", d.tup_updated AS \"ROWS_UPDATED\", d.tup_deleted AS"
    " \"ROWS_DELETED\", d.conflicts AS \"CONFLICTS\", d.deadlocks AS \"DEADLOCKS\","
    " d.temp_files AS \"TEMP_FILES\", (d.temp_bytes) AS \"TEMP_SIZE\","
    " coalesce(pg_catalog.to_char(d.stats_reset, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"STATS_RESET\","
    " pg_catalog.current_setting('server_version') AS \"SERVER_VERSION\""
    " FROM pg_catalog.pg_stat_database d WHERE d.datname OPERATOR(pg_catalog.=) "
    "pg_catalog.current_database()");

// Nine captions for the nine columns of sessionsSql, in the same order.
const QString sessionsCaptions = QStringLiteral(
    "SID,Client User,Application,Client Address,State,Waiting For,Connected Since,Query Start,Query");
// Serves both the LOCKS tab and a session's SESSION_LOCKS tab, as both run locksSql.
const QString locksCaptions = QStringLiteral("SID,Client User,Lock Type,Mode,Granted,Object,Blocked By");
const QString databaseCaptions =
    QStringLiteral("Database,Size,Connections,Commits,Rollbacks,Blocks Read,Blocks Hit,Cache Hit Ratio,"
                   "Rows Returned,Rows Fetched,Rows Inserted,Rows Updated,Rows Deleted,Conflicts,Deadlocks,"
                   "Temporary Files,Temporary Size,Statistics Reset,Server Version");

Result<QString> sqliteData(sqlite3 *db, const QString &screenId)
{
    // Reads the first column of the first row. The name is pasted into the text because SQLite
    // does not accept a bound parameter there.
    const auto pragma = [db](const QString &name) {
        sqlite3_stmt *statement = nullptr;
        QString value;
        // Pragma names come from our own list below, never from a request.
        if (sqlite3_prepare_v2(db, QStringLiteral("PRAGMA %1").arg(name).toUtf8().constData(), -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone after sqlite3_finalize(), so it is
            // copied into the QString first.
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        // Reached on failure as well; finalizing a null statement does nothing.
        sqlite3_finalize(statement);
        return value;
    };
    // Counts schema entries of one type. The filter looks at tbl_name, not name: the index
    // sqlite_autoindex_orders_1 belongs to the table "orders" and is counted, while an entry of
    // sqlite_sequence is not. ESCAPE makes the underscore literal; otherwise it would match any
    // character.
    const auto count = [db](const char *type) {
        sqlite3_stmt *statement = nullptr;
        qint64 n = 0;
        // SQLite's own tables (sqlite_stat1, sqlite_sequence) are not the user's; the indexes it
        // makes for a user's constraints are, as in the explorer.
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM sqlite_schema WHERE type = ?1 AND tbl_name NOT LIKE "
                               "'sqlite\\_%' ESCAPE '\\'",
                               -1, &statement, nullptr) == SQLITE_OK) {
            // SQLITE_STATIC tells SQLite not to copy the text, which holds because the callers
            // pass string literals.
            sqlite3_bind_text(statement, 1, type, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return QString::number(n);
    };
    if (screenId == QLatin1String("DATABASE")) {
        // Size is page size times page count: 4096 times 2560 gives "10.0 MiB (10,485,760 bytes)".
        // Free pages are part of it, as they still take room in the file.
        const qint64 pageSize = pragma(QStringLiteral("page_size")).toLongLong();
        const qint64 pages = pragma(QStringLiteral("page_count")).toLongLong();
        // The order must match the captions below. FILE keeps only what follows the last slash, so
        // "/data/shop.db" shows as "shop.db". The size is formatted here because this path does
        // not pass through showByteSizes().
        const QList<QPair<const char *, QString>> cells{
            {"FILE", QString::fromUtf8(sqlite3_db_filename(db, "main")).section(QLatin1Char('/'), -1)},
            {"SIZE", byteSizeText(pageSize * pages)},
            {"PAGE_SIZE", QString::number(pageSize)},
            {"PAGE_COUNT", QString::number(pages)},
            {"FREE_PAGES", pragma(QStringLiteral("freelist_count"))},
            {"TABLES", count("table")},
            {"INDEXES", count("index")},
            {"VIEWS", count("view")},
            {"TRIGGERS", count("trigger")},
            {"JOURNAL_MODE", pragma(QStringLiteral("journal_mode"))},
            {"ENCODING", pragma(QStringLiteral("encoding"))},
            {"SQLITE_VERSION", QString::fromUtf8(sqlite3_libversion())},
        };
        Document root =
            tableRoot(QStringLiteral("File,Size,Page Size,Page Count,Free Pages,Tables,Indexes,Views,"
                                     "Triggers,Journal Mode,Encoding,SQLite Version"),
                      true);
        Document row = root.appendElement(QStringLiteral("Row"));
        for (const auto &[name, value] : cells)
            row.appendElement(QLatin1String(name)).setText(value);
        return root.toXml();
    }
    if (screenId == QLatin1String("PRAGMAS")) {
        static const char *const pragmas[] = {
            "application_id", "auto_vacuum",  "busy_timeout", "cache_size",   "encoding",
            "foreign_keys",   "journal_mode", "locking_mode", "page_size",    "recursive_triggers",
            "secure_delete",  "synchronous",  "temp_store",   "user_version", "wal_autocheckpoint"};
        Document root = tableRoot(QStringLiteral("Pragma,Value"), false);
        for (const char *name : pragmas) {
            Document row = root.appendElement(QStringLiteral("Row"));
            row.appendElement(QStringLiteral("PRAGMA")).setText(QLatin1String(name));
            row.appendElement(QStringLiteral("VALUE")).setText(pragma(QLatin1String(name)));
        }
        return root.toXml();
    }
    return failure(ErrorKind::NotFound, QStringLiteral("The monitor has no tab \"%1\".").arg(screenId));
}

} // namespace

// Tests only the prefix, and case-sensitively, unlike Catalog::findType(). A true result does not
// mean the type has a detail view; detailScreens() decides that.
bool isMonitorObjectType(const QString &objectTypeName)
{
    return objectTypeName.startsWith(QLatin1String("MONITOR_"));
}

QString screens(TargetType database)
{
    Document root = Document::createElement(QStringLiteral("MonitorScreens"));
    for (const Screen &screen : screenTable(database)) {
        Document tab = root.appendElement(QStringLiteral("Screen"));
        tab.setAttribute(QStringLiteral("ScreenId"), QLatin1String(screen.id));
        tab.setAttribute(QStringLiteral("Name"), QLatin1String(screen.name));
        tab.setAttribute(QStringLiteral("ScreenName"), QLatin1String(screen.name));
        tab.setAttribute(QStringLiteral("ObjectTypeName"), QLatin1String(screen.objectType));
        tab.setAttribute(QStringLiteral("IsDeatilViewEnabled"),
                         screen.detail ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return root.toXml();
}

Result<QString> data(TargetConnection &connection, const QString &screenId)
{
    // The type test must come first: static_cast checks nothing at run time, and handle() exists
    // only on a SQLite target.
    if (connection.type() == TargetType::Sqlite)
        return sqliteData(static_cast<SqliteTarget &>(connection).handle(), screenId);
    if (screenId == QLatin1String("SESSIONS"))
        return pgTable(connection, sessionsSql, {}, sessionsCaptions, false,
                       colourWhen("STATE", "active", activeColour));
    if (screenId == QLatin1String("LOCKS")) {
        // locksSql is shared, so a copy is changed. The marker has to go even without a condition:
        // left in place, PostgreSQL would read "pg_backend_pid() %1" as a modulo, and the filter
        // that hides the monitor's own locks would stop working.
        return pgTable(connection, QString(locksSql).replace(QLatin1String("%1"), QString()), {},
                       locksCaptions, false, colourWhen("GRANTED", "no", waitingColour));
    }
    if (screenId == QLatin1String("LONG_QUERIES")) {
        return pgTable(connection, longQueriesSql, {},
                       QStringLiteral("SID,Client User,Duration,State,Waiting For,Query"), false,
                       colourWhen("STATE", "active", activeColour));
    }
    // One row with many columns, hence vertical and without a colour mark.
    if (screenId == QLatin1String("DATABASE"))
        return pgTable(connection, databaseSql, {}, databaseCaptions, true);
    return failure(ErrorKind::NotFound, QStringLiteral("The monitor has no tab \"%1\".").arg(screenId));
}

// Only PostgreSQL sessions have a detail view. The three ids below are the ones detailData()
// answers, so a new tab needs an entry here and a branch there.
Result<QString> detailScreens(TargetType database, const QString &objectTypeName)
{
    if (database != TargetType::Postgres || objectTypeName != QLatin1String(sessionObjectType)) {
        return failure(ErrorKind::NotFound,
                       QStringLiteral("The monitor has no detail view for \"%1\".").arg(objectTypeName));
    }
    Document root = Document::createElement(QStringLiteral("DetailScreens"));
    const QList<QPair<const char *, const char *>> tabs{
        {"SESSION_QUERY", "Current Query"}, {"SESSION_LOCKS", "Locks"}, {"SESSION_DETAILS", "Details"}};
    for (const auto &[id, name] : tabs) {
        Document tab = root.appendElement(QStringLiteral("Screen"));
        tab.setAttribute(QStringLiteral("ScreenId"), QLatin1String(id));
        tab.setAttribute(QStringLiteral("Name"), QLatin1String(name));
        tab.setAttribute(QStringLiteral("ScreenName"), QLatin1String(name));
    }
    return root.toXml();
}

// Checks run from cheap to costly: object type, form of the process id, whether the session still
// exists, and last the tab. An unknown tab is therefore reported only for a live session.
Result<QString> detailData(TargetConnection &connection, const QString &objectTypeName,
                           const QString &screenId, const QString &sid)
{
    if (connection.type() != TargetType::Postgres || objectTypeName != QLatin1String(sessionObjectType)) {
        return failure(ErrorKind::NotFound,
                       QStringLiteral("The monitor has no detail view for \"%1\".").arg(objectTypeName));
    }
    // Ten digits are enough for the largest int4, 2147483647. A larger value such as 9999999999
    // passes the pattern but fails the cast on the server, and comes back as the error of the
    // query below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(sid.trimmed()).hasMatch())
        return failure(ErrorKind::Invalid, QStringLiteral("Select a session with a process id (SID) first."));
    // Bound as $1 in each query below, never pasted into the SQL.
    const QStringList pid{sid.trimmed()};

    // Asked separately so that an ended session is told apart from a live one with nothing to
    // show, such as one holding no locks. The session can still end before the next query, which
    // then simply returns no rows.
    const Result<Table> alive = connection.query(
        QStringLiteral("SELECT 1 FROM pg_catalog.pg_stat_activity WHERE pid OPERATOR(pg_catalog.=) "
                       "$1::pg_catalog.int4"),
        pid);
    if (!alive.ok())
        return alive.error();
    if (alive.value().isEmpty()) {
        return failure(ErrorKind::NotFound,
                       QStringLiteral("The session %1 has ended; refresh the monitor.").arg(sid.trimmed()));
    }

    // Shows the statement as far as the server keeps it, where the list tabs cut it to 200
    // characters.
    if (screenId == QLatin1String("SESSION_QUERY")) {
        return pgTable(
            connection,
            QStringLiteral("SELECT coalesce(query, '') AS \"QUERY\" FROM pg_catalog.pg_stat_activity "
                           "WHERE pid OPERATOR(pg_catalog.=) $1::pg_catalog.int4"),
            pid, QStringLiteral("Query"), false);
    }
    // The condition lands before ORDER BY and brings in the text's only parameter. That is why
    // `pid` is passed here while the LOCKS tab passes an empty list: PostgreSQL rejects a
    // parameter count that does not fit the statement.
    if (screenId == QLatin1String("SESSION_LOCKS")) {
        return pgTable(
            connection,
            QString(locksSql).replace(QLatin1String("%1"),
                                      QLatin1String("AND l.pid OPERATOR(pg_catalog.=) $1::pg_catalog.int4")),
            pid, locksCaptions, false, colourWhen("GRANTED", "no", waitingColour));
    }
    // One vertical record of fourteen cells. A client address of NULL, as for a Unix socket
    // connection, reads "local", and the transaction start is empty when no transaction is open.
    // Blocking process ids are joined into one cell: 812 and 907 show as "812, 907", and an
    // unblocked session shows nothing.
    if (screenId == QLatin1String("SESSION_DETAILS")) {
        return pgTable(
            connection,
            QStringLiteral(
                "SELECT pid AS \"SID\", coalesce(usename::pg_catalog.text, '') AS \"ClientUser\","
                " datname AS \"DATABASE\", application_name AS \"APPLICATION\","
                " coalesce(client_addr::pg_catalog.text, 'local') AS \"CLIENT_ADDRESS\","
                " coalesce(client_port::pg_catalog.text, '') AS \"CLIENT_PORT\", backend_type AS "
                "\"BACKEND_TYPE\","
                " coalesce(state, '') AS \"STATE\","
                " coalesce(wait_event_type OPERATOR(pg_catalog.||) ': ' OPERATOR(pg_catalog.||) wait_event, "
                "'')"
                " AS \"WAITING_FOR\","
                " coalesce(pg_catalog.to_char(backend_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS "
                "\"CONNECTED_SINCE\","
                " coalesce(pg_catalog.to_char(xact_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS "
                "\"TRANSACTION_START\","
                " coalesce(pg_catalog.to_char(query_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"QUERY_START\","
                " coalesce(pg_catalog.to_char(state_change, 'YYYY-MM-DD HH24:MI:SS'), '') AS "
                "\"STATE_CHANGE\","
                " pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(pid), ', ') AS \"BLOCKED_BY\""
                " FROM pg_catalog.pg_stat_activity WHERE pid OPERATOR(pg_catalog.=) $1::pg_catalog.int4"),
            pid,
            QStringLiteral("SID,Client User,Database,Application,Client Address,Client Port,"
                           "Backend Type,State,Waiting For,Connected Since,Transaction Start,"
                           "Query Start,State Change,Blocked By"),
            true);
    }
    return failure(ErrorKind::NotFound,
                   QStringLiteral("The session detail view has no tab \"%1\".").arg(screenId));
}

} // namespace ornavel::gateway::monitor
