#include "ui/views/SQLEditorComponent.h"

#include "util/Utilities.h"

SQLEditorComponent::SQLEditorComponent(QObject *parent)
    : PlaceholderScreen("IsSQLEditorDialogVisible", tr("SQL Editor"), parent)
{
}

SQLEditorComponent::~SQLEditorComponent() = default;

void SQLEditorComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
