/*
 * Changes the fields of a ParamsVO record and fills them from a grid row. Each setter compares,
 * stores and then signals, so a listener hears of real changes alone and already reads the new
 * value through the getter. setProperties matches cells to fields by name through the Qt
 * meta-object and writes through the same setters, which means a row that brings no new values
 * raises no signals. OWNER is settled last because two cell names can supply it.
 */
#include "vo/ParamsVO.h"

#include <QMetaProperty>

ParamsVO::ParamsVO(QObject *parent) : QObject(parent) {}

// Made without a parent, so the shared pointers are the sole owners; the deleter from adopt uses
// deleteLater while a QCoreApplication exists and a plain delete otherwise.
QSharedPointer<ParamsVO> ParamsVO::create()
{
    return RecordSupport::adopt(new ParamsVO);
}

// The equality check also keeps two-way bindings from looping: when a listener writes the same
// value back, that second call returns before it emits. Setting 0 on a fresh record is silent too,
// as 0 is the starting value.
void ParamsVO::setCONNECTIONID(int value)
{
    if (m_CONNECTIONID == value) {
        return;
    }
    m_CONNECTIONID = value;
    Q_EMIT CONNECTIONIDChanged();
}

// QString comparison is case-sensitive and treats null and empty as equal: going from "emp" to
// "EMP" is announced, while setting an empty text on a fresh record is not.
void ParamsVO::setACTION_NAME(const QString &value)
{
    if (m_ACTION_NAME == value) {
        return;
    }
    m_ACTION_NAME = value;
    Q_EMIT ACTION_NAMEChanged();
}

void ParamsVO::setOWNER(const QString &value)
{
    if (m_OWNER == value) {
        return;
    }
    m_OWNER = value;
    Q_EMIT OWNERChanged();
}

void ParamsVO::setTABLE_NAME(const QString &value)
{
    if (m_TABLE_NAME == value) {
        return;
    }
    m_TABLE_NAME = value;
    Q_EMIT TABLE_NAMEChanged();
}

void ParamsVO::setCONSTRAINT_NAME(const QString &value)
{
    if (m_CONSTRAINT_NAME == value) {
        return;
    }
    m_CONSTRAINT_NAME = value;
    Q_EMIT CONSTRAINT_NAMEChanged();
}

void ParamsVO::setINDEX_NAME(const QString &value)
{
    if (m_INDEX_NAME == value) {
        return;
    }
    m_INDEX_NAME = value;
    Q_EMIT INDEX_NAMEChanged();
}

void ParamsVO::setTRIGGER_NAME(const QString &value)
{
    if (m_TRIGGER_NAME == value) {
        return;
    }
    m_TRIGGER_NAME = value;
    Q_EMIT TRIGGER_NAMEChanged();
}

void ParamsVO::setVIEW_NAME(const QString &value)
{
    if (m_VIEW_NAME == value) {
        return;
    }
    m_VIEW_NAME = value;
    Q_EMIT VIEW_NAMEChanged();
}

void ParamsVO::setMVIEW_NAME(const QString &value)
{
    if (m_MVIEW_NAME == value) {
        return;
    }
    m_MVIEW_NAME = value;
    Q_EMIT MVIEW_NAMEChanged();
}

void ParamsVO::setSEQUENCE_NAME(const QString &value)
{
    if (m_SEQUENCE_NAME == value) {
        return;
    }
    m_SEQUENCE_NAME = value;
    Q_EMIT SEQUENCE_NAMEChanged();
}

void ParamsVO::setTYPE_NAME(const QString &value)
{
    if (m_TYPE_NAME == value) {
        return;
    }
    m_TYPE_NAME = value;
    Q_EMIT TYPE_NAMEChanged();
}

void ParamsVO::setFUNCTION_NAME(const QString &value)
{
    if (m_FUNCTION_NAME == value) {
        return;
    }
    m_FUNCTION_NAME = value;
    Q_EMIT FUNCTION_NAMEChanged();
}

void ParamsVO::setPROCEDURE_NAME(const QString &value)
{
    if (m_PROCEDURE_NAME == value) {
        return;
    }
    m_PROCEDURE_NAME = value;
    Q_EMIT PROCEDURE_NAMEChanged();
}

void ParamsVO::setDATABASE_LINK_NAME(const QString &value)
{
    if (m_DATABASE_LINK_NAME == value) {
        return;
    }
    m_DATABASE_LINK_NAME = value;
    Q_EMIT DATABASE_LINK_NAMEChanged();
}

void ParamsVO::setUSER_NAME(const QString &value)
{
    if (m_USER_NAME == value) {
        return;
    }
    m_USER_NAME = value;
    Q_EMIT USER_NAMEChanged();
}

void ParamsVO::setOBJECT_TYPE_NAME(const QString &value)
{
    if (m_OBJECT_TYPE_NAME == value) {
        return;
    }
    m_OBJECT_TYPE_NAME = value;
    Q_EMIT OBJECT_TYPE_NAMEChanged();
}

void ParamsVO::setPACKAGE_NAME(const QString &value)
{
    if (m_PACKAGE_NAME == value) {
        return;
    }
    m_PACKAGE_NAME = value;
    Q_EMIT PACKAGE_NAMEChanged();
}

void ParamsVO::setPACKAGE_BODY_NAME(const QString &value)
{
    if (m_PACKAGE_BODY_NAME == value) {
        return;
    }
    m_PACKAGE_BODY_NAME = value;
    Q_EMIT PACKAGE_BODY_NAMEChanged();
}

void ParamsVO::setQUERY_STRING(const QString &value)
{
    if (m_QUERY_STRING == value) {
        return;
    }
    m_QUERY_STRING = value;
    Q_EMIT QUERY_STRINGChanged();
}

void ParamsVO::setSCHEMA_NAME(const QString &value)
{
    if (m_SCHEMA_NAME == value) {
        return;
    }
    m_SCHEMA_NAME = value;
    Q_EMIT SCHEMA_NAMEChanged();
}

void ParamsVO::setSYNONYM_NAME(const QString &value)
{
    if (m_SYNONYM_NAME == value) {
        return;
    }
    m_SYNONYM_NAME = value;
    Q_EMIT SYNONYM_NAMEChanged();
}

// A fresh record holds -1 here, so a first call with 0 is a change and is announced, unlike for
// CONNECTIONID and USERGUID.
void ParamsVO::setSCHEMA_INDEX(int value)
{
    if (m_SCHEMA_INDEX == value) {
        return;
    }
    m_SCHEMA_INDEX = value;
    Q_EMIT SCHEMA_INDEXChanged();
}

void ParamsVO::setTABLE_SPACE(const QString &value)
{
    if (m_TABLE_SPACE == value) {
        return;
    }
    m_TABLE_SPACE = value;
    Q_EMIT TABLE_SPACEChanged();
}

void ParamsVO::setDIRECTORY_NAME(const QString &value)
{
    if (m_DIRECTORY_NAME == value) {
        return;
    }
    m_DIRECTORY_NAME = value;
    Q_EMIT DIRECTORY_NAMEChanged();
}

void ParamsVO::setPROFILE_NAME(const QString &value)
{
    if (m_PROFILE_NAME == value) {
        return;
    }
    m_PROFILE_NAME = value;
    Q_EMIT PROFILE_NAMEChanged();
}

void ParamsVO::setROLE_NAME(const QString &value)
{
    if (m_ROLE_NAME == value) {
        return;
    }
    m_ROLE_NAME = value;
    Q_EMIT ROLE_NAMEChanged();
}

void ParamsVO::setSCREEN_ID(const QString &value)
{
    if (m_SCREEN_ID == value) {
        return;
    }
    m_SCREEN_ID = value;
    Q_EMIT SCREEN_IDChanged();
}

void ParamsVO::setTYPE_BODY(const QString &value)
{
    if (m_TYPE_BODY == value) {
        return;
    }
    m_TYPE_BODY = value;
    Q_EMIT TYPE_BODYChanged();
}

void ParamsVO::setCONSTRAINT_TYPE(const QString &value)
{
    if (m_CONSTRAINT_TYPE == value) {
        return;
    }
    m_CONSTRAINT_TYPE = value;
    Q_EMIT CONSTRAINT_TYPEChanged();
}

void ParamsVO::setCOLUMN_NAME(const QString &value)
{
    if (m_COLUMN_NAME == value) {
        return;
    }
    m_COLUMN_NAME = value;
    Q_EMIT COLUMN_NAMEChanged();
}

void ParamsVO::setGROUP_NO(const QString &value)
{
    if (m_GROUP_NO == value) {
        return;
    }
    m_GROUP_NO = value;
    Q_EMIT GROUP_NOChanged();
}

void ParamsVO::setSID(const QString &value)
{
    if (m_SID == value) {
        return;
    }
    m_SID = value;
    Q_EMIT SIDChanged();
}

void ParamsVO::setUSERGUID(int value)
{
    if (m_USERGUID == value) {
        return;
    }
    m_USERGUID = value;
    Q_EMIT USERGUIDChanged();
}

// Signals go out field by field while the row is being copied, so a listener that reads several
// fields can see a mix of old and new values until the method returns.
void ParamsVO::setProperties(const ornavel::Document &row)
{
    const QMetaObject *meta = metaObject();
    for (ornavel::Document cell = row.firstChild(); cell; cell = cell.nextSibling()) {
        const QByteArray name = cell.nameUtf8();
        // Left for after the loop, so that the order of the cells cannot decide the owner: a row
        // with OWNER "A" and OWNER_NAME "B" gives "A" either way round.
        if (name == "OWNER" || name == "OWNER_NAME") {
            continue;
        }
        // Only this record's own fields: a cell named like a QObject property (objectName) is no field.
        const int index = meta->indexOfProperty(name.constData());
        // indexOfProperty returns -1 for an unknown name, which is below the offset as well, so
        // this one test also passes over columns that have no field.
        if (index < meta->propertyOffset()) {
            continue;
        }
        const QMetaProperty property = meta->property(index);
        const QString text = row.childText(name.constData());
        // An int field needs its text turned into a number first: "12.7" is stored as 12, and an
        // empty or unreadable cell as 0, which replaces even the -1 that SCHEMA_INDEX starts with.
        if (property.metaType().id() == QMetaType::Int) {
            property.write(this, RecordSupport::integerOf(text));
        } else {
            property.write(this, text);
        }
    }
    // Presence decides, not content: an empty OWNER cell still wins over a filled OWNER_NAME. With
    // neither cell the owner stays as it was.
    if (row.hasChild("OWNER")) {
        setOWNER(row.childText("OWNER"));
    } else if (row.hasChild("OWNER_NAME")) {
        setOWNER(row.childText("OWNER_NAME"));
    }
}
