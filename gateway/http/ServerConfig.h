#pragma once

#include "core/Result.h"
#include "targets/SqlLimits.h"
#include "targets/Target.h"

#include <QString>

#include <chrono>
#include <cstddef>

namespace ornavel::gateway {

/// HTTP limits. A few I/O threads read every request whole before a worker sees it, so a slow or
/// idle client costs a socket and a timer, never a worker. Work on the users' databases, which
/// mostly waits, runs on `workers`; the gateway's own work (logins, connection profiles), which
/// only computes, runs on a pool sized to the processor, where more threads would only queue for it.
struct HttpLimits
{
    std::size_t maxBodyBytes = 1024 * 1024;
    int workers = 32; ///< threads for operations on the users' databases
    /// Of those, what one gateway user's requests may hold at once; the rest of them wait without
    /// a worker, so one user's slow database cannot starve the others. 0: a quarter of workers.
    int workersPerUser = 0;
    int storeWorkers = 0;  ///< threads for logins and profiles; 0: half the processor's cores, at least 2
    int queueLength = 256; ///< requests waiting for a worker; beyond it the gateway answers 503
    int ioThreads = 4;     ///< threads that read and write sockets
    int readTimeoutSeconds = 10;     ///< a new connection's wait for its TLS handshake and first byte
    int writeTimeoutSeconds = 10;    ///< a reply making no progress this long is cut
    int requestDeadlineSeconds = 10; ///< from a request's first byte to its last, however it trickles in
    int keepAliveSeconds = 5;        ///< how long an idle keep-alive connection is kept
    int keepAliveMaxRequests = 100;
    int maxConnectionsPerAddress = 128;
    int maxRepeatedHeaders = 16; ///< copies of one header name in a request
    bool compression = true;     ///< off for a gateway behind a proxy that compresses

    [[nodiscard]] int listenBacklog() const { return queueLength > 128 ? queueLength : 128; }
    [[nodiscard]] int storeWorkerCount() const;
    /// workersPerUser, or a quarter of workers; at least 1, at most workers.
    [[nodiscard]] int workerShare() const;
    /// The requests one user may have waiting for the share: the same part of the queue.
    [[nodiscard]] int queueShare() const;
};

struct ServerConfig
{
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 8085; ///< 0 picks a free port
    QString dataDir;
    /// [store] url: a postgresql:// address of a store that several gateways share; empty: the
    /// SQLite file in dataDir.
    QString storeUrl;
    QString storePasswordFile; ///< [store] password_file: the password of the url's login
    QString clusterKeyFile;    ///< [store] cluster_key: sessions in the store, shared by every gateway
    HttpLimits limits;
    std::chrono::seconds sessionIdle{30 * 60};
    std::chrono::seconds sessionLifetime{12 * 60 * 60};
    int maxSessionsPerUser = 20;
    /// dataDir and storeFile stay empty: the services take them from the store.
    TargetOptions targets;
    /// Its statement time-out always equals targets.statementTimeout: one setting for both.
    SqlLimits sql;
    QString certificateFile;
    QString privateKeyFile;
    /// The root address clients use ("https://db.example/"), for the service description's
    /// endpoint; empty: taken from the request's Host when that is a plain host.
    QString publicUrl;
    /// On SIGINT or SIGTERM the gateway cancels the statements it runs, answers their requests and
    /// lets other work finish for at most this long, then exits; 0: at once.
    int drainSeconds = 10;

    [[nodiscard]] bool tls() const { return !certificateFile.isEmpty(); }
    /// "host:port" with IPv6 literals in brackets.
    [[nodiscard]] QString hostAndPort(int port) const;
};

/// The built-in defaults, with the data folder under the user's data directory.
[[nodiscard]] ServerConfig defaultServerConfig();

/// Reads an INI file over the defaults. Unknown keys, keys given twice in a section and bad values
/// are errors that name the key, so a typo never silently falls back to a default or to another
/// line. Relative paths are taken from the file's folder.
[[nodiscard]] Result<ServerConfig> loadServerConfig(const QString &file);

/// An http or https root address with a host, an optional port and path, and nothing else.
[[nodiscard]] bool isAcceptablePublicUrl(const QString &url);

/// Parses "host:port" or "[v6]:port"; a missing port is refused rather than guessed.
[[nodiscard]] bool parseListenAddress(const QString &text, QString &host, int &port);

} // namespace ornavel::gateway
