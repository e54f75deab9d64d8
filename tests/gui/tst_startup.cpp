/*
 * Checks what the application shows right after launch, and that its controls can be used by touch
 * and by a screen reader. Each test writes the stored address if it needs one, builds an ORNAVEL,
 * starts it and waits for the window before it looks up items by object name. The stored address
 * decides the first view: settings without one, login with one. The probe address is unreachable
 * throughout, so no test depends on a network. The settings directory and the reset model keep the
 * tests apart.
 */
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "ui/components/InformationBox.h"
#include "ui/views/LoginComponent.h"
#include "util/DialogUtils.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {
// A loopback address where no answer is expected, which keeps the connection flag false.
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9/"));

QQuickItem *find(const ORNAVEL &application, const char *objectName)
{
    // Finds hidden items as well and returns null for missing ones, so callers check visibility
    // themselves. The window must exist, so start() has to come first.
    return application.window()->findChild<QQuickItem *>(QString::fromLatin1(objectName));
}
} // namespace

class tst_startup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstScreen_data();
    void firstScreen();
    void busyIndicatorFollowsTheModel();
    void controlsAreNamedAndLargeEnough_data();
    void controlsAreNamedAndLargeEnough();
    void screenReaderPressWorksTheButtons();

private:
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

void tst_startup::init()
{
    ORNAVELMODEL::resetForTesting();
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    // Affects only QSettings objects created later, so it must run before a test or the
    // application opens one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void tst_startup::cleanup()
{
    m_settingsDir.reset();
}

void tst_startup::firstScreen_data()
{
    // The optional tells a key that was never written from one that holds an empty value; both
    // must lead to the settings view.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("servicePath");

    QTest::newRow("fresh device") << std::optional<QString>() << ViewNames::SettingsDialog << QString();
    QTest::newRow("empty key") << std::optional<QString>(QString()) << ViewNames::SettingsDialog << QString();
    QTest::newRow("stored root") << std::optional<QString>(QStringLiteral("http://db.example:8085"))
                                 << ViewNames::LoginDialog
                                 << QStringLiteral(
                                        "http://db.example:8085/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    // The slash is kept and the service path adds its own, so the expected address has "//" after
    // the port.
    QTest::newRow("root with slash") << std::optional<QString>(QStringLiteral("http://db.example:8085/"))
                                     << ViewNames::LoginDialog
                                     << QStringLiteral(
                                            "http://db.example:8085//VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
}

void tst_startup::firstScreen()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, view);
    QFETCH(QString, servicePath);

    // Written before the application is built, since the stored address is what selects the first
    // view.
    if (stored) {
        QSettings settings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"));
        settings.setValue(QStringLiteral("webserverurl"), *stored);
    }
    ORNAVEL application(unreachable);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QVERIFY(application.start());
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));

    QCOMPARE(model->CONTAINER_OBJECT(), find(application, "globalcontainer"));
    QCOMPARE(model->CURRENT_VIEW(), view);
    QVERIFY2(!model->IsInternetConnectionAvailable(), "the first screen does not wait for a verdict");
    if (!servicePath.isEmpty())
        QCOMPARE(model->WEB_SERVER_PATH(), servicePath);

    if (view == ViewNames::SettingsDialog) {
        QVERIFY(model->IsSettingsDialogVisible());
        QQuickItem *address = find(application, "txtWebserverpath");
        QVERIFY(address && address->isVisible());
        QCOMPARE(address->property("text").toString(), QString());
        // Focus arrives only once the window is active, which may be after it is exposed, so it is
        // awaited.
        QTRY_VERIFY(address->hasActiveFocus());
    } else {
        QVERIFY(model->IsLoginDialogVisible());
        QQuickItem *user = find(application, "txtUserName");
        QVERIFY(user && user->isVisible());
        QCOMPARE(user->property("text").toString(), QString());
        QCOMPARE(find(application, "txtPassword")->property("text").toString(), QString());
        QTRY_VERIFY(user->hasActiveFocus());
        // The lookup would find a hidden view too, so this shows that the settings view has not
        // even been created.
        QVERIFY(!find(application, "SettingsView"));
    }
}

void tst_startup::busyIndicatorFollowsTheModel()
{
    ORNAVEL application(unreachable);
    QVERIFY(application.start());
    application.window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));
    // The resize reaches the content later. The click position computed below would be wrong if it
    // were taken from the old layout.
    QTRY_COMPARE(application.window()->contentItem()->width(), 360.0);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QQuickItem *busy = find(application, "busyIndicator");
    QVERIFY(busy);
    QVERIFY(!busy->isVisible());

    model->setshowbusycursor(true);
    // Read without waiting: the indicator is bound to the model and must change with the call.
    QVERIFY(busy->isVisible());
    QVERIFY(busy->property("running").toBool());

    // While busy, the screen below takes no clicks: Save with a blank address would complain.
    QQuickItem *save = find(application, "btnSave");
    // Mouse events take window coordinates, so the button's centre is mapped out of its own
    // coordinate system.
    const QPoint centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
    QTest::mouseClick(application.window(), Qt::LeftButton, {}, centre);
    QVERIFY(InformationBox::openBoxes().isEmpty());

    model->setshowbusycursor(false);
    QVERIFY(!busy->isVisible());
    // Away from the first click, so the two do not make a double click.
    QTest::mouseClick(application.window(), Qt::LeftButton, {}, centre + QPoint(24, 0));
    // The same button now reports the blank address, which proves that the first click was blocked
    // and had not merely missed.
    QCOMPARE(InformationBox::openBoxes().size(), 1);
    // The list of open boxes is shared by the tests, so none may be left behind.
    InformationBox::openBoxes().constFirst()->close();
}

void tst_startup::controlsAreNamedAndLargeEnough_data()
{
    QTest::addColumn<bool>("login");
    QTest::addColumn<QStringList>("controls");
    // Leaves the labels out, as they need an accessible name but are not touched. The names listed
    // here must also be among the controls, because the size loop relies on the null check made
    // there.
    QTest::addColumn<QStringList>("touchTargets");

    QTest::newRow("settings") << false
                              << QStringList{"lblWebserverPath", "txtWebserverpath", "btnSave", "btnLogout"}
                              << QStringList{"txtWebserverpath", "btnSave", "btnLogout"};
    QTest::newRow("login") << true << QStringList{"lblUserName", "txtUserName", "lblPassword",
                                                  "txtPassword", "btnLogin",    "btnClear",
                                                  "btnSettings", "btnLogout",   "btnHelp"}
                           << QStringList{"txtUserName", "txtPassword", "btnLogin", "btnClear",
                                          "btnSettings", "btnLogout",   "btnHelp"};
}

void tst_startup::controlsAreNamedAndLargeEnough()
{
    QFETCH(bool, login);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, touchTargets);
    // The login view comes up first only when an address is stored.
    if (login) {
        QSettings settings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"));
        settings.setValue(QStringLiteral("webserverurl"), QStringLiteral("http://db.example:8085"));
    }
    ORNAVEL application(unreachable);
    QVERIFY(application.start());
    application.window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));
    // The bounds check below needs the final 360 by 640 layout.
    QTRY_COMPARE(application.window()->contentItem()->width(), 360.0);

    for (const QString &name : std::as_const(controls)) {
        QQuickItem *control = find(application, qPrintable(name));
        QVERIFY2(control && control->isVisible(), qPrintable(name));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(accessible, qPrintable(name));
        // A screen reader would announce a control with a blank name as nothing useful, so blanks
        // do not count.
        QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(name));
        // Inside the window: nothing is cut off at phone size.
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        QVERIFY2(QRectF(0, 0, 360, 640).contains(box), qPrintable(name));
    }
    for (const QString &name : std::as_const(touchTargets)) {
        QQuickItem *control = find(application, qPrintable(name));
        // 48 is the usual minimum touch target of Material Design, in device-independent pixels; a
        // button of 48 by 47 fails.
        QVERIFY2(control->width() >= 48 && control->height() >= 48, qPrintable(name));
    }
}

void tst_startup::screenReaderPressWorksTheButtons()
{
    QSettings settings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"));
    settings.setValue(QStringLiteral("webserverurl"), QStringLiteral("http://db.example:8085"));
    ORNAVEL application(unreachable);
    QVERIFY(application.start());
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));
    LoginComponent *login = application.dialogUtils()->dlgLogin();
    login->setUserName(QStringLiteral("scott"));

    // Presses a button the way a screen reader does, through its accessibility action and without
    // mouse events, so a button that reacts only to the mouse is caught.
    const auto press = [&](const char *name) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(find(application, name));
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // A screen reader is told the password field is one.
    login->setPassword(QStringLiteral("tiger"));
    QAccessibleInterface *password = QAccessible::queryAccessibleInterface(find(application, "txtPassword"));
    QVERIFY(password);
    // Lets the screen reader treat the input as secret instead of reading it aloud.
    QVERIFY(password->state().passwordEdit);

    press("btnClear");
    // Both fields were filled above, so empty ones show that the press reached the button's
    // handler.
    QCOMPARE(login->userName(), QString());
    QCOMPARE(login->password(), QString());
    press("btnSettings");
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    // No address was entered in this view, but one is stored, so the box expected next comes from
    // saving while the probe address is unreachable.
    press("btnSave");
    QTRY_COMPARE(InformationBox::openBoxes().size(), 1);
    InformationBox *box = InformationBox::openBoxes().constFirst();
    // The popup is created and opened after the box is listed, and its button should be pressed
    // only once it is fully open.
    QTRY_VERIFY(box->popup() && box->popup()->property("opened").toBool());
    // Searched inside the popup, because the button belongs to the box and not to a view of the
    // main window.
    QAccessibleInterface *ok =
        QAccessible::queryAccessibleInterface(box->popup()->findChild<QQuickItem *>(QStringLiteral("btnOK")));
    QVERIFY(ok && ok->actionInterface());
    ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press must close the box and take it off the list at once, as there is no wait here.
    QVERIFY(InformationBox::openBoxes().isEmpty());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Must come before any QML is loaded, because the style cannot be changed afterwards.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
