/*
 * Loads the details view in two stages, headers and then data, using the event type of the
 * response to tell them apart. The header reply opens the screen; the data reply only changes the
 * model.
 */
#include "commands/DetailsViewCommand.h"

#include "business/DetailsViewDelegate.h"
#include "events/DetailsViewEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

void DetailsViewCommand::call(const AppEventPtr &event)
{
    // Any other kind of event is dropped here without a request.
    const auto e = std::dynamic_pointer_cast<DetailsViewEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = DetailsViewDelegate::create(responder());
    delegate->getDetailsViewData(e->EVENT_TYPE, e->PARAMS_VO);
}

void DetailsViewCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    // A response without a type becomes an empty string.
    if (type == DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS) {
        detailsViewHeadersLoaded(response);
    } else if (type == DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA) {
        detailsViewDataLoaded(response);
    }
}

void DetailsViewCommand::detailsViewHeadersLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL::getInstance()->setDETAIL_VIEW_HEADER_RESULT(response.Result.value_or(ornavel::Document()));
    // The screen opens only once its tabs are in the model, so its first data request finds them.
    Utilities::OpenDetailsView();
}

void DetailsViewCommand::detailsViewDataLoaded(const ServiceResponse &response)
{
    // A reply without a result stores an empty document, so data from an earlier request does not
    // linger.
    ORNAVELMODEL::getInstance()->setDETAIL_VIEW_DATA_RESULT(response.Result.value_or(ornavel::Document()));
}
