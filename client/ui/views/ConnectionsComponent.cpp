#include "ui/views/ConnectionsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

ConnectionsComponent::ConnectionsComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsConnectionsDialogVisible,
                         &ORNAVELMODEL::IsConnectionsDialogVisibleChanged,
                         &ORNAVELMODEL::setIsConnectionsDialogVisible},
                        tr("Connections"), parent)
{
}

ConnectionsComponent::~ConnectionsComponent() = default;

void ConnectionsComponent::back()
{
    ORNAVELMODEL::getInstance()->setUSER_INFO(UserInfoVO::create());
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayLoginDialog();
}
