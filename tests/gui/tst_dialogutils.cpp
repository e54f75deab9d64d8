/*
 * Checks the navigator, DialogUtils, which switches between the program's screens by a table with
 * one row per screen. Two tests compare that table with the model's properties, the QML files in
 * the resources and the controller's event names, so that a screen or command added in one place
 * but not the others is noticed. The rest display screens and read the outcome from the model's
 * flags, its CURRENT_VIEW and the screen objects. Each test starts with a reset model and a new
 * navigator; a QML container is added just where a test looks at the drawn views.
 */
#include "controller/ConnectionController.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "ui/views/ConnectionDetailsComponent.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/LoginComponent.h"
#include "ui/views/ServerComponent.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

/// The view names of the screens whose flag is true.
QStringList shownScreens()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QStringList shown;
    // The names come out in table order. Comparing the result with a list of one name checks two
    // things at once: that this flag is set and that the flags of the other rows are clear.
    for (const ScreenRow &row : DialogUtils::screens()) {
        // The flag's reader is a pointer to a member function of the model, hence the call syntax.
        if ((model->*row.flag.read)())
            shown.append(row.viewName);
    }
    return shown;
}

/// The model's property whose change signal is the row's; invalid when there is none.
QMetaProperty flagProperty(const ScreenRow &row)
{
    const QMetaObject &meta = ORNAVELMODEL::staticMetaObject;
    const QMetaMethod changed = QMetaMethod::fromSignal(row.flag.changed);
    // Starting at the offset skips the properties inherited from the base class.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (meta.property(i).notifySignal() == changed)
            return meta.property(i);
    }
    // An invalid property has the index -1, so it matches no real one when indexes are compared.
    return {};
}

/// A model property named like a screen's visibility flag ("IsLoginDialogVisible").
bool looksLikeScreenFlag(const QMetaProperty &property)
{
    // The pattern is anchored at both ends and wants at least one character in the middle:
    // IsDialogVisible alone would not match. Being static, it is compiled once.
    static const QRegularExpression flagName(QStringLiteral("^Is\\w+DialogVisible$"));
    return property.typeId() == QMetaType::Bool && flagName.match(QLatin1String(property.name())).hasMatch();
}

} // namespace

class tst_dialogutils final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void everyScreenHasOneRow();
    void everyEventReachesOneCommand();
    void everyRowShowsItsDrawnScreenAlone_data();
    void everyRowShowsItsDrawnScreenAlone();
    void firstDisplayAddsTheScreenBeforeItsFlagAndShowStep();
    void loginIsEmptiedOnEveryDisplay();
    void settingsShowReplacesUnsavedTyping();
    void argumentsReachTheShowStep();
    void backButtons_data();
    void backButtons();

private:
    /// A window-less container in a QML engine, as the main window gives the navigator.
    [[nodiscard]] QQuickItem *useContainer();

    // The test owns all three. Utilities and the model are just given plain pointers to the
    // navigator and the container, which cleanup() has to withdraw.
    std::unique_ptr<DialogUtils> m_navigator;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_container;
};

// Runs before each test and each data row, so no flag, current view or screen object carries over.
void tst_dialogutils::init()
{
    ORNAVELMODEL::resetForTesting();
    m_navigator = std::make_unique<DialogUtils>();
    Utilities::setNavigator(m_navigator.get());
}

// The order matters. The navigator is unregistered before it is destroyed, and destroyed while the
// container and engine its screens were drawn with still exist. The model then lets go of the
// container before that is deleted, and the engine goes last because the container was created by
// it.
void tst_dialogutils::cleanup()
{
    Utilities::setNavigator(nullptr);
    m_navigator.reset();
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(nullptr);
    m_container.reset();
    m_engine.reset();
}

// Call it before the first display, so that views have an item to be placed in. The returned item
// stays owned by the test and is valid until cleanup(); it is null if the QML could not be
// created.
QQuickItem *tst_dialogutils::useContainer()
{
    // A member rather than a local, since it must outlive the objects created with it.
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nItem { width: 360; height: 640 }", QUrl());
    m_container.reset(component.create());
    auto *container = qobject_cast<QQuickItem *>(m_container.get());
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(container);
    return container;
}

void tst_dialogutils::everyScreenHasOneRow()
{
    // Each flag of the model that names a screen belongs to exactly one row, and each row's flag
    // accessors are that property's own.
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QMetaObject &meta = ORNAVELMODEL::staticMetaObject;
    QStringList flagsWithoutRow;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!looksLikeScreenFlag(property))
            continue;
        int rows = 0;
        // Rows are matched by property index. A count of 0 means a flag without a screen, 2 means
        // two rows sharing a flag; both are wrong.
        for (const ScreenRow &row : DialogUtils::screens())
            rows += flagProperty(row).propertyIndex() == property.propertyIndex() ? 1 : 0;
        // Mismatches are collected instead of stopping at the first, so that one run names them
        // all.
        if (rows != 1)
            flagsWithoutRow.append(
                QStringLiteral("%1 (%2 rows)").arg(QLatin1String(property.name())).arg(rows));
    }
    QVERIFY2(flagsWithoutRow.isEmpty(), qPrintable(flagsWithoutRow.join(QLatin1Char(' '))));

    QStringList names;
    for (const ScreenRow &row : DialogUtils::screens()) {
        const QMetaProperty property = flagProperty(row);
        // The opposite direction: a row whose change signal belongs to no visibility flag fails
        // here.
        QVERIFY2(looksLikeScreenFlag(property), qPrintable(row.viewName));
        (model->*row.flag.write)(true);
        // The flag is written through the row and read back both through the property and through
        // the row, so a row that mixes accessors of two different flags is caught. It is cleared
        // again before the next row is tried.
        QVERIFY2(property.read(model).toBool() && (model->*row.flag.read)(), qPrintable(row.viewName));
        (model->*row.flag.write)(false);
        QVERIFY(!property.read(model).toBool());
        QVERIFY2(!names.contains(row.viewName), qPrintable(row.viewName));
        names.append(row.viewName);
        // Compares addresses: the lookup must return the entry of the table itself, not a copy of
        // it.
        QCOMPARE(DialogUtils::screenRow(row.viewName), &row);
        // The QML files are compiled into the program as resources, so a wrong file name shows up
        // without drawing anything.
        QVERIFY2(QFile::exists(QStringLiteral(":/Ornavel/") + row.qmlFile), qPrintable(row.qmlFile));
    }
    QVERIFY(!DialogUtils::screenRow(QStringLiteral("NoSuchDialog")));

    // Every QML file that draws a whole screen (a page given its screen object) is some row's.
    static const QRegularExpression screenFile(
        QStringLiteral("(^|\\n)(ScreenPage|FormScreen) \\{[\\s\\S]*\\n    required property \\w+ screen\\n"));
    QStringList drawnByNoRow;
    // Without the subdirectories flag just the files directly in this folder are visited.
    QDirIterator files(QStringLiteral(":/Ornavel"), {QStringLiteral("*.qml")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A file counts as a screen if a line starts with ScreenPage or FormScreen and a brace,
        // and a later line, indented by four spaces, declares a required property called screen.
        // The match depends on this layout of the text.
        if (!screenFile.match(QString::fromUtf8(file.readAll())).hasMatch())
            continue;
        bool drawn = false;
        // The iterator's fileName() has no path, the same form as the file name in a row.
        for (const ScreenRow &row : DialogUtils::screens())
            drawn = drawn || row.qmlFile == files.fileName();
        if (!drawn)
            drawnByNoRow.append(files.fileName());
    }
    QVERIFY2(drawnByNoRow.isEmpty(), qPrintable(drawnByNoRow.join(QLatin1Char(' '))));
}

void tst_dialogutils::everyEventReachesOneCommand()
{
    // The controller's table and the rows' routes together: no event name twice (the second
    // command would never run), every row's route in the table, each making a command.
    const ConnectionController controller;
    // The controller has just been constructed, so its table must be complete without any further
    // setup.
    const QStringList names = controller.registeredEventNames();
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QVERIFY2(!name.isEmpty() && names.count(name) == 1, qPrintable(name));
    for (const ScreenRow &row : DialogUtils::screens()) {
        for (const CommandRoute &route : row.commands) {
            QVERIFY2(names.contains(route.eventName), qPrintable(row.viewName));
            // Tests that the route has a function before calling it, and then that the call yields
            // a command.
            QVERIFY2(route.create && route.create(), qPrintable(route.eventName));
        }
    }
}

void tst_dialogutils::everyRowShowsItsDrawnScreenAlone_data()
{
    QTest::addColumn<QString>("view");
    // Rows are taken from the table itself, so a new screen is tested without a change here.
    for (const ScreenRow &row : DialogUtils::screens())
        QTest::newRow(qPrintable(row.viewName)) << row.viewName;
}

void tst_dialogutils::everyRowShowsItsDrawnScreenAlone()
{
    QFETCH(QString, view);
    QQuickItem *container = useContainer();
    QVERIFY(container);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Screen objects are made on first display; until then the navigator has none to return.
    QVERIFY(!m_navigator->screen(view));
    QVERIFY(shownScreens().isEmpty());

    // Come from another screen, so the switch has a flag to clear.
    const QString other =
        view == ViewNames::SettingsDialog ? ViewNames::ConnectionsDialog : ViewNames::SettingsDialog;
    // The first screen is settings, unless settings is the one under test; then it is the
    // connections screen. Two different screens are needed to see the old flag cleared.
    QVERIFY(m_navigator->display(other));
    ScreenComponent *screen = m_navigator->display(view);
    QVERIFY(screen);
    QCOMPARE(m_navigator->screen(view), screen);
    QCOMPARE(shownScreens(), QStringList{view});
    QCOMPARE(model->CURRENT_VIEW(), view);
    QVERIFY(screen->isVisible());
    // The row's QML file draws this very screen, inside the container, shown alone.
    QVERIFY2(screen->view(), "the screen's QML file did not load");
    QCOMPARE(screen->view()->parentItem(), container);
    // The view receives its component through the screen property; a row pairing a component with
    // the wrong file fails here or on loading.
    QCOMPARE(screen->view()->property("screen").value<QObject *>(), screen);
    QVERIFY(screen->view()->isVisible());
    // The screen left behind is hidden, not destroyed, and can be shown again later.
    QVERIFY(!m_navigator->screen(other)->view()->isVisible());

    // Displaying the current screen again: same object, still the only one shown.
    QSignalSpy viewChanges(model, &ORNAVELMODEL::CURRENT_VIEWChanged);
    QCOMPARE(m_navigator->display(view), screen);
    QCOMPARE(shownScreens(), QStringList{view});
    // Showing the current screen once more must not announce a change of view.
    QCOMPARE(viewChanges.count(), 0);
    // Two children for the two screens displayed; a third would mean that the repeated display
    // made a duplicate.
    QCOMPARE(m_navigator->findChildren<ScreenComponent *>(Qt::FindDirectChildrenOnly).size(), 2);
}

void tst_dialogutils::firstDisplayAddsTheScreenBeforeItsFlagAndShowStep()
{
    QQuickItem *container = useContainer();
    QVERIFY(container);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Set before the display, so that the show step has an address to copy and its effect can be
    // told from the empty start.
    model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://db.example:8085"));

    // When the flag turns true, the screen is already drawn inside the container and its show
    // step has not run yet (its copy of the address is still empty).
    bool checked = false;
    const QMetaObject::Connection check =
        connect(model, &ORNAVELMODEL::IsSettingsDialogVisibleChanged, this, [&] {
            // The signal is also sent when the flag turns false, which is of no interest here.
            if (!model->IsSettingsDialogVisible())
                return;
            SettingsComponent *settings = m_navigator->dlgWebserverSettings();
            QVERIFY(settings);
            QVERIFY(settings->view());
            QCOMPARE(settings->view()->parentItem(), container);
            QCOMPARE(settings->WEB_SERVER_ROOT_PATH(), QString());
            // Reached only if the checks above passed, as a failing one leaves just the lambda.
            checked = true;
        });
    m_navigator->DisplaySettingsDialog();
    // Later displays in this test would trigger the check again, when the address is no longer
    // empty.
    disconnect(check);
    QVERIFY(checked);
    QCOMPARE(m_navigator->dlgWebserverSettings()->WEB_SERVER_ROOT_PATH(),
             QStringLiteral("http://db.example:8085"));

    // A screen is never added twice.
    QQuickItem *drawn = m_navigator->dlgWebserverSettings()->view();
    // Visiting the login screen in between forces a real switch back to settings, which must reuse
    // the view drawn first.
    m_navigator->DisplayLoginDialog();
    m_navigator->DisplaySettingsDialog();
    QCOMPARE(m_navigator->dlgWebserverSettings()->view(), drawn);
    int settingsViews = 0;
    for (QQuickItem *child : container->childItems())
        settingsViews += child->objectName() == QLatin1String("SettingsView") ? 1 : 0;
    QCOMPARE(settingsViews, 1);
    QVERIFY(drawn->isVisible());
    QVERIFY(!m_navigator->dlgLogin()->view()->isVisible());
}

void tst_dialogutils::loginIsEmptiedOnEveryDisplay()
{
    m_navigator->DisplayLoginDialog();
    LoginComponent *login = m_navigator->dlgLogin();
    login->setUserName(QStringLiteral("scott"));
    login->setPassword(QStringLiteral("tiger"));

    // Already current, and again after another screen: both inputs empty each time.
    m_navigator->DisplayLoginDialog();
    // The login screen was already current, so the emptying cannot depend on a change of screen.
    QCOMPARE(login->userName(), QString());
    QCOMPARE(login->password(), QString());

    login->setUserName(QStringLiteral("scott"));
    login->setPassword(QStringLiteral("tiger"));
    m_navigator->DisplayConnectionsDialog();
    // Leaving the screen keeps the typed name; it is the next display that empties the inputs.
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

    // The screen holds its own copy of the address. Typing changes the copy alone, and the next
    // display overwrites it with the model's value.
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
    // The form edits a copy of the request's profile, so the list shows nothing unsaved.
    QVERIFY(details->connectionvo() != profile.data());
    // Changed after the form took its copy, so the new name can only show up if the next display
    // copies the profile again.
    profile->setCONNECTION_NAME(QStringLiteral("Listed"));
    m_navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Edit"), profile});
    QCOMPARE(details->connectionvo()->CONNECTION_NAME(), QStringLiteral("Listed"));

    // Without a request: a fresh profile, the state unchanged.
    m_navigator->DisplayConnectionDetailsDialog();
    QVERIFY(details->connectionvo() != profile.data());
    QCOMPARE(details->currentState(), QStringLiteral("Edit"));

    m_navigator->DisplayDbmonitorView(true);
    QVERIFY(m_navigator->dlgDatabaseMonitorView()->fetchRequested());
    // The monitor is already the current screen here, so the argument has to arrive even when no
    // switch takes place.
    m_navigator->DisplayDbmonitorView(false);
    QVERIFY(!m_navigator->dlgDatabaseMonitorView()->fetchRequested());
}

// Six tools lead back to the explorer, the explorer itself to the connections list, and the
// monitor's detail one step up to the monitor.
void tst_dialogutils::backButtons_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("returnsTo");
    QTest::newRow("explorer") << ViewNames::DatabaseExplorerDialog << ViewNames::ConnectionsDialog;
    for (const QString &tool :
         {ViewNames::DDLDialog, ViewNames::GenerateInsertStatementDialog, ViewNames::DetailViewDialog,
          ViewNames::ActionsDialog, ViewNames::SQLEditorDialog, ViewNames::DatabaseMonitorDialog})
        QTest::newRow(qPrintable(tool)) << tool << ViewNames::DatabaseExplorerDialog;
    QTest::newRow("monitor detail") << ViewNames::DatabaseMonitorDetailViewDialog
                                    << ViewNames::DatabaseMonitorDialog;
    QTest::newRow("server") << ServerComponent::VIEW_NAME << ViewNames::ConnectionsDialog;
}

void tst_dialogutils::backButtons()
{
    QFETCH(QString, view);
    QFETCH(QString, returnsTo);

    // The screen is displayed straight away with no other before it, so back() cannot rely on a
    // history: the destination is fixed for each screen.
    ScreenComponent *screen = m_navigator->display(view);
    QVERIFY(screen);
    // Every screen's back button is its invokable back().
    QVERIFY(QMetaObject::invokeMethod(screen, "back"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), returnsTo);
    QCOMPARE(shownScreens(), QStringList{returnsTo});
    // Going back to the monitor must not ask for a new fetch.
    if (returnsTo == ViewNames::DatabaseMonitorDialog)
        QVERIFY2(!m_navigator->dlgDatabaseMonitorView()->fetchRequested(),
                 "back from the detail shows what it holds");
}

// The application object comes first because QML engines and items need it, and the style is set
// before useContainer() makes the first engine.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_dialogutils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogutils.moc"
