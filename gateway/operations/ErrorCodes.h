#pragma once

#include <QString>

namespace ornavel::gateway::codes {

/// The reply codes the client knows, one per operation that can fail; compared as text there.
/// Only `session` changes what the client does: it goes back to the login.
inline const QString session = QStringLiteral("1");
inline const QString userAuthentication = QStringLiteral("2");
inline const QString createConnection = QStringLiteral("3");
inline const QString deleteConnection = QStringLiteral("4");
inline const QString getConnection = QStringLiteral("5");
inline const QString getSchema = QStringLiteral("6");
inline const QString dataExplorer = QStringLiteral("7");
inline const QString actionList = QStringLiteral("8");
inline const QString actionQuery = QStringLiteral("9");
inline const QString actionExecute = QStringLiteral("10");
inline const QString getDdl = QStringLiteral("11");
inline const QString monitorScreens = QStringLiteral("12");
inline const QString monitorData = QStringLiteral("13");
inline const QString detailView = QStringLiteral("14");
inline const QString insertStatement = QStringLiteral("15");
inline const QString permissionDenied = QStringLiteral("16");

} // namespace ornavel::gateway::codes
