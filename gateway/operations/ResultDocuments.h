#pragma once

#include "auth/Sessions.h"
#include "operations/Operations.h"

#include <QString>

#include <optional>
#include <variant>

namespace ornavel::gateway {

/// The reply codes the client knows; compared as text there.
namespace codes {
inline const QString session = QStringLiteral("1");
inline const QString userAuthentication = QStringLiteral("2");
inline const QString createConnection = QStringLiteral("3");
inline const QString deleteConnection = QStringLiteral("4");
inline const QString getConnection = QStringLiteral("5");
} // namespace codes

/// A result document whose root carries "@Error" and "@ErrorCode".
[[nodiscard]] QString errorDocument(const QString &message, const QString &code);

/// The caller's session, or the code "1" reply: no cookie, an unknown or expired session, or a
/// request that names another user than the session's.
[[nodiscard]] std::variant<SessionInfo, QString> requireSession(const CallContext &context,
                                                                qint64 claimedUserId);

} // namespace ornavel::gateway
