/*
 * Turns the two credentials into one untyped call: both go as text arguments in a fixed order,
 * name first, and the answer carries no event type.
 */
#include "business/LoginDelegate.h"

std::shared_ptr<LoginDelegate> LoginDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<LoginDelegate>(new LoginDelegate(std::move(responder)));
}

LoginDelegate::LoginDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), false)
{
}

void LoginDelegate::CheckLoginDetails(const QString &userName, const QString &password)
{
    send(QStringLiteral("validateLogin"),
         {SoapArgument::fromText(userName), SoapArgument::fromText(password)});
}
