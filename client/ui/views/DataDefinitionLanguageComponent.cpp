/*
 * Binds the shared text result screen to the model's DDL text by passing its getter and change
 * signal as a pair.
 */
#include "ui/views/DataDefinitionLanguageComponent.h"

#include "model/ORNAVELMODEL.h"

DataDefinitionLanguageComponent::DataDefinitionLanguageComponent(const ScreenFlag &flag, QObject *parent)
    : TextResultScreen(flag, {&ORNAVELMODEL::DDL_INFO, &ORNAVELMODEL::DDL_INFOChanged},
                       QStringLiteral("txtDDLinfo"), tr("DDL"), tr("DDL"), parent)
{
}

DataDefinitionLanguageComponent::~DataDefinitionLanguageComponent() = default;
