#pragma once

#include "ui/views/PlaceholderScreen.h"

class DataDefinitionLanguageComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DataDefinitionLanguageComponent)

public:
    explicit DataDefinitionLanguageComponent(QObject *parent = nullptr);
    ~DataDefinitionLanguageComponent() override;

    void back() override;
};
