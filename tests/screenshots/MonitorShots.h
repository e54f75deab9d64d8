#pragma once

#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "ui/views/DatabaseMonitorComponent.h"
#include "util/DialogUtils.h"

#include <QCoreApplication>
#include <QStringList>

/// The monitor's shots: sessions with an active one coloured, the row-count chart, and the detail
/// view of a session. The model is filled as the monitor's replies would fill it.
namespace monitorshots {

inline ornavel::Document parsed(const char *xml)
{
    return ornavel::Document::parse(QByteArray(xml)).document;
}

inline QStringList names()
{
    return {QStringLiteral("monitor"), QStringLiteral("monitor-chart"), QStringLiteral("monitor-detail")};
}

/// The monitor with sessions (an active one coloured) and a selected row, its chart after a few
/// refreshes, or the detail view of a session; documents as the gateway sends them. False for a
/// shot that is not the monitor's.
inline bool arrange(const QString &screen, DialogUtils *navigator)
{
    if (!names().contains(screen))
        return false;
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
    return true;
}

} // namespace monitorshots
