#pragma once

#include "ui/views/PlaceholderScreen.h"

class GenerateInsertStatementComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(GenerateInsertStatementComponent)

public:
    explicit GenerateInsertStatementComponent(QObject *parent = nullptr);
    ~GenerateInsertStatementComponent() override;

    void back() override;
};
