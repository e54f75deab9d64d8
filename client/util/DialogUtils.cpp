#include "util/DialogUtils.h"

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
#include "ui/views/SettingsComponent.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
Q_LOGGING_CATEGORY(lcNavigation, "ornavel.navigation")

template <typename Screen> ScreenComponent *create(const ScreenFlag &flag, QObject *parent)
{
    return new Screen(flag, parent);
}
} // namespace

const QList<ScreenRow> &DialogUtils::screens()
{
    using M = ORNAVELMODEL;
    static const QList<ScreenRow> rows{
        {ViewNames::LoginDialog,
         {&M::IsLoginDialogVisible, &M::IsLoginDialogVisibleChanged, &M::setIsLoginDialogVisible},
         QStringLiteral("LoginView.qml"),
         &create<LoginComponent>},
        {ViewNames::SettingsDialog,
         {&M::IsSettingsDialogVisible, &M::IsSettingsDialogVisibleChanged, &M::setIsSettingsDialogVisible},
         QStringLiteral("SettingsView.qml"),
         &create<SettingsComponent>},
        {ViewNames::ConnectionsDialog,
         {&M::IsConnectionsDialogVisible, &M::IsConnectionsDialogVisibleChanged,
          &M::setIsConnectionsDialogVisible},
         QStringLiteral("ConnectionsView.qml"),
         &create<ConnectionsComponent>},
        {ViewNames::ConnectionsDetailsDialog,
         {&M::IsConnectionDetailsDialogVisible, &M::IsConnectionDetailsDialogVisibleChanged,
          &M::setIsConnectionDetailsDialogVisible},
         QStringLiteral("ConnectionDetailsView.qml"),
         &create<ConnectionDetailsComponent>},
        {ViewNames::DatabaseExplorerDialog,
         {&M::IsDatabaseExplorerDialogVisible, &M::IsDatabaseExplorerDialogVisibleChanged,
          &M::setIsDatabaseExplorerDialogVisible},
         QStringLiteral("DatabaseExplorerView.qml"),
         &create<DatabaseExplorerComponent>},
        {ViewNames::DDLDialog,
         {&M::IsDataDefinitionLanguageDialogVisible, &M::IsDataDefinitionLanguageDialogVisibleChanged,
          &M::setIsDataDefinitionLanguageDialogVisible},
         QStringLiteral("TextResultView.qml"),
         &create<DataDefinitionLanguageComponent>},
        {ViewNames::GenerateInsertStatementDialog,
         {&M::IsInsertStatementDialogVisible, &M::IsInsertStatementDialogVisibleChanged,
          &M::setIsInsertStatementDialogVisible},
         QStringLiteral("TextResultView.qml"),
         &create<GenerateInsertStatementComponent>},
        {ViewNames::DetailViewDialog,
         {&M::IsDetailViewDialogVisible, &M::IsDetailViewDialogVisibleChanged,
          &M::setIsDetailViewDialogVisible},
         QStringLiteral("DetailView.qml"),
         &create<DetailViewComponent>},
        {ViewNames::ActionsDialog,
         {&M::IsActionsDialogVisible, &M::IsActionsDialogVisibleChanged, &M::setIsActionsDialogVisible},
         QStringLiteral("ActionsView.qml"),
         &create<ActionsComponent>},
        {ViewNames::SQLEditorDialog,
         {&M::IsSQLEditorDialogVisible, &M::IsSQLEditorDialogVisibleChanged, &M::setIsSQLEditorDialogVisible},
         QStringLiteral("SQLEditorView.qml"),
         &create<SQLEditorComponent>},
        {ViewNames::DatabaseMonitorDialog,
         {&M::IsDatabaseMonitorDialogVisible, &M::IsDatabaseMonitorDialogVisibleChanged,
          &M::setIsDatabaseMonitorDialogVisible},
         QStringLiteral("DatabaseMonitorView.qml"),
         &create<DatabaseMonitorComponent>},
        {ViewNames::DatabaseMonitorDetailViewDialog,
         {&M::IsDbmoniorDetailViewDialogVisible, &M::IsDbmoniorDetailViewDialogVisibleChanged,
          &M::setIsDbmoniorDetailViewDialogVisible},
         QStringLiteral("DatabaseMonitorDetailView.qml"),
         &create<DatabaseMonitorDetailViewComponent>},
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
        if (screen)
            delete screen->view();
    }
}

void DialogUtils::RemoveDialog()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    for (const ScreenRow &row : screens())
        (model->*row.flag.write)(false);
}

ScreenComponent *DialogUtils::switchTo(const QString &viewName)
{
    const ScreenRow *row = screenRow(viewName);
    if (!row) {
        qCWarning(lcNavigation) << "no screen named" << viewName;
        return nullptr;
    }
    RemoveDialog();
    QPointer<ScreenComponent> &held = m_screens[viewName];
    if (!held) {
        held = row->create(row->flag, this);
        addToContainer(held, row->qmlFile);
    }
    ScreenComponent *screen = held;
    screen->aboutToShow();
    screen->setFlag(true);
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
    const QString typed = dlgLogin() ? dlgLogin()->userName() : QString();
    DisplayLoginDialog();
    if (LoginComponent *login = dlgLogin())
        login->setUserName(userName.isEmpty() ? typed : userName);
}

void DialogUtils::DisplayConnectionDetailsDialog(const std::optional<ConnectionDetailsRequest> &request)
{
    if (auto *screen =
            qobject_cast<ConnectionDetailsComponent *>(switchTo(ViewNames::ConnectionsDetailsDialog)))
        screen->Show(request);
}

void DialogUtils::DisplayDbmonitorView(bool fetch)
{
    if (auto *screen = qobject_cast<DatabaseMonitorComponent *>(switchTo(ViewNames::DatabaseMonitorDialog)))
        screen->Show(fetch);
}

void DialogUtils::addToContainer(ScreenComponent *screen, const QString &qmlFile)
{
    auto *container = qobject_cast<QQuickItem *>(ORNAVELMODEL::getInstance()->CONTAINER_OBJECT());
    QQmlEngine *engine = container ? qmlEngine(container) : nullptr;
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Ornavel/") + qmlFile));
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(screen)}}, qmlContext(container));
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        // A screen that cannot be drawn is a build fault; keep navigating rather than crash.
        qCWarning(lcNavigation) << "cannot draw" << qmlFile << component.errorString();
        delete object;
        return;
    }
    item->setParent(container);
    item->setParentItem(container);
    screen->setView(item);
}

ScreenComponent *DialogUtils::screen(const QString &viewName) const
{
    return m_screens.value(viewName);
}

LoginComponent *DialogUtils::dlgLogin() const
{
    return qobject_cast<LoginComponent *>(screen(ViewNames::LoginDialog));
}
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
