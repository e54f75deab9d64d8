/*
 * Requests object and monitor actions and puts the replies into the shared model. call() hands the
 * event's parameters to a delegate with this command as responder; succeeded() later chooses the
 * reaction by the event type in the response. Types it does not know are ignored.
 */
#include "commands/ActionCommand.h"

#include "business/ActionDelegate.h"
#include "events/ActionEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

void ActionCommand::call(const AppEventPtr &event)
{
    // An event of another class, or a null one, ends the command here without a request or a
    // message.
    const auto e = std::dynamic_pointer_cast<ActionEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = ActionDelegate::create(responder());
    delegate->getActions(e->PARAMS_VO, e->EVENT_TYPE);
}

void ActionCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    if (type == ActionEvent::TYPE_GET_ACTIONS) {
        actionsLoaded(response);
    } else if (type == ActionEvent::TYPE_GET_MONITOR_ACTIONS) {
        const ornavel::Document document = response.Result.value_or(ornavel::Document());
        // Monitor actions have their own slot in the model, so loading them leaves the object
        // actions alone. A reply that is not an element stores an empty list.
        ORNAVELMODEL::getInstance()->setDB_MONITOR_ACTIONS(
            document.isElement() ? document.children() : ornavel::DocumentList::createEmpty());
    } else if (type == ActionEvent::TYPE_GET_ACTIONS_QUERY ||
               type == ActionEvent::TYPE_GET_MONITOR_ACTIONS_QUERY) {
        // The object and monitor variants share one reaction, and so one result slot.
        actionQueryLoaded(response);
    } else if (type == ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY ||
               type == ActionEvent::TYPE_EXECUTE_MONITOR_ACTIONS_QUERY) {
        actionExecuted(response);
    }
}

void ActionCommand::actionsLoaded(const ServiceResponse &response)
{
    const ornavel::Document document = response.Result.value_or(ornavel::Document());
    // A reply without markup lists no actions: an empty list, not none, so the chooser shows empty.
    ORNAVELMODEL::getInstance()->setACTIONS(document.isElement() ? document.children()
                                                                 : ornavel::DocumentList::createEmpty());
}

void ActionCommand::actionQueryLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL::getInstance()->setACTIONS_RESULT(response.Result.value_or(ornavel::Document()));
    // The model is filled before the view opens, and both receive the same document, or an empty
    // one if the reply had no result.
    Utilities::OpenActionView(response.Result.value_or(ornavel::Document()));
}

void ActionCommand::actionExecuted(const ServiceResponse &response)
{
    // Overwrites the slot that held the statement; no view is opened here.
    ORNAVELMODEL::getInstance()->setACTIONS_RESULT(response.Result.value_or(ornavel::Document()));
}
