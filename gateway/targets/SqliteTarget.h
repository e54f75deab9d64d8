#pragma once

#include "targets/Target.h"

#include <QMutex>

struct sqlite3;
struct sqlite3_stmt;

namespace ornavel::gateway {

class SqliteMemoryScope;

/// A SQLite file inside the gateway's data folder, opened for untrusted SQL (targets/SqliteSandbox):
/// an authorizer refuses ATTACH, functions and pragmas outside an allow-list, so no statement
/// reaches another file, a code pointer or a process-wide setting.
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
    /// Statement by statement through sqlite3_step, the authorizer and the memory budget on.
    void runUserSql(const QString &text, const SqlLimits &limits, StatementWatchdog &watchdog,
                    SqlResult &result) override;

    /// The open handle, for code that needs SQLite's own calls.
    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    /// sqlite3_prepare_v3 and sqlite3_step for this connection's statements: the authorizer then
    /// tells what SQLite prepares for itself while a statement runs (VACUUM's copy) from what a
    /// user wrote, and errorText() can name its refusal.
    [[nodiscard]] int prepare(const char *sql, int bytes, sqlite3_stmt **statement, const char **tail);
    [[nodiscard]] int step(sqlite3_stmt *statement);
    /// The last error: why the authorizer refused, or SQLite's own message.
    [[nodiscard]] QString errorText() const;
    /// The budget the memory of statements is taken from (see SqliteMemoryScope); may be none.
    [[nodiscard]] const std::shared_ptr<MemoryBudget> &memory() const { return m_memory; }
    /// The error a statement that just failed ends with when a memory or size limit of the gateway
    /// stopped it; empty for any other failure.
    [[nodiscard]] QString limitMessage(const SqliteMemoryScope &scope) const;

private:
    SqliteTarget(sqlite3 *db, std::chrono::milliseconds statementTimeout,
                 std::shared_ptr<MemoryBudget> memory)
        : m_db(db), m_statementTimeout(statementTimeout), m_memory(std::move(memory))
    {
    }
    static int checkProgress(void *target);
    static int waitWhileBusy(void *target, int attempts);
    static int authorize(void *target, int action, const char *first, const char *second, const char *,
                         const char *);

    sqlite3 *m_db = nullptr;
    std::chrono::milliseconds m_statementTimeout;
    std::chrono::steady_clock::time_point m_deadline{};
    std::chrono::steady_clock::time_point m_busySince{};
    std::shared_ptr<MemoryBudget> m_memory;
    QMutex m_interruptMutex; // interrupt() never races the close
    QString m_refusal;       // the authorizer's reason for the statement under way
    bool m_stepping = false; // SQLite prepares statements of its own while one runs
};

} // namespace ornavel::gateway
