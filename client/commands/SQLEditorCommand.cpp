#include "commands/SQLEditorCommand.h"

#include "business/SQLEditorDelegate.h"
#include "events/SQLEditorEvent.h"
#include "model/ORNAVELMODEL.h"

void SQLEditorCommand::call(const AppEventPtr &event)
{
    const auto e = std::dynamic_pointer_cast<SQLEditorEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = SQLEditorDelegate::create(responder());
    delegate->executeQuery(e->SQLEditorQueryParams);
}

void SQLEditorCommand::succeeded(const ServiceResponse &response)
{
    queryExecuted(response);
}

void SQLEditorCommand::queryExecuted(const ServiceResponse &response)
{
    ORNAVELMODEL::getInstance()->setSQL_EDITOR_RESULT(response.Result.value_or(ornavel::Document()));
}
