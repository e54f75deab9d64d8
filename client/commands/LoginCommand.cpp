/*
 * Sends the login details through a delegate and takes the first child element of the reply as the
 * user. The user goes into the model before the connections dialog opens and the connections are
 * requested; a reply without such an element shows a credentials error and leaves the model as it
 * was.
 */
#include "commands/LoginCommand.h"

#include "business/LoginDelegate.h"
#include "events/LoginEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QCoreApplication>

void LoginCommand::call(const AppEventPtr &event)
{
    const auto e = std::dynamic_pointer_cast<LoginEvent>(event);
    if (!e) {
        return;
    }
    LoginDelegate::create(responder())->CheckLoginDetails(e->Username, e->Password);
}

void LoginCommand::succeeded(const ServiceResponse &response)
{
    const ornavel::Document reply = response.Result.value_or(ornavel::Document());
    ornavel::Document user;
    // Nodes that are not elements are stepped over, so text ahead of the user does no harm.
    for (ornavel::Document c = reply.isElement() ? reply.firstChild() : ornavel::Document(); c;
         c = c.nextSibling()) {
        if (c.isElement()) {
            user = c;
            break;
        }
    }
    if (user.isNone()) {
        Utilities::DisplayError(QCoreApplication::translate("LoginCommand", "Check your login credentials"));
        return;
    }
    const QSharedPointer<UserInfoVO> info = UserInfoVO::create();
    info->setProperties(user);
    ORNAVELMODEL::getInstance()->setUSER_INFO(info);
    if (DialogUtils *navigator = Utilities::navigator()) {
        navigator->DisplayConnectionsDialog();
    }
    Utilities::getConnections();
}
