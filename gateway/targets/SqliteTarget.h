#pragma once

#include "targets/Target.h"

#include <QMutex>

struct sqlite3;

namespace ornavel::gateway {

/// A SQLite file inside the gateway's data folder. An authorizer refuses ATTACH, DETACH and
/// extension loading, so no statement reaches a file outside the folder.
class SqliteTarget final : public TargetConnection
{
public:
    /// The profile's DB_NAME is a path relative to the data folder.
    [[nodiscard]] static Result<std::unique_ptr<TargetConnection>> open(const ConnectionProfile &profile,
                                                                        const TargetOptions &options);
    /// The canonical path of a database name inside dataDir: refused when absolute, holding "..",
    /// leading out of the folder through a link, missing, or naming the gateway's own store.
    [[nodiscard]] static Result<QString> resolveFile(const QString &dataDir, const QString &name,
                                                     const QString &storeFile);
    ~SqliteTarget() override;
    Q_DISABLE_COPY_MOVE(SqliteTarget)

    [[nodiscard]] TargetType type() const override { return TargetType::Sqlite; }
    [[nodiscard]] Status stream(const QString &sql, const QStringList &params, const RowStream &out) override;
    void interrupt() override;
    [[nodiscard]] bool reusable() override;
    [[nodiscard]] QString serverVersion() const override;

    /// The open handle, for code that needs SQLite's own calls.
    [[nodiscard]] sqlite3 *handle() const { return m_db; }

private:
    explicit SqliteTarget(sqlite3 *db) : m_db(db) {}

    sqlite3 *m_db = nullptr;
    QMutex m_interruptMutex; // interrupt() never races the close
};

} // namespace ornavel::gateway
