/*
 * Ties the inherited text screen to one model property and its change signal, and passes its text
 * control's name and labels; TextResultScreen does the rest.
 */
#include "ui/views/GenerateInsertStatementComponent.h"

#include "model/ORNAVELMODEL.h"

GenerateInsertStatementComponent::GenerateInsertStatementComponent(const ScreenFlag &flag, QObject *parent)
    : TextResultScreen(
          flag, {&ORNAVELMODEL::GENERATED_INSERT_STATEMENT, &ORNAVELMODEL::GENERATED_INSERT_STATEMENTChanged},
          QStringLiteral("txtGeneratedInsertStatement"), tr("Insert Statement"), tr("INSERT"), parent)
{
}

GenerateInsertStatementComponent::~GenerateInsertStatementComponent() = default;
