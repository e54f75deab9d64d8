/*
 * Turns an action event type into a server operation and sends it with a record filled from the
 * model. Explorer and monitor requests share the same operations; they differ in the model list
 * that is cleared and in the object type the record names. An event type outside the known six is
 * refused before any record is prepared.
 */
#include "business/ActionDelegate.h"

#include "events/ActionEvent.h"
#include "model/ORNAVELMODEL.h"

std::shared_ptr<ActionDelegate> ActionDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<ActionDelegate>(new ActionDelegate(std::move(responder)));
}

ActionDelegate::ActionDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), true)
{
}

void ActionDelegate::getActions(const QSharedPointer<ParamsVO> &params, const QString &eventType)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QString operation;
    // Stays empty for the query and execute types; only the two requests for action lists supply a
    // function that empties their list in the model.
    std::function<void()> clear;
    // Covers all three monitor types, since the object type has to be replaced for each, not just
    // for the list request.
    const bool monitor = eventType == ActionEvent::TYPE_GET_MONITOR_ACTIONS ||
                         eventType == ActionEvent::TYPE_GET_MONITOR_ACTIONS_QUERY ||
                         eventType == ActionEvent::TYPE_EXECUTE_MONITOR_ACTIONS_QUERY;
    if (eventType == ActionEvent::TYPE_GET_ACTIONS) {
        operation = QStringLiteral("GetActions");
        clear = [model] { model->setACTIONS({}); };
    } else if (eventType == ActionEvent::TYPE_GET_MONITOR_ACTIONS) {
        operation = QStringLiteral("GetActions");
        clear = [model] { model->setDB_MONITOR_ACTIONS({}); };
    } else if (eventType == ActionEvent::TYPE_GET_ACTIONS_QUERY ||
               eventType == ActionEvent::TYPE_GET_MONITOR_ACTIONS_QUERY) {
        operation = QStringLiteral("GetActionsQuery");
    } else if (eventType == ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY ||
               eventType == ActionEvent::TYPE_EXECUTE_MONITOR_ACTIONS_QUERY) {
        operation = QStringLiteral("ExecuteActionsQueryResult");
    } else {
        refuse(QObject::tr("Unknown action request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ParamsVO> record = orFresh(params);
    // Comes before the setters below, so that the monitor's object type and the selected action
    // name replace whatever this step put in those fields.
    fillFromModel(*record);
    // A monitor's action names its tab's object type, not the explorer's.
    if (monitor)
        record->setOBJECT_TYPE_NAME(model->DB_MONITOR_ACTION_OBJECT_TYPE());
    record->setACTION_NAME(model->SELECTED_ACTION_NAME());
    // The fields are taken from the record only here, after the last setter, so the request
    // carries the final values.
    send(operation, {recordArgument(record->wireFields())}, eventType, clear);
}
