#pragma once

#include "auth/Authenticator.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "auth/UserAdmin.h"
#include "store/ProfileService.h"
#include "store/Result.h"
#include "store/Store.h"
#include "targets/SqlLimits.h"
#include "targets/TargetPool.h"

#include <memory>

namespace ornavel::gateway {

struct GatewayOptions
{
    StoreOptions store;
    Argon2Cost cost = Argon2Cost::interactive();
    SessionOptions sessions;
    ThrottleOptions throttle;
    SteadyClock clock;     ///< empty: the steady clock; tests pass their own to expire sessions
    TargetOptions targets; ///< dataDir and storeFile are taken from the store when empty
    SqlLimits sql;         ///< row and size caps and the statement time-out for users' SQL
};

/// Everything an operation needs, built once per gateway process and shared by all workers.
class GatewayServices final
{
public:
    [[nodiscard]] static Result<std::unique_ptr<GatewayServices>> open(const GatewayOptions &options);
    Q_DISABLE_COPY_MOVE(GatewayServices)

    [[nodiscard]] Store &store() { return *m_store; }
    [[nodiscard]] Sessions &sessions() { return m_sessions; }
    [[nodiscard]] Authenticator &authenticator() { return m_authenticator; }
    [[nodiscard]] ProfileService &profiles() { return m_profiles; }
    [[nodiscard]] UserAdmin &users() { return m_users; }
    [[nodiscard]] TargetPool &targets() { return m_targets; }
    [[nodiscard]] const SqlLimits &sqlLimits() const { return m_sqlLimits; }

private:
    GatewayServices(std::shared_ptr<Store> store, const GatewayOptions &options);

    std::shared_ptr<Store> m_store;
    PasswordHasher m_hasher;
    Sessions m_sessions;
    LoginThrottle m_throttle;
    Authenticator m_authenticator;
    ProfileService m_profiles;
    UserAdmin m_users;
    TargetPool m_targets;
    SqlLimits m_sqlLimits;
};

} // namespace ornavel::gateway
