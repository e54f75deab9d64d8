#include "ui/views/DatabaseExplorerComponent.h"

#include "util/Utilities.h"

DatabaseExplorerComponent::DatabaseExplorerComponent(QObject *parent)
    : PlaceholderScreen("IsDatabaseExplorerDialogVisible", tr("Database Explorer"), parent)
{
}

DatabaseExplorerComponent::~DatabaseExplorerComponent() = default;

void DatabaseExplorerComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}
