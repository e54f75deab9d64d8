#include "commands/GetDataCommand.h"

#include "business/GetDataDelegate.h"
#include "events/GetDataEvent.h"

void GetDataCommand::call(const AppEventPtr &event)
{
    const auto e = std::dynamic_pointer_cast<GetDataEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = GetDataDelegate::create(responder());
    delegate->getData(e->EVENT_TYPE, e->PARAMS_VO);
}

void GetDataCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    if (type == GetDataEvent::TYPE_GET_DATABASE_DATA) {
        databaseDataLoaded(response);
    } else if (type == GetDataEvent::TYPE_GET_DDL_DATA) {
        ddlLoaded(response);
    } else if (type == GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT) {
        insertStatementLoaded(response);
    }
}

void GetDataCommand::databaseDataLoaded(const ServiceResponse &) {}

void GetDataCommand::ddlLoaded(const ServiceResponse &) {}

void GetDataCommand::insertStatementLoaded(const ServiceResponse &) {}
