#pragma once

#include "ui/views/PlaceholderScreen.h"

class DatabaseExplorerComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseExplorerComponent)

public:
    explicit DatabaseExplorerComponent(QObject *parent = nullptr);
    ~DatabaseExplorerComponent() override;

    /// Nothing to load until the screen's own content is built.
    void Show() {}
    void back() override;
};
