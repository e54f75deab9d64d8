#pragma once

#include "core/Result.h"
#include "targets/Target.h"

#include <QString>

namespace ornavel::gateway {

/// The database monitor: its tabs, each tab's rows, and the detail view of a monitored session.
/// Every query here is our own; the only value from a request, the session id, is bound.
namespace monitor {

/// The object type that the session tabs name for their detail view.
inline constexpr const char *sessionObjectType = "MONITOR_SESSION";

/// Whether a "Get_Detail_View" request is the monitor's rather than the explorer's.
[[nodiscard]] bool isMonitorObjectType(const QString &objectTypeName);

/// The tabs ("DBMonitor_Object"): one element per tab with "@ScreenId", "@Name", "@ObjectTypeName"
/// and "@IsDeatilViewEnabled".
[[nodiscard]] QString screens(TargetType database);

/// One tab's rows ("DBMonitor").
[[nodiscard]] Result<QString> data(TargetConnection &connection, const QString &screenId);

/// The detail tabs of a monitored row ("Get_Detail_View" with an empty SCREEN_ID).
[[nodiscard]] Result<QString> detailScreens(TargetType database, const QString &objectTypeName);

/// One detail tab of session `sid`: its current query, its locks, its details. A session that
/// has ended is a NotFound error.
[[nodiscard]] Result<QString> detailData(TargetConnection &connection, const QString &objectTypeName,
                                         const QString &screenId, const QString &sid);

} // namespace monitor

} // namespace ornavel::gateway
