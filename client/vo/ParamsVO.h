/*
 * Keeps the arguments of a service operation as Qt properties, and that property list drives the
 * copying in both directions. setProperties finds fields by property name when a row comes in, and
 * wireFields walks the same list in declaration order when the record goes out. Reordering,
 * renaming or retyping a Q_PROPERTY therefore changes what is sent, while the order of the getters
 * and data members has no such effect.
 */
#pragma once

#include "vo/RecordSupport.h"

#include <Document.h>

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

/// The argument record of most service operations. It travels as elements named like its fields,
/// in field order (wireFields()).

class ParamsVO final : public QObject, public QEnableSharedFromThis<ParamsVO>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParamsVO)
    Q_PROPERTY(int CONNECTIONID READ CONNECTIONID WRITE setCONNECTIONID NOTIFY CONNECTIONIDChanged)
    Q_PROPERTY(QString ACTION_NAME READ ACTION_NAME WRITE setACTION_NAME NOTIFY ACTION_NAMEChanged)
    Q_PROPERTY(QString OWNER READ OWNER WRITE setOWNER NOTIFY OWNERChanged)
    Q_PROPERTY(QString TABLE_NAME READ TABLE_NAME WRITE setTABLE_NAME NOTIFY TABLE_NAMEChanged)
    Q_PROPERTY(
        QString CONSTRAINT_NAME READ CONSTRAINT_NAME WRITE setCONSTRAINT_NAME NOTIFY CONSTRAINT_NAMEChanged)
    Q_PROPERTY(QString INDEX_NAME READ INDEX_NAME WRITE setINDEX_NAME NOTIFY INDEX_NAMEChanged)
    Q_PROPERTY(QString TRIGGER_NAME READ TRIGGER_NAME WRITE setTRIGGER_NAME NOTIFY TRIGGER_NAMEChanged)
    Q_PROPERTY(QString VIEW_NAME READ VIEW_NAME WRITE setVIEW_NAME NOTIFY VIEW_NAMEChanged)
    Q_PROPERTY(QString MVIEW_NAME READ MVIEW_NAME WRITE setMVIEW_NAME NOTIFY MVIEW_NAMEChanged)
    Q_PROPERTY(QString SEQUENCE_NAME READ SEQUENCE_NAME WRITE setSEQUENCE_NAME NOTIFY SEQUENCE_NAMEChanged)
    Q_PROPERTY(QString TYPE_NAME READ TYPE_NAME WRITE setTYPE_NAME NOTIFY TYPE_NAMEChanged)
    Q_PROPERTY(QString FUNCTION_NAME READ FUNCTION_NAME WRITE setFUNCTION_NAME NOTIFY FUNCTION_NAMEChanged)
    Q_PROPERTY(
        QString PROCEDURE_NAME READ PROCEDURE_NAME WRITE setPROCEDURE_NAME NOTIFY PROCEDURE_NAMEChanged)
    Q_PROPERTY(QString DATABASE_LINK_NAME READ DATABASE_LINK_NAME WRITE setDATABASE_LINK_NAME NOTIFY
                   DATABASE_LINK_NAMEChanged)
    Q_PROPERTY(QString USER_NAME READ USER_NAME WRITE setUSER_NAME NOTIFY USER_NAMEChanged)
    Q_PROPERTY(QString OBJECT_TYPE_NAME READ OBJECT_TYPE_NAME WRITE setOBJECT_TYPE_NAME NOTIFY
                   OBJECT_TYPE_NAMEChanged)
    Q_PROPERTY(QString PACKAGE_NAME READ PACKAGE_NAME WRITE setPACKAGE_NAME NOTIFY PACKAGE_NAMEChanged)
    Q_PROPERTY(QString PACKAGE_BODY_NAME READ PACKAGE_BODY_NAME WRITE setPACKAGE_BODY_NAME NOTIFY
                   PACKAGE_BODY_NAMEChanged)
    Q_PROPERTY(QString QUERY_STRING READ QUERY_STRING WRITE setQUERY_STRING NOTIFY QUERY_STRINGChanged)
    Q_PROPERTY(QString SCHEMA_NAME READ SCHEMA_NAME WRITE setSCHEMA_NAME NOTIFY SCHEMA_NAMEChanged)
    Q_PROPERTY(QString SYNONYM_NAME READ SYNONYM_NAME WRITE setSYNONYM_NAME NOTIFY SYNONYM_NAMEChanged)
    Q_PROPERTY(int SCHEMA_INDEX READ SCHEMA_INDEX WRITE setSCHEMA_INDEX NOTIFY SCHEMA_INDEXChanged)
    Q_PROPERTY(QString TABLE_SPACE READ TABLE_SPACE WRITE setTABLE_SPACE NOTIFY TABLE_SPACEChanged)
    Q_PROPERTY(
        QString DIRECTORY_NAME READ DIRECTORY_NAME WRITE setDIRECTORY_NAME NOTIFY DIRECTORY_NAMEChanged)
    Q_PROPERTY(QString PROFILE_NAME READ PROFILE_NAME WRITE setPROFILE_NAME NOTIFY PROFILE_NAMEChanged)
    Q_PROPERTY(QString ROLE_NAME READ ROLE_NAME WRITE setROLE_NAME NOTIFY ROLE_NAMEChanged)
    Q_PROPERTY(QString SCREEN_ID READ SCREEN_ID WRITE setSCREEN_ID NOTIFY SCREEN_IDChanged)
    Q_PROPERTY(QString TYPE_BODY READ TYPE_BODY WRITE setTYPE_BODY NOTIFY TYPE_BODYChanged)
    Q_PROPERTY(
        QString CONSTRAINT_TYPE READ CONSTRAINT_TYPE WRITE setCONSTRAINT_TYPE NOTIFY CONSTRAINT_TYPEChanged)
    Q_PROPERTY(QString COLUMN_NAME READ COLUMN_NAME WRITE setCOLUMN_NAME NOTIFY COLUMN_NAMEChanged)
    Q_PROPERTY(QString GROUP_NO READ GROUP_NO WRITE setGROUP_NO NOTIFY GROUP_NOChanged)
    Q_PROPERTY(QString SID READ SID WRITE setSID NOTIFY SIDChanged)
    Q_PROPERTY(int USERGUID READ USERGUID WRITE setUSERGUID NOTIFY USERGUIDChanged)

public:
    // A parent given here deletes the record through Qt's parent-child ownership, so such a record
    // must not be wrapped in a shared pointer as well. sharedFromThis() works for records made
    // through create(), but not for one that no QSharedPointer holds.
    explicit ParamsVO(QObject *parent = nullptr);
    /// A fresh record, shared: the model and anyone who took it out keep it alive.
    [[nodiscard]] static QSharedPointer<ParamsVO> create();

    // The first property, so it opens the wire sequence. It travels as decimal text of kind
    // Integer, and a record that never had it set sends "0" rather than leaving the element out.
    [[nodiscard]] int CONNECTIONID() const { return m_CONNECTIONID; }
    void setCONNECTIONID(int value);
    // Returned by value, which is cheap because QString shares its data until one copy is
    // modified. A later setter call does not alter a copy already taken.
    [[nodiscard]] QString ACTION_NAME() const { return m_ACTION_NAME; }
    void setACTION_NAME(const QString &value);
    // Sent under the name OWNER even when the value came from an OWNER_NAME cell, since the wire
    // name is taken from the property.
    [[nodiscard]] QString OWNER() const { return m_OWNER; }
    void setOWNER(const QString &value);
    // Empty text fields are sent too: wireFieldsOf skips no property of the record, so with just
    // TABLE_NAME "EMP" set, the other text fields still go out with empty text.
    [[nodiscard]] QString TABLE_NAME() const { return m_TABLE_NAME; }
    void setTABLE_NAME(const QString &value);
    [[nodiscard]] QString CONSTRAINT_NAME() const { return m_CONSTRAINT_NAME; }
    void setCONSTRAINT_NAME(const QString &value);
    [[nodiscard]] QString INDEX_NAME() const { return m_INDEX_NAME; }
    void setINDEX_NAME(const QString &value);
    [[nodiscard]] QString TRIGGER_NAME() const { return m_TRIGGER_NAME; }
    void setTRIGGER_NAME(const QString &value);
    [[nodiscard]] QString VIEW_NAME() const { return m_VIEW_NAME; }
    void setVIEW_NAME(const QString &value);
    [[nodiscard]] QString MVIEW_NAME() const { return m_MVIEW_NAME; }
    void setMVIEW_NAME(const QString &value);
    [[nodiscard]] QString SEQUENCE_NAME() const { return m_SEQUENCE_NAME; }
    void setSEQUENCE_NAME(const QString &value);
    [[nodiscard]] QString TYPE_NAME() const { return m_TYPE_NAME; }
    void setTYPE_NAME(const QString &value);
    [[nodiscard]] QString FUNCTION_NAME() const { return m_FUNCTION_NAME; }
    void setFUNCTION_NAME(const QString &value);
    [[nodiscard]] QString PROCEDURE_NAME() const { return m_PROCEDURE_NAME; }
    void setPROCEDURE_NAME(const QString &value);
    [[nodiscard]] QString DATABASE_LINK_NAME() const { return m_DATABASE_LINK_NAME; }
    void setDATABASE_LINK_NAME(const QString &value);
    [[nodiscard]] QString USER_NAME() const { return m_USER_NAME; }
    void setUSER_NAME(const QString &value);
    // Matching uses the whole name, so a cell named OBJECT_TYPE_NAME fills this field and leaves
    // TYPE_NAME alone, and the reverse.
    [[nodiscard]] QString OBJECT_TYPE_NAME() const { return m_OBJECT_TYPE_NAME; }
    void setOBJECT_TYPE_NAME(const QString &value);
    [[nodiscard]] QString PACKAGE_NAME() const { return m_PACKAGE_NAME; }
    void setPACKAGE_NAME(const QString &value);
    [[nodiscard]] QString PACKAGE_BODY_NAME() const { return m_PACKAGE_BODY_NAME; }
    void setPACKAGE_BODY_NAME(const QString &value);
    // Goes into the wire field character for character: the record does not trim, quote or shorten
    // it, so line breaks and outer blanks are kept.
    [[nodiscard]] QString QUERY_STRING() const { return m_QUERY_STRING; }
    void setQUERY_STRING(const QString &value);
    // Not linked to OWNER: changing either leaves the other as it is, so a caller that needs both
    // must set both.
    [[nodiscard]] QString SCHEMA_NAME() const { return m_SCHEMA_NAME; }
    void setSCHEMA_NAME(const QString &value);
    [[nodiscard]] QString SYNONYM_NAME() const { return m_SYNONYM_NAME; }
    void setSYNONYM_NAME(const QString &value);
    [[nodiscard]] int SCHEMA_INDEX() const { return m_SCHEMA_INDEX; }
    void setSCHEMA_INDEX(int value);
    [[nodiscard]] QString TABLE_SPACE() const { return m_TABLE_SPACE; }
    void setTABLE_SPACE(const QString &value);
    [[nodiscard]] QString DIRECTORY_NAME() const { return m_DIRECTORY_NAME; }
    void setDIRECTORY_NAME(const QString &value);
    [[nodiscard]] QString PROFILE_NAME() const { return m_PROFILE_NAME; }
    void setPROFILE_NAME(const QString &value);
    [[nodiscard]] QString ROLE_NAME() const { return m_ROLE_NAME; }
    void setROLE_NAME(const QString &value);
    [[nodiscard]] QString SCREEN_ID() const { return m_SCREEN_ID; }
    void setSCREEN_ID(const QString &value);
    // The name has no _NAME ending, unlike PACKAGE_BODY_NAME, and matching is exact: a cell called
    // TYPE_BODY_NAME does not fill it.
    [[nodiscard]] QString TYPE_BODY() const { return m_TYPE_BODY; }
    void setTYPE_BODY(const QString &value);
    [[nodiscard]] QString CONSTRAINT_TYPE() const { return m_CONSTRAINT_TYPE; }
    void setCONSTRAINT_TYPE(const QString &value);
    [[nodiscard]] QString COLUMN_NAME() const { return m_COLUMN_NAME; }
    void setCOLUMN_NAME(const QString &value);
    // Text in spite of its name, so a value such as "007" keeps its zeros; as an int property it
    // would be read as 7.
    [[nodiscard]] QString GROUP_NO() const { return m_GROUP_NO; }
    void setGROUP_NO(const QString &value);
    [[nodiscard]] QString SID() const { return m_SID; }
    void setSID(const QString &value);
    // The last property, so it closes the wire sequence; one declared after it would be sent after
    // it.
    [[nodiscard]] int USERGUID() const { return m_USERGUID; }
    void setUSERGUID(int value);

    /// Copies a grid row's cells into the fields of the same (case-sensitive) names; OWNER comes from
    /// the row's "OWNER", else its "OWNER_NAME". Fields the row does not name keep their values.
    void setProperties(const ornavel::Document &row);
    /// The fields in order, as they are sent.
    [[nodiscard]] QList<WireField> wireFields() const { return RecordSupport::wireFieldsOf(*this); }

Q_SIGNALS:
    // The signals carry no value; a listener calls the getter, which already returns the new one.
    // Renaming a signal means changing the NOTIFY entry of its property as well.
    void CONNECTIONIDChanged();
    void ACTION_NAMEChanged();
    // During setProperties this comes after the signals of the other fields, because the owner is
    // set once the loop is done.
    void OWNERChanged();
    void TABLE_NAMEChanged();
    void CONSTRAINT_NAMEChanged();
    void INDEX_NAMEChanged();
    void TRIGGER_NAMEChanged();
    void VIEW_NAMEChanged();
    void MVIEW_NAMEChanged();
    void SEQUENCE_NAMEChanged();
    void TYPE_NAMEChanged();
    void FUNCTION_NAMEChanged();
    void PROCEDURE_NAMEChanged();
    void DATABASE_LINK_NAMEChanged();
    void USER_NAMEChanged();
    void OBJECT_TYPE_NAMEChanged();
    void PACKAGE_NAMEChanged();
    void PACKAGE_BODY_NAMEChanged();
    void QUERY_STRINGChanged();
    void SCHEMA_NAMEChanged();
    void SYNONYM_NAMEChanged();
    void SCHEMA_INDEXChanged();
    void TABLE_SPACEChanged();
    void DIRECTORY_NAMEChanged();
    void PROFILE_NAMEChanged();
    void ROLE_NAMEChanged();
    void SCREEN_IDChanged();
    void TYPE_BODYChanged();
    void CONSTRAINT_TYPEChanged();
    void COLUMN_NAMEChanged();
    void GROUP_NOChanged();
    void SIDChanged();
    void USERGUIDChanged();

private:
    // 0 is also what integerOf gives for unreadable text, so the value alone does not tell an
    // unset field from a cell that could not be read.
    int m_CONNECTIONID = 0;
    // The text members need no initialiser: a QString starts out null, which counts as empty and
    // reaches the wire as empty text.
    QString m_ACTION_NAME;
    QString m_OWNER;
    QString m_TABLE_NAME;
    QString m_CONSTRAINT_NAME;
    QString m_INDEX_NAME;
    QString m_TRIGGER_NAME;
    QString m_VIEW_NAME;
    QString m_MVIEW_NAME;
    QString m_SEQUENCE_NAME;
    QString m_TYPE_NAME;
    QString m_FUNCTION_NAME;
    QString m_PROCEDURE_NAME;
    QString m_DATABASE_LINK_NAME;
    QString m_USER_NAME;
    QString m_OBJECT_TYPE_NAME;
    QString m_PACKAGE_NAME;
    QString m_PACKAGE_BODY_NAME;
    QString m_QUERY_STRING;
    QString m_SCHEMA_NAME;
    QString m_SYNONYM_NAME;
    // -1 sets an untouched field apart from index 0. It lasts until the setter is called or a row
    // brings a SCHEMA_INDEX cell, and is sent as "-1" until then.
    int m_SCHEMA_INDEX = -1;
    QString m_TABLE_SPACE;
    QString m_DIRECTORY_NAME;
    QString m_PROFILE_NAME;
    QString m_ROLE_NAME;
    QString m_SCREEN_ID;
    QString m_TYPE_BODY;
    QString m_CONSTRAINT_TYPE;
    QString m_COLUMN_NAME;
    QString m_GROUP_NO;
    QString m_SID;
    // A signed 32-bit value: a cell holding "3000000000" is above the limit of 2147483647 and ends
    // up here as 0.
    int m_USERGUID = 0;
};
