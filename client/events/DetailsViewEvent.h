/*
 * Carries a detail view request: the name routes it to a command and EVENT_TYPE tells a headers
 * request from a data request.
 */
#pragma once

#include "events/AppEvent.h"
#include "vo/ParamsVO.h"

#include <QSharedPointer>

class DetailsViewEvent final : public AppEvent
{
public:
    static inline const QString EVENT_DETAILS_VIEW = QStringLiteral("detailsViewEvent");
    static inline const QString TYPE_GET_DETAILS_VIEW_DATA = QStringLiteral("getDetailsViewData");
    static inline const QString TYPE_GET_DETAILS_VIEW_HEADERS = QStringLiteral("getDetailsViewHeaders");
    DetailsViewEvent(const QString &name, QString type, QSharedPointer<ParamsVO> params = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), PARAMS_VO(std::move(params))
    {
    }

    QString EVENT_TYPE;
    /* Null when the constructor's third argument is left out. */
    QSharedPointer<ParamsVO> PARAMS_VO;
};
