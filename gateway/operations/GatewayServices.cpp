#include "operations/GatewayServices.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace ornavel::gateway {

namespace {

TargetOptions targetOptionsFor(const Store &store, TargetOptions options)
{
    if (options.dataDir.isEmpty())
        options.dataDir = QFileInfo(store.filePath()).absolutePath();
    if (options.storeFile.isEmpty())
        options.storeFile = store.filePath();
    return options;
}

} // namespace

Result<std::unique_ptr<GatewayServices>> GatewayServices::open(const GatewayOptions &options)
{
    // SQLite's allocation statistics take one process-wide mutex on every malloc: with it on,
    // concurrent profile reads serialise (measured: 1,000 instead of 10,000 GetConnections a
    // second with 32 clients). Only possible before SQLite first starts; later calls are refused.
    static const int sqliteConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(sqliteConfigured);
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("libsodium cannot be initialised.")};
    Result<std::shared_ptr<Store>> store = Store::open(options.store);
    if (!store.ok())
        return store.error();
    return std::unique_ptr<GatewayServices>(new GatewayServices(std::move(store).value(), options));
}

GatewayServices::GatewayServices(std::shared_ptr<Store> store, const GatewayOptions &options)
    : m_store(std::move(store)), m_hasher(options.cost), m_sessions(options.sessions, options.clock),
      m_throttle(options.throttle, options.clock),
      m_authenticator(*m_store, m_hasher, m_sessions, m_throttle), m_profiles(*m_store),
      m_users(*m_store, m_hasher), m_targets(targetOptionsFor(*m_store, options.targets)),
      m_sqlLimits(options.sql)
{
}

} // namespace ornavel::gateway
