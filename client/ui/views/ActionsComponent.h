#pragma once

#include "ui/views/PlaceholderScreen.h"

class ActionsComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ActionsComponent)

public:
    explicit ActionsComponent(QObject *parent = nullptr);
    ~ActionsComponent() override;

    /// Nothing to load until the screen's own content is built.
    void Show() {}
    void back() override;
};
