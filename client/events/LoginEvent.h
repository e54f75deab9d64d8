/*
 * Carries the user name and password to LoginCommand, which hands both to its delegate; either
 * defaults to an empty string.
 */
#pragma once

#include "events/AppEvent.h"

class LoginEvent final : public AppEvent
{
public:
    static inline const QString EVENT_CHECK_LOGIN_DETAILS = QStringLiteral("checkLoginDetailsEvent");

    explicit LoginEvent(const QString &name, QString username = {}, QString password = {})
        : AppEvent(name), Username(std::move(username)), Password(std::move(password))
    {
    }

    QString Username;
    QString Password;
};
