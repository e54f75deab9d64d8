/*
 * Runs the store's statements on SQLite, giving each thread its own connection to a database.
 * withConnection looks up the calling thread's connection in a thread-local list, opens and sets
 * it up on first use, and passes it to the work, which runs statements that stay prepared for the
 * next run. The connections are owned by a list under a mutex, to which thread entries hold only
 * weak references, so threads and database may end in either order. The database must not end
 * while a thread is still working on one of its connections, since its destructor closes them.
 */
#include "store/StoreDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace ornavel::gateway::storedb {

namespace {

Error sqliteError(sqlite3 *db)
{
    return Error{ErrorKind::Storage,
                 db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("the store cannot be opened")};
}

class SqliteRow final : public Row
{
public:
    explicit SqliteRow(sqlite3_stmt *statement) : m_statement(statement) {}
    [[nodiscard]] qint64 integer(int column) const override
    {
        return sqlite3_column_int64(m_statement, column);
    }
    // The view points into SQLite's own memory and is good only until the next step or reset, so a
    // visitor that keeps the bytes must copy them. NULL and an empty value both come back empty;
    // isNull tells them apart.
    [[nodiscard]] std::string_view bytes(int column) const override
    {
        // The blob call hands out a text's bytes as well, without converting them.
        const void *data = sqlite3_column_blob(m_statement, column);
        return data ? std::string_view(static_cast<const char *>(data),
                                       std::size_t(sqlite3_column_bytes(m_statement, column)))
                    : std::string_view();
    }
    [[nodiscard]] bool isNull(int column) const override
    {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }

private:
    sqlite3_stmt *m_statement;
};

// Resets a statement when its run is over, however it ends: a statement left stepping would hold
// its read snapshot into the next request.
struct StatementReset
{
    sqlite3_stmt *statement;
    ~StatementReset()
    {
        sqlite3_reset(statement);
        // Texts and blobs are bound without a copy, so the bindings have to go before the caller's
        // buffers do.
        sqlite3_clear_bindings(statement);
    }
};

class SqliteConnection final : public Connection
{
public:
    explicit SqliteConnection(sqlite3 *db) : m_db(db) {}
    ~SqliteConnection() override
    {
        // A connection that still has a statement does not close, and keeps the WAL file.
        for (sqlite3_stmt *statement : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    Q_DISABLE_COPY_MOVE(SqliteConnection)

    Status runValues(Sql sql, const Value *params, std::size_t count, const RowVisitor &visit,
                     qint64 *changed) override
    {
        m_failure = Failure::None;
        const QByteArray &text = statementText(sql, Dialect::Sqlite);
        // A statement with no text in this dialect counts as done: no row is visited and changed
        // keeps its old value.
        if (text.isEmpty())
            return {};
        // A reference into the cache, so a successful prepare fills the slot for later runs of the
        // same statement.
        sqlite3_stmt *&statement = m_statements[std::size_t(sql)];
        if (!statement && sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
                                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            return failed();
        }
        const StatementReset reset{statement};
        int index = 1;
        for (const Value *value = params; value != params + count; ++value) {
            int bound = SQLITE_OK;
            // SQLite binds NULL for a null data pointer, so a text without data is given an empty
            // literal to stay an empty text. SQLITE_STATIC makes no copy: the caller's bytes must
            // live until the run ends.
            if (value->null)
                bound = sqlite3_bind_null(statement, index);
            else if (value->kind == Value::Kind::Integer)
                bound = sqlite3_bind_int64(statement, index, value->integer);
            else if (value->kind == Value::Kind::Text)
                bound = sqlite3_bind_text(statement, index, value->bytes.data() ? value->bytes.data() : "",
                                          int(value->bytes.size()), SQLITE_STATIC);
            else if (value->bytes.empty())
                bound = sqlite3_bind_zeroblob(statement, index, 0); // empty, not NULL
            else
                bound = sqlite3_bind_blob(statement, index, value->bytes.data(), int(value->bytes.size()),
                                          SQLITE_STATIC);
            if (bound != SQLITE_OK)
                return failed();
            ++index;
        }
        const SqliteRow row(statement);
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            if (visit) {
                // A visitor's error ends the run early and goes back unchanged, without being
                // marked as a failure of the statement.
                if (const Status visited = visit(row); !visited.ok())
                    return visited;
            }
        }
        if (status != SQLITE_DONE)
            return failed();
        // SQLite gives the count of the connection's latest insert, update or delete, so the
        // number means something only after such a statement.
        if (changed)
            *changed = sqlite3_changes64(m_db);
        return {};
    }

    Status execute(const QByteArray &sql) override
    {
        m_failure = Failure::None;
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
        return {};
    }

    [[nodiscard]] Failure lastFailure() const override { return m_failure; }

private:
    Error failed()
    {
        // Failures here are Statement and never Transient, so Store::write does not repeat a
        // transaction on SQLite.
        m_failure = Failure::Statement;
        return sqliteError(m_db);
    }

    sqlite3 *m_db;
    std::array<sqlite3_stmt *, statementCount> m_statements{};
    Failure m_failure = Failure::None;
};

// Every connection of one database. Whichever ends first, the thread or the database, closes it.
struct SqliteConnections
{
    std::mutex mutex;
    std::vector<std::unique_ptr<SqliteConnection>> open;

    void close(SqliteConnection *connection)
    {
        // Declared before the lock and so destroyed after it: the handle is closed once the mutex
        // is free again.
        std::unique_ptr<SqliteConnection> closing;
        const std::lock_guard lock(mutex);
        const auto it =
            std::find_if(open.begin(), open.end(), [&](const auto &c) { return c.get() == connection; });
        // Not in the list means that the database's destructor has already taken the connection
        // over to close it.
        if (it == open.end())
            return;
        closing = std::move(*it);
        open.erase(it);
    }
};

// Ties a thread to its connection for one database. The serial is used because an address can come
// back when one database ends and another is made; an old entry then matches nothing.
struct ThreadEntry
{
    quint64 serial;
    std::weak_ptr<SqliteConnections> owner;
    SqliteConnection *connection;
};

struct ThreadConnections
{
    std::vector<ThreadEntry> entries;
    ~ThreadConnections()
    {
        for (const ThreadEntry &entry : entries) {
            // When the database has gone first, lock() gives null and the entry's pointer, which
            // no longer leads anywhere, is left alone.
            if (const std::shared_ptr<SqliteConnections> owner = entry.owner.lock())
                owner->close(entry.connection);
        }
    }
};
thread_local ThreadConnections t_connections;

std::atomic<quint64> g_serial{0};

class SqliteDatabase final : public Database
{
public:
    SqliteDatabase(QString path, int busyTimeoutMs)
        : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs), m_serial(g_serial.fetch_add(1) + 1),
          m_connections(std::make_shared<SqliteConnections>())
    {
    }
    ~SqliteDatabase() override
    {
        std::vector<std::unique_ptr<SqliteConnection>> closing;
        const std::lock_guard lock(m_connections->mutex);
        // Emptying the shared list under the lock keeps a thread that ends just now from closing
        // the same connection twice.
        closing.swap(m_connections->open);
    }
    Q_DISABLE_COPY_MOVE(SqliteDatabase)

    [[nodiscard]] Dialect dialect() const override { return Dialect::Sqlite; }

    // The flag that tells reads from writes has no effect here. Work that calls withConnection
    // again on its own thread gets the same connection, where a second BEGIN fails inside the open
    // transaction.
    Status withConnection(const std::function<Status(Connection &)> &work, bool) override
    {
        Result<SqliteConnection *> connection = threadConnection();
        if (!connection.ok())
            return connection.error();
        return work(*connection.value());
    }

    Status check() override
    {
        // A connection of its own: the pooled ones would go on working on a file that was removed
        // or whose folder is gone.
        sqlite3 *db = nullptr;
        const QByteArray path = QFile::encodeName(m_path);
        int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            // Waits at most two seconds, so a check answers soon: 5000 configured becomes 2000,
            // while 500 stays 500.
            sqlite3_busy_timeout(db, std::min(m_busyTimeoutMs, 2000));
            // SQLite reads little or nothing of a file on opening it, so only a query shows
            // whether it can be read.
            sqlite3_stmt *statement = nullptr;
            rc = sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &statement, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
            sqlite3_finalize(statement);
        }
        // The message belongs to the handle and has to be copied before the close.
        const QString reason =
            rc == SQLITE_OK ? QString() : QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            return Error{ErrorKind::Storage, QStringLiteral("The store file cannot be read: %1").arg(reason)};
        return {};
    }

    [[nodiscard]] int openConnections() const override
    {
        const std::lock_guard lock(m_connections->mutex);
        return int(m_connections->open.size());
    }

    [[nodiscard]] QString location() const override { return m_path; }

private:
    Result<SqliteConnection *> threadConnection()
    {
        std::vector<ThreadEntry> &entries = t_connections.entries;
        for (const ThreadEntry &entry : entries) {
            if (entry.serial == m_serial)
                return entry.connection;
        }
        // Statements run only on the thread that opened the connection, so SQLite's own locking
        // for it is left out with NOMUTEX.
        sqlite3 *db = nullptr;
        const QByteArray path = QFile::encodeName(m_path);
        // Read-write, not create: a store file removed under a running gateway is an error.
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            // A failed open can still hand out a handle, which carries the message and has to be
            // closed.
            const Error error = sqliteError(db);
            sqlite3_close(db);
            return Error{ErrorKind::Storage, QStringLiteral("Cannot open the store file: ") + error.message};
        }
        // From here on the handle has an owner, so a failed set-up closes it on return.
        auto connection = std::make_unique<SqliteConnection>(db);
        sqlite3_busy_timeout(db, m_busyTimeoutMs);
        // WAL lets readers go on while one writer writes; it is a property of the file.
        if (const Status setUp = connection->execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL");
            !setUp.ok())
            return Error{ErrorKind::Storage,
                         QStringLiteral("Cannot set up the store file: ") + setUp.message()};
        SqliteConnection *raw = connection.get();
        {
            const std::lock_guard lock(m_connections->mutex);
            m_connections->open.push_back(std::move(connection));
        }
        // Databases made and dropped one after another (tests) leave entries no one will ask for.
        if (entries.size() >= 8)
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [](const ThreadEntry &e) { return e.owner.expired(); }),
                          entries.end());
        // Recorded last: a failed open or set-up leaves no entry, and the thread's next request
        // tries again.
        entries.push_back({m_serial, m_connections, raw});
        return raw;
    }

    QString m_path;
    int m_busyTimeoutMs;
    quint64 m_serial;
    std::shared_ptr<SqliteConnections> m_connections;
};

} // namespace

// Opens nothing yet. The first request on a thread does, and a missing file is reported as that
// request's error.
std::shared_ptr<Database> openSqlite(const QString &path, int busyTimeoutMs)
{
    return std::make_shared<SqliteDatabase>(path, busyTimeoutMs);
}

} // namespace ornavel::gateway::storedb
