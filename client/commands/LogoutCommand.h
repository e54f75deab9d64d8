#pragma once

#include "commands/AppCommand.h"

/// Handles "logoutEvent": tells a server that offers "logout" that the session ends, then, whatever
/// it answers and also without a network, forgets the session here and shows the login screen.
class LogoutCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new LogoutCommand());
    }

    void result(const ServiceResponse &response) override;
    void fault(const ServiceResponse &response) override;

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;
    [[nodiscard]] bool needsConnectivity() const override { return false; }

private:
    LogoutCommand() = default;
};
