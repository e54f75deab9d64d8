#pragma once

#include "targets/MemoryBudget.h"
#include "targets/Target.h"

#include <QMutex>

#include <optional>

struct pg_conn;
struct pg_cancel;
struct pg_result;

namespace ornavel::gateway {

/// A PostgreSQL database reached with the profile's host, port, database, user and password.
/// Connect options travel as libpq keyword/value arrays, so no profile text is parsed as options.
/// The host name is looked up by the options' resolver within the connect time-out, and libpq is
/// given the address (`hostaddr`) beside the name, which stays for TLS and messages.
class PostgresTarget final : public TargetConnection
{
public:
    [[nodiscard]] static Result<std::unique_ptr<TargetConnection>> open(const ConnectionProfile &profile,
                                                                        const TargetOptions &options);
    /// Whether a failed connect means the server takes no more connections (of anyone, of the
    /// role or of the database), rather than that it cannot be reached.
    [[nodiscard]] static bool serverIsFull(const QString &message);
    ~PostgresTarget() override;
    Q_DISABLE_COPY_MOVE(PostgresTarget)

    [[nodiscard]] TargetType type() const override { return TargetType::Postgres; }
    /// Rows arrive one at a time (libpq's single-row mode), so a big result is never held whole.
    /// The gateway's own statements: each runs with search_path pg_catalog, pg_temp, so no object
    /// another login planted in a schema on the path can stand in for a catalogue name.
    [[nodiscard]] Status stream(const QString &sql, const QStringList &params, const RowStream &out) override;
    void interrupt() override;
    [[nodiscard]] bool reusable() override;
    [[nodiscard]] QString serverVersion() const override;
    /// Asks the server (an empty query, which needs no search_path of ours) only when it sent
    /// something while the connection was idle: a server that ends a connection says so first.
    [[nodiscard]] Status probe() override;
    /// Libpq's single-row mode, on the login's own search_path.
    void runUserSql(const QString &text, const SqlLimits &limits, StatementWatchdog &watchdog,
                    SqlResult &result) override;

    /// The open connection, for code that needs libpq's own calls.
    [[nodiscard]] pg_conn *handle() const { return m_conn; }

    /// Puts the login's own default search_path back, for a user's text; the next gateway
    /// statement switches to the catalogue path again.
    [[nodiscard]] Status useLoginSearchPath();
    /// The first existing schema of the login's own search_path, as seen when the connection last
    /// left it ("" before that, or when none of its schemas exists).
    [[nodiscard]] QString loginSchema() const { return m_loginSchema; }
    /// The next result of the statement under way, as PQgetResult gives it, but read without
    /// blocking, so that a row is watched while it arrives: libpq hands a row over only once it
    /// holds all of it, and copies it then. A row larger than the budget's largest row, or one the
    /// budget cannot hold even after a brief wait, stops the statement and closes the connection;
    /// null is then returned and readError() says why. What the reading took from the budget is
    /// given back when the results end.
    [[nodiscard]] pg_result *nextResult();
    [[nodiscard]] const std::optional<Error> &readError() const { return m_readError; }

private:
    PostgresTarget(pg_conn *conn, pg_cancel *cancel, std::shared_ptr<MemoryBudget> memory);
    [[nodiscard]] Status useCatalogSearchPath();
    static void noticeReceived(void *self, const pg_result *notice);
    [[nodiscard]] qint64 bytesRead() const;
    pg_result *stopReading(Error error);

    pg_conn *m_conn = nullptr;
    pg_cancel *m_cancel = nullptr;
    bool m_onCatalogPath = false; // true only after our own SET took effect, outside a transaction
    QString m_loginSchema;
    QMutex m_cancelMutex; // interrupt() never races the close
    std::shared_ptr<MemoryBudget> m_memory;
    MemoryHold m_readHold;
    std::optional<Error> m_readError;
    bool m_noticeSeen = false;
    bool m_grewLarge = false; // libpq's input buffer never shrinks: such a connection is not pooled
};

} // namespace ornavel::gateway
