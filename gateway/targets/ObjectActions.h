#pragma once

#include "core/Result.h"
#include "soap/SoapMessage.h"
#include "targets/Target.h"

#include <QString>
#include <QStringList>

namespace ornavel::gateway {

/// The named actions of an object type, in display order; empty for a type without actions.
[[nodiscard]] QStringList objectActions(TargetType database, const QString &objectTypeName);
/// Whether running the action loses something for good (an object, its rows, a session or a
/// running statement), so the client asks first.
[[nodiscard]] bool isDestructiveAction(const QString &actionName);

struct ActionStatement
{
    QString text;         ///< the statement, with placeholders such as <<NEW_NAME>> for the client
    bool isGrant = false; ///< the text is the outcome itself, to copy; nothing is executed
};

/// The statement of one action for the selected row. Every identifier is quoted here; a row
/// without the names the action needs, or an unknown action, is an Invalid error.
[[nodiscard]] Result<ActionStatement> actionStatement(TargetType database, const QString &objectTypeName,
                                                      const QString &actionName,
                                                      const soap::ParamsRecord &row);

/// The schema of the PostgreSQL object a row names, for rows that do not carry it (the client
/// does not send a row's OWNER): found by name, bound as a value. NotFound when no object has that
/// name, Invalid when several schemas hold one, since the row cannot say which.
[[nodiscard]] Result<QString> findObjectSchema(TargetConnection &db, const QString &objectTypeName,
                                               const soap::ParamsRecord &row);

} // namespace ornavel::gateway
