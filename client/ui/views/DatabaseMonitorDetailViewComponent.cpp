#include "ui/views/DatabaseMonitorDetailViewComponent.h"

#include "util/DialogUtils.h"

DatabaseMonitorDetailViewComponent::DatabaseMonitorDetailViewComponent(QObject *parent)
    : PlaceholderScreen("IsDbmoniorDetailViewDialogVisible", tr("Monitor Detail View"), parent)
{
}

DatabaseMonitorDetailViewComponent::~DatabaseMonitorDetailViewComponent() = default;

void DatabaseMonitorDetailViewComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDbmonitorView(false);
}
