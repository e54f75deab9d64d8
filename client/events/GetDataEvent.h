/*
 * Carries an explorer request: GetDataCommand passes EVENT_TYPE and PARAMS_VO to its delegate, and
 * picks the reply's handler by comparing the response's type with the TYPE_ constants here.
 */
#pragma once

#include "events/AppEvent.h"
#include "vo/ParamsVO.h"

#include <QSharedPointer>

class GetDataEvent final : public AppEvent
{
public:
    static inline const QString EVENT_GET_DATA = QStringLiteral("getDataEvent");
    static inline const QString TYPE_GET_DATABASE_DATA = QStringLiteral("getDatabaseData");
    static inline const QString TYPE_GET_DDL_DATA = QStringLiteral("getDDLData");
    static inline const QString TYPE_GET_GENERATE_INSERT_STATEMENT =
        QStringLiteral("generateInsertStatement");
    /* PARAMS_VO is null unless params is passed. */
    GetDataEvent(const QString &name, QString type, QSharedPointer<ParamsVO> params = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), PARAMS_VO(std::move(params))
    {
    }

    QString EVENT_TYPE;
    QSharedPointer<ParamsVO> PARAMS_VO;
};
