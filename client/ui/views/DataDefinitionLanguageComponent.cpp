#include "ui/views/DataDefinitionLanguageComponent.h"

#include "util/DialogUtils.h"

DataDefinitionLanguageComponent::DataDefinitionLanguageComponent(QObject *parent)
    : PlaceholderScreen("IsDataDefinitionLanguageDialogVisible", tr("DDL"), parent)
{
}

DataDefinitionLanguageComponent::~DataDefinitionLanguageComponent() = default;

void DataDefinitionLanguageComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDatabaseExplorerView();
}
