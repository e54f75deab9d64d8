/*
 * Builds a tree of schema records from a document element and its descendants. SetSchemaProperties
 * reads the element's own values into this record, then creates one record per child element and
 * calls itself on it. A sub-record is filled before it joins the list, and the list is filled
 * before it is stored, so whoever reacts to SUB_SCHEMASChanged finds a finished subtree.
 */
#include "vo/SchemaVO.h"

#include "settings/ApplicationSettings.h"

// Starts with an empty list, so a reader of a fresh record finds a list rather than a null
// pointer.
SchemaVO::SchemaVO(QObject *parent) : QObject(parent), m_SUB_SCHEMAS(RecordList::create()) {}

QSharedPointer<SchemaVO> SchemaVO::create()
{
    return RecordSupport::adopt(new SchemaVO);
}

void SchemaVO::setSCHEMA_NAME(const QString &value)
{
    if (m_SCHEMA_NAME == value) {
        return;
    }
    m_SCHEMA_NAME = value;
    Q_EMIT SCHEMA_NAMEChanged();
}

void SchemaVO::setSCHEMA_INDEX(int value)
{
    if (m_SCHEMA_INDEX == value) {
        return;
    }
    m_SCHEMA_INDEX = value;
    Q_EMIT SCHEMA_INDEXChanged();
}

void SchemaVO::setOBJECT_TYPE_NAME(const QString &value)
{
    if (m_OBJECT_TYPE_NAME == value) {
        return;
    }
    m_OBJECT_TYPE_NAME = value;
    Q_EMIT OBJECT_TYPE_NAMEChanged();
}

void SchemaVO::setIsDeatilViewEnabled(bool value)
{
    if (m_IsDeatilViewEnabled == value) {
        return;
    }
    m_IsDeatilViewEnabled = value;
    Q_EMIT IsDeatilViewEnabledChanged();
}

void SchemaVO::setIsShowDDLEnabled(bool value)
{
    if (m_IsShowDDLEnabled == value) {
        return;
    }
    m_IsShowDDLEnabled = value;
    Q_EMIT IsShowDDLEnabledChanged();
}

void SchemaVO::setIsGenerateInstStmtEnabled(bool value)
{
    if (m_IsGenerateInstStmtEnabled == value) {
        return;
    }
    m_IsGenerateInstStmtEnabled = value;
    Q_EMIT IsGenerateInstStmtEnabledChanged();
}

// Compares the list objects, not their contents: another list with the same records is announced,
// while appending to the current list is not reported here.
void SchemaVO::setSUB_SCHEMAS(const QSharedPointer<RecordList> &value)
{
    if (m_SUB_SCHEMAS == value) {
        return;
    }
    // Holds the old list until the emit has returned, so a directly connected slot that still
    // points to it does not lose it halfway.
    const QSharedPointer<RecordList> previous = std::exchange(m_SUB_SCHEMAS, value);
    Q_EMIT SUB_SCHEMASChanged();
}

void SchemaVO::SetSchemaProperties(const ornavel::Document &element)
{
    // Every field is assigned through its setter, so refilling a record that a screen observes
    // announces each real change (a flag going back to false, a new sub-list) and nothing else.
    setSCHEMA_NAME(element.value(ApplicationSettings::NAME_ATTRIBUTE));
    setSCHEMA_INDEX(RecordSupport::integerOf(element.value(ApplicationSettings::VALUE_ATTRIBUTE)));
    setOBJECT_TYPE_NAME(element.value(ApplicationSettings::OBJECT_TYPE_NAME_ATTRIBUTE));
    setIsDeatilViewEnabled(RecordSupport::isYesOrTrue(element.attribute("IsDeatilViewEnabled")));
    setIsShowDDLEnabled(RecordSupport::isYesOrTrue(element.attribute("IsShowDDLEnabled")));
    // The attribute is called IsGenerateInst, shorter than the field it fills. As with the other
    // flags, a text such as "1" or " yes" gives false.
    setIsGenerateInstStmtEnabled(RecordSupport::isYesOrTrue(element.attribute("IsGenerateInst")));

    // Depth is bounded by the document parser's nesting limit.
    QSharedPointer<RecordList> subSchemas = RecordList::create();
    for (ornavel::Document child = element.firstChild(); child; child = child.nextSibling()) {
        QSharedPointer<SchemaVO> sub = SchemaVO::create();
        sub->SetSchemaProperties(child);
        subSchemas->append(sub);
    }
    // The list is a new object on each call, so this signals even when the element has not
    // changed; an element without children stores an empty list.
    setSUB_SCHEMAS(subSchemas);
}
