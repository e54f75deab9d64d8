#pragma once

#include "ui/views/TextResultScreen.h"

/// Shows the DDL of the object selected in the explorer.
class DataDefinitionLanguageComponent : public TextResultScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DataDefinitionLanguageComponent)

public:
    DataDefinitionLanguageComponent(const ScreenFlag &flag, QObject *parent);
    ~DataDefinitionLanguageComponent() override;
};
