#include "ui/views/ActionsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

ActionsComponent::ActionsComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsActionsDialogVisible, &ORNAVELMODEL::IsActionsDialogVisibleChanged,
                         &ORNAVELMODEL::setIsActionsDialogVisible},
                        tr("Actions"), parent)
{
}

ActionsComponent::~ActionsComponent() = default;

void ActionsComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
