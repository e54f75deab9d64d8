#include "ui/views/DataDefinitionLanguageComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

DataDefinitionLanguageComponent::DataDefinitionLanguageComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsDataDefinitionLanguageDialogVisible,
                         &ORNAVELMODEL::IsDataDefinitionLanguageDialogVisibleChanged,
                         &ORNAVELMODEL::setIsDataDefinitionLanguageDialogVisible},
                        tr("DDL"), parent)
{
}

DataDefinitionLanguageComponent::~DataDefinitionLanguageComponent() = default;

void DataDefinitionLanguageComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
