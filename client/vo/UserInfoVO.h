#pragma once

#include "vo/RecordSupport.h"

#include <Document.h>

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

/// The logged-in user.

class UserInfoVO final : public QObject, public QEnableSharedFromThis<UserInfoVO>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserInfoVO)
    Q_PROPERTY(int USER_ID READ USER_ID WRITE setUSER_ID NOTIFY USER_IDChanged)
    Q_PROPERTY(QString USER_NAME READ USER_NAME WRITE setUSER_NAME NOTIFY USER_NAMEChanged)

public:
    explicit UserInfoVO(QObject *parent = nullptr);
    /// A fresh record, shared: the model and anyone who took it out keep it alive.
    [[nodiscard]] static QSharedPointer<UserInfoVO> create();

    [[nodiscard]] int USER_ID() const { return m_USER_ID; }
    void setUSER_ID(int value);
    [[nodiscard]] QString USER_NAME() const { return m_USER_NAME; }
    void setUSER_NAME(const QString &value);

    /// Fills the record from the "@UserId" and "@UserName" of one element; an absent or empty
    /// attribute leaves the field as it is.
    void setProperties(const ornavel::Document &element);

Q_SIGNALS:
    void USER_IDChanged();
    void USER_NAMEChanged();

private:
    int m_USER_ID = 0;
    QString m_USER_NAME;
};
