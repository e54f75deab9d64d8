#include "util/DialogUtils.h"

#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
Q_LOGGING_CATEGORY(lcNavigation, "ornavel.navigation")

const QString placeholderView = QStringLiteral("PlaceholderView.qml");
} // namespace

DialogUtils::DialogUtils(QObject *parent) : QObject(parent) {}

DialogUtils::~DialogUtils()
{
    // Drawn screens go first: they bind to the screen objects that are destroyed with us.
    const QList<ScreenComponent *> screens = findChildren<ScreenComponent *>(Qt::FindDirectChildrenOnly);
    for (ScreenComponent *screen : screens)
        delete screen->view();
}

void DialogUtils::RemoveDialog()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setIsLoginDialogVisible(false);
    model->setIsSettingsDialogVisible(false);
    model->setIsConnectionsDialogVisible(false);
    model->setIsConnectionDetailsDialogVisible(false);
    model->setIsDatabaseExplorerDialogVisible(false);
    model->setIsDataDefinitionLanguageDialogVisible(false);
    model->setIsInsertStatementDialogVisible(false);
    model->setIsDetailViewDialogVisible(false);
    model->setIsActionsDialogVisible(false);
    model->setIsSQLEditorDialogVisible(false);
    model->setIsDatabaseMonitorDialogVisible(false);
    model->setIsDbmoniorDetailViewDialogVisible(false);
}

template <typename Screen> Screen *DialogUtils::ensureScreen(QPointer<Screen> &holder, const QString &qmlFile)
{
    if (!holder) {
        holder = new Screen(this);
        addToContainer(holder, qmlFile);
    }
    return holder;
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

void DialogUtils::markShown(ScreenComponent *screen, const QString &viewName)
{
    screen->setFlag(true);
    ORNAVELMODEL::getInstance()->setCURRENT_VIEW(viewName);
}

void DialogUtils::DisplayLoginDialog()
{
    RemoveDialog();
    LoginComponent *screen = ensureScreen(m_dlgLogin, QStringLiteral("LoginView.qml"));
    screen->cleardata();
    markShown(screen, ViewNames::LoginDialog);
}

void DialogUtils::DisplaySettingsDialog()
{
    RemoveDialog();
    SettingsComponent *screen = ensureScreen(m_dlgWebserverSettings, QStringLiteral("SettingsView.qml"));
    markShown(screen, ViewNames::SettingsDialog);
    screen->Show();
}

void DialogUtils::DisplayConnectionsDialog()
{
    RemoveDialog();
    markShown(ensureScreen(m_dlgConnections, QStringLiteral("ConnectionsView.qml")),
              ViewNames::ConnectionsDialog);
}

void DialogUtils::DisplayConnectionDetailsDialog(const std::optional<ConnectionDetailsRequest> &request)
{
    RemoveDialog();
    ConnectionDetailsComponent *screen =
        ensureScreen(m_dlgConnectionDetails, QStringLiteral("ConnectionDetailsView.qml"));
    markShown(screen, ViewNames::ConnectionsDetailsDialog);
    screen->Show(request);
}

void DialogUtils::DisplayDatabaseExplorerView()
{
    RemoveDialog();
    DatabaseExplorerComponent *screen =
        ensureScreen(m_dlgDatabaseExplorerView, QStringLiteral("DatabaseExplorerView.qml"));
    markShown(screen, ViewNames::DatabaseExplorerDialog);
    screen->Show();
}

void DialogUtils::DisplayDDLView()
{
    RemoveDialog();
    markShown(ensureScreen(m_dlgDDlView, QStringLiteral("TextResultView.qml")), ViewNames::DDLDialog);
}

void DialogUtils::DisplayGeneratedInsertStatementView()
{
    RemoveDialog();
    markShown(ensureScreen(m_dlgGenerateInsertStatementView, QStringLiteral("TextResultView.qml")),
              ViewNames::GenerateInsertStatementDialog);
}

void DialogUtils::DisplayDetailView()
{
    RemoveDialog();
    DetailViewComponent *screen = ensureScreen(m_dlgDetailView, QStringLiteral("DetailView.qml"));
    markShown(screen, ViewNames::DetailViewDialog);
    screen->Show();
}

void DialogUtils::DisplayActionsView()
{
    RemoveDialog();
    ActionsComponent *screen = ensureScreen(m_dlgActionsView, QStringLiteral("ActionsView.qml"));
    markShown(screen, ViewNames::ActionsDialog);
    screen->Show();
}

void DialogUtils::DisplaySQLEditorView()
{
    RemoveDialog();
    SQLEditorComponent *screen = ensureScreen(m_dlgSQLEditorView, QStringLiteral("SQLEditorView.qml"));
    markShown(screen, ViewNames::SQLEditorDialog);
    screen->Show();
}

void DialogUtils::DisplayDbmonitorView(bool fetch)
{
    RemoveDialog();
    DatabaseMonitorComponent *screen =
        ensureScreen(m_dlgDatabaseMonitorView, QStringLiteral("DatabaseMonitorView.qml"));
    markShown(screen, ViewNames::DatabaseMonitorDialog);
    screen->Show(fetch);
}

void DialogUtils::DisplayDbmonitorDetailView()
{
    RemoveDialog();
    DatabaseMonitorDetailViewComponent *screen =
        ensureScreen(m_dlgDatabaseMonitorDetailView, QStringLiteral("DatabaseMonitorDetailView.qml"));
    markShown(screen, ViewNames::DatabaseMonitorDetailViewDialog);
    screen->Show();
}
