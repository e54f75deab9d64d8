#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "util/DialogUtils.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// A loopback port that nothing listens on: the shots do not wait for any network.
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9/"));

ornavel::Document parsed(const char *xml)
{
    return ornavel::Document::parse(QByteArray(xml)).document;
}

/// The monitor with sessions (an active one coloured) and a selected row, its chart after a few
/// refreshes, or the detail view of a session; documents as the gateway sends them.
void arrangeMonitor(DialogUtils *navigator, const QString &screen)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setIsInternetConnectionAvailable(false);
    model->setDB_MONITOR_HEADER_RESULT(parsed(R"(<MonitorScreens>
  <Screen ScreenId="SESSIONS" ScreenName="Sessions" ObjectTypeName="MONITOR_SESSION" IsDeatilViewEnabled="yes"/>
  <Screen ScreenId="LOCKS" ScreenName="Locks" ObjectTypeName="MONITOR_SESSION" IsDeatilViewEnabled="yes"/>
  <Screen ScreenId="LONG_QUERIES" ScreenName="Long-running Queries" ObjectTypeName="MONITOR_SESSION" IsDeatilViewEnabled="yes"/>
  <Screen ScreenId="DATABASE" ScreenName="Database Statistics" ObjectTypeName="MONITOR_DATABASE" IsDeatilViewEnabled="no"/>
</MonitorScreens>)"));
    const char *sessions =
        R"(<Result ResultType="xml" ColumnNames="SID,Client User,Application,State,Query Start,Query">
  <Row BackColor="#C8E6C9"><SID>48211</SID><ClientUser>alice</ClientUser><APPLICATION>psql</APPLICATION><STATE>active</STATE><QUERY_START>2026-12-24 06:14:02</QUERY_START><QUERY>UPDATE orders SET status = 'shipped' WHERE id = 1042</QUERY></Row>
  <Row><SID>48230</SID><ClientUser>bob</ClientUser><APPLICATION>reporting</APPLICATION><STATE>idle</STATE><QUERY_START>2026-12-24 06:10:41</QUERY_START><QUERY>SELECT count(*) FROM invoices</QUERY></Row>
  <Row><SID>48302</SID><ClientUser>carol</ClientUser><APPLICATION>ornavel</APPLICATION><STATE>idle in transaction</STATE><QUERY_START>2026-12-24 06:12:18</QUERY_START><QUERY>BEGIN</QUERY></Row>
  <Row BackColor="#C8E6C9"><SID>48377</SID><ClientUser>dave</ClientUser><APPLICATION>etl</APPLICATION><STATE>active</STATE><QUERY_START>2026-12-24 06:14:09</QUERY_START><QUERY>COPY staging FROM STDIN</QUERY></Row>
</Result>)";
    model->setDB_MONITOR_DATA_RESULT(parsed(sessions));
    navigator->DisplayDbmonitorView(false);
    DatabaseMonitorComponent *monitor = navigator->dlgDatabaseMonitorView();
    monitor->selectRow(0);
    if (screen == QLatin1String("monitor-chart")) {
        // Eight refreshes half a minute apart, with one spike of active sessions.
        static qint64 now = 0;
        monitor->setHistoryClock([] { return now; });
        monitor->setRefreshIntervalMs(3600 * 1000);
        monitor->setAutoRefresh(true);
        const int active[] = {2, 2, 3, 2, 6, 4, 2, 2};
        for (const int count : active) {
            now += 30 * 1000;
            QString rows;
            for (int i = 0; i < count + 3; ++i)
                rows += QStringLiteral("<Row><SID>%1</SID><STATE>%2</STATE></Row>")
                            .arg(48000 + i)
                            .arg(i < count ? QStringLiteral("active") : QStringLiteral("idle"));
            model->setDB_MONITOR_DATA_RESULT(
                ornavel::Document::parse(
                    (QStringLiteral("<Result>") + rows + QStringLiteral("</Result>")).toUtf8())
                    .document);
        }
        model->setDB_MONITOR_DATA_RESULT(parsed(sessions));
    } else if (screen == QLatin1String("monitor-detail")) {
        model->setDB_MONITOR_SESSION_SELECTED_ROW(monitor->gridModel()->selectedElement());
        model->setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(parsed(R"(<DetailScreens>
  <Screen ScreenId="SESSION_DETAILS" ScreenName="Details"/>
  <Screen ScreenId="SESSION_QUERY" ScreenName="Current Query"/>
  <Screen ScreenId="SESSION_LOCKS" ScreenName="Locks"/>
</DetailScreens>)"));
        model->setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(parsed(
            R"(<Result ResultType="xml" Direction="V" ColumnNames="SID,Client User,Database,Application,State,Query Start,Blocked By">
  <Row><SID>48211</SID><ClientUser>alice</ClientUser><DATABASE>sales</DATABASE><APPLICATION>psql</APPLICATION><STATE>active</STATE><QUERY_START>2026-12-24 06:14:02</QUERY_START><BLOCKED_BY></BLOCKED_BY></Row>
</Result>)"));
        navigator->DisplayDbmonitorDetailView();
        // Its deferred data request is refused offline, with a message this picture leaves out.
        QCoreApplication::processEvents();
        for (InformationBox *box : InformationBox::openBoxes())
            box->close();
    }
}

struct Shot
{
    const char *name;
    std::function<void(DialogUtils *)> arrange;
};

} // namespace

class tst_screenshots final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void render_data();
    void render();
    void cleanupTestCase();

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_screenshots::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QVERIFY(QDir().mkpath(QStringLiteral(ORNAVEL_SCREENSHOT_DIR)));
    m_application = std::make_unique<ORNAVEL>(unreachable);
    QVERIFY(m_application->start());
    QVERIFY(m_application->window());
}

void tst_screenshots::cleanupTestCase()
{
    m_application.reset();
}

void tst_screenshots::render_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");

    const QList<QPair<const char *, QSize>> sizes = {
        {"phone", QSize(360, 640)}, {"phone-landscape", QSize(640, 360)}, {"tablet", QSize(1280, 800)}};
    const char *screens[] = {"settings",      "settings-error", "login",   "login-filled",  "login-error",
                             "login-offline", "placeholder",    "monitor", "monitor-chart", "monitor-detail"};
    for (const char *screen : screens) {
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", screen, sizeName) << QString::fromLatin1(screen) << size;
    }
}

void tst_screenshots::render()
{
    QFETCH(QString, screen);
    QFETCH(QSize, size);

    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DialogUtils *navigator = m_application->dialogUtils();
    model->setWEB_SERVER_ROOT_PATH(QString());

    if (screen.startsWith(QLatin1String("settings"))) {
        navigator->DisplaySettingsDialog();
        if (screen == QLatin1String("settings-error"))
            InformationBox::showError(QStringLiteral("Webserver Path Required."));
    } else if (screen.startsWith(QLatin1String("login"))) {
        model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://127.0.0.1:8085"));
        navigator->DisplayLoginDialog();
        if (screen == QLatin1String("login-filled")) {
            navigator->dlgLogin()->setUserName(QStringLiteral("demo"));
            navigator->dlgLogin()->setPassword(QStringLiteral("secret"));
        } else if (screen == QLatin1String("login-error")) {
            InformationBox::showError(navigator->dlgLogin()->validateForm());
        } else if (screen == QLatin1String("login-offline")) {
            InformationBox::showInfo(QStringLiteral("Internet connection is not available."));
        }
    } else if (screen.startsWith(QLatin1String("monitor"))) {
        arrangeMonitor(navigator, screen);
    } else {
        navigator->DisplayConnectionsDialog();
    }

    QQuickWindow *window = m_application->window();
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(window->size(), size);
    // Pop-ups finish their opening transition; grabbing then renders a fresh frame.
    for (InformationBox *box : InformationBox::openBoxes())
        QTRY_VERIFY(box->popup() && box->popup()->property("opened").toBool());
    // A resize reaches the render target a frame or two after the window.
    QImage image;
    QTRY_COMPARE((image = window->grabWindow()).size(), size * window->devicePixelRatio());

    // A picture of one colour means nothing was drawn.
    const QRgb first = image.pixel(0, image.height() / 2);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixel(x, y) != first;
    }
    QVERIFY2(varied, "the screen rendered as a single colour");

    const QString file = QStringLiteral(ORNAVEL_SCREENSHOT_DIR "/%1-%2x%3.png")
                             .arg(screen)
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY2(image.save(file), qPrintable(file));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_screenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
