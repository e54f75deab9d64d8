#pragma once

#include "auth/Authenticator.h"
#include "auth/DeviceCookies.h"
#include "auth/LoginThrottle.h"
#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "auth/UserAdmin.h"
#include "core/Result.h"
#include "profiles/ProfileService.h"
#include "store/Store.h"
#include "targets/MemoryBudget.h"
#include "targets/SqlLimits.h"
#include "targets/TargetPool.h"

#include <memory>

namespace ornavel::gateway {

struct GatewayOptions
{
    StoreOptions store;
    /// [store] cluster_key: sessions then live in the store and device cookies are signed with a key
    /// derived from it, for every gateway with the same file. Empty: sessions in memory, and the
    /// device-cookie key in the data folder.
    QString clusterKeyFile;
    Argon2Cost cost = Argon2Cost::interactive();
    SessionOptions sessions;
    ThrottleOptions throttle;
    SteadyClock clock;     ///< empty: the steady clock; tests pass their own to expire sessions
    TargetOptions targets; ///< dataDir, storeFile and memory are taken from here when empty
    SqlLimits sql;         ///< row and size caps, the statement time-out and the memory budget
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
    [[nodiscard]] const DeviceCookies &devices() const { return *m_devices; }
    [[nodiscard]] const SqlLimits &sqlLimits() const { return m_sqlLimits; }
    /// The memory all results share (SqlLimits::memoryBudgetBytes).
    [[nodiscard]] const std::shared_ptr<MemoryBudget> &memory() const { return m_memory; }

private:
    GatewayServices(std::shared_ptr<Store> store, std::shared_ptr<DeviceCookies> devices,
                    std::shared_ptr<const ClusterKey> clusterKey, const GatewayOptions &options);

    std::shared_ptr<Store> m_store;
    std::shared_ptr<DeviceCookies> m_devices;
    std::shared_ptr<MemoryBudget> m_memory;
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
