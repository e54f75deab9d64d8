#pragma once

#include "auth/Sessions.h"
#include "operations/Operations.h"

#include <QString>

#include "core/Result.h"

namespace ornavel::gateway {

/// The reply codes the client knows; compared as text there.
namespace codes {
inline const QString session = QStringLiteral("1");
inline const QString userAuthentication = QStringLiteral("2");
inline const QString createConnection = QStringLiteral("3");
inline const QString deleteConnection = QStringLiteral("4");
inline const QString getConnection = QStringLiteral("5");
inline const QString getSchema = QStringLiteral("6");
inline const QString dataExplorer = QStringLiteral("7");
inline const QString getDdl = QStringLiteral("11");
inline const QString detailView = QStringLiteral("14");
inline const QString insertStatement = QStringLiteral("15");
inline const QString permissionDenied = QStringLiteral("16");
} // namespace codes

/// A result document whose root carries "@Error" and "@ErrorCode".
[[nodiscard]] QString errorDocument(const QString &message, const QString &code);

/// The caller's session, or SessionExpired (answered with code "1"): no cookie, an unknown or
/// expired session, or a request that names another user than the session's.
[[nodiscard]] Result<SessionInfo> requireSession(const CallContext &context, qint64 claimedUserId);

} // namespace ornavel::gateway
