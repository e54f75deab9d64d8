#pragma once

#include "events/AppEvent.h"

/// The user leaves: the session ends on the server where it can be told, and here in any case.
class LogoutEvent final : public AppEvent
{
public:
    static inline const QString EVENT_LOGOUT = QStringLiteral("logoutEvent");

    explicit LogoutEvent(const QString &name) : AppEvent(name) {}
};
