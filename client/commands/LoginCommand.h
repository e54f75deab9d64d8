#pragma once

#include "commands/AppCommand.h"

/// Handles "checkLoginDetailsEvent": on success the user goes into the model, the connection list
/// opens and is requested; any failure is shown and the user stays on the login screen.
class LoginCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new LoginCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;
    // The login screen is where a session error would lead anyway.
    [[nodiscard]] bool returnsToLoginOnSessionError() const override { return false; }

private:
    LoginCommand() = default;
};
