/*
 * Fetches explorer rows, DDL text or an insert statement through a delegate, then routes the reply
 * by its EventType to one of three handlers that store it in the shared model. The rows handler
 * goes on to request the actions; the two text handlers open their screen unless CURRENT_VIEW
 * already names it.
 */
#include "commands/GetDataCommand.h"

#include "business/GetDataDelegate.h"
#include "events/GetDataEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "util/Utilities.h"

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
    // A reply without an EventType matches none of the branches, so it is dropped without a
    // message.
    const QString type = response.EventType.value_or(QString());
    if (type == GetDataEvent::TYPE_GET_DATABASE_DATA) {
        databaseDataLoaded(response);
    } else if (type == GetDataEvent::TYPE_GET_DDL_DATA) {
        ddlLoaded(response);
    } else if (type == GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT) {
        insertStatementLoaded(response);
    }
}

void GetDataCommand::databaseDataLoaded(const ServiceResponse &response)
{
    const ornavel::Document reply = response.Result.value_or(ornavel::Document());
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Explorer data is shown as it came: a "V" document reads its own rows' Name and Value.
    model->setDATABASE_EXPLORER_GRID_DATA(reply.isElement() ? reply.children()
                                                            : ornavel::DocumentList::createEmpty());
    // The rows were announced one statement earlier, so a slot on their signal still reads the
    // previous columns.
    model->setDATABASE_EXPLORER_GRID_COLLUMNS(Utilities::CreateGridCollumnsFromData(reply));
    Utilities::getActions();
}

void GetDataCommand::ddlLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setDDL_INFO(response.Result.value_or(ornavel::Document()).text());
    // The text is stored first; with this screen already current, DDL_INFOChanged is the whole
    // update.
    if (model->CURRENT_VIEW() != ViewNames::DDLDialog)
        Utilities::OpenDDLView();
}

void GetDataCommand::insertStatementLoaded(const ServiceResponse &response)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setGENERATED_INSERT_STATEMENT(response.Result.value_or(ornavel::Document()).text());
    if (model->CURRENT_VIEW() != ViewNames::GenerateInsertStatementDialog)
        Utilities::OpenGeneratedInsertStatementView();
}
