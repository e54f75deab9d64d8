#include "ui/views/DatabaseMonitorComponent.h"

#include "util/Utilities.h"

DatabaseMonitorComponent::DatabaseMonitorComponent(QObject *parent)
    : PlaceholderScreen("IsDatabaseMonitorDialogVisible", tr("Database Monitor"), parent)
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
