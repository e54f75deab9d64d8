#include "ui/views/GenerateInsertStatementComponent.h"

#include "util/DialogUtils.h"

GenerateInsertStatementComponent::GenerateInsertStatementComponent(QObject *parent)
    : PlaceholderScreen("IsInsertStatementDialogVisible", tr("Insert Statement"), parent)
{
}

GenerateInsertStatementComponent::~GenerateInsertStatementComponent() = default;

void GenerateInsertStatementComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDatabaseExplorerView();
}
