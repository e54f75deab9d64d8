#include "ui/views/ActionsComponent.h"

#include "util/Utilities.h"

ActionsComponent::ActionsComponent(QObject *parent)
    : PlaceholderScreen("IsActionsDialogVisible", tr("Actions"), parent)
{
}

ActionsComponent::~ActionsComponent() = default;

void ActionsComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
