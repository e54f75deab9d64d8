#pragma once

#include "ui/views/PlaceholderScreen.h"
#include "util/Navigator.h"

#include <optional>

class ConnectionDetailsComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ConnectionDetailsComponent)

public:
    explicit ConnectionDetailsComponent(QObject *parent = nullptr);
    ~ConnectionDetailsComponent() override;

    /// Keeps the request of the connection list ("currentState", "connectionvo") for the form.
    void Show(const std::optional<ConnectionDetailsRequest> &request);
    [[nodiscard]] const std::optional<ConnectionDetailsRequest> &request() const { return m_request; }
    void back() override;

private:
    std::optional<ConnectionDetailsRequest> m_request;
};
