#include "ui/views/ConnectionDetailsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

ConnectionDetailsComponent::ConnectionDetailsComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsConnectionDetailsDialogVisible,
                         &ORNAVELMODEL::IsConnectionDetailsDialogVisibleChanged,
                         &ORNAVELMODEL::setIsConnectionDetailsDialogVisible},
                        tr("Connection Details"), parent)
{
}

ConnectionDetailsComponent::~ConnectionDetailsComponent() = default;

void ConnectionDetailsComponent::Show(const std::optional<ConnectionDetailsRequest> &request)
{
    m_request = request;
}

void ConnectionDetailsComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}
