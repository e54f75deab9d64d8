#pragma once

#include "core/Result.h"

#include <QString>

struct sqlite3;

namespace ornavel::gateway {

/// What a user's SQL may reach on a SQLite target connection. The process holds every logged-in
/// user's keys, so a text must not reach code through a pointer, nor change process-wide state,
/// nor open another file; everything else the file's own SQL can do stays allowed.
namespace sqlitesandbox {

/// Turns off the SQL-reachable features that untrusted text must not have (extension loading,
/// the two-argument fts3_tokenizer, untrusted schema, writable schema) and tightens the limits.
/// An error when this SQLite library cannot: such a connection must not serve users.
[[nodiscard]] Status apply(sqlite3 *db);

/// Why the authorizer refuses an action, or an empty text when it may run. `first` and `second`
/// are the authorizer's own arguments. `nested` is true for a statement SQLite prepares by itself
/// while running another (VACUUM copies through a temporary database it attaches).
[[nodiscard]] QString refusal(int action, const char *first, const char *second, bool nested);

} // namespace sqlitesandbox

} // namespace ornavel::gateway
