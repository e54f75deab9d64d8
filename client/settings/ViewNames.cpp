/*
 * Gives the screens their names as shared QString constants. QStringLiteral lays the characters
 * down at compile time, so copying a name allocates nothing. QString compares by text and minds
 * the case, so a single changed letter makes a different name for whoever compares against it.
 */
#include "settings/ViewNames.h"

const QString ViewNames::LoginDialog = QStringLiteral("LoginDialog");
const QString ViewNames::SettingsDialog = QStringLiteral("SettingsDialog");
const QString ViewNames::ConnectionsDialog = QStringLiteral("ConnectionsDialog");
const QString ViewNames::ConnectionsDetailsDialog = QStringLiteral("ConnectionsDetailsDialog");
const QString ViewNames::DatabaseExplorerDialog = QStringLiteral("DatabaseExplorerDialog");
const QString ViewNames::DDLDialog = QStringLiteral("DDLDialog");
const QString ViewNames::GenerateInsertStatementDialog = QStringLiteral("GenerateInsertStatementDialog");
const QString ViewNames::DetailViewDialog = QStringLiteral("DetailViewDialog");
const QString ViewNames::ActionsDialog = QStringLiteral("ActionsDialog");
const QString ViewNames::SQLEditorDialog = QStringLiteral("SQLEditorDialog");
const QString ViewNames::DatabaseMonitorDialog = QStringLiteral("DatabaseMonitorDialog");
const QString ViewNames::DatabaseMonitorDetailViewDialog = QStringLiteral("DatabaseMonitorDetailViewDialog");
