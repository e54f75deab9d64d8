#pragma once

#include "soap/SoapMessage.h"
#include "store/Result.h"
#include "targets/Target.h"

#include <QString>
#include <QStringList>

namespace ornavel::gateway {

/// The named actions of an object type, in display order; empty for a type without actions.
[[nodiscard]] QStringList objectActions(TargetType database, const QString &objectTypeName);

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

} // namespace ornavel::gateway
