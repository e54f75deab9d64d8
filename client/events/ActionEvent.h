#pragma once

#include "events/AppEvent.h"
#include "vo/ParamsVO.h"

#include <QSharedPointer>

class ActionEvent final : public AppEvent
{
public:
    static inline const QString EVENT_ACTION = QStringLiteral("actionEvent");
    static inline const QString TYPE_GET_ACTIONS = QStringLiteral("getActionsEvent");
    static inline const QString TYPE_GET_ACTIONS_QUERY = QStringLiteral("getActionsQueryEvent");
    static inline const QString TYPE_EXECUTE_ACTIONS_QUERY = QStringLiteral("executeActionsQueryEvent");
    /// The list, the statement and the execution of an action on a monitored row: as the three
    /// above, for the monitor tab's object type (DB_MONITOR_ACTION_OBJECT_TYPE).
    static inline const QString TYPE_GET_MONITOR_ACTIONS = QStringLiteral("getMonitorActionsEvent");
    static inline const QString TYPE_GET_MONITOR_ACTIONS_QUERY =
        QStringLiteral("getMonitorActionsQueryEvent");
    static inline const QString TYPE_EXECUTE_MONITOR_ACTIONS_QUERY =
        QStringLiteral("executeMonitorActionsQueryEvent");
    ActionEvent(const QString &name, QString type, QSharedPointer<ParamsVO> params = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), PARAMS_VO(std::move(params))
    {
    }

    QString EVENT_TYPE;
    QSharedPointer<ParamsVO> PARAMS_VO;
};
