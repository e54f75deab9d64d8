#include "ui/views/ConnectionsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

ConnectionsComponent::ConnectionsComponent(QObject *parent)
    : PlaceholderScreen("IsConnectionsDialogVisible", tr("Connections"), parent)
{
}

ConnectionsComponent::~ConnectionsComponent() = default;

void ConnectionsComponent::back()
{
    ORNAVELMODEL::getInstance()->setUSER_INFO(UserInfoVO::create());
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayLoginDialog();
}
