/*
 * Declares an observable record that can stand for a schema, a category or an object type, with
 * the same fields for each. SetSchemaProperties() loads it from an XML element and nests records
 * of the same class through SUB_SCHEMAS. The scalar fields pair a getter with a setter and a
 * change signal, so views can bind to them. Sub-records are handed out as a raw pointer but
 * replaced through a shared one.
 */
#pragma once

#include "vo/RecordList.h"
#include "vo/RecordSupport.h"

#include <Document.h>

#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>
#include <QString>

/// A schema, an object category or an object type; categories hold their object types in
/// SUB_SCHEMAS.

class SchemaVO final : public QObject, public QEnableSharedFromThis<SchemaVO>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchemaVO)
    Q_PROPERTY(QString SCHEMA_NAME READ SCHEMA_NAME WRITE setSCHEMA_NAME NOTIFY SCHEMA_NAMEChanged)
    Q_PROPERTY(int SCHEMA_INDEX READ SCHEMA_INDEX WRITE setSCHEMA_INDEX NOTIFY SCHEMA_INDEXChanged)
    Q_PROPERTY(QString OBJECT_TYPE_NAME READ OBJECT_TYPE_NAME WRITE setOBJECT_TYPE_NAME NOTIFY
                   OBJECT_TYPE_NAMEChanged)
    Q_PROPERTY(bool IsDeatilViewEnabled READ IsDeatilViewEnabled WRITE setIsDeatilViewEnabled NOTIFY
                   IsDeatilViewEnabledChanged)
    Q_PROPERTY(
        bool IsShowDDLEnabled READ IsShowDDLEnabled WRITE setIsShowDDLEnabled NOTIFY IsShowDDLEnabledChanged)
    Q_PROPERTY(bool IsGenerateInstStmtEnabled READ IsGenerateInstStmtEnabled WRITE
                   setIsGenerateInstStmtEnabled NOTIFY IsGenerateInstStmtEnabledChanged)
    Q_PROPERTY(RecordList *SUB_SCHEMAS READ SUB_SCHEMAS NOTIFY SUB_SCHEMASChanged)

public:
    // Gives an unshared record: until a QSharedPointer owns it, sharedFromThis() has nothing to
    // return. create() gives a shared one.
    explicit SchemaVO(QObject *parent = nullptr);
    /// A fresh record, shared: the model and anyone who took it out keep it alive.
    [[nodiscard]] static QSharedPointer<SchemaVO> create();

    [[nodiscard]] QString SCHEMA_NAME() const { return m_SCHEMA_NAME; }
    void setSCHEMA_NAME(const QString &value);
    [[nodiscard]] int SCHEMA_INDEX() const { return m_SCHEMA_INDEX; }
    void setSCHEMA_INDEX(int value);
    [[nodiscard]] QString OBJECT_TYPE_NAME() const { return m_OBJECT_TYPE_NAME; }
    void setOBJECT_TYPE_NAME(const QString &value);
    // The spelling is part of the property's name, by which bindings find it at run time, so a
    // rename has to reach them too.
    [[nodiscard]] bool IsDeatilViewEnabled() const { return m_IsDeatilViewEnabled; }
    void setIsDeatilViewEnabled(bool value);
    [[nodiscard]] bool IsShowDDLEnabled() const { return m_IsShowDDLEnabled; }
    void setIsShowDDLEnabled(bool value);
    [[nodiscard]] bool IsGenerateInstStmtEnabled() const { return m_IsGenerateInstStmtEnabled; }
    void setIsGenerateInstStmtEnabled(bool value);
    // Borrowed pointer: null until a list is set, and kept alive here only until setSUB_SCHEMAS()
    // replaces the list.
    [[nodiscard]] RecordList *SUB_SCHEMAS() const { return m_SUB_SCHEMAS.data(); }
    void setSUB_SCHEMAS(const QSharedPointer<RecordList> &value);

    /// Fills the record, and a tree of fresh sub-records, from one element and its children.
    void SetSchemaProperties(const ornavel::Document &element);

Q_SIGNALS:
    void SCHEMA_NAMEChanged();
    void SCHEMA_INDEXChanged();
    void OBJECT_TYPE_NAMEChanged();
    void IsDeatilViewEnabledChanged();
    void IsShowDDLEnabledChanged();
    void IsGenerateInstStmtEnabledChanged();
    void SUB_SCHEMASChanged();

private:
    QString m_SCHEMA_NAME;
    // -1 marks a record whose index has not been set, which keeps it apart from index 0.
    int m_SCHEMA_INDEX = -1;
    QString m_OBJECT_TYPE_NAME;
    bool m_IsDeatilViewEnabled = false;
    bool m_IsShowDDLEnabled = false;
    bool m_IsGenerateInstStmtEnabled = false;
    QSharedPointer<RecordList> m_SUB_SCHEMAS;
};
