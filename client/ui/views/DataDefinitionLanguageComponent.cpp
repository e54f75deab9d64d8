#include "ui/views/DataDefinitionLanguageComponent.h"

#include "util/Utilities.h"

DataDefinitionLanguageComponent::DataDefinitionLanguageComponent(QObject *parent)
    : PlaceholderScreen("IsDataDefinitionLanguageDialogVisible", tr("DDL"), parent)
{
}

DataDefinitionLanguageComponent::~DataDefinitionLanguageComponent() = default;

void DataDefinitionLanguageComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
