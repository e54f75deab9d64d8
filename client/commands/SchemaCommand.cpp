/*
 * Requests the schemas and turns one reply into two record lists and three selections in the
 * model. The reply's two parts are found by name, converted to SchemaVO records and stored; the
 * first category, its first sub-schema and the first schema name become the selections, and the
 * database explorer opens last. A reply lacking either part shows an error.
 */
#include "commands/SchemaCommand.h"

#include "business/SchemaDelegate.h"
#include "events/SchemaEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"
#include "vo/RecordList.h"
#include "vo/SchemaVO.h"

#include <QCoreApplication>

namespace {

/// One record per child element, in document order.
QSharedPointer<RecordList> schemasOf(const ornavel::Document &list)
{
    QSharedPointer<RecordList> records = RecordList::create();
    for (ornavel::Document c = list.firstChild(); c; c = c.nextSibling()) {
        if (!c.isElement())
            continue;
        const QSharedPointer<SchemaVO> schema = SchemaVO::create();
        schema->SetSchemaProperties(c);
        records->append(schema);
    }
    return records;
}

/// The first child element of the root whose "@Name" is this; the element name does not count.
ornavel::Document childNamed(const ornavel::Document &root, QLatin1String name)
{
    // The root's direct children are searched, not deeper levels; no match, or a root that is not
    // an element, gives a default document, which the caller then tests with isElement().
    for (ornavel::Document c = root.isElement() ? root.firstChild() : ornavel::Document(); c;
         c = c.nextSibling()) {
        if (c.isElement() && c.value(ApplicationSettings::NAME_ATTRIBUTE) == name)
            return c;
    }
    return {};
}

} // namespace

void SchemaCommand::call(const AppEventPtr &event)
{
    if (!std::dynamic_pointer_cast<SchemaEvent>(event)) {
        return;
    }
    const auto delegate = SchemaDelegate::create(responder());
    delegate->getSchemas();
}

void SchemaCommand::succeeded(const ServiceResponse &response)
{
    schemasLoaded(response);
}

void SchemaCommand::schemasLoaded(const ServiceResponse &response)
{
    const ornavel::Document reply = response.Result.value_or(ornavel::Document());
    const ornavel::Document schemaList = childNamed(reply, QLatin1String("Schemaslist"));
    const ornavel::Document categories = childNamed(reply, QLatin1String("DefaultSchemas"));
    // Both parts are checked before the first write, so a bad reply leaves the lists and
    // selections in the model as they were.
    if (!schemaList.isElement() || !categories.isElement()) {
        Utilities::DisplayError(
            QCoreApplication::translate("SchemaCommand", "Error Occured While getting Schemas list."));
        return;
    }

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<RecordList> schemas = schemasOf(categories);
    model->setSCHEMAS(schemas);
    // A cast that yields null skips the selection, and the earlier one stays.
    if (const auto category = schemas->shared(0).objectCast<SchemaVO>()) {
        model->setSELECTED_SCHEMA_SYS_OBJECT(category);
        if (const RecordList *types = category->SUB_SCHEMAS()) {
            if (const auto type = types->shared(0).objectCast<SchemaVO>())
                model->setSELECTED_SCHEMA_OBJECT(type);
        }
    }
    const QSharedPointer<RecordList> schemaNames = schemasOf(schemaList);
    model->setSCHEMAS_LIST(schemaNames);
    if (const auto schema = schemaNames->shared(0).objectCast<SchemaVO>())
        model->setSELECTED_SCHEMA(schema);

    // Opened after the writes so that the explorer reads the new lists.
    Utilities::OpenDatabaseExplorer();
}
