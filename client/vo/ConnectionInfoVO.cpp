/*
 * Keeps one connection profile as observable properties, fills it from a listing and turns it back
 * into fields to send. Every change of a property goes through a setter that signals only real
 * changes, and both setxml() and clone() use that path. The password marks and the forget flag are
 * plain members outside the property system, so wireFields() and clone() deal with them
 * separately.
 */
#include "vo/ConnectionInfoVO.h"

#include "model/ORNAVELMODEL.h"
#include "vo/UserInfoVO.h"

#include <QMetaProperty>

ConnectionInfoVO::ConnectionInfoVO(QObject *parent) : QObject(parent) {}

QSharedPointer<ConnectionInfoVO> ConnectionInfoVO::create()
{
    // Use this rather than the constructor when the record is to be shared: sharedFromThis() needs
    // a shared pointer that already owns the object.
    return RecordSupport::adopt(new ConnectionInfoVO);
}

void ConnectionInfoVO::setCONNECTION_ID(double value)
{
    // An equal value ends here without a signal, which keeps two-way bindings from calling each
    // other endlessly. The exact comparison suits whole-number ids, which a double holds exactly
    // up to 2^53.
    if (m_CONNECTION_ID == value) {
        return;
    }
    // Stored before the signal, so a slot that reads the property sees the new value. The other
    // setters keep the same order.
    m_CONNECTION_ID = value;
    Q_EMIT CONNECTION_IDChanged();
}

void ConnectionInfoVO::setDB_TYPE_CD(const QString &value)
{
    // Qt treats a null and an empty QString as equal, so setting "" on a text that was never set
    // sends no signal.
    if (m_DB_TYPE_CD == value) {
        return;
    }
    m_DB_TYPE_CD = value;
    Q_EMIT DB_TYPE_CDChanged();
}

void ConnectionInfoVO::setCONNECTION_NAME(const QString &value)
{
    if (m_CONNECTION_NAME == value) {
        return;
    }
    m_CONNECTION_NAME = value;
    Q_EMIT CONNECTION_NAMEChanged();
}

void ConnectionInfoVO::setCONNECTION_DESCRIPTION(const QString &value)
{
    if (m_CONNECTION_DESCRIPTION == value) {
        return;
    }
    m_CONNECTION_DESCRIPTION = value;
    Q_EMIT CONNECTION_DESCRIPTIONChanged();
}

void ConnectionInfoVO::setDB_HOST_NAME(const QString &value)
{
    if (m_DB_HOST_NAME == value) {
        return;
    }
    m_DB_HOST_NAME = value;
    Q_EMIT DB_HOST_NAMEChanged();
}

void ConnectionInfoVO::setDB_PORT_ID(const QString &value)
{
    // The port is kept as text exactly as given; no number or range check happens here.
    if (m_DB_PORT_ID == value) {
        return;
    }
    m_DB_PORT_ID = value;
    Q_EMIT DB_PORT_IDChanged();
}

void ConnectionInfoVO::setDB_NAME(const QString &value)
{
    if (m_DB_NAME == value) {
        return;
    }
    m_DB_NAME = value;
    Q_EMIT DB_NAMEChanged();
}

void ConnectionInfoVO::setDB_USER_NAME(const QString &value)
{
    if (m_DB_USER_NAME == value) {
        return;
    }
    m_DB_USER_NAME = value;
    Q_EMIT DB_USER_NAMEChanged();
}

void ConnectionInfoVO::setDB_USER_PASSWORD(const QString &value)
{
    if (m_DB_USER_PASSWORD == value) {
        return;
    }
    m_DB_USER_PASSWORD = value;
    Q_EMIT DB_USER_PASSWORDChanged();
}

void ConnectionInfoVO::setCONNECTION_GROUP_NAME(const QString &value)
{
    if (m_CONNECTION_GROUP_NAME == value) {
        return;
    }
    m_CONNECTION_GROUP_NAME = value;
    Q_EMIT CONNECTION_GROUP_NAMEChanged();
}

void ConnectionInfoVO::setCONNECTION_ENV_CD(const QString &value)
{
    if (m_CONNECTION_ENV_CD == value) {
        return;
    }
    m_CONNECTION_ENV_CD = value;
    Q_EMIT CONNECTION_ENV_CDChanged();
}

void ConnectionInfoVO::setDB_ACCESS_MODE_CD(const QString &value)
{
    if (m_DB_ACCESS_MODE_CD == value) {
        return;
    }
    m_DB_ACCESS_MODE_CD = value;
    Q_EMIT DB_ACCESS_MODE_CDChanged();
}

void ConnectionInfoVO::setREPO_FILE_NAME(const QString &value)
{
    if (m_REPO_FILE_NAME == value) {
        return;
    }
    m_REPO_FILE_NAME = value;
    Q_EMIT REPO_FILE_NAMEChanged();
}

void ConnectionInfoVO::setREPO_DATE_TIME(const QString &value)
{
    if (m_REPO_DATE_TIME == value) {
        return;
    }
    m_REPO_DATE_TIME = value;
    Q_EMIT REPO_DATE_TIMEChanged();
}

void ConnectionInfoVO::setDB_VERSION(const QString &value)
{
    if (m_DB_VERSION == value) {
        return;
    }
    m_DB_VERSION = value;
    Q_EMIT DB_VERSIONChanged();
}

// Normally filled by setxml() from the logged-in user rather than from the listing.
void ConnectionInfoVO::setUSERGUID(int value)
{
    if (m_USERGUID == value) {
        return;
    }
    m_USERGUID = value;
    Q_EMIT USERGUIDChanged();
}

// Overwrites every property, so a reused record keeps no old field values. The setters signal one
// by one, so a slot that runs during the call can see a record that is only partly filled. The
// forget flag is not touched.
void ConnectionInfoVO::setxml(const ornavel::Document &element)
{
    // A profile is listed under these lower-case names but sent under the field names.
    setCONNECTION_ID(RecordSupport::wholeNumberOf(element.childText("con_id")));
    // An absent child also replaces the initial "ORA" with an empty text.
    setDB_TYPE_CD(element.childText("db_typ_cd"));
    setCONNECTION_NAME(element.childText("con_nme"));
    setCONNECTION_DESCRIPTION(element.childText("con_description"));
    setDB_HOST_NAME(element.childText("db_host_nme"));
    setDB_PORT_ID(element.childText("db_port_id"));
    setDB_NAME(element.childText("db_nme"));
    setDB_USER_NAME(element.childText("db_usr_nme"));
    setDB_USER_PASSWORD(element.childText("db_usr_pwd"));
    setCONNECTION_GROUP_NAME(element.childText("con_grp_nme"));
    setCONNECTION_ENV_CD(element.childText("con_env_cd"));
    setDB_ACCESS_MODE_CD(element.childText("db_access_mode_cd"));
    setREPO_FILE_NAME(element.childText("repo_file_nme"));
    setREPO_DATE_TIME(element.childText("repo_date_time"));
    setDB_VERSION(element.childText("db_Version"));
    // Three cases: no attribute leaves the record unmarked, "yes" marks it with a saved password,
    // and "no" marks it without one.
    const QString saved = element.value(QStringLiteral("@PasswordSaved"));
    setPasswordMark(!saved.isEmpty(), RecordSupport::isYesOrTrue(saved));
    const UserInfoVO *user = ORNAVELMODEL::getInstance()->USER_INFO();
    // 0 stands for no user in the model.
    setUSERGUID(user ? user->USER_ID() : 0);
}

void ConnectionInfoVO::setPasswordMark(bool marked, bool saved)
{
    m_passwordMarked = marked;
    // Keeps the rule that saved implies marked: the arguments false and true store false for both.
    m_passwordSaved = marked && saved;
}

QList<WireField> ConnectionInfoVO::wireFields() const
{
    QList<WireField> fields = RecordSupport::wireFieldsOf(*this);
    // Both flags are needed: a forget request on an unmarked record adds nothing, so a server that
    // does not mark passwords is not sent the extra field.
    if (m_passwordMarked && m_forgetPassword)
        fields.append({QByteArrayLiteral("FORGET_PASSWORD"), WireField::Kind::Text, QStringLiteral("yes")});
    return fields;
}

QSharedPointer<ConnectionInfoVO> ConnectionInfoVO::clone() const
{
    const QSharedPointer<ConnectionInfoVO> copy = create();
    const QMetaObject *meta = metaObject();
    // Starts at propertyOffset() to leave out what QObject itself declares, such as objectName. A
    // new Q_PROPERTY with READ and WRITE is therefore copied without a change here.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        meta->property(i).write(copy.data(), meta->property(i).read(this));
    // Not properties, so the loop misses them; a new plain member needs its own line here.
    copy->m_passwordMarked = m_passwordMarked;
    copy->m_passwordSaved = m_passwordSaved;
    copy->m_forgetPassword = m_forgetPassword;
    return copy;
}
