#pragma once

#include <Document.h>

#include <QString>

/// How the user knows the object a row stands for: its kind ("table", "session") and its full
/// name ("public.orders", "4711"). Read from the row's own cells, named as the argument records
/// name them (TABLE_NAME, INDEX_NAME, SID, ...), so it holds for any server of the contract.
struct ObjectName
{
    QString noun;     ///< "table"; empty when the row names no object this app knows
    QString fullName; ///< "public.orders"; the row's first cell when it names no known object
};

namespace ObjectNames {

/// The object of a row of the given object type ("TABLE", "MONITOR_SESSION", ...); schema is the
/// schema chosen in the explorer, used when the row does not name its own.
[[nodiscard]] ObjectName of(const ornavel::Document &row, const QString &objectTypeName,
                            const QString &schema);

/// The noun of a session, as of() gives it.
[[nodiscard]] QString sessionNoun();

/// The object of the row selected in the explorer, under the chosen schema and object type.
[[nodiscard]] ObjectName selectedInExplorer();

/// The question before an action that cannot be undone: "Drop table public.orders? This cannot
/// be undone.", "End session 4711? ...", "Cancel query of session 4711? ...".
[[nodiscard]] QString confirmation(const QString &actionName, const ObjectName &object);

/// Whether a statement starts with DROP, TRUNCATE, DELETE or ALTER, comments and blanks before
/// it passed over: what a server that marks no action destructive is judged by.
[[nodiscard]] bool looksDestructive(const QString &statement);

} // namespace ObjectNames
