/*
 * Asks the loaded service description whether the server knows the operation, and sends it without
 * arguments. Sending does not repeat that check, so a caller that cares has to ask offered()
 * first.
 */
#include "business/LogoutDelegate.h"

#include "business/ORNAVELSERVICES.h"
#include "util/Utilities.h"

namespace {
const QString operationName = QStringLiteral("logout");

// Any missing link, from the locator down to the description, ends the chain as null, which
// offered() reports as false.
const SoapOperation *described()
{
    const ORNAVELSERVICES *locator = Utilities::serviceLocator();
    const WebService *service = locator ? locator->ORNAVELWebServices() : nullptr;
    const SoapServiceDescription *description = service ? service->description() : nullptr;
    return description ? description->operation(operationName) : nullptr;
}
} // namespace

std::shared_ptr<LogoutDelegate> LogoutDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<LogoutDelegate>(new LogoutDelegate(std::move(responder)));
}

LogoutDelegate::LogoutDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), false)
{
}

bool LogoutDelegate::offered()
{
    return described() != nullptr;
}

void LogoutDelegate::logout()
{
    // The cookie names the session to end: the operation takes nothing else.
    send(operationName, {});
}
