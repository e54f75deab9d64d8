#pragma once

#include "targets/SqlLimits.h"
#include "targets/SqlResult.h"

#include <QString>

struct pg_conn;
struct sqlite3;

namespace ornavel::gateway {

class StatementWatchdog;

/// Runs a user's SQL text as typed, unfiltered (running it is the job), on the user's own
/// connection. Every statement of a multi-statement text is walked, so a later statement's error
/// is never hidden behind an earlier success. Rows are taken one at a time (libpq single-row
/// mode, sqlite3_step), stopped at the caps, and the watchdog cancels the run at the time-out.
void runUserSql(pg_conn *connection, const QString &text, const SqlLimits &limits,
                StatementWatchdog &watchdog, SqlResult &result);
void runUserSql(sqlite3 *connection, const QString &text, const SqlLimits &limits,
                StatementWatchdog &watchdog, SqlResult &result);

/// "The statement ran longer than the time-out of 30 s and was cancelled."
[[nodiscard]] QString statementTimeoutMessage(const SqlLimits &limits);

} // namespace ornavel::gateway
