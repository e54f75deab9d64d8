#pragma once

#include "ui/views/ActionsComponent.h"
#include "ui/views/ConnectionDetailsComponent.h"
#include "ui/views/ConnectionsComponent.h"
#include "ui/views/DataDefinitionLanguageComponent.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/DatabaseMonitorDetailViewComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/GenerateInsertStatementComponent.h"
#include "ui/views/LoginComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "ui/views/SettingsComponent.h"
#include "util/Navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>

/// The one screen navigator. A screen is created on its first display, added to the model's
/// CONTAINER_OBJECT and kept for the rest of the run; every switch leaves exactly one visibility
/// flag true and CURRENT_VIEW naming that screen. Without a container (a test without a window)
/// the screens still exist and switch, they are just not drawn.
class DialogUtils final : public QObject, public Navigator
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogUtils)

public:
    explicit DialogUtils(QObject *parent = nullptr);
    ~DialogUtils() override;

    void DisplayLoginDialog() override;
    void DisplaySettingsDialog() override;
    void DisplayConnectionsDialog() override;
    void DisplayConnectionDetailsDialog(
        const std::optional<ConnectionDetailsRequest> &request = std::nullopt) override;
    void DisplayDatabaseExplorerView() override;
    void DisplayDDLView() override;
    void DisplayGeneratedInsertStatementView() override;
    void DisplayDetailView() override;
    void DisplayActionsView() override;
    void DisplaySQLEditorView() override;
    void DisplayDbmonitorView(bool fetch) override;
    void DisplayDbmonitorDetailView() override;

    // The holders: empty until the screen has been displayed once.
    [[nodiscard]] LoginComponent *dlgLogin() const { return m_dlgLogin; }
    [[nodiscard]] SettingsComponent *dlgWebserverSettings() const { return m_dlgWebserverSettings; }
    [[nodiscard]] ConnectionsComponent *dlgConnections() const { return m_dlgConnections; }
    [[nodiscard]] ConnectionDetailsComponent *dlgConnectionDetails() const { return m_dlgConnectionDetails; }
    [[nodiscard]] DatabaseExplorerComponent *dlgDatabaseExplorerView() const
    {
        return m_dlgDatabaseExplorerView;
    }
    [[nodiscard]] DataDefinitionLanguageComponent *dlgDDlView() const { return m_dlgDDlView; }
    [[nodiscard]] GenerateInsertStatementComponent *dlgGenerateInsertStatementView() const
    {
        return m_dlgGenerateInsertStatementView;
    }
    [[nodiscard]] DetailViewComponent *dlgDetailView() const { return m_dlgDetailView; }
    [[nodiscard]] ActionsComponent *dlgActionsView() const { return m_dlgActionsView; }
    [[nodiscard]] SQLEditorComponent *dlgSQLEditorView() const { return m_dlgSQLEditorView; }
    [[nodiscard]] DatabaseMonitorComponent *dlgDatabaseMonitorView() const
    {
        return m_dlgDatabaseMonitorView;
    }
    [[nodiscard]] DatabaseMonitorDetailViewComponent *dlgDatabaseMonitorDetailView() const
    {
        return m_dlgDatabaseMonitorDetailView;
    }

private:
    /// All twelve flags false.
    void RemoveDialog();
    template <typename Screen> Screen *ensureScreen(QPointer<Screen> &holder, const QString &qmlFile);
    /// Draws a new screen inside the container, when there is one.
    void addToContainer(ScreenComponent *screen, const QString &qmlFile);
    /// Steps 4 and 5 of every switch: the screen's flag, then CURRENT_VIEW.
    void markShown(ScreenComponent *screen, const QString &viewName);

    QPointer<LoginComponent> m_dlgLogin;
    QPointer<SettingsComponent> m_dlgWebserverSettings;
    QPointer<ConnectionsComponent> m_dlgConnections;
    QPointer<ConnectionDetailsComponent> m_dlgConnectionDetails;
    QPointer<DatabaseExplorerComponent> m_dlgDatabaseExplorerView;
    QPointer<DataDefinitionLanguageComponent> m_dlgDDlView;
    QPointer<GenerateInsertStatementComponent> m_dlgGenerateInsertStatementView;
    QPointer<DetailViewComponent> m_dlgDetailView;
    QPointer<ActionsComponent> m_dlgActionsView;
    QPointer<SQLEditorComponent> m_dlgSQLEditorView;
    QPointer<DatabaseMonitorComponent> m_dlgDatabaseMonitorView;
    QPointer<DatabaseMonitorDetailViewComponent> m_dlgDatabaseMonitorDetailView;
};
