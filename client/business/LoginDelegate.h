#pragma once

#include "business/ServiceDelegate.h"

/// Sends "validateLogin" with the user name and the password.
class LoginDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<LoginDelegate> create(std::shared_ptr<ServiceResponder> responder);
    void CheckLoginDetails(const QString &userName, const QString &password);

private:
    explicit LoginDelegate(std::shared_ptr<ServiceResponder> responder);
};
