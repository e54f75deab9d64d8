/*
 * Carries a database monitor request: the base class name selects the command, while EVENT_TYPE
 * separates the header and data requests of the monitor and of its detail view.
 */
#pragma once

#include "events/AppEvent.h"
#include "vo/ParamsVO.h"

#include <QSharedPointer>

class DbmonitorEvent final : public AppEvent
{
public:
    static inline const QString EVENT_DB_MONITOR = QStringLiteral("dbMonitorEvent");
    static inline const QString TYPE_GET_DBMONITOR_HEADER = QStringLiteral("getDBMonitorHeader");
    static inline const QString TYPE_GET_DBMONITOR_DATA = QStringLiteral("getDBMonitorData");
    static inline const QString TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER =
        QStringLiteral("getDBMonitorDetailViewHeader");
    static inline const QString TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA =
        QStringLiteral("getDBMonitorDetailViewData");
    /* Left out, params gives a null PARAMS_VO, so a reader has to test it before use. */
    DbmonitorEvent(const QString &name, QString type, QSharedPointer<ParamsVO> params = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), PARAMS_VO(std::move(params))
    {
    }

    QString EVENT_TYPE;
    QSharedPointer<ParamsVO> PARAMS_VO;
};
