#include "ui/views/GenerateInsertStatementComponent.h"

#include "model/ORNAVELMODEL.h"

GenerateInsertStatementComponent::GenerateInsertStatementComponent(QObject *parent)
    : TextResultScreen(
          {&ORNAVELMODEL::IsInsertStatementDialogVisible,
           &ORNAVELMODEL::IsInsertStatementDialogVisibleChanged,
           &ORNAVELMODEL::setIsInsertStatementDialogVisible},
          {&ORNAVELMODEL::GENERATED_INSERT_STATEMENT, &ORNAVELMODEL::GENERATED_INSERT_STATEMENTChanged},
          QStringLiteral("txtGeneratedInsertStatement"), tr("Insert Statement"), parent)
{
}

GenerateInsertStatementComponent::~GenerateInsertStatementComponent() = default;
