/*
 * Switches between the client's screens with the help of one static table that ties a view name to
 * a visibility flag, a QML file and a function that creates the screen object. A switch looks up
 * the row, clears the flags of all rows, creates and draws the screen if it is not held yet, then
 * raises its flag and records its name in the model. display adds the plain Show step, while the
 * two operations whose Show takes an argument call switchTo and run that step themselves. The
 * model singleton holds the flags, the current view name and the container, so the container must
 * be set there before a screen's first display if it is to be drawn.
 */
#include "util/DialogUtils.h"

#include "commands/ServerCommand.h"
#include "model/ORNAVELMODEL.h"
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
#include "ui/views/ServerComponent.h"
#include "ui/views/SettingsComponent.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
// Carries the two failures that navigation survives: a view name without a row and a QML file that
// gives no item.
Q_LOGGING_CATEGORY(lcNavigation, "ornavel.navigation")

template <typename Screen> ScreenComponent *create(const ScreenFlag &flag, QObject *parent)
{
    return new Screen(flag, parent);
}

/// A row of the table: the screen's class creates it, so a row names a class that exists.
template <typename Screen>
ScreenRow row(const QString &viewName, const ScreenFlag &flag, const char *qmlFile,
              QList<CommandRoute> commands = {})
{
    // The values follow the member order of ScreenRow, so a member added or moved there has to be
    // matched here.
    return {viewName, flag, QString::fromLatin1(qmlFile), &create<Screen>, std::move(commands)};
}
} // namespace

const QList<ScreenRow> &DialogUtils::screens()
{
    using M = ORNAVELMODEL;
    // Built on the first call and constant from then on, which lets screenRow hand out pointers
    // into it. The DDL and INSERT rows share TextResultView.qml and differ in class and flag. Only
    // the last row brings a command of its own.
    static const QList<ScreenRow> rows{
        row<LoginComponent>(
            ViewNames::LoginDialog,
            {&M::IsLoginDialogVisible, &M::IsLoginDialogVisibleChanged, &M::setIsLoginDialogVisible},
            "LoginView.qml"),
        row<SettingsComponent>(
            ViewNames::SettingsDialog,
            {&M::IsSettingsDialogVisible, &M::IsSettingsDialogVisibleChanged, &M::setIsSettingsDialogVisible},
            "SettingsView.qml"),
        row<ConnectionsComponent>(ViewNames::ConnectionsDialog,
                                  {&M::IsConnectionsDialogVisible, &M::IsConnectionsDialogVisibleChanged,
                                   &M::setIsConnectionsDialogVisible},
                                  "ConnectionsView.qml"),
        row<ConnectionDetailsComponent>(ViewNames::ConnectionsDetailsDialog,
                                        {&M::IsConnectionDetailsDialogVisible,
                                         &M::IsConnectionDetailsDialogVisibleChanged,
                                         &M::setIsConnectionDetailsDialogVisible},
                                        "ConnectionDetailsView.qml"),
        row<DatabaseExplorerComponent>(ViewNames::DatabaseExplorerDialog,
                                       {&M::IsDatabaseExplorerDialogVisible,
                                        &M::IsDatabaseExplorerDialogVisibleChanged,
                                        &M::setIsDatabaseExplorerDialogVisible},
                                       "DatabaseExplorerView.qml"),
        row<DataDefinitionLanguageComponent>(ViewNames::DDLDialog,
                                             {&M::IsDataDefinitionLanguageDialogVisible,
                                              &M::IsDataDefinitionLanguageDialogVisibleChanged,
                                              &M::setIsDataDefinitionLanguageDialogVisible},
                                             "TextResultView.qml"),
        row<GenerateInsertStatementComponent>(ViewNames::GenerateInsertStatementDialog,
                                              {&M::IsInsertStatementDialogVisible,
                                               &M::IsInsertStatementDialogVisibleChanged,
                                               &M::setIsInsertStatementDialogVisible},
                                              "TextResultView.qml"),
        row<DetailViewComponent>(ViewNames::DetailViewDialog,
                                 {&M::IsDetailViewDialogVisible, &M::IsDetailViewDialogVisibleChanged,
                                  &M::setIsDetailViewDialogVisible},
                                 "DetailView.qml"),
        row<ActionsComponent>(
            ViewNames::ActionsDialog,
            {&M::IsActionsDialogVisible, &M::IsActionsDialogVisibleChanged, &M::setIsActionsDialogVisible},
            "ActionsView.qml"),
        row<SQLEditorComponent>(ViewNames::SQLEditorDialog,
                                {&M::IsSQLEditorDialogVisible, &M::IsSQLEditorDialogVisibleChanged,
                                 &M::setIsSQLEditorDialogVisible},
                                "SQLEditorView.qml"),
        row<DatabaseMonitorComponent>(ViewNames::DatabaseMonitorDialog,
                                      {&M::IsDatabaseMonitorDialogVisible,
                                       &M::IsDatabaseMonitorDialogVisibleChanged,
                                       &M::setIsDatabaseMonitorDialogVisible},
                                      "DatabaseMonitorView.qml"),
        row<DatabaseMonitorDetailViewComponent>(ViewNames::DatabaseMonitorDetailViewDialog,
                                                {&M::IsDbmoniorDetailViewDialogVisible,
                                                 &M::IsDbmoniorDetailViewDialogVisibleChanged,
                                                 &M::setIsDbmoniorDetailViewDialogVisible},
                                                "DatabaseMonitorDetailView.qml"),
        row<ServerComponent>(
            ServerComponent::VIEW_NAME,
            {&M::IsServerDialogVisible, &M::IsServerDialogVisibleChanged, &M::setIsServerDialogVisible},
            "ServerView.qml", {{ServerCommand::EVENT_SERVER_CHECK, &ServerCommand::create}}),
    };
    return rows;
}

const ScreenRow *DialogUtils::screenRow(const QString &viewName)
{
    for (const ScreenRow &row : screens()) {
        if (row.viewName == viewName)
            return &row;
    }
    return nullptr;
}

DialogUtils::DialogUtils(QObject *parent) : QObject(parent) {}

DialogUtils::~DialogUtils()
{
    // Drawn screens go first: they bind to the screen objects that are destroyed with us.
    for (const QPointer<ScreenComponent> &screen : std::as_const(m_screens)) {
        // The QPointer is null when a screen was destroyed earlier. The screens themselves are
        // children of this object, so QObject's destructor deletes them after this body has run.
        if (screen)
            delete screen->view();
    }
}

void DialogUtils::RemoveDialog()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Clears every flag through its setter, not just the one that is set, so there is no need to
    // know which screen is showing.
    for (const ScreenRow &row : screens())
        (model->*row.flag.write)(false);
}

ScreenComponent *DialogUtils::switchTo(const QString &viewName)
{
    // Looked up before any flag is cleared, so an unknown name leaves the current screen showing.
    const ScreenRow *row = screenRow(viewName);
    if (!row) {
        qCWarning(lcNavigation) << "no screen named" << viewName;
        return nullptr;
    }
    RemoveDialog();
    // A first display inserts a null entry here, and a screen destroyed meanwhile has become null
    // as well; both lead to a new screen object below.
    QPointer<ScreenComponent> &held = m_screens[viewName];
    if (!held) {
        held = row->create(row->flag, this);
        addToContainer(held, row->qmlFile);
    }
    // The steps below use a plain pointer, because the reference into m_screens may not survive an
    // insertion, such as another screen's first display started from one of these steps.
    ScreenComponent *screen = held;
    screen->aboutToShow();
    screen->setFlag(true);
    // The name follows the flag, so code that reacts to the flag at once still finds the previous
    // CURRENT_VIEW.
    ORNAVELMODEL::getInstance()->setCURRENT_VIEW(viewName);
    return screen;
}

ScreenComponent *DialogUtils::display(const QString &viewName)
{
    ScreenComponent *screen = switchTo(viewName);
    if (screen)
        screen->Show();
    return screen;
}

void DialogUtils::ReturnToLogin(const QString &userName)
{
    // Read before the switch, because the login screen's show step runs during it. On the first
    // display there is no login screen yet and the name stays empty.
    const QString typed = dlgLogin() ? dlgLogin()->userName() : QString();
    DisplayLoginDialog();
    // Looked up again, since the display may just have created the screen. With an empty userName
    // and "anna" typed before, the field gets "anna"; with userName "ben" it gets "ben".
    if (LoginComponent *login = dlgLogin())
        login->setUserName(userName.isEmpty() ? typed : userName);
}

void DialogUtils::DisplayConnectionDetailsDialog(const std::optional<ConnectionDetailsRequest> &request)
{
    // Uses switchTo instead of display, which would run the show step without the request. The
    // cast passes a null result on, so a failed switch shows nothing.
    if (auto *screen =
            qobject_cast<ConnectionDetailsComponent *>(switchTo(ViewNames::ConnectionsDetailsDialog)))
        screen->Show(request);
}

void DialogUtils::DisplayDbmonitorView(bool fetch)
{
    if (auto *screen = qobject_cast<DatabaseMonitorComponent *>(switchTo(ViewNames::DatabaseMonitorDialog)))
        screen->Show(fetch);
}

// Called only when a screen object is created, so a screen that returns early here is not drawn on
// later displays unless its object is created anew.
void DialogUtils::addToContainer(ScreenComponent *screen, const QString &qmlFile)
{
    auto *container = qobject_cast<QQuickItem *>(ORNAVELMODEL::getInstance()->CONTAINER_OBJECT());
    // The engine comes from the container, so a container that was not created by QML counts as
    // having none.
    QQmlEngine *engine = container ? qmlEngine(container) : nullptr;
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Ornavel/") + qmlFile));
    // The screen is given as an initial property so that it is set before the file's bindings are
    // first evaluated. It is passed as QObject pointer, and the file must declare a property named
    // "screen".
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(screen)}}, qmlContext(container));
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        // A screen that cannot be drawn is a build fault; keep navigating rather than crash.
        qCWarning(lcNavigation) << "cannot draw" << qmlFile << component.errorString();
        // The object is null when the file failed to load, which delete accepts, and not null when
        // its root is something other than an item.
        delete object;
        return;
    }
    // Both parents are needed: the QObject parent owns the item and deletes it with the container,
    // while the parent item places it in the scene. Neither call sets the other.
    item->setParent(container);
    item->setParentItem(container);
    // Registers the item with its screen, which is how the destructor finds it to delete it first.
    screen->setView(item);
}

ScreenComponent *DialogUtils::screen(const QString &viewName) const
{
    // Unlike the lookup in switchTo, value() inserts nothing, so asking for a screen neither
    // creates it nor leaves an entry behind.
    return m_screens.value(viewName);
}

// This and the holders below pair a view name with a class, and the pair must match the row in
// screens(); with a different class the cast gives nullptr without a warning.
LoginComponent *DialogUtils::dlgLogin() const
{
    return qobject_cast<LoginComponent *>(screen(ViewNames::LoginDialog));
}
// Gives the screen under SettingsDialog. The ServerComponent screen has no typed holder and is
// reached through screen() with ServerComponent::VIEW_NAME.
SettingsComponent *DialogUtils::dlgWebserverSettings() const
{
    return qobject_cast<SettingsComponent *>(screen(ViewNames::SettingsDialog));
}
ConnectionsComponent *DialogUtils::dlgConnections() const
{
    return qobject_cast<ConnectionsComponent *>(screen(ViewNames::ConnectionsDialog));
}
ConnectionDetailsComponent *DialogUtils::dlgConnectionDetails() const
{
    return qobject_cast<ConnectionDetailsComponent *>(screen(ViewNames::ConnectionsDetailsDialog));
}
DatabaseExplorerComponent *DialogUtils::dlgDatabaseExplorerView() const
{
    return qobject_cast<DatabaseExplorerComponent *>(screen(ViewNames::DatabaseExplorerDialog));
}
DataDefinitionLanguageComponent *DialogUtils::dlgDDlView() const
{
    return qobject_cast<DataDefinitionLanguageComponent *>(screen(ViewNames::DDLDialog));
}
GenerateInsertStatementComponent *DialogUtils::dlgGenerateInsertStatementView() const
{
    return qobject_cast<GenerateInsertStatementComponent *>(screen(ViewNames::GenerateInsertStatementDialog));
}
DetailViewComponent *DialogUtils::dlgDetailView() const
{
    return qobject_cast<DetailViewComponent *>(screen(ViewNames::DetailViewDialog));
}
ActionsComponent *DialogUtils::dlgActionsView() const
{
    return qobject_cast<ActionsComponent *>(screen(ViewNames::ActionsDialog));
}
SQLEditorComponent *DialogUtils::dlgSQLEditorView() const
{
    return qobject_cast<SQLEditorComponent *>(screen(ViewNames::SQLEditorDialog));
}
DatabaseMonitorComponent *DialogUtils::dlgDatabaseMonitorView() const
{
    return qobject_cast<DatabaseMonitorComponent *>(screen(ViewNames::DatabaseMonitorDialog));
}
DatabaseMonitorDetailViewComponent *DialogUtils::dlgDatabaseMonitorDetailView() const
{
    return qobject_cast<DatabaseMonitorDetailViewComponent *>(
        screen(ViewNames::DatabaseMonitorDetailViewDialog));
}
