#include "targets/DatabaseMonitor.h"

#include "targets/PostgresTarget.h"
#include "targets/SqliteTarget.h"

#include <Document.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ornavel::gateway::monitor {

namespace {

constexpr const char *activeColour = "#C8E6C9";  // a session running a statement
constexpr const char *waitingColour = "#FFCDD2"; // a lock not granted: someone blocks it

struct PgResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

struct Screen
{
    const char *id;
    const char *name;
    const char *objectType;
    bool detail;
};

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

Document tableRoot(const QString &captions, bool vertical)
{
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("ResultType"), QStringLiteral("xml"));
    root.setAttribute(QStringLiteral("ColumnNames"), captions);
    if (vertical)
        root.setAttribute(QStringLiteral("Direction"), QStringLiteral("V"));
    return root;
}

using RowMark = std::function<QString(const PGresult *, int row)>; ///< a row's "@BackColor", or ""

// Runs one of our own queries; cells are named by the query's column aliases.
Result<QString> pgTable(PGconn *pg, const char *sql, const std::vector<QByteArray> &parameters,
                        const QString &captions, bool vertical, const RowMark &mark = {})
{
    std::vector<const char *> values;
    for (const QByteArray &p : parameters)
        values.push_back(p.constData());
    const PgResultPtr result(
        PQexecParams(pg, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return failure(ErrorKind::Storage, QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed());
    Document root = tableRoot(captions, vertical);
    const int rows = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    for (int r = 0; r < rows; ++r) {
        Document row = root.appendElement(QStringLiteral("Row"));
        if (mark) {
            const QString colour = mark(result.get(), r);
            if (!colour.isEmpty())
                row.setAttribute(QStringLiteral("BackColor"), colour);
        }
        for (int c = 0; c < columns; ++c) {
            row.appendElement(QString::fromUtf8(PQfname(result.get(), c)))
                .setText(QString::fromUtf8(PQgetvalue(result.get(), r, c)));
        }
    }
    return root.toXml();
}

RowMark colourWhen(const char *column, const char *value, const char *colour)
{
    return [=](const PGresult *result, int row) {
        // Quoted, or libpq folds the alias to lower case.
        const int index = PQfnumber(result, (QByteArray("\"") + column + '"').constData());
        return index >= 0 && qstrcmp(PQgetvalue(result, row, index), value) == 0 ? QLatin1String(colour)
                                                                                 : QString();
    };
}

constexpr const char *sessionsSql =
    "SELECT pid AS \"SID\", coalesce(usename::text, '') AS \"ClientUser\", application_name AS "
    "\"APPLICATION\","
    " coalesce(client_addr::text, 'local') AS \"CLIENT_ADDRESS\", coalesce(state, '') AS \"STATE\","
    " coalesce(wait_event_type || ': ' || wait_event, '') AS \"WAITING_FOR\","
    " coalesce(to_char(backend_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"CONNECTED_SINCE\","
    " coalesce(to_char(query_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"QUERY_START\","
    " left(query, 200) AS \"QUERY\""
    " FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"
    " AND backend_type = 'client backend' ORDER BY pid";

constexpr const char *locksSql =
    "SELECT l.pid AS \"SID\", coalesce(a.usename::text, '') AS \"ClientUser\", l.locktype AS \"LOCK_TYPE\","
    " l.mode AS \"MODE\", CASE WHEN l.granted THEN 'yes' ELSE 'no' END AS \"GRANTED\","
    " coalesce(l.relation::regclass::text, l.transactionid::text, l.virtualxid, '') AS \"OBJECT\","
    " array_to_string(pg_blocking_pids(l.pid), ', ') AS \"BLOCKED_BY\""
    " FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid"
    " WHERE a.datname = current_database() AND l.pid <> pg_backend_pid() %1"
    " ORDER BY l.granted, l.pid, l.locktype";

constexpr const char *longQueriesSql =
    "SELECT pid AS \"SID\", coalesce(usename::text, '') AS \"ClientUser\","
    " to_char(now() - query_start, 'HH24:MI:SS') AS \"DURATION\", state AS \"STATE\","
    " coalesce(wait_event_type || ': ' || wait_event, '') AS \"WAITING_FOR\", left(query, 200) AS \"QUERY\""
    " FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"
    " AND state <> 'idle' AND now() - query_start > interval '1 second'"
    " ORDER BY query_start";

constexpr const char *databaseSql =
    "SELECT d.datname AS \"DATABASE\", pg_size_pretty(pg_database_size(d.datid)) AS \"SIZE\","
    " d.numbackends AS \"CONNECTIONS\", d.xact_commit AS \"COMMITS\", d.xact_rollback AS \"ROLLBACKS\","
    " d.blks_read AS \"BLOCKS_READ\", d.blks_hit AS \"BLOCKS_HIT\","
    " CASE WHEN d.blks_read + d.blks_hit = 0 THEN '' ELSE"
    " round(100.0 * d.blks_hit / (d.blks_read + d.blks_hit), 2) || ' %' END AS \"CACHE_HIT_RATIO\","
    " d.tup_returned AS \"ROWS_RETURNED\", d.tup_fetched AS \"ROWS_FETCHED\", d.tup_inserted AS "
    "\"ROWS_INSERTED\","
    " d.tup_updated AS \"ROWS_UPDATED\", d.tup_deleted AS \"ROWS_DELETED\", d.conflicts AS \"CONFLICTS\","
    " d.deadlocks AS \"DEADLOCKS\", d.temp_files AS \"TEMP_FILES\", pg_size_pretty(d.temp_bytes) AS "
    "\"TEMP_SIZE\","
    " coalesce(to_char(d.stats_reset, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"STATS_RESET\","
    " current_setting('server_version') AS \"SERVER_VERSION\""
    " FROM pg_stat_database d WHERE d.datname = current_database()";

const QString sessionsCaptions = QStringLiteral(
    "SID,Client User,Application,Client Address,State,Waiting For,Connected Since,Query Start,Query");
const QString locksCaptions = QStringLiteral("SID,Client User,Lock Type,Mode,Granted,Object,Blocked By");
const QString databaseCaptions =
    QStringLiteral("Database,Size,Connections,Commits,Rollbacks,Blocks Read,Blocks Hit,Cache Hit Ratio,"
                   "Rows Returned,Rows Fetched,Rows Inserted,Rows Updated,Rows Deleted,Conflicts,Deadlocks,"
                   "Temporary Files,Temporary Size,Statistics Reset,Server Version");

Result<QString> sqliteData(sqlite3 *db, const QString &screenId)
{
    const auto pragma = [db](const QString &name) {
        sqlite3_stmt *statement = nullptr;
        QString value;
        // Pragma names come from our own list below, never from a request.
        if (sqlite3_prepare_v2(db, QStringLiteral("PRAGMA %1").arg(name).toUtf8().constData(), -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return value;
    };
    const auto count = [db](const char *type) {
        sqlite3_stmt *statement = nullptr;
        qint64 n = 0;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE type = ?1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, type, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return QString::number(n);
    };
    if (screenId == QLatin1String("DATABASE")) {
        const qint64 pageSize = pragma(QStringLiteral("page_size")).toLongLong();
        const qint64 pages = pragma(QStringLiteral("page_count")).toLongLong();
        const QList<QPair<const char *, QString>> cells{
            {"FILE", QString::fromUtf8(sqlite3_db_filename(db, "main")).section(QLatin1Char('/'), -1)},
            {"SIZE", QStringLiteral("%1 bytes").arg(pageSize * pages)},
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
    if (connection.type() == TargetType::Sqlite)
        return sqliteData(static_cast<SqliteTarget &>(connection).handle(), screenId);
    PGconn *pg = static_cast<PostgresTarget &>(connection).handle();
    if (screenId == QLatin1String("SESSIONS"))
        return pgTable(pg, sessionsSql, {}, sessionsCaptions, false,
                       colourWhen("STATE", "active", activeColour));
    if (screenId == QLatin1String("LOCKS")) {
        const QByteArray sql = QByteArray(locksSql).replace("%1", "");
        return pgTable(pg, sql.constData(), {}, locksCaptions, false,
                       colourWhen("GRANTED", "no", waitingColour));
    }
    if (screenId == QLatin1String("LONG_QUERIES")) {
        return pgTable(pg, longQueriesSql, {},
                       QStringLiteral("SID,Client User,Duration,State,Waiting For,Query"), false,
                       colourWhen("STATE", "active", activeColour));
    }
    if (screenId == QLatin1String("DATABASE"))
        return pgTable(pg, databaseSql, {}, databaseCaptions, true);
    return failure(ErrorKind::NotFound, QStringLiteral("The monitor has no tab \"%1\".").arg(screenId));
}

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

Result<QString> detailData(TargetConnection &connection, const QString &objectTypeName,
                           const QString &screenId, const QString &sid)
{
    if (connection.type() != TargetType::Postgres || objectTypeName != QLatin1String(sessionObjectType)) {
        return failure(ErrorKind::NotFound,
                       QStringLiteral("The monitor has no detail view for \"%1\".").arg(objectTypeName));
    }
    PGconn *pg = static_cast<PostgresTarget &>(connection).handle();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(sid.trimmed()).hasMatch())
        return failure(ErrorKind::Invalid, QStringLiteral("Select a session with a process id (SID) first."));
    const std::vector<QByteArray> pid{sid.trimmed().toUtf8()};

    const PgResultPtr alive(PQexecParams(pg, "SELECT 1 FROM pg_stat_activity WHERE pid = $1::int", 1, nullptr,
                                         std::vector<const char *>{pid[0].constData()}.data(), nullptr,
                                         nullptr, 0));
    if (PQresultStatus(alive.get()) != PGRES_TUPLES_OK)
        return failure(ErrorKind::Storage, QString::fromUtf8(PQresultErrorMessage(alive.get())).trimmed());
    if (PQntuples(alive.get()) == 0) {
        return failure(ErrorKind::NotFound,
                       QStringLiteral("The session %1 has ended; refresh the monitor.").arg(sid.trimmed()));
    }

    if (screenId == QLatin1String("SESSION_QUERY")) {
        return pgTable(pg,
                       "SELECT coalesce(query, '') AS \"QUERY\" FROM pg_stat_activity WHERE pid = $1::int",
                       pid, QStringLiteral("Query"), false);
    }
    if (screenId == QLatin1String("SESSION_LOCKS")) {
        const QByteArray sql = QByteArray(locksSql).replace("%1", "AND l.pid = $1::int");
        return pgTable(pg, sql.constData(), pid, locksCaptions, false,
                       colourWhen("GRANTED", "no", waitingColour));
    }
    if (screenId == QLatin1String("SESSION_DETAILS")) {
        return pgTable(
            pg,
            "SELECT pid AS \"SID\", coalesce(usename::text, '') AS \"ClientUser\","
            " datname AS \"DATABASE\", application_name AS \"APPLICATION\","
            " coalesce(client_addr::text, 'local') AS \"CLIENT_ADDRESS\","
            " coalesce(client_port::text, '') AS \"CLIENT_PORT\", backend_type AS \"BACKEND_TYPE\","
            " coalesce(state, '') AS \"STATE\","
            " coalesce(wait_event_type || ': ' || wait_event, '') AS \"WAITING_FOR\","
            " coalesce(to_char(backend_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"CONNECTED_SINCE\","
            " coalesce(to_char(xact_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"TRANSACTION_START\","
            " coalesce(to_char(query_start, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"QUERY_START\","
            " coalesce(to_char(state_change, 'YYYY-MM-DD HH24:MI:SS'), '') AS \"STATE_CHANGE\","
            " array_to_string(pg_blocking_pids(pid), ', ') AS \"BLOCKED_BY\""
            " FROM pg_stat_activity WHERE pid = $1::int",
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
