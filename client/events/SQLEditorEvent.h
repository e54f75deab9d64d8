/*
 * Carries the SQL editor's query parameters to SQLEditorCommand; params has no default, so the
 * raiser has to pass a pointer explicitly.
 */
#pragma once

#include "events/AppEvent.h"
#include "vo/ParamsVO.h"

#include <QSharedPointer>

class SQLEditorEvent final : public AppEvent
{
public:
    static inline const QString EVENT_SQLEDITOR_EVENT = QStringLiteral("SQLEditorEvent");

    SQLEditorEvent(const QString &name, QSharedPointer<ParamsVO> params)
        : AppEvent(name), SQLEditorQueryParams(std::move(params))
    {
    }

    QSharedPointer<ParamsVO> SQLEditorQueryParams;
};
