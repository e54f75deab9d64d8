#include "ui/views/ActionsComponent.h"

#include "util/DialogUtils.h"

ActionsComponent::ActionsComponent(QObject *parent)
    : PlaceholderScreen("IsActionsDialogVisible", tr("Actions"), parent)
{
}

ActionsComponent::~ActionsComponent() = default;

void ActionsComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDatabaseExplorerView();
}
