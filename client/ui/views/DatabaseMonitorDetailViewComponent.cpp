#include "ui/views/DatabaseMonitorDetailViewComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

DatabaseMonitorDetailViewComponent::DatabaseMonitorDetailViewComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsDbmoniorDetailViewDialogVisible,
                         &ORNAVELMODEL::IsDbmoniorDetailViewDialogVisibleChanged,
                         &ORNAVELMODEL::setIsDbmoniorDetailViewDialogVisible},
                        tr("Monitor Detail View"), parent)
{
}

DatabaseMonitorDetailViewComponent::~DatabaseMonitorDetailViewComponent() = default;

void DatabaseMonitorDetailViewComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDbmonitorView(false);
}
