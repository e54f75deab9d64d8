#include "commands/LogoutCommand.h"

#include "business/LogoutDelegate.h"
#include "events/LogoutEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

void LogoutCommand::call(const AppEventPtr &event)
{
    if (!std::dynamic_pointer_cast<LogoutEvent>(event))
        return;
    // Unreachable or silent about logging out: the session is forgotten here, the server lets it
    // expire.
    if (!ORNAVELMODEL::getInstance()->IsInternetConnectionAvailable() || !LogoutDelegate::offered()) {
        Utilities::EndSession();
        return;
    }
    LogoutDelegate::create(responder())->logout();
}

void LogoutCommand::result(const ServiceResponse &)
{
    // An error reply (a session that had ended already) ends the same way: the user is out.
    Utilities::EndSession();
}

void LogoutCommand::fault(const ServiceResponse &)
{
    Utilities::EndSession();
}

void LogoutCommand::succeeded(const ServiceResponse &) {}
