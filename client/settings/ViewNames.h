#pragma once

#include <QString>

/// The names of the twelve screens; each value equals its member name, and the model's
/// CURRENT_VIEW holds one of them.
class ViewNames final
{
public:
    ViewNames() = delete;

    static const QString LoginDialog;
    static const QString SettingsDialog;
    static const QString ConnectionsDialog;
    static const QString ConnectionsDetailsDialog;
    static const QString DatabaseExplorerDialog;
    static const QString DDLDialog;
    static const QString GenerateInsertStatementDialog;
    static const QString DetailViewDialog;
    static const QString ActionsDialog;
    static const QString SQLEditorDialog;
    static const QString DatabaseMonitorDialog;
    static const QString DatabaseMonitorDetailViewDialog;
};
