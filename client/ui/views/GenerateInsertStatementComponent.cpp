#include "ui/views/GenerateInsertStatementComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

GenerateInsertStatementComponent::GenerateInsertStatementComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsInsertStatementDialogVisible,
                         &ORNAVELMODEL::IsInsertStatementDialogVisibleChanged,
                         &ORNAVELMODEL::setIsInsertStatementDialogVisible},
                        tr("Insert Statement"), parent)
{
}

GenerateInsertStatementComponent::~GenerateInsertStatementComponent() = default;

void GenerateInsertStatementComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
