#include "ui/views/DatabaseMonitorComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

DatabaseMonitorComponent::DatabaseMonitorComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsDatabaseMonitorDialogVisible,
                         &ORNAVELMODEL::IsDatabaseMonitorDialogVisibleChanged,
                         &ORNAVELMODEL::setIsDatabaseMonitorDialogVisible},
                        tr("Database Monitor"), parent)
{
}

DatabaseMonitorComponent::~DatabaseMonitorComponent() = default;

void DatabaseMonitorComponent::Show(bool fetch)
{
    m_fetch = fetch;
}

void DatabaseMonitorComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
