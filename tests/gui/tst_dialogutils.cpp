#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const char *const flags[] = {
    "IsLoginDialogVisible",
    "IsSettingsDialogVisible",
    "IsConnectionsDialogVisible",
    "IsConnectionDetailsDialogVisible",
    "IsDatabaseExplorerDialogVisible",
    "IsDataDefinitionLanguageDialogVisible",
    "IsInsertStatementDialogVisible",
    "IsDetailViewDialogVisible",
    "IsActionsDialogVisible",
    "IsSQLEditorDialogVisible",
    "IsDatabaseMonitorDialogVisible",
    "IsDbmoniorDetailViewDialogVisible",
};

QStringList trueFlags()
{
    QStringList on;
    for (const char *flag : flags) {
        if (ORNAVELMODEL::getInstance()->property(flag).toBool())
            on.append(QString::fromLatin1(flag));
    }
    return on;
}

using ShowScreen = std::function<void(DialogUtils &)>;
using HeldScreen = std::function<ScreenComponent *(const DialogUtils &)>;

} // namespace

Q_DECLARE_METATYPE(ShowScreen)
Q_DECLARE_METATYPE(HeldScreen)

class tst_dialogutils final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void displayShowsExactlyOneScreen_data();
    void displayShowsExactlyOneScreen();
    void firstDisplayAddsTheScreenBeforeItsFlagAndShowStep();
    void loginIsEmptiedOnEveryDisplay();
    void settingsShowReplacesUnsavedTyping();
    void argumentsReachTheShowStep();
    void backButtons_data();
    void backButtons();

private:
    std::unique_ptr<DialogUtils> m_navigator;
};

void tst_dialogutils::init()
{
    ORNAVELMODEL::resetForTesting();
    m_navigator = std::make_unique<DialogUtils>();
    Utilities::setNavigator(m_navigator.get());
}

void tst_dialogutils::cleanup()
{
    Utilities::setNavigator(nullptr);
    m_navigator.reset();
}

void tst_dialogutils::displayShowsExactlyOneScreen_data()
{
    QTest::addColumn<ShowScreen>("display");
    QTest::addColumn<HeldScreen>("holder");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("view");

    const auto row = [](const char *name, ShowScreen display, HeldScreen holder, const char *flag,
                        const QString &view) {
        QTest::newRow(name) << display << holder << QString::fromLatin1(flag) << view;
    };
    row(
        "login", [](DialogUtils &d) { d.DisplayLoginDialog(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgLogin(); }, "IsLoginDialogVisible",
        ViewNames::LoginDialog);
    row(
        "settings", [](DialogUtils &d) { d.DisplaySettingsDialog(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgWebserverSettings(); },
        "IsSettingsDialogVisible", ViewNames::SettingsDialog);
    row(
        "connections", [](DialogUtils &d) { d.DisplayConnectionsDialog(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgConnections(); },
        "IsConnectionsDialogVisible", ViewNames::ConnectionsDialog);
    row(
        "connection details", [](DialogUtils &d) { d.DisplayConnectionDetailsDialog(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgConnectionDetails(); },
        "IsConnectionDetailsDialogVisible", ViewNames::ConnectionsDetailsDialog);
    row(
        "explorer", [](DialogUtils &d) { d.DisplayDatabaseExplorerView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgDatabaseExplorerView(); },
        "IsDatabaseExplorerDialogVisible", ViewNames::DatabaseExplorerDialog);
    row(
        "ddl", [](DialogUtils &d) { d.DisplayDDLView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgDDlView(); },
        "IsDataDefinitionLanguageDialogVisible", ViewNames::DDLDialog);
    row(
        "insert statement", [](DialogUtils &d) { d.DisplayGeneratedInsertStatementView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgGenerateInsertStatementView(); },
        "IsInsertStatementDialogVisible", ViewNames::GenerateInsertStatementDialog);
    row(
        "detail view", [](DialogUtils &d) { d.DisplayDetailView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgDetailView(); },
        "IsDetailViewDialogVisible", ViewNames::DetailViewDialog);
    row(
        "actions", [](DialogUtils &d) { d.DisplayActionsView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgActionsView(); },
        "IsActionsDialogVisible", ViewNames::ActionsDialog);
    row(
        "sql editor", [](DialogUtils &d) { d.DisplaySQLEditorView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgSQLEditorView(); },
        "IsSQLEditorDialogVisible", ViewNames::SQLEditorDialog);
    row(
        "monitor", [](DialogUtils &d) { d.DisplayDbmonitorView(false); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgDatabaseMonitorView(); },
        "IsDatabaseMonitorDialogVisible", ViewNames::DatabaseMonitorDialog);
    row(
        "monitor detail", [](DialogUtils &d) { d.DisplayDbmonitorDetailView(); },
        [](const DialogUtils &d) -> ScreenComponent * { return d.dlgDatabaseMonitorDetailView(); },
        "IsDbmoniorDetailViewDialogVisible", ViewNames::DatabaseMonitorDetailViewDialog);
}

void tst_dialogutils::displayShowsExactlyOneScreen()
{
    QFETCH(ShowScreen, display);
    QFETCH(HeldScreen, holder);
    QFETCH(QString, flag);
    QFETCH(QString, view);

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QVERIFY(!holder(*m_navigator));
    QCOMPARE(model->CURRENT_VIEW(), QString());
    QVERIFY(trueFlags().isEmpty());

    // Come from another screen, so the switch has a flag to clear.
    m_navigator->DisplaySettingsDialog();
    if (view == ViewNames::SettingsDialog)
        m_navigator->DisplayLoginDialog();

    display(*m_navigator);
    ScreenComponent *screen = holder(*m_navigator);
    QVERIFY(screen);
    QCOMPARE(trueFlags(), QStringList{flag});
    QCOMPARE(model->CURRENT_VIEW(), view);
    QVERIFY(screen->isVisible());

    // Displaying the current screen again: same object, still the only one shown.
    QSignalSpy viewChanges(model, &ORNAVELMODEL::CURRENT_VIEWChanged);
    display(*m_navigator);
    QCOMPARE(holder(*m_navigator), screen);
    QCOMPARE(trueFlags(), QStringList{flag});
    QCOMPARE(viewChanges.count(), 0);
    QCOMPARE(m_navigator->findChildren<ScreenComponent *>(Qt::FindDirectChildrenOnly).size(), 2);
}

void tst_dialogutils::firstDisplayAddsTheScreenBeforeItsFlagAndShowStep()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { width: 360; height: 640 }", QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *container = qobject_cast<QQuickItem *>(root.get());
    QVERIFY(container);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setCONTAINER_OBJECT(container);
    model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://db.example:8085"));

    // When the flag turns true, the screen is already drawn inside the container and its show
    // step has not run yet (its copy of the address is still empty).
    bool checked = false;
    const QMetaObject::Connection check =
        connect(model, &ORNAVELMODEL::IsSettingsDialogVisibleChanged, this, [&] {
            if (!model->IsSettingsDialogVisible())
                return;
            SettingsComponent *settings = m_navigator->dlgWebserverSettings();
            QVERIFY(settings);
            QVERIFY(settings->view());
            QCOMPARE(settings->view()->parentItem(), container);
            QCOMPARE(settings->WEB_SERVER_ROOT_PATH(), QString());
            checked = true;
        });
    m_navigator->DisplaySettingsDialog();
    disconnect(check);
    QVERIFY(checked);
    QCOMPARE(m_navigator->dlgWebserverSettings()->WEB_SERVER_ROOT_PATH(),
             QStringLiteral("http://db.example:8085"));

    // A screen is never added twice.
    QQuickItem *drawn = m_navigator->dlgWebserverSettings()->view();
    m_navigator->DisplayLoginDialog();
    m_navigator->DisplaySettingsDialog();
    QCOMPARE(m_navigator->dlgWebserverSettings()->view(), drawn);
    int settingsViews = 0;
    for (QQuickItem *child : container->childItems())
        settingsViews += child->objectName() == QLatin1String("SettingsView") ? 1 : 0;
    QCOMPARE(settingsViews, 1);
    QVERIFY(drawn->isVisible());
    QVERIFY(!m_navigator->dlgLogin()->view()->isVisible());

    m_navigator.reset();
    model->setCONTAINER_OBJECT(nullptr);
}

void tst_dialogutils::loginIsEmptiedOnEveryDisplay()
{
    m_navigator->DisplayLoginDialog();
    LoginComponent *login = m_navigator->dlgLogin();
    login->setUserName(QStringLiteral("scott"));
    login->setPassword(QStringLiteral("tiger"));

    // Already current, and again after another screen: both inputs empty each time.
    m_navigator->DisplayLoginDialog();
    QCOMPARE(login->userName(), QString());
    QCOMPARE(login->password(), QString());

    login->setUserName(QStringLiteral("scott"));
    login->setPassword(QStringLiteral("tiger"));
    m_navigator->DisplayConnectionsDialog();
    QCOMPARE(login->userName(), QStringLiteral("scott"));
    m_navigator->DisplayLoginDialog();
    QCOMPARE(m_navigator->dlgLogin(), login);
    QCOMPARE(login->userName(), QString());
    QCOMPARE(login->password(), QString());
}

void tst_dialogutils::settingsShowReplacesUnsavedTyping()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_navigator->DisplaySettingsDialog();
    SettingsComponent *settings = m_navigator->dlgWebserverSettings();
    QCOMPARE(settings->WEB_SERVER_ROOT_PATH(), QString());

    settings->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://typed-but-not-saved"));
    model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://in-use:8085/"));
    m_navigator->DisplaySettingsDialog();
    QCOMPARE(settings->WEB_SERVER_ROOT_PATH(), QStringLiteral("http://in-use:8085/"));
}

void tst_dialogutils::argumentsReachTheShowStep()
{
    auto profile = ConnectionInfoVO::create();
    m_navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Edit"), profile});
    ConnectionDetailsComponent *details = m_navigator->dlgConnectionDetails();
    QCOMPARE(details->currentState(), QStringLiteral("Edit"));
    QCOMPARE(details->connectionvo(), profile.data());

    // Without a request: a fresh profile, the state unchanged.
    m_navigator->DisplayConnectionDetailsDialog();
    QVERIFY(details->connectionvo() != profile.data());
    QCOMPARE(details->currentState(), QStringLiteral("Edit"));

    m_navigator->DisplayDbmonitorView(true);
    QVERIFY(m_navigator->dlgDatabaseMonitorView()->fetchRequested());
    m_navigator->DisplayDbmonitorView(false);
    QVERIFY(!m_navigator->dlgDatabaseMonitorView()->fetchRequested());
}

void tst_dialogutils::backButtons_data()
{
    QTest::addColumn<ShowScreen>("display");
    QTest::addColumn<HeldScreen>("holder");
    QTest::addColumn<QString>("returnsTo");

    QTest::newRow("explorer") << ShowScreen([](DialogUtils &d) {
        d.DisplayDatabaseExplorerView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgDatabaseExplorerView(); })
                              << ViewNames::ConnectionsDialog;
    QTest::newRow("ddl") << ShowScreen([](DialogUtils &d) {
        d.DisplayDDLView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgDDlView(); })
                         << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("insert statement") << ShowScreen([](DialogUtils &d) {
        d.DisplayGeneratedInsertStatementView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * {
        return d.dlgGenerateInsertStatementView();
    }) << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("detail view") << ShowScreen([](DialogUtils &d) {
        d.DisplayDetailView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgDetailView(); })
                                 << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("actions") << ShowScreen([](DialogUtils &d) {
        d.DisplayActionsView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgActionsView(); })
                             << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("sql editor") << ShowScreen([](DialogUtils &d) {
        d.DisplaySQLEditorView();
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgSQLEditorView(); })
                                << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("monitor") << ShowScreen([](DialogUtils &d) {
        d.DisplayDbmonitorView(true);
    }) << HeldScreen([](const DialogUtils &d) -> ScreenComponent * { return d.dlgDatabaseMonitorView(); })
                             << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("monitor detail") << ShowScreen([](DialogUtils &d) { d.DisplayDbmonitorDetailView(); })
                                    << HeldScreen([](const DialogUtils &d) -> ScreenComponent * {
                                           return d.dlgDatabaseMonitorDetailView();
                                       })
                                    << ViewNames::DatabaseMonitorDialog;
}

void tst_dialogutils::backButtons()
{
    QFETCH(ShowScreen, display);
    QFETCH(HeldScreen, holder);
    QFETCH(QString, returnsTo);

    display(*m_navigator);
    // Every screen's back button is its invokable back(), placeholder or not.
    ScreenComponent *screen = holder(*m_navigator);
    QVERIFY(screen);
    QVERIFY(QMetaObject::invokeMethod(screen, "back"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), returnsTo);
    QCOMPARE(trueFlags().size(), 1);
    if (returnsTo == ViewNames::DatabaseMonitorDialog)
        QVERIFY2(!m_navigator->dlgDatabaseMonitorView()->fetchRequested(),
                 "back from the detail shows what it holds");
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_dialogutils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogutils.moc"
