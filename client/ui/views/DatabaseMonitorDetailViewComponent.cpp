#include "ui/views/DatabaseMonitorDetailViewComponent.h"

#include "util/Utilities.h"

DatabaseMonitorDetailViewComponent::DatabaseMonitorDetailViewComponent(QObject *parent)
    : PlaceholderScreen("IsDbmoniorDetailViewDialogVisible", tr("Monitor Detail View"), parent)
{
}

DatabaseMonitorDetailViewComponent::~DatabaseMonitorDetailViewComponent() = default;

void DatabaseMonitorDetailViewComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDbmonitorView(false);
}
