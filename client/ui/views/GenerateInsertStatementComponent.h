#pragma once

#include "ui/views/TextResultScreen.h"

/// Shows an INSERT statement generated for the row selected in the explorer.
class GenerateInsertStatementComponent : public TextResultScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(GenerateInsertStatementComponent)

public:
    GenerateInsertStatementComponent(const ScreenFlag &flag, QObject *parent);
    ~GenerateInsertStatementComponent() override;
};
