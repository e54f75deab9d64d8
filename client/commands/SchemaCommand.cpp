#include "commands/SchemaCommand.h"

#include "business/SchemaDelegate.h"
#include "events/SchemaEvent.h"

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

void SchemaCommand::schemasLoaded(const ServiceResponse &) {}
