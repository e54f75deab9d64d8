#pragma once

#include "ui/views/PlaceholderScreen.h"

class DetailViewComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DetailViewComponent)

public:
    explicit DetailViewComponent(QObject *parent = nullptr);
    ~DetailViewComponent() override;

    /// Nothing to load until the screen's own content is built.
    void Show() {}
    void back() override;
};
