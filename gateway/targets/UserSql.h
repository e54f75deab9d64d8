#pragma once

#include "targets/SqlLimits.h"
#include "targets/SqlResult.h"

#include <QString>

namespace ornavel::gateway {

class StatementWatchdog;
class TargetConnection;

/// Runs a user's SQL text as typed, unfiltered (running it is the job), on the user's own
/// connection. Every statement of a multi-statement text is walked, so a later statement's error
/// is never hidden behind an earlier success. Rows are taken one at a time (libpq single-row
/// mode, sqlite3_step), stopped at the caps, and the watchdog cancels the run at the time-out.
void runUserSql(TargetConnection &connection, const QString &text, const SqlLimits &limits,
                StatementWatchdog &watchdog, SqlResult &result);

class PostgresTarget;
class SqliteTarget;
void runPostgresSql(PostgresTarget &target, const QString &text, const SqlLimits &limits,
                    StatementWatchdog &watchdog, SqlResult &result);
void runSqliteSql(SqliteTarget &target, const QString &text, const SqlLimits &limits,
                  StatementWatchdog &watchdog, SqlResult &result);

/// "The statement ran longer than the time-out of 30 s and was cancelled."
[[nodiscard]] QString statementTimeoutMessage(const SqlLimits &limits);

} // namespace ornavel::gateway
