#pragma once

#include "ui/views/PlaceholderScreen.h"

class ConnectionsComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ConnectionsComponent)

public:
    explicit ConnectionsComponent(QObject *parent = nullptr);
    ~ConnectionsComponent() override;

    /// Signs the user out and returns to the login screen.
    void back() override;
};
