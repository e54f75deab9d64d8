#pragma once

#include "commands/AppCommand.h"
#include "settings/ViewNames.h"
#include "ui/views/ScreenComponent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <optional>

class ActionsComponent;
class ConnectionDetailsComponent;
class ConnectionInfoVO;
class ConnectionsComponent;
class DataDefinitionLanguageComponent;
class DatabaseExplorerComponent;
class DatabaseMonitorComponent;
class DatabaseMonitorDetailViewComponent;
class DetailViewComponent;
class GenerateInsertStatementComponent;
class LoginComponent;
class SQLEditorComponent;
class SettingsComponent;

/// What the connection list hands to the details screen: its state ("Create" or "Edit") and the
/// profile to edit. Passed through the navigator unchanged.
struct ConnectionDetailsRequest
{
    QString currentState;
    QSharedPointer<ConnectionInfoVO> connectionvo;
};

/// One screen of the client, as the navigator knows it. Adding a screen adds one row.
struct ScreenRow
{
    /// Its ViewNames value, which CURRENT_VIEW holds while it shows.
    QString viewName;
    /// Its visibility flag in the model; the screen is bound to it when created.
    ScreenFlag flag;
    /// The file of the QML module that draws it.
    QString qmlFile;
    /// Creates the screen object bound to that flag.
    ScreenComponent *(*create)(const ScreenFlag &flag, QObject *parent);
    /// The events the screen raises for its own requests, each with its command; the front
    /// controller adds them to its table.
    QList<CommandRoute> commands;
};

/// The one screen navigator. A screen is created on its first display, added to the model's
/// CONTAINER_OBJECT and kept for the rest of the run; every switch leaves exactly one visibility
/// flag true and CURRENT_VIEW naming that screen. Without a container (a test without a window)
/// the screens still exist and switch, they are just not drawn.
class DialogUtils final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogUtils)

public:
    explicit DialogUtils(QObject *parent = nullptr);
    ~DialogUtils() override;

    /// Every screen once. Whatever goes over all screens reads this table: hiding them, the model's
    /// flags, the tests.
    [[nodiscard]] static const QList<ScreenRow> &screens();
    /// The row of that view name; nullptr when there is none.
    [[nodiscard]] static const ScreenRow *screenRow(const QString &viewName);

    /// The switch behind every display operation: every flag false; the screen created and drawn
    /// on its first display; its step before showing; its flag; CURRENT_VIEW; its show step. Gives
    /// the screen, or nullptr for a name without a row.
    ScreenComponent *display(const QString &viewName);

    void DisplayLoginDialog() { display(ViewNames::LoginDialog); }
    /// The login screen after a session ended: that user's name typed in (or, without one, the
    /// name typed last), the password empty.
    void ReturnToLogin(const QString &userName);
    void DisplaySettingsDialog() { display(ViewNames::SettingsDialog); }
    void DisplayConnectionsDialog() { display(ViewNames::ConnectionsDialog); }
    /// The request goes unchanged to the screen's show step; without one it edits a fresh profile.
    void
    DisplayConnectionDetailsDialog(const std::optional<ConnectionDetailsRequest> &request = std::nullopt);
    void DisplayDatabaseExplorerView() { display(ViewNames::DatabaseExplorerDialog); }
    void DisplayDDLView() { display(ViewNames::DDLDialog); }
    void DisplayGeneratedInsertStatementView() { display(ViewNames::GenerateInsertStatementDialog); }
    void DisplayDetailView() { display(ViewNames::DetailViewDialog); }
    void DisplayActionsView() { display(ViewNames::ActionsDialog); }
    void DisplaySQLEditorView() { display(ViewNames::SQLEditorDialog); }
    /// true: the monitor requests fresh data once shown; false: it shows what it holds.
    void DisplayDbmonitorView(bool fetch);
    void DisplayDbmonitorDetailView() { display(ViewNames::DatabaseMonitorDetailViewDialog); }

    /// The screen held for that view name; none until it has been displayed once.
    [[nodiscard]] ScreenComponent *screen(const QString &viewName) const;

    // The holders by the screens' own types: empty until the screen has been displayed once.
    [[nodiscard]] LoginComponent *dlgLogin() const;
    [[nodiscard]] SettingsComponent *dlgWebserverSettings() const;
    [[nodiscard]] ConnectionsComponent *dlgConnections() const;
    [[nodiscard]] ConnectionDetailsComponent *dlgConnectionDetails() const;
    [[nodiscard]] DatabaseExplorerComponent *dlgDatabaseExplorerView() const;
    [[nodiscard]] DataDefinitionLanguageComponent *dlgDDlView() const;
    [[nodiscard]] GenerateInsertStatementComponent *dlgGenerateInsertStatementView() const;
    [[nodiscard]] DetailViewComponent *dlgDetailView() const;
    [[nodiscard]] ActionsComponent *dlgActionsView() const;
    [[nodiscard]] SQLEditorComponent *dlgSQLEditorView() const;
    [[nodiscard]] DatabaseMonitorComponent *dlgDatabaseMonitorView() const;
    [[nodiscard]] DatabaseMonitorDetailViewComponent *dlgDatabaseMonitorDetailView() const;

private:
    /// All flags false.
    void RemoveDialog();
    /// The switch up to the show step, which the caller runs with its argument.
    ScreenComponent *switchTo(const QString &viewName);
    /// Draws a new screen inside the container, when there is one.
    void addToContainer(ScreenComponent *screen, const QString &qmlFile);

    QHash<QString, QPointer<ScreenComponent>> m_screens;
};
