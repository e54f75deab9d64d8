#pragma once

#include "core/Result.h"
#include "store/ConnectionProfile.h"
#include "targets/RequestCancel.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ornavel::gateway {

class HostResolver;
class MemoryBudget;
class SqlResult;
class StatementWatchdog;
struct SqlLimits;

/// The database products a profile may name in DB_TYPE_CD.
enum class TargetType { Sqlite, Postgres };

/// How targets are reached; one set for the whole gateway.
struct TargetOptions
{
    QString dataDir;   ///< SQLite targets are files inside this folder, nowhere else
    QString storeFile; ///< the gateway's own store: never opened as a target
    std::chrono::seconds connectTimeout{10};
    /// A statement running longer is stopped (PostgreSQL's statement_timeout, SQLite's progress
    /// handler), so a locked table or a runaway query cannot hold a worker. Zero: no limit.
    std::chrono::milliseconds statementTimeout{30000};
    std::chrono::seconds idleTimeout{5 * 60}; ///< an idle pooled connection is closed after this
    int maxIdlePerProfile = 4;                ///< idle connections kept per (gateway user, profile)
    int pageRows = 200;                       ///< rows of a table's first data page in a detail view
    /// Connections open at once, in use or idle, per (gateway user, profile) and per gateway user:
    /// one user cannot take all the connections a database server accepts.
    int maxConnectionsPerProfile = 4;
    int maxConnectionsPerUser = 8;
    /// Results' memory: a row a database library receives, or a SQLite statement's memory, is
    /// taken from it as it grows. None: unbounded (tools and tests that open targets directly).
    std::shared_ptr<MemoryBudget> memory;
    /// Looks up PostgreSQL host names within the connect time-out; none: the process's own.
    std::shared_ptr<HostResolver> resolver;
};

struct ColumnInfo
{
    QString name;
    QString typeName; ///< the declared or catalogue type; may be empty (SQLite expressions)
};

/// One cell of a streamed row: UTF-8 bytes owned by the driver, valid only during the callback.
struct CellRef
{
    const char *data = nullptr;
    qsizetype size = 0;
    bool isNull = true;

    [[nodiscard]] QString text() const { return isNull ? QString() : QString::fromUtf8(data, size); }
};

/// Receives a result as it arrives. Either callback returning false stops the statement early.
struct RowStream
{
    std::function<bool(const std::vector<ColumnInfo> &)> onColumns; ///< may be empty
    std::function<bool(const std::vector<CellRef> &)> onRow;
};

using Value = std::optional<QString>; ///< none for SQL NULL

/// A whole (small) result, for catalogue look-ups.
struct Table
{
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Value>> rows;

    [[nodiscard]] bool isEmpty() const { return rows.empty(); }
    /// "" for NULL or an index out of range.
    [[nodiscard]] QString text(std::size_t row, std::size_t column) const;
    [[nodiscard]] int columnIndex(const QString &name) const;
};

/// One open connection to a database target. Used by one thread at a time, except interrupt(),
/// which any thread (a watchdog) may call while a statement runs.
class TargetConnection
{
public:
    virtual ~TargetConnection() = default;

    [[nodiscard]] virtual TargetType type() const = 0;
    /// One of the gateway's own statements, with text parameters bound by position ($1, $2 on
    /// PostgreSQL; ?1, ?2 on SQLite). Parameters are values, never SQL. On PostgreSQL it runs with
    /// search_path pg_catalog, pg_temp: a user's object is named with its schema.
    [[nodiscard]] virtual Status stream(const QString &sql, const QStringList &params,
                                        const RowStream &out) = 0;
    /// Asks the running statement to stop; it then fails with an error. Thread-safe.
    virtual void interrupt() = 0;
    /// False when the connection is lost or left inside a transaction it cannot leave; such a
    /// connection is closed instead of being pooled again.
    [[nodiscard]] virtual bool reusable() = 0;
    /// The product and version, for the detail views and the profile's DB_VERSION.
    [[nodiscard]] virtual QString serverVersion() const = 0;
    /// Whether a pooled connection still works, found as cheaply as the database allows; by
    /// default a statement that names nothing.
    [[nodiscard]] virtual Status probe();
    /// Runs a user's SQL text as typed, unfiltered (running it is the job), on the user's own
    /// connection. Every statement of a multi-statement text is walked, so a later statement's
    /// error is never hidden behind an earlier success. Rows are taken one at a time, stopped at
    /// the caps, and the watchdog cancels the run at the time-out. What the text set for the
    /// session ends with it, so the next request on this pooled connection starts clean.
    virtual void runUserSql(const QString &text, const SqlLimits &limits, StatementWatchdog &watchdog,
                            SqlResult &result) = 0;

    /// stream() into a Table, stopping after maxRows rows (negative: all).
    [[nodiscard]] Result<Table> query(const QString &sql, const QStringList &params = {}, int maxRows = -1);

    /// Once the request this connection works for is cancelled: the error its statements end
    /// with, the request marked as cut. Checked before a statement starts, and when one failed,
    /// since its own error is then only the interrupt's.
    [[nodiscard]] std::optional<Error> requestCancelled() const;

protected:
    /// The request this connection works for (see RequestCancel::Scope); none outside a request.
    [[nodiscard]] RequestCancel *request() const { return m_request; }

private:
    friend class RequestCancel::Scope;
    RequestCancel *m_request = nullptr;
};

/// Reads DB_TYPE_CD; an unsupported code gets an error that names the supported ones.
[[nodiscard]] Result<TargetType> targetTypeOf(const QString &code);
/// The codes targetTypeOf() takes, each with the name a user knows it by, as the profile list
/// announces them: "CODE=Name" entries separated by ";".
[[nodiscard]] const char *servedDatabaseTypes();

/// Opens a connection for a profile. Blocks for at most options.connectTimeout on PostgreSQL.
[[nodiscard]] Result<std::unique_ptr<TargetConnection>> openTarget(const ConnectionProfile &profile,
                                                                   const TargetOptions &options);

/// An identifier quoted for SQL: wrapped in ", every " doubled. Invalid when it holds a NUL
/// or is empty, which no catalogue name can be.
[[nodiscard]] Result<QString> quoteIdentifier(const QString &name);
/// "schema"."name", each part quoted; Invalid as for quoteIdentifier.
[[nodiscard]] Result<QString> qualifiedName(const QString &schema, const QString &name);

} // namespace ornavel::gateway
