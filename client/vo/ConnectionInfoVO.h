#pragma once

#include "vo/RecordSupport.h"

#include <Document.h>

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

/// A database connection profile. It travels to the service as elements named like its fields,
/// in field order (wireFields()); it is read from a listing under lower-case child names (setxml).

class ConnectionInfoVO final : public QObject, public QEnableSharedFromThis<ConnectionInfoVO>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionInfoVO)
    Q_PROPERTY(double CONNECTION_ID READ CONNECTION_ID WRITE setCONNECTION_ID NOTIFY CONNECTION_IDChanged)
    Q_PROPERTY(QString DB_TYPE_CD READ DB_TYPE_CD WRITE setDB_TYPE_CD NOTIFY DB_TYPE_CDChanged)
    Q_PROPERTY(
        QString CONNECTION_NAME READ CONNECTION_NAME WRITE setCONNECTION_NAME NOTIFY CONNECTION_NAMEChanged)
    Q_PROPERTY(QString CONNECTION_DESCRIPTION READ CONNECTION_DESCRIPTION WRITE setCONNECTION_DESCRIPTION
                   NOTIFY CONNECTION_DESCRIPTIONChanged)
    Q_PROPERTY(QString DB_HOST_NAME READ DB_HOST_NAME WRITE setDB_HOST_NAME NOTIFY DB_HOST_NAMEChanged)
    Q_PROPERTY(QString DB_PORT_ID READ DB_PORT_ID WRITE setDB_PORT_ID NOTIFY DB_PORT_IDChanged)
    Q_PROPERTY(QString DB_NAME READ DB_NAME WRITE setDB_NAME NOTIFY DB_NAMEChanged)
    Q_PROPERTY(QString DB_USER_NAME READ DB_USER_NAME WRITE setDB_USER_NAME NOTIFY DB_USER_NAMEChanged)
    Q_PROPERTY(QString DB_USER_PASSWORD READ DB_USER_PASSWORD WRITE setDB_USER_PASSWORD NOTIFY
                   DB_USER_PASSWORDChanged)
    Q_PROPERTY(QString CONNECTION_GROUP_NAME READ CONNECTION_GROUP_NAME WRITE setCONNECTION_GROUP_NAME NOTIFY
                   CONNECTION_GROUP_NAMEChanged)
    Q_PROPERTY(QString CONNECTION_ENV_CD READ CONNECTION_ENV_CD WRITE setCONNECTION_ENV_CD NOTIFY
                   CONNECTION_ENV_CDChanged)
    Q_PROPERTY(QString DB_ACCESS_MODE_CD READ DB_ACCESS_MODE_CD WRITE setDB_ACCESS_MODE_CD NOTIFY
                   DB_ACCESS_MODE_CDChanged)
    Q_PROPERTY(
        QString REPO_FILE_NAME READ REPO_FILE_NAME WRITE setREPO_FILE_NAME NOTIFY REPO_FILE_NAMEChanged)
    Q_PROPERTY(
        QString REPO_DATE_TIME READ REPO_DATE_TIME WRITE setREPO_DATE_TIME NOTIFY REPO_DATE_TIMEChanged)
    Q_PROPERTY(QString DB_VERSION READ DB_VERSION WRITE setDB_VERSION NOTIFY DB_VERSIONChanged)
    Q_PROPERTY(int USERGUID READ USERGUID WRITE setUSERGUID NOTIFY USERGUIDChanged)

public:
    explicit ConnectionInfoVO(QObject *parent = nullptr);
    /// A fresh record, shared: the model and anyone who took it out keep it alive.
    [[nodiscard]] static QSharedPointer<ConnectionInfoVO> create();

    [[nodiscard]] double CONNECTION_ID() const { return m_CONNECTION_ID; }
    void setCONNECTION_ID(double value);
    [[nodiscard]] QString DB_TYPE_CD() const { return m_DB_TYPE_CD; }
    void setDB_TYPE_CD(const QString &value);
    [[nodiscard]] QString CONNECTION_NAME() const { return m_CONNECTION_NAME; }
    void setCONNECTION_NAME(const QString &value);
    [[nodiscard]] QString CONNECTION_DESCRIPTION() const { return m_CONNECTION_DESCRIPTION; }
    void setCONNECTION_DESCRIPTION(const QString &value);
    [[nodiscard]] QString DB_HOST_NAME() const { return m_DB_HOST_NAME; }
    void setDB_HOST_NAME(const QString &value);
    [[nodiscard]] QString DB_PORT_ID() const { return m_DB_PORT_ID; }
    void setDB_PORT_ID(const QString &value);
    [[nodiscard]] QString DB_NAME() const { return m_DB_NAME; }
    void setDB_NAME(const QString &value);
    [[nodiscard]] QString DB_USER_NAME() const { return m_DB_USER_NAME; }
    void setDB_USER_NAME(const QString &value);
    [[nodiscard]] QString DB_USER_PASSWORD() const { return m_DB_USER_PASSWORD; }
    void setDB_USER_PASSWORD(const QString &value);
    [[nodiscard]] QString CONNECTION_GROUP_NAME() const { return m_CONNECTION_GROUP_NAME; }
    void setCONNECTION_GROUP_NAME(const QString &value);
    [[nodiscard]] QString CONNECTION_ENV_CD() const { return m_CONNECTION_ENV_CD; }
    void setCONNECTION_ENV_CD(const QString &value);
    [[nodiscard]] QString DB_ACCESS_MODE_CD() const { return m_DB_ACCESS_MODE_CD; }
    void setDB_ACCESS_MODE_CD(const QString &value);
    [[nodiscard]] QString REPO_FILE_NAME() const { return m_REPO_FILE_NAME; }
    void setREPO_FILE_NAME(const QString &value);
    [[nodiscard]] QString REPO_DATE_TIME() const { return m_REPO_DATE_TIME; }
    void setREPO_DATE_TIME(const QString &value);
    [[nodiscard]] QString DB_VERSION() const { return m_DB_VERSION; }
    void setDB_VERSION(const QString &value);
    [[nodiscard]] int USERGUID() const { return m_USERGUID; }
    void setUSERGUID(int value);

    /// Fills every field from the child elements of one profile element ("con_id", "db_typ_cd", ...);
    /// an absent child gives "" (0 for the id). USERGUID comes from the logged-in user in the model.
    void setxml(const ornavel::Document &element);
    /// The fields in order, as they are sent; FORGET_PASSWORD after them when forgetPassword() is
    /// set, which only a server that marks saved passwords is sent.
    [[nodiscard]] QList<WireField> wireFields() const;

    // Not fields of the record: what a server that keeps passwords to itself says about them.
    /// The listing said whether a password is saved ("@PasswordSaved"); such a server sends none.
    [[nodiscard]] bool passwordMarked() const { return m_passwordMarked; }
    /// The listing marked a saved password.
    [[nodiscard]] bool passwordSaved() const { return m_passwordSaved; }
    void setPasswordMark(bool marked, bool saved);
    /// Ask the server to drop the saved password on the next save.
    [[nodiscard]] bool forgetPassword() const { return m_forgetPassword; }
    void setForgetPassword(bool forget) { m_forgetPassword = forget; }

    /// A new record with every field and mark of this one, for editing without touching it.
    [[nodiscard]] QSharedPointer<ConnectionInfoVO> clone() const;

Q_SIGNALS:
    void CONNECTION_IDChanged();
    void DB_TYPE_CDChanged();
    void CONNECTION_NAMEChanged();
    void CONNECTION_DESCRIPTIONChanged();
    void DB_HOST_NAMEChanged();
    void DB_PORT_IDChanged();
    void DB_NAMEChanged();
    void DB_USER_NAMEChanged();
    void DB_USER_PASSWORDChanged();
    void CONNECTION_GROUP_NAMEChanged();
    void CONNECTION_ENV_CDChanged();
    void DB_ACCESS_MODE_CDChanged();
    void REPO_FILE_NAMEChanged();
    void REPO_DATE_TIMEChanged();
    void DB_VERSIONChanged();
    void USERGUIDChanged();

private:
    double m_CONNECTION_ID = 0;
    QString m_DB_TYPE_CD = QStringLiteral("ORA");
    QString m_CONNECTION_NAME;
    QString m_CONNECTION_DESCRIPTION;
    QString m_DB_HOST_NAME;
    QString m_DB_PORT_ID;
    QString m_DB_NAME;
    QString m_DB_USER_NAME;
    QString m_DB_USER_PASSWORD;
    QString m_CONNECTION_GROUP_NAME;
    QString m_CONNECTION_ENV_CD;
    QString m_DB_ACCESS_MODE_CD;
    QString m_REPO_FILE_NAME;
    QString m_REPO_DATE_TIME;
    QString m_DB_VERSION;
    int m_USERGUID = 0;
    bool m_passwordMarked = false;
    bool m_passwordSaved = false;
    bool m_forgetPassword = false;
};
