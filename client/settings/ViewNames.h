#pragma once

#include <QString>

/// The names of the screens; each value equals its member name, and the model's CURRENT_VIEW holds
/// one of them. The navigator's screen table pairs each name with its flag and its QML file.
class ViewNames final
{
public:
    ViewNames() = delete;

    static inline const QString LoginDialog = QStringLiteral("LoginDialog");
    static inline const QString SettingsDialog = QStringLiteral("SettingsDialog");
    static inline const QString ConnectionsDialog = QStringLiteral("ConnectionsDialog");
    static inline const QString ConnectionsDetailsDialog = QStringLiteral("ConnectionsDetailsDialog");
    static inline const QString DatabaseExplorerDialog = QStringLiteral("DatabaseExplorerDialog");
    static inline const QString DDLDialog = QStringLiteral("DDLDialog");
    static inline const QString GenerateInsertStatementDialog =
        QStringLiteral("GenerateInsertStatementDialog");
    static inline const QString DetailViewDialog = QStringLiteral("DetailViewDialog");
    static inline const QString ActionsDialog = QStringLiteral("ActionsDialog");
    static inline const QString SQLEditorDialog = QStringLiteral("SQLEditorDialog");
    static inline const QString DatabaseMonitorDialog = QStringLiteral("DatabaseMonitorDialog");
    static inline const QString DatabaseMonitorDetailViewDialog =
        QStringLiteral("DatabaseMonitorDetailViewDialog");
};
