/*
 * Asks for the schema lists; its name alone is the request.
 */
#pragma once

#include "events/AppEvent.h"

class SchemaEvent final : public AppEvent
{
public:
    static inline const QString EVENT_SCHEMA = QStringLiteral("getSchemaEvent");

    explicit SchemaEvent(const QString &name) : AppEvent(name) {}
};
