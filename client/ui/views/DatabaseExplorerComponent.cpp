#include "ui/views/DatabaseExplorerComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

DatabaseExplorerComponent::DatabaseExplorerComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsDatabaseExplorerDialogVisible,
                         &ORNAVELMODEL::IsDatabaseExplorerDialogVisibleChanged,
                         &ORNAVELMODEL::setIsDatabaseExplorerDialogVisible},
                        tr("Database Explorer"), parent)
{
}

DatabaseExplorerComponent::~DatabaseExplorerComponent() = default;

void DatabaseExplorerComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}
