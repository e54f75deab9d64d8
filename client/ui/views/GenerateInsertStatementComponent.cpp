#include "ui/views/GenerateInsertStatementComponent.h"

#include "util/Utilities.h"

GenerateInsertStatementComponent::GenerateInsertStatementComponent(QObject *parent)
    : PlaceholderScreen("IsInsertStatementDialogVisible", tr("Insert Statement"), parent)
{
}

GenerateInsertStatementComponent::~GenerateInsertStatementComponent() = default;

void GenerateInsertStatementComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
