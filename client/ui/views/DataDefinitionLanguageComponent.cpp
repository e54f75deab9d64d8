#include "ui/views/DataDefinitionLanguageComponent.h"

#include "model/ORNAVELMODEL.h"

DataDefinitionLanguageComponent::DataDefinitionLanguageComponent(QObject *parent)
    : TextResultScreen({&ORNAVELMODEL::IsDataDefinitionLanguageDialogVisible,
                        &ORNAVELMODEL::IsDataDefinitionLanguageDialogVisibleChanged,
                        &ORNAVELMODEL::setIsDataDefinitionLanguageDialogVisible},
                       {&ORNAVELMODEL::DDL_INFO, &ORNAVELMODEL::DDL_INFOChanged},
                       QStringLiteral("txtDDLinfo"), tr("DDL"), parent)
{
}

DataDefinitionLanguageComponent::~DataDefinitionLanguageComponent() = default;
