/*
 * Runs the steps common to all commands around one service call. execute() checks connectivity and
 * starts the call; a reply enters through result(), which either passes it to succeeded() or turns
 * an error inside it into a fault. Both kinds of failure end in fault(), which records them in the
 * model before telling the user.
 */
#include "commands/AppCommand.h"

#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "settings/ErrorCodes.h"
#include "util/Utilities.h"

#include <QDateTime>

void AppCommand::execute(const AppEventPtr &event)
{
    if (needsConnectivity() && !ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable()) {
        Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    // Kept for the failure record in fault(), because the responses do not bring the event back.
    m_eventName = event ? event->name() : QString();
    call(event);
}

void AppCommand::result(const ServiceResponse &response)
{
    const ornavel::Document document = response.Result.value_or(ornavel::Document());
    // A reply that is not an element cannot carry the error attribute and so counts as a success.
    const QString error =
        document.isElement() ? document.value(ApplicationSettings::ERROR_ATTRIBUTE) : QString();
    if (error.isEmpty()) {
        succeeded(response);
        return;
    }
    ServiceResponse failure;
    failure.Fault = error;
    // The code is set even when the attribute is empty. That keeps server errors out of the
    // lost-network branch in fault(), which requires that no code is present.
    failure.ErrorCode = document.value(ApplicationSettings::ERROR_CODE_ATTRIBUTE);
    failure.EventType = response.EventType;
    fault(failure);
}

void AppCommand::fault(const ServiceResponse &response)
{
    // Tested first, so a cancelled call leaves the last recorded failure untouched and shows
    // nothing.
    if (response.Cancelled) {
        cancelled(response);
        return;
    }
    const QString message = response.Fault.value_or(QString());
    ornavel::Document failure = ornavel::Document::createElement(QStringLiteral("Failure"));
    failure.setAttribute(QStringLiteral("Event"), m_eventName);
    failure.setAttribute(QStringLiteral("Message"), message);
    failure.setAttribute(QStringLiteral("ErrorCode"), response.ErrorCode.value_or(QString()));
    failure.setAttribute(QStringLiteral("At"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    ORNAVELMODEL::getInstance()->setLAST_REQUEST_FAILURE(failure);
    // The device lost its network while the request was out: that, not the transport's words, is
    // what happened.
    if (!response.ErrorCode.has_value() && !ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable()) {
        Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    if (returnsToLoginOnSessionError() &&
        response.ErrorCode.value_or(QString()) == QLatin1String(ErrorCodes::ERROR_CODE_SESSION)) {
        // The session is over: OK leads to a new login under the same name.
        Utilities::DisplayError(message, [] { Utilities::EndSession(); });
        return;
    }
    Utilities::DisplayError(message);
}
