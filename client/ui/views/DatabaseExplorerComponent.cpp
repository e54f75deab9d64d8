#include "ui/views/DatabaseExplorerComponent.h"

#include "util/DialogUtils.h"

DatabaseExplorerComponent::DatabaseExplorerComponent(QObject *parent)
    : PlaceholderScreen("IsDatabaseExplorerDialogVisible", tr("Database Explorer"), parent)
{
}

DatabaseExplorerComponent::~DatabaseExplorerComponent() = default;

void DatabaseExplorerComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayConnectionsDialog();
}
