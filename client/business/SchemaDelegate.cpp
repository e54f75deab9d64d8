/*
 * Sends the model's connection, or a fresh record if there is none, and empties the schema lists
 * and selections so that no earlier schemas remain in the model during the call.
 */
#include "business/SchemaDelegate.h"

#include "model/ORNAVELMODEL.h"

std::shared_ptr<SchemaDelegate> SchemaDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<SchemaDelegate>(new SchemaDelegate(std::move(responder)));
}

SchemaDelegate::SchemaDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), false)
{
}

void SchemaDelegate::getSchemas()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<ConnectionInfoVO> connection =
        model->CONNECTION_VO() ? model->CONNECTION_VO()->sharedFromThis() : ConnectionInfoVO::create();
    // Built before send() runs the clearing below, so the record holds the model's state from
    // before the call.
    const SoapArgument argument = recordArgument(connection->wireFields());
    send(QStringLiteral("SchemasName"), {argument}, {}, [model] {
        model->setSCHEMAS({});
        model->setSCHEMAS_LIST({});
        model->setSELECTED_SCHEMA_SYS_OBJECT(SchemaVO::create());
        model->setSELECTED_SCHEMA_OBJECT(SchemaVO::create());
        model->setSELECTED_SCHEMA(SchemaVO::create());
    });
}
