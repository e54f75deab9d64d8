#include "ui/views/SQLEditorComponent.h"

#include "util/DialogUtils.h"

SQLEditorComponent::SQLEditorComponent(QObject *parent)
    : PlaceholderScreen("IsSQLEditorDialogVisible", tr("SQL Editor"), parent)
{
}

SQLEditorComponent::~SQLEditorComponent() = default;

void SQLEditorComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDatabaseExplorerView();
}
