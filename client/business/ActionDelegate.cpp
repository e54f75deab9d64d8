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
    std::function<void()> clear;
    if (eventType == ActionEvent::TYPE_GET_ACTIONS) {
        operation = QStringLiteral("GetActions");
        clear = [model] { model->setACTIONS({}); };
    } else if (eventType == ActionEvent::TYPE_GET_ACTIONS_QUERY) {
        operation = QStringLiteral("GetActionsQuery");
    } else if (eventType == ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY) {
        operation = QStringLiteral("ExecuteActionsQueryResult");
    } else {
        refuse(QObject::tr("Unknown action request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ParamsVO> record = orFresh(params);
    fillFromModel(*record);
    record->setACTION_NAME(model->SELECTED_ACTION_NAME());
    send(operation, {recordArgument(record->wireFields())}, eventType, clear);
}
