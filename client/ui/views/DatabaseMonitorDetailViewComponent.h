#pragma once

#include "ui/views/PlaceholderScreen.h"

class DatabaseMonitorDetailViewComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseMonitorDetailViewComponent)

public:
    explicit DatabaseMonitorDetailViewComponent(QObject *parent = nullptr);
    ~DatabaseMonitorDetailViewComponent() override;

    /// Nothing to load until the screen's own content is built.
    void Show() {}
    void back() override;
};
