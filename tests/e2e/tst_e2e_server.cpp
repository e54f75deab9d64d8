// The server screen clicked through against the ornavel-gateway executable: reached from the
// connection list, it shows the gateway in use and checks that it answers, also while it is down.
#include "ConnectionsTest.h"
#include "GatewayProcess.h"
#include "GuiTest.h"
#include "settings/ViewNames.h"
#include "ui/views/ServerComponent.h"
#include "util/Appearance.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QRegularExpression>

using namespace guitest;

namespace {
// Upper limit in milliseconds for each polled wait; a wait ends as soon as its condition holds, so
// a passing run does not spend this time.
constexpr int kTimeoutMs = 30000;
} // namespace

// The tests share one gateway and one application and depend on their order: the first opens the
// server screen from the connection list, the next two stay on it, and the last one leaves it. One
// run alone, or moved, starts on the wrong view.
class tst_e2e_server final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void showsTheGatewayInUseAndItsAnswer();
    void aGatewayDownIsSaidOnTheScreenAndTheNextCheckFindsItBack();
    void drawnWithinPhoneAndTabletWindowsInBothThemes_data();
    void drawnWithinPhoneAndTabletWindowsInBothThemes();
    void backReturnsToTheConnectionList();

private:
    void waitForView(const QString &view);
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return findShown(window(), name); }
    // Gives an empty string for a control that is not shown, so a comparison fails with a readable
    // message instead of dereferencing null.
    [[nodiscard]] QString textOf(const char *name) const
    {
        return control(name) ? control(name)->property("text").toString() : QString();
    }
    // Null when the view is not a ServerComponent; the first test checks this once before the rest
    // rely on it.
    [[nodiscard]] ServerComponent *server() const
    {
        return qobject_cast<ServerComponent *>(
            m_application->dialogUtils()->screen(ServerComponent::VIEW_NAME));
    }

    // Must stay declared before m_gateway, whose initialiser reads the path. Members are destroyed
    // in reverse order, so the directory also outlasts the gateway working in it.
    QTemporaryDir m_data;
    QString m_password;
    gatewaytest::RestartableGateway m_gateway{m_data.path()};
    std::unique_ptr<IsolatedSettings> m_settings;
    // Declared after m_settings so that, even without cleanupTestCase(), the application is
    // destroyed while its settings still exist.
    std::unique_ptr<ORNAVEL> m_application;
};

// Brings the application to the connection list the way a user would: demo data, gateway, isolated
// settings, application, server address, login. Each step needs the one before it, and a failed
// check ends the set-up.
void tst_e2e_server::initTestCase()
{
    QVERIFY(m_data.isValid());
    QString error;
    // An empty password is the sign of failure here, with the reason in error.
    m_password = gatewaytest::setUpDemo(m_data.path(), &error);
    QVERIFY2(!m_password.isEmpty(), qPrintable(error));
    QVERIFY2(m_gateway.start(), qPrintable(m_gateway.output()));
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
    m_application = std::make_unique<ORNAVEL>(QUrl());
    QVERIFY(m_application->start());
    window()->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(window()));

    // The port is asked of the running gateway, so the address can only be typed once start() has
    // succeeded.
    typeInto(control("txtWebserverpath"), QStringLiteral("http://127.0.0.1:%1").arg(m_gateway.port()));
    click(control("btnSave"));
    waitForView(ViewNames::LoginDialog);
    typeInto(control("txtUserName"), QStringLiteral("demo"));
    typeInto(control("txtPassword"), m_password);
    click(control("btnLogin"));
    waitForView(ViewNames::ConnectionsDialog);
}

// Runs before each test because failOnWarning() holds only until the current test function ends;
// set once in initTestCase() it would not cover the tests.
void tst_e2e_server::init()
{
    // A request that no command serves is a route forgotten in the screen's row.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("no command for the event")));
}

// The application goes first, while its settings and the gateway still exist. The gateway is
// stopped last, and must exit with code 0.
void tst_e2e_server::cleanupTestCase()
{
    closeAllBoxes();
    m_application.reset();
    m_settings.reset();
    QCOMPARE(m_gateway.stop(), 0);
}

// Waits for the view to become current, then for the busy cursor to go. An open message box ends
// the first wait too, so a refused login, say, is reported with the box's text at once and not as
// a timeout after 30 seconds.
void tst_e2e_server::waitForView(const QString &view)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY2_WITH_TIMEOUT(model->CURRENT_VIEW() == view || !openMessages().isEmpty(),
                              qPrintable(QStringLiteral("%1 shown, not %2").arg(model->CURRENT_VIEW(), view)),
                              kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);
    QVERIFY2(openMessages().isEmpty(), qPrintable(openMessages().join(QLatin1Char('\n'))));
    // Compared again because the view could have changed while the busy cursor was awaited.
    QCOMPARE(model->CURRENT_VIEW(), view);
}

void tst_e2e_server::showsTheGatewayInUseAndItsAnswer()
{
    // The list must be filled before the screen opens, since its count is compared with the
    // profiles label below.
    QTRY_VERIFY_WITH_TIMEOUT(ORNAVELMODEL::getInstance()->CONNECTIONS()->count() > 0, kTimeoutMs);
    connectionstest::press(control("btnServer"));
    waitForView(ServerComponent::VIEW_NAME);
    QVERIFY(server());

    QCOMPARE(textOf("lblServerAddress"), QStringLiteral("http://127.0.0.1:%1").arg(m_gateway.port()));
    QCOMPARE(textOf("lblServerUser"), QStringLiteral("demo"));
    QCOMPARE(textOf("lblServerProfiles"),
             QString::number(ORNAVELMODEL::getInstance()->CONNECTIONS()->count()));
    QCOMPARE(textOf("lblServerDatabaseTypes"), QStringLiteral("SQLite, PostgreSQL"));
    // What the gateway's own description offers, not a list kept here.
    const QStringList operations = server()->operations();
    // An exact count, so adding or removing an operation in the gateway's description means
    // changing this number too.
    QCOMPARE(operations.size(), 17);
    for (const char *name : {"ValidateServerUrl", "validateLogin", "SqlEditor", "logout"})
        QVERIFY2(operations.contains(QLatin1String(name)), name);
    QVERIFY(textOf("lblServerOperations").contains(QLatin1String("GetConnections")));

    // Shown means checked: the answer came from the gateway and says how long it took.
    QTRY_VERIFY_WITH_TIMEOUT(!server()->checking(), kTimeoutMs);
    // Read only after checking() has turned false; before that the result may not be in.
    QVERIFY2(server()->answered(), qPrintable(server()->status()));
    QVERIFY2(QRegularExpression(QStringLiteral("^Answered in \\d+ ms at \\d\\d:\\d\\d:\\d\\d$"))
                 .match(textOf("lblServerStatus"))
                 .hasMatch(),
             qPrintable(textOf("lblServerStatus")));
    // The gateway's output comes from another process and may trail the answer on the screen, so
    // it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(m_gateway.output().contains(QLatin1String(" ValidateServerUrl 200 ")),
                             kTimeoutMs);
    // Counted only after the first check's line has arrived; otherwise that late line could pass
    // for the second request. With one line so far, the click below must bring the count to
    // exactly two.
    const qsizetype asked = m_gateway.output().count(QLatin1String(" ValidateServerUrl 200 "));

    // Check again asks the gateway again.
    click(control("btnCheckServer"));
    QTRY_VERIFY_WITH_TIMEOUT(m_gateway.output().count(QLatin1String(" ValidateServerUrl 200 ")) == asked + 1,
                             kTimeoutMs);
    // answered() may still be true from the first check, so it counts only together with
    // checking() being false.
    QTRY_VERIFY_WITH_TIMEOUT(!server()->checking() && server()->answered(), kTimeoutMs);
    QVERIFY(openMessages().isEmpty());
}

void tst_e2e_server::aGatewayDownIsSaidOnTheScreenAndTheNextCheckFindsItBack()
{
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ServerComponent::VIEW_NAME);
    // The gateway has to be gone before the click, or the check could still get an answer.
    QCOMPARE(m_gateway.stop(), 0);
    click(control("btnCheckServer"));
    QTRY_VERIFY_WITH_TIMEOUT(!server()->checking(), kTimeoutMs);
    QVERIFY(!server()->answered());
    // Said once, on the screen, with the transport's words; no box on top.
    QVERIFY2(textOf("lblServerStatus").startsWith(QLatin1String("Not answering at ")),
             qPrintable(textOf("lblServerStatus")));
    // The sample prefix is 27 characters long, time included, so a longer text proves that a
    // reason follows the time.
    QVERIFY(textOf("lblServerStatus").size() > QStringLiteral("Not answering at 00:00:00: ").size());
    QVERIFY2(openMessages().isEmpty(), qPrintable(openMessages().join(QLatin1Char('\n'))));
    QVERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    QVERIFY(control("btnCheckServer")->isEnabled());
    const QString folder = QStringLiteral(ORNAVEL_SHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(window()->grabWindow().save(folder + QStringLiteral("/server-down-1280x800.png")));

    // The address is not typed again, so the check succeeds only if the gateway is back at the
    // same one.
    QVERIFY2(m_gateway.start(), qPrintable(m_gateway.output()));
    click(control("btnCheckServer"));
    QTRY_VERIFY_WITH_TIMEOUT(!server()->checking() && server()->answered(), kTimeoutMs);
    QVERIFY(textOf("lblServerStatus").startsWith(QLatin1String("Answered in ")));
}

// Two themes by two sizes make four rows, named like "light-360x640".
void tst_e2e_server::drawnWithinPhoneAndTabletWindowsInBothThemes_data()
{
    QTest::addColumn<Appearance::Theme>("theme");
    QTest::addColumn<QSize>("size");
    for (const auto &[name, theme] :
         {std::pair{"light", Appearance::Theme::Light}, {"dark", Appearance::Theme::Dark}}) {
        for (const QSize size : {QSize(360, 640), QSize(1280, 800)})
            QTest::addRow("%s-%dx%d", name, size.width(), size.height()) << theme << size;
    }
}

void tst_e2e_server::drawnWithinPhoneAndTabletWindowsInBothThemes()
{
    QFETCH(Appearance::Theme, theme);
    QFETCH(QSize, size);
    Utilities::appearance()->setTheme(theme);
    window()->resize(size);
    // The window system applies a resize later, so the size is polled before anything is measured.
    QTRY_COMPARE(window()->size(), size);
    click(control("btnCheckServer"));
    QTRY_VERIFY_WITH_TIMEOUT(!server()->checking() && server()->answered(), kTimeoutMs);

    // Every line of the screen inside the window: a phone wraps, nothing runs off its right edge.
    for (const char *name : {"lblServerAddress", "lblServerUser", "lblServerDatabaseTypes", "lblServerStatus",
                             "lblServerOperations", "btnCheckServer"}) {
        QQuickItem *item = control(name);
        QVERIFY2(item, name);
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Edges are in window coordinates. Half a pixel is allowed for fractional layout: in a 360
        // wide window a right edge of 360.5 passes and 361 fails. A collapsed item of zero width
        // fails too.
        QVERIFY2(drawn.left() >= 0 && drawn.right() <= size.width() + 0.5 && drawn.width() > 0,
                 qPrintable(QStringLiteral("%1 at %2..%3")
                                .arg(QLatin1String(name))
                                .arg(drawn.left())
                                .arg(drawn.right())));
    }
    const QImage image = window()->grabWindow();
    QVERIFY(!image.isNull());
    // The page's own background follows the theme.
    const QColor background = image.pixelColor(2, image.height() - 3);
    // Lightness runs from 0 to 255, and the gap from 100 to 155 belongs to neither theme, so a
    // half-switched page fails in both.
    QVERIFY2(theme == Appearance::Theme::Dark ? background.lightness() < 100 : background.lightness() > 155,
             qPrintable(background.name()));
    const QString folder = QStringLiteral(ORNAVEL_SHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    // Theme and size are part of the name, as in server-dark-360x640.png, so the four rows do not
    // overwrite each other's picture.
    QVERIFY(image.save(
        QStringLiteral("%1/server-%2-%3x%4.png")
            .arg(folder, theme == Appearance::Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
            .arg(size.width())
            .arg(size.height())));
}

void tst_e2e_server::backReturnsToTheConnectionList()
{
    click(control("btnBack"));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // The screen object is still looked up after leaving: going back hides it and does not remove
    // it.
    QVERIFY(!server()->isVisible());
}

// Written out so that the style is set before the test creates the application and loads its first
// controls; a style set later has no effect.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_server test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_server.moc"
