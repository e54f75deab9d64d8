/*
 * Loads the database monitor and its detail view, each in two stages: a header, then data. Header
 * replies are stored and open the matching view, while data replies only update the model. Each of
 * the four replies has its own model slot, so the two views do not overwrite each other.
 */
#include "commands/DbmonitorCommand.h"

#include "business/DbmonitorDelegate.h"
#include "events/DbmonitorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

void DbmonitorCommand::call(const AppEventPtr &event)
{
    // The cast also yields null for a null event, so both cases stop before a delegate is created.
    const auto e = std::dynamic_pointer_cast<DbmonitorEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = DbmonitorDelegate::create(responder());
    delegate->getDbmonitorData(e->EVENT_TYPE, e->PARAMS_VO);
}

void DbmonitorCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    // The response's own type is compared, not the event's, because the command does not keep the
    // event after call().
    if (type == DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER) {
        monitorHeaderLoaded(response);
    } else if (type == DbmonitorEvent::TYPE_GET_DBMONITOR_DATA) {
        monitorDataLoaded(response);
    } else if (type == DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER) {
        monitorDetailViewHeaderLoaded(response);
    } else if (type == DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA) {
        monitorDetailViewDataLoaded(response);
    }
}

void DbmonitorCommand::monitorHeaderLoaded(const ServiceResponse &response)
{
    // Stored before the view opens, so the view can read its tabs from the model straight away.
    ORNAVELMODEL::getInstance()->setDB_MONITOR_HEADER_RESULT(response.Result.value_or(ornavel::Document()));
    Utilities::OpenDBMonitorView(true);
}

void DbmonitorCommand::monitorDataLoaded(const ServiceResponse &response)
{
    // Opens nothing; a missing result is stored as an empty document, replacing the previous data.
    ORNAVELMODEL::getInstance()->setDB_MONITOR_DATA_RESULT(response.Result.value_or(ornavel::Document()));
}

void DbmonitorCommand::monitorDetailViewHeaderLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL::getInstance()->setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(
        response.Result.value_or(ornavel::Document()));
    Utilities::OpenDBMonitorDetailView();
}

void DbmonitorCommand::monitorDetailViewDataLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL::getInstance()->setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(
        response.Result.value_or(ornavel::Document()));
}
