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
    ActionEvent(const QString &name, QString type, QSharedPointer<ParamsVO> params = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), PARAMS_VO(std::move(params))
    {
    }

    QString EVENT_TYPE;
    QSharedPointer<ParamsVO> PARAMS_VO;
};
