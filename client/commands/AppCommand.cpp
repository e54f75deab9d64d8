#include "commands/AppCommand.h"

#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "settings/ErrorCodes.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

void AppCommand::execute(const AppEventPtr &event)
{
    if (!ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable()) {
        Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    call(event);
}

void AppCommand::result(const ServiceResponse &response)
{
    const ornavel::Document document = response.Result.value_or(ornavel::Document());
    const QString error =
        document.isElement() ? document.value(ApplicationSettings::ERROR_ATTRIBUTE) : QString();
    if (error.isEmpty()) {
        succeeded(response);
        return;
    }
    ServiceResponse failure;
    failure.Fault = error;
    failure.ErrorCode = document.value(ApplicationSettings::ERROR_CODE_ATTRIBUTE);
    failure.EventType = response.EventType;
    fault(failure);
}

void AppCommand::fault(const ServiceResponse &response)
{
    const QString message = response.Fault.value_or(QString());
    // The device lost its network while the request was out: that, not the transport's words, is
    // what happened.
    if (!response.ErrorCode.has_value() && !ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable()) {
        Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    if (returnsToLoginOnSessionError() &&
        response.ErrorCode.value_or(QString()) == QLatin1String(ErrorCodes::ERROR_CODE_SESSION)) {
        Utilities::DisplayError(message, [] {
            if (DialogUtils *navigator = Utilities::navigator()) {
                navigator->DisplayLoginDialog();
            }
        });
        return;
    }
    Utilities::DisplayError(message);
}
