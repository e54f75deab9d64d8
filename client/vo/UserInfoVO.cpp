/*
 * Implements the user record: setProperties() reads two attributes and passes those present
 * through the setters, so loading notifies bound views just as a direct change does.
 */
#include "vo/UserInfoVO.h"

#include "settings/ApplicationSettings.h"

UserInfoVO::UserInfoVO(QObject *parent) : QObject(parent) {}

QSharedPointer<UserInfoVO> UserInfoVO::create()
{
    return RecordSupport::adopt(new UserInfoVO);
}

void UserInfoVO::setUSER_ID(int value)
{
    if (m_USER_ID == value) {
        return;
    }
    // Stored before the signal, so a slot that calls USER_ID() already reads the new value.
    m_USER_ID = value;
    Q_EMIT USER_IDChanged();
}

void UserInfoVO::setUSER_NAME(const QString &value)
{
    if (m_USER_NAME == value) {
        return;
    }
    m_USER_NAME = value;
    Q_EMIT USER_NAMEChanged();
}

void UserInfoVO::setProperties(const ornavel::Document &element)
{
    const QString userId = element.value(ApplicationSettings::USER_ID_ATTRIBUTE);
    if (!userId.isEmpty()) {
        setUSER_ID(RecordSupport::integerOf(userId));
    }
    const QString userName = element.value(ApplicationSettings::USER_NAME_ATTRIBUTE);
    if (!userName.isEmpty()) {
        setUSER_NAME(userName);
    }
}
