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
    [[nodiscard]] Status stream(const QString &sql, const QStringList &params, const RowStream &out) override;
    void interrupt() override;
    [[nodiscard]] bool reusable() override;
    [[nodiscard]] QString serverVersion() const override;

    /// The open connection, for code that needs libpq's own calls.
    [[nodiscard]] pg_conn *handle() const { return m_conn; }

private:
    PostgresTarget(pg_conn *conn, pg_cancel *cancel) : m_conn(conn), m_cancel(cancel) {}

    pg_conn *m_conn = nullptr;
    pg_cancel *m_cancel = nullptr;
    QMutex m_cancelMutex; // interrupt() never races the close
};

} // namespace ornavel::gateway
