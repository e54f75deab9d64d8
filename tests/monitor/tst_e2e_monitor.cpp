// The real client against the real gateway over the real PostgreSQL server, from the login through
// the connection list and the explorer: the monitor lists a session the test opened itself, its
// detail view shows that session's query, and a refresh shows a session that started since.
#include "GatewayTestSupport.h"
#include "GuiTest.h"
#include "PgScratch.h"
#include "settings/ViewNames.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "ui/views/DatabaseMonitorDetailViewComponent.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace guitest;
using targettest::PgAdmin;
using targettest::PgScratchDatabase;

namespace {
constexpr int kTimeoutMs = 20000;
const QString marker = QStringLiteral("SELECT 'ornavel e2e monitor marker' AS marker");
} // namespace

class tst_e2e_monitor final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void monitorShowsSessionsAndTheirQuery();

private:
    void press(const char *name);
    void press(QQuickItem *control);
    /// The connect button of the first row of the connection list, once it is drawn.
    [[nodiscard]] QQuickItem *connectButton() const;
    /// Taps the grid row whose SID cell holds that text; false when no shown row has it.
    [[nodiscard]] bool selectSession(const QString &sid);
    [[nodiscard]] QStringList shownSessions() const;
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }

    std::unique_ptr<PgScratchDatabase> m_database;
    std::unique_ptr<gatewaytest::TestGateway> m_gateway;
    qint64 m_connectionId = 0;
    std::unique_ptr<IsolatedSettings> m_settings;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_e2e_monitor::initTestCase()
{
    QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
    m_database = std::make_unique<PgScratchDatabase>();
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    m_gateway = std::make_unique<gatewaytest::TestGateway>();
    QVERIFY(m_gateway->ready());
    QVERIFY(m_gateway->addUser(QStringLiteral("watcher"), QStringLiteral("watcher password")) != 0);
    // The profile is saved as the user would, through the gateway's own operation.
    gatewaytest::SoapCaller caller(m_gateway->port());
    const qint64 userId = caller.login(QStringLiteral("watcher"), QStringLiteral("watcher password"));
    QVERIFY(userId != 0);
    ornavel::gateway::ConnectionProfile profile = targettest::pgProfile(m_database->name());
    profile.USERGUID = userId;
    m_connectionId = caller.save(profile);
    QVERIFY(m_connectionId != 0);
    m_settings = std::make_unique<IsolatedSettings>();
    QVERIFY(m_settings->isValid());
}

void tst_e2e_monitor::cleanupTestCase()
{
    closeAllBoxes();
    m_application.reset();
    m_gateway.reset(); // closes its pooled connections before the database goes
    m_database.reset();
}

void tst_e2e_monitor::press(const char *name)
{
    press(findShown(window(), name));
}

void tst_e2e_monitor::press(QQuickItem *control)
{
    QTRY_VERIFY_WITH_TIMEOUT(!ORNAVELMODEL::getInstance()->showbusycursor(), kTimeoutMs);
    click(control);
}

QQuickItem *tst_e2e_monitor::connectButton() const
{
    QQuickItem *list = findShown(window(), "lstConnections");
    auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return nullptr;
    for (QQuickItem *row : content->childItems()) {
        if (row->objectName() == QLatin1String("connectionRow") && row->isVisible())
            return row->findChild<QQuickItem *>(QStringLiteral("btnConnectDatabase"));
    }
    return nullptr;
}

QStringList tst_e2e_monitor::shownSessions() const
{
    QStringList sids;
    const GridTableModel *grid = m_application->dialogUtils()->dlgDatabaseMonitorView()->gridModel();
    for (int row = 0; row < grid->shownRowCount(); ++row)
        sids << grid->rowAt(row).childText("SID");
    return sids;
}

bool tst_e2e_monitor::selectSession(const QString &sid)
{
    const int row = static_cast<int>(shownSessions().indexOf(sid));
    QQuickItem *grid = findShown(window(), "grdDBMonitorData");
    auto *table = grid ? grid->findChild<QQuickItem *>(QStringLiteral("gridTable")) : nullptr;
    if (row < 0 || !table)
        return false;
    // The scratch database has a handful of sessions: every row is in view.
    QQuickItem *cell = nullptr;
    QMetaObject::invokeMethod(table, "itemAtCell", Q_RETURN_ARG(QQuickItem *, cell),
                              Q_ARG(QPoint, QPoint(0, row)));
    if (!cell)
        return false;
    click(cell);
    return m_application->dialogUtils()->dlgDatabaseMonitorView()->gridModel()->selectedRow() == row;
}

void tst_e2e_monitor::monitorShowsSessionsAndTheirQuery()
{
    // The test's own extra session, whose last query the detail view must show.
    PgAdmin extra(m_database->name());
    QVERIFY2(extra.ok(), qPrintable(extra.error()));
    const QString extraPid = extra.scalar(QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(!extraPid.isEmpty());
    QCOMPARE(extra.scalar(marker), QStringLiteral("ornavel e2e monitor marker"));

    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(m_gateway->port());
    IsolatedSettings::storeRoot(root);
    m_application = std::make_unique<ORNAVEL>(QUrl(root + QLatin1Char('/')));
    QVERIFY(m_application->start());
    window()->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY_WITH_TIMEOUT(model->IsInternetConnectionAvailable(), kTimeoutMs);
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);

    typeInto(findShown(window(), "txtUserName"), QStringLiteral("watcher"));
    typeInto(findShown(window(), "txtPassword"), QStringLiteral("watcher password"));
    press("btnLogin");
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::ConnectionsDialog || !openMessages().isEmpty(), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);

    // The profile's row in the connection list connects; the explorer opens on the schema lists.
    QQuickItem *connect = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((connect = connectButton()) != nullptr, kTimeoutMs);
    press(connect);
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::DatabaseExplorerDialog || !openMessages().isEmpty(), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(model->CONNECTION_VO()->CONNECTION_ID(), m_connectionId);
    press("btnDBMonitor");
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::DatabaseMonitorDialog || !openMessages().isEmpty(), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    DatabaseMonitorComponent *monitor = m_application->dialogUtils()->dlgDatabaseMonitorView();
    QCOMPARE(monitor->tabCaptions().value(0), QStringLiteral("Sessions"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSessions().contains(extraPid), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(!findShown(window(), "btnDetailsView")->isEnabled());

    // Its detail view: the first tab holds the session's query.
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), kTimeoutMs);
    QVERIFY(selectSession(extraPid));
    QCOMPARE(model->DB_MONITOR_SESSION_SELECTED_ROW().childText("ClientUser"),
             qEnvironmentVariable("ORNAVEL_TEST_PG_USER"));
    press("btnDetailsView");
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::DatabaseMonitorDetailViewDialog ||
                                 !openMessages().isEmpty(),
                             kTimeoutMs);
    DatabaseMonitorDetailViewComponent *detail = m_application->dialogUtils()->dlgDatabaseMonitorDetailView();
    QVERIFY(!detail->tabCaptions().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(detail->rowCount() > 0 || !openMessages().isEmpty(), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    QString shown;
    for (const ornavel::Document &row : detail->DETAILS_VIEW_XML_DATA()) {
        for (const ornavel::Document &cell : row.children())
            shown += cell.ownText() + QLatin1Char('\n');
    }
    QVERIFY2(shown.contains(marker), qPrintable(shown));

    // Back on the monitor, a refresh lists a session that started since.
    press("btnBack");
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseMonitorDialog);
    QVERIFY(shownSessions().contains(extraPid));
    PgAdmin later(m_database->name());
    QVERIFY2(later.ok(), qPrintable(later.error()));
    const QString laterPid = later.scalar(QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(!shownSessions().contains(laterPid));
    press("btnRefresh");
    QTRY_VERIFY_WITH_TIMEOUT(shownSessions().contains(laterPid) || !openMessages().isEmpty(), kTimeoutMs);
    QCOMPARE(openMessages(), QStringList());
    QVERIFY(shownSessions().contains(extraPid));
    // The session chosen before is still the selected one.
    QCOMPARE(monitor->gridModel()->selectedElement().childText("SID"), extraPid);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_monitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_monitor.moc"
