/*
 * Requests the tabs or the data of a detail view through one shared operation. The event type does
 * not change the call itself: it selects which model result the clear function empties and travels
 * with the request to send(). Any other type is refused before the record is filled.
 */
#include "business/DetailsViewDelegate.h"

#include "events/DetailsViewEvent.h"
#include "model/ORNAVELMODEL.h"

std::shared_ptr<DetailsViewDelegate> DetailsViewDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<DetailsViewDelegate>(new DetailsViewDelegate(std::move(responder)));
}

DetailsViewDelegate::DetailsViewDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), true)
{
}

void DetailsViewDelegate::getDetailsViewData(const QString &eventType, const QSharedPointer<ParamsVO> &params)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    std::function<void()> clear;
    if (eventType == DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS) {
        // The lambda copies the model pointer, so it does not depend on this method's local
        // variables.
        clear = [model] { model->setDETAIL_VIEW_HEADER_RESULT({}); };
    } else if (eventType == DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA) {
        clear = [model] { model->setDETAIL_VIEW_DATA_RESULT({}); };
    } else {
        refuse(QObject::tr("Unknown detail view request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ParamsVO> record = orFresh(params);
    fillFromModel(*record);
    send(QStringLiteral("Get_Detail_View"), {recordArgument(record->wireFields())}, eventType, clear);
}
