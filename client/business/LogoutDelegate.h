#pragma once

#include "business/ServiceDelegate.h"

/// Sends "logout" where the service description offers it; a server without it is told nothing.
class LogoutDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<LogoutDelegate> create(std::shared_ptr<ServiceResponder> responder);
    /// Whether the server's description offers the operation: false before it is loaded.
    [[nodiscard]] static bool offered();
    void logout();

private:
    explicit LogoutDelegate(std::shared_ptr<ServiceResponder> responder);
};
