/*
 * Builds the services that operations share, in the order their dependencies need. open() makes
 * the process-wide SQLite settings before the store opens, readies libsodium, opens the store and
 * then takes the device-cookie key from the cluster key file or the data folder. The private
 * constructor runs only when all of that has succeeded, so a failure comes back as an Error and no
 * half-built object exists.
 */
#include "operations/GatewayServices.h"

#include "targets/SqliteMemory.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace ornavel::gateway {

namespace {

// Fills only the fields the caller left empty; a folder, file or budget already set in the options
// is kept.
TargetOptions targetOptionsFor(const Store &store, const QString &dataDir, TargetOptions options,
                               std::shared_ptr<MemoryBudget> memory)
{
    // A store on PostgreSQL has no file for a SQLite target to be kept away from.
    if (options.dataDir.isEmpty())
        options.dataDir = store.sharedDatabase() ? QFileInfo(dataDir).absoluteFilePath()
                                                 : QFileInfo(store.filePath()).absolutePath();
    if (options.storeFile.isEmpty())
        options.storeFile = store.filePath();
    // The constructor passes m_memory, which already is options.memory when that was set, so the
    // pool and memory() share one budget either way.
    if (!options.memory)
        options.memory = std::move(memory);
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
    // Like the setting above, this runs on the first open() only: a function-local static is
    // initialised once per process, even when several threads arrive together.
    static const bool sqliteCounted = installSqliteMemoryAccounting();
    Q_UNUSED(sqliteCounted);
    if (!ensureSodium())
        return Error{ErrorKind::Crypto, QStringLiteral("libsodium cannot be initialised.")};
    Result<std::shared_ptr<Store>> store = Store::open(options.store);
    if (!store.ok())
        return store.error();
    // Stays null without a cluster key file, which is how the constructor knows to leave sessions
    // in memory.
    std::shared_ptr<const ClusterKey> clusterKey;
    std::shared_ptr<DeviceCookies> devices;
    if (!options.clusterKeyFile.isEmpty()) {
        Result<std::shared_ptr<const ClusterKey>> loaded = ClusterKey::load(options.clusterKeyFile);
        if (!loaded.ok())
            return loaded.error();
        clusterKey = std::move(loaded).value();
        devices = DeviceCookies::withKey(clusterKey->deviceCookieKey());
    } else {
        Result<std::shared_ptr<DeviceCookies>> opened = DeviceCookies::open(options.store.dataDir);
        if (!opened.ok())
            return opened.error();
        devices = std::move(opened).value();
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<GatewayServices>(
        new GatewayServices(std::move(store).value(), std::move(devices), std::move(clusterKey), options));
}

// Members are initialised in the order the class declares them, whatever the order here. The
// throttle, authenticator, user administration and target options use members built before them,
// so moving a declaration in the header can hand out a reference to an object that does not exist
// yet.
GatewayServices::GatewayServices(std::shared_ptr<Store> store, std::shared_ptr<DeviceCookies> devices,
                                 std::shared_ptr<const ClusterKey> clusterKey, const GatewayOptions &options)
    : m_store(std::move(store)), m_devices(std::move(devices)),
      m_memory(options.targets.memory ? options.targets.memory
                                      : std::make_shared<MemoryBudget>(options.sql.memoryBudgetBytes)),
      m_hasher(options.cost), m_sessions(options.sessions, options.clock),
      m_throttle(*m_store, options.throttle, options.clock),
      m_authenticator(*m_store, m_hasher, m_sessions, m_throttle, 4, m_devices), m_profiles(*m_store),
      m_users(*m_store, m_hasher, &m_sessions),
      m_targets(targetOptionsFor(*m_store, options.store.dataDir, options.targets, m_memory)),
      m_sqlLimits(options.sql)
{
    // Done before open() returns the object, so no request can have started a session in memory
    // first.
    if (clusterKey)
        m_sessions.keepIn(*m_store, std::move(clusterKey));
}

} // namespace ornavel::gateway
