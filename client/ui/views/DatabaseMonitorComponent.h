#pragma once

#include "ui/views/PlaceholderScreen.h"

class DatabaseMonitorComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseMonitorComponent)

public:
    explicit DatabaseMonitorComponent(QObject *parent = nullptr);
    ~DatabaseMonitorComponent() override;

    /// Remembers whether the visit asked for fresh monitor data.
    void Show(bool fetch);
    [[nodiscard]] bool fetchRequested() const { return m_fetch; }
    void back() override;

private:
    bool m_fetch = false;
};
