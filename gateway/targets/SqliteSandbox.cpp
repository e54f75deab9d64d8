#include "targets/SqliteSandbox.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

namespace ornavel::gateway::sqlitesandbox {

namespace {

// Byte order of lower-case ASCII names, as constexpr, so the lists below are checked when built.
constexpr bool lessName(const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

template <typename T, std::size_t N, typename Name> constexpr bool sortedByName(const T (&list)[N], Name name)
{
    for (std::size_t i = 1; i < N; ++i) {
        if (!lessName(name(list[i - 1]), name(list[i])))
            return false;
    }
    return true;
}

bool lessIgnoringCase(const char *a, const char *b)
{
    return sqlite3_stricmp(a, b) < 0;
}

// SQLite's own functions that a user may call: scalar, aggregate, window, date and time, math,
// JSON, the full-text and R*Tree helpers, and the ones ALTER TABLE and VACUUM call internally.
// Left out: load_extension, fts3_tokenizer (reads and swaps a code pointer), fts5 (hands out an
// API pointer), sqlite_log (writes to the process's log). A function a later SQLite adds stays
// refused until it is listed here.
constexpr const char *allowedFunctions[] = {
    "->",
    "->>",
    "abs",
    "acos",
    "acosh",
    "asin",
    "asinh",
    "atan",
    "atan2",
    "atanh",
    "avg",
    "bm25",
    "ceil",
    "ceiling",
    "changes",
    "char",
    "coalesce",
    "cos",
    "cosh",
    "count",
    "cume_dist",
    "current_date",
    "current_time",
    "current_timestamp",
    "date",
    "datetime",
    "degrees",
    "dense_rank",
    "exp",
    "first_value",
    "floor",
    "format",
    "glob",
    "group_concat",
    "hex",
    "highlight",
    "ifnull",
    "iif",
    "instr",
    "json",
    "json_array",
    "json_array_length",
    "json_extract",
    "json_group_array",
    "json_group_object",
    "json_insert",
    "json_object",
    "json_patch",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_set",
    "json_type",
    "json_valid",
    "julianday",
    "lag",
    "last_insert_rowid",
    "last_value",
    "lead",
    "length",
    "like",
    "likelihood",
    "likely",
    "ln",
    "log",
    "log10",
    "log2",
    "lower",
    "ltrim",
    "match",
    "matchinfo",
    "max",
    "min",
    "mod",
    "nth_value",
    "ntile",
    "nullif",
    "offsets",
    "optimize",
    "percent_rank",
    "pi",
    "pow",
    "power",
    "printf",
    "quote",
    "radians",
    "random",
    "randomblob",
    "rank",
    "replace",
    "round",
    "row_number",
    "rtreecheck",
    "rtreedepth",
    "rtreenode",
    "rtrim",
    "sign",
    "sin",
    "sinh",
    "snippet",
    "soundex",
    "sqlite_compileoption_get",
    "sqlite_compileoption_used",
    "sqlite_drop_column",
    "sqlite_rename_column",
    "sqlite_rename_quotefix",
    "sqlite_rename_table",
    "sqlite_rename_test",
    "sqlite_source_id",
    "sqlite_version",
    "sqrt",
    "strftime",
    "substr",
    "substring",
    "sum",
    "tan",
    "tanh",
    "time",
    "total",
    "total_changes",
    "trim",
    "trunc",
    "typeof",
    "unicode",
    "unixepoch",
    "unlikely",
    "upper",
    "zeroblob",
};
static_assert(sortedByName(allowedFunctions, [](const char *name) { return name; }),
              "allowedFunctions must stay sorted for the binary search");

enum class PragmaUse {
    Any,         ///< read or set: it touches this connection or this file only
    ReadOnly,    ///< read only: set, it would weaken these rules or hold memory, a worker or a lock
    JournalMode, ///< read, or switched between the modes that survive a crash
    ProcessWide, ///< refused even to read: the value is the whole gateway's
};

struct PragmaRule
{
    const char *name;
    PragmaUse use;
};

// Any pragma not listed is refused: the deprecated ones, the debugging ones, writable_schema.
constexpr PragmaRule pragmaRules[] = {
    {"analysis_limit", PragmaUse::Any},
    {"application_id", PragmaUse::Any},
    {"auto_vacuum", PragmaUse::Any},
    {"automatic_index", PragmaUse::Any},
    {"busy_timeout", PragmaUse::ReadOnly},
    {"cache_size", PragmaUse::ReadOnly},
    {"cache_spill", PragmaUse::ReadOnly},
    {"case_sensitive_like", PragmaUse::Any},
    {"cell_size_check", PragmaUse::Any},
    {"checkpoint_fullfsync", PragmaUse::Any},
    {"collation_list", PragmaUse::Any},
    {"compile_options", PragmaUse::Any},
    {"data_store_directory", PragmaUse::ProcessWide},
    {"data_version", PragmaUse::Any},
    {"database_list", PragmaUse::Any},
    {"defer_foreign_keys", PragmaUse::Any},
    {"encoding", PragmaUse::Any},
    {"foreign_key_check", PragmaUse::Any},
    {"foreign_key_list", PragmaUse::Any},
    {"foreign_keys", PragmaUse::Any},
    {"freelist_count", PragmaUse::Any},
    {"fullfsync", PragmaUse::Any},
    {"function_list", PragmaUse::Any},
    {"hard_heap_limit", PragmaUse::ProcessWide},
    {"ignore_check_constraints", PragmaUse::Any},
    {"incremental_vacuum", PragmaUse::Any},
    {"index_info", PragmaUse::Any},
    {"index_list", PragmaUse::Any},
    {"index_xinfo", PragmaUse::Any},
    {"integrity_check", PragmaUse::Any},
    {"journal_mode", PragmaUse::JournalMode},
    {"journal_size_limit", PragmaUse::Any},
    {"legacy_alter_table", PragmaUse::Any},
    {"locking_mode", PragmaUse::ReadOnly},
    {"max_page_count", PragmaUse::Any},
    {"mmap_size", PragmaUse::ReadOnly},
    {"module_list", PragmaUse::Any},
    {"optimize", PragmaUse::Any},
    {"page_count", PragmaUse::Any},
    {"page_size", PragmaUse::Any},
    {"pragma_list", PragmaUse::Any},
    {"query_only", PragmaUse::Any},
    {"quick_check", PragmaUse::Any},
    {"read_uncommitted", PragmaUse::Any},
    {"recursive_triggers", PragmaUse::Any},
    {"reverse_unordered_selects", PragmaUse::Any},
    {"schema_version", PragmaUse::ReadOnly},
    {"secure_delete", PragmaUse::Any},
    {"shrink_memory", PragmaUse::Any},
    {"soft_heap_limit", PragmaUse::ProcessWide},
    {"synchronous", PragmaUse::Any},
    {"table_info", PragmaUse::Any},
    {"table_list", PragmaUse::Any},
    {"table_xinfo", PragmaUse::Any},
    {"temp_store", PragmaUse::ReadOnly},
    {"temp_store_directory", PragmaUse::ProcessWide},
    {"threads", PragmaUse::Any},
    {"trusted_schema", PragmaUse::ReadOnly},
    {"user_version", PragmaUse::Any},
    {"wal_autocheckpoint", PragmaUse::Any},
    {"wal_checkpoint", PragmaUse::Any},
};
static_assert(sortedByName(pragmaRules, [](const PragmaRule &rule) { return rule.name; }),
              "pragmaRules must stay sorted for the binary search");

struct Limit
{
    int id;
    int value;
};

// Tight enough that no text can make SQLite build a huge program or recurse deeply, loose enough
// for what people write by hand or paste from a script. The value-size limit (SQLITE_LIMIT_LENGTH)
// is the gateway's memory budget's to set.
constexpr Limit limits[] = {
    {SQLITE_LIMIT_SQL_LENGTH, 1 << 20}, // one statement; the request holding it is capped too
    {SQLITE_LIMIT_EXPR_DEPTH, 200},
    {SQLITE_LIMIT_COMPOUND_SELECT, 100},
    {SQLITE_LIMIT_VDBE_OP, 1000000},
    {SQLITE_LIMIT_FUNCTION_ARG, 100},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 999},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 100},
    {SQLITE_LIMIT_ATTACHED, 1}, // VACUUM's own temporary copy; the authorizer refuses any other
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000},
    {SQLITE_LIMIT_WORKER_THREADS, 0}, // the gateway's workers are the only threads a request gets
};

struct Switch
{
    int option;
    int value;
    const char *name;
};

constexpr Switch switches[] = {
    {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, "extension loading off"},
    {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, "two-argument fts3_tokenizer off"},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "untrusted schema"},
    {SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive mode"},
    {SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, "read-only schema table"},
};

bool durableJournal(const char *mode)
{
    for (const char *allowed : {"delete", "truncate", "persist", "wal"}) {
        if (sqlite3_stricmp(mode, allowed) == 0)
            return true;
    }
    return false;
}

QString pragmaRefusal(const char *name, const char *argument)
{
    const PragmaRule *end = std::end(pragmaRules);
    const PragmaRule *rule = std::lower_bound(std::begin(pragmaRules), end, name,
                                              [](const PragmaRule &candidate, const char *wanted) {
                                                  return lessIgnoringCase(candidate.name, wanted);
                                              });
    const QString pragma = QString::fromUtf8(name);
    if (rule == end || sqlite3_stricmp(rule->name, name) != 0)
        return QStringLiteral("PRAGMA %1 is not allowed on this gateway.").arg(pragma);
    switch (rule->use) {
    case PragmaUse::Any:
        return {};
    case PragmaUse::ReadOnly:
        if (!argument)
            return {};
        return QStringLiteral("PRAGMA %1 can only be read on this gateway.").arg(pragma);
    case PragmaUse::JournalMode:
        if (!argument || durableJournal(argument))
            return {};
        return QStringLiteral(
                   "PRAGMA %1 = %2 is not allowed on this gateway: a crash could corrupt the file. "
                   "Use DELETE, TRUNCATE, PERSIST or WAL.")
            .arg(pragma, QString::fromUtf8(argument));
    case PragmaUse::ProcessWide:
        break;
    }
    return QStringLiteral("PRAGMA %1 is not allowed on this gateway: it would change every connection of "
                          "the gateway.")
        .arg(pragma);
}

} // namespace

Status apply(sqlite3 *db)
{
    for (const Switch &s : switches) {
        int now = -1;
        if (sqlite3_db_config(db, s.option, s.value, &now) != SQLITE_OK || now != s.value)
            return Error{ErrorKind::Database,
                         QStringLiteral("This SQLite library cannot be run safely for users (%1), so the "
                                        "database is not opened.")
                             .arg(QLatin1String(s.name))};
    }
    for (const Limit &limit : limits)
        sqlite3_limit(db, limit.id, limit.value);
    return {};
}

QString refusal(int action, const char *first, const char *second, bool nested)
{
    switch (action) {
    case SQLITE_FUNCTION: {
        const char *name = second ? second : "";
        if (std::binary_search(std::begin(allowedFunctions), std::end(allowedFunctions), name,
                               lessIgnoringCase))
            return {};
        return QStringLiteral("The function %1() is not allowed on this gateway.")
            .arg(QString::fromUtf8(name));
    }
    case SQLITE_PRAGMA:
        return pragmaRefusal(first ? first : "", second);
    case SQLITE_ATTACH:
        // VACUUM rebuilds the file through a temporary database it attaches by the empty name.
        if (nested && first && !*first)
            return {};
        return nested
                   ? QStringLiteral("VACUUM INTO is not allowed on this gateway: a profile reaches its own "
                                    "database file only.")
                   : QStringLiteral("ATTACH is not allowed on this gateway: a profile reaches its own "
                                    "database file only.");
    case SQLITE_DETACH:
        return QStringLiteral("DETACH is not allowed on this gateway.");
    default:
        return {};
    }
}

} // namespace ornavel::gateway::sqlitesandbox
