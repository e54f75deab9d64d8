#pragma once

#include "store/Result.h"

#include <QString>

#include <chrono>
#include <cstddef>

namespace ornavel::gateway {

/// HTTP limits. In this HTTP library a keep-alive connection holds a worker for its whole life,
/// so size `workers` for the connections expected at once and keep keep-alive short.
struct HttpLimits
{
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    int workers = 32;
    int queueLength = 256; ///< accepted connections waiting for a worker; beyond it accepting pauses
    int readTimeoutSeconds = 10;
    int writeTimeoutSeconds = 10;
    int keepAliveSeconds = 5;
    int keepAliveMaxRequests = 100;
};

struct ServerConfig
{
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 8085; ///< 0 picks a free port
    QString dataDir;
    HttpLimits limits;
    std::chrono::seconds sessionIdle{30 * 60};
    std::chrono::seconds sessionLifetime{12 * 60 * 60};
    QString certificateFile;
    QString privateKeyFile;

    [[nodiscard]] bool tls() const { return !certificateFile.isEmpty(); }
    /// "host:port" with IPv6 literals in brackets.
    [[nodiscard]] QString hostAndPort(int port) const;
};

/// The built-in defaults, with the data folder under the user's data directory.
[[nodiscard]] ServerConfig defaultServerConfig();

/// Reads an INI file over the defaults. Unknown keys and bad values are errors that name the key,
/// so a typo never silently falls back to a default. Relative paths are taken from the file's folder.
[[nodiscard]] Result<ServerConfig> loadServerConfig(const QString &file);

/// Parses "host:port", "[v6]:port" or "host" (port 8085).
[[nodiscard]] bool parseListenAddress(const QString &text, QString &host, int &port);

} // namespace ornavel::gateway
