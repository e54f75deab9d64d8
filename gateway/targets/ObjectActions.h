#pragma once

#include "soap/SoapMessage.h"
#include "store/Result.h"
#include "targets/DatabaseKind.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ornavel::gateway {

/// `"name"` with every `"` doubled; none when the name holds a NUL, which no database keeps.
[[nodiscard]] std::optional<QString> quoteIdentifier(const QString &name);

/// The named actions of an object type, in display order; empty for a type without actions.
[[nodiscard]] QStringList objectActions(DatabaseKind database, const QString &objectTypeName);

struct ActionStatement
{
    QString text;         ///< the statement, with placeholders such as <<NEW_NAME>> for the client
    bool isGrant = false; ///< the text is the outcome itself, to copy; nothing is executed
};

/// The statement of one action for the selected row. Every identifier is quoted here; a row
/// without the names the action needs, or an unknown action, is an Invalid error.
[[nodiscard]] Result<ActionStatement> actionStatement(DatabaseKind database, const QString &objectTypeName,
                                                      const QString &actionName,
                                                      const soap::ParamsRecord &row);

} // namespace ornavel::gateway
