/*
 * Runs the SQL editor's query through a delegate and stores its outcome in SQL_EDITOR_RESULT.
 * succeeded() stores a successful reply, result() an error reply, and fault() a built element for
 * a call that failed without an error code; result() and fault() then pass the response on to
 * AppCommand.
 */
#include "commands/SQLEditorCommand.h"

#include "business/SQLEditorDelegate.h"
#include "events/SQLEditorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"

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

void SQLEditorCommand::result(const ServiceResponse &response)
{
    const ornavel::Document document = response.Result.value_or(ornavel::Document());
    // Stored before AppCommand::result() reacts, so the editor's document is in place by then.
    if (document.isElement() && !document.value(ApplicationSettings::ERROR_ATTRIBUTE).isEmpty())
        ORNAVELMODEL::getInstance()->setSQL_EDITOR_RESULT(document);
    AppCommand::result(response);
}

void SQLEditorCommand::fault(const ServiceResponse &response)
{
    // An error reply has its code and is in the model already; a cancel shows nothing.
    if (!response.Cancelled && !response.ErrorCode.has_value()) {
        // A Fault of "timeout" becomes a Result element with Error set to "timeout" and CallFailed
        // set to "yes".
        ornavel::Document failure = ornavel::Document::createElement(QStringLiteral("Result"));
        failure.setAttribute(QStringLiteral("Error"), response.Fault.value_or(QString()));
        failure.setAttribute(QStringLiteral("CallFailed"), QStringLiteral("yes"));
        ORNAVELMODEL::getInstance()->setSQL_EDITOR_RESULT(failure);
    }
    AppCommand::fault(response);
}
