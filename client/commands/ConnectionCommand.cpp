#include "commands/ConnectionCommand.h"

#include "business/ConnectionDelegate.h"
#include "events/ConnectionEvent.h"

void ConnectionCommand::call(const AppEventPtr &event)
{
    const auto e = std::dynamic_pointer_cast<ConnectionEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = ConnectionDelegate::create(responder());
    delegate->Connect(e->ConnectionVO, e->EVENT_TYPE);
}

void ConnectionCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    if (type == ConnectionEvent::EVENT_GET_CONNECTON) {
        connectionsListed(response);
    } else if (type == ConnectionEvent::EVENT_CREATE_CONNECTION) {
        connectionSaved(response);
    } else if (type == ConnectionEvent::EVENT_EDIT_CONNECTON) {
        connectionSaved(response);
    } else if (type == ConnectionEvent::EVENT_DELETE_CONNECTION) {
        connectionDeleted(response);
    }
}

void ConnectionCommand::connectionsListed(const ServiceResponse &) {}

void ConnectionCommand::connectionSaved(const ServiceResponse &) {}

void ConnectionCommand::connectionDeleted(const ServiceResponse &) {}
