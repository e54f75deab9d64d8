#pragma once

#include "targets/Target.h"

#include <QMutex>

struct pg_conn;
struct pg_cancel;

namespace ornavel::gateway {

/// A PostgreSQL database reached with the profile's host, port, database, user and password.
/// Connect options travel as libpq keyword/value arrays, so no profile text is parsed as options.
class PostgresTarget final : public TargetConnection
{
public:
    [[nodiscard]] static Result<std::unique_ptr<TargetConnection>> open(const ConnectionProfile &profile,
                                                                        const TargetOptions &options);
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
    /// An empty query: it resolves no name, so it needs no search_path of ours.
    [[nodiscard]] Status ping() override;

    /// The open connection, for code that needs libpq's own calls.
    [[nodiscard]] pg_conn *handle() const { return m_conn; }

    /// Puts the login's own default search_path back, for a user's text; the next gateway
    /// statement switches to the catalogue path again.
    [[nodiscard]] Status useLoginSearchPath();
    /// The first existing schema of the login's own search_path, as seen when the connection last
    /// left it ("" before that, or when none of its schemas exists).
    [[nodiscard]] QString loginSchema() const { return m_loginSchema; }

private:
    PostgresTarget(pg_conn *conn, pg_cancel *cancel) : m_conn(conn), m_cancel(cancel) {}
    [[nodiscard]] Status useCatalogSearchPath();

    pg_conn *m_conn = nullptr;
    pg_cancel *m_cancel = nullptr;
    bool m_onCatalogPath = false; // true only after our own SET took effect, outside a transaction
    QString m_loginSchema;
    QMutex m_cancelMutex; // interrupt() never races the close
};

} // namespace ornavel::gateway
