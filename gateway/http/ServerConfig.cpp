/*
 * Turns one INI file into a checked ServerConfig, or into an error that starts with the file's
 * name. The load begins from built-in defaults, refuses repeated and unknown keys before it reads
 * a value, then range-checks single settings and last compares settings that depend on each other.
 * It works on a local copy, so a failed load hands out nothing half-filled. The worker and queue
 * shares are not stored but worked out from the limits at each call. Parsing a listen address
 * strips the brackets of an IPv6 host, and formatting puts them back.
 */
#include "http/ServerConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <thread>

namespace ornavel::gateway {

namespace {

// Both texts go in through one arg() call, so a percent sign in the file name is not taken for a
// placeholder.
Error configError(const QString &file, const QString &what)
{
    return Error{ErrorKind::Invalid, QStringLiteral("%1: %2").arg(file, what)};
}

} // namespace

int HttpLimits::storeWorkerCount() const
{
    if (storeWorkers > 0)
        return storeWorkers;
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 2 covers that as
    // well as small machines. With 16 hardware threads the result is 8, with 2 it is 2.
    return std::max(2, int(std::thread::hardware_concurrency() / 2));
}

int HttpLimits::workerShare() const
{
    // Keeps the upper bound of the clamp at 1 or more, since std::clamp is undefined when its
    // bounds cross.
    const int all = std::max(1, workers);
    // Zero for workersPerUser means a quarter of the workers: 8 workers give 2, and 3 workers give
    // 3 / 4 = 0, raised to 1. A set value is cut to the number of workers.
    return std::clamp(workersPerUser > 0 ? workersPerUser : all / 4, 1, all);
}

int HttpLimits::queueShare() const
{
    // One user gets the same fraction of the queue as of the workers: a queue of 100 with 8
    // workers and a share of 2 gives 100 * 2 / 8 = 25. The product is taken in 64 bits so that it
    // cannot overflow an int, and a short queue still leaves one place.
    return std::max(1, int(qint64(queueLength) * workerShare() / std::max(1, workers)));
}

bool isAcceptablePublicUrl(const QString &url)
{
    // Written into the service description as it stands: no character that markup or a second
    // address could hide in.
    static const QRegularExpression pattern(
        QStringLiteral("^https?://[A-Za-z0-9.\\-\\[\\]:]+(/[A-Za-z0-9._~/\\-]*)?$"));
    // The pattern limits the characters but not their meaning: a port of 99999 matches it, and
    // only the strict parse turns it down.
    const QUrl parsed(url, QUrl::StrictMode);
    return pattern.match(url).hasMatch() && parsed.isValid() && !parsed.host().isEmpty() &&
           parsed.userInfo().isEmpty();
}

// The port is a parameter, so the result need not name the configured listenPort. A host with a
// colon is an IPv6 address and gets brackets: host ::1 and port 8085 give [::1]:8085.
QString ServerConfig::hostAndPort(int port) const
{
    const QString host =
        listenHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(listenHost) : listenHost;
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

ServerConfig defaultServerConfig()
{
    ServerConfig config;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset; otherwise the data directory would land
    // directly under the root.
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String("/.local/share");
    config.dataDir = base + QLatin1String("/ornavel-gateway");
    return config;
}

// Accepts name:port, or [address]:port for IPv6, and stores the host without brackets. host and
// port may already be overwritten when it returns false, so a caller must not use them then.
bool parseListenAddress(const QString &text, QString &host, int &port)
{
    const QString rest = text.trimmed();
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        // The closing bracket must be followed directly by a colon; mid() past the end yields an
        // empty string, so a missing port fails here too.
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        // For [::1]:8085 the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port text starts at index 6.
        host = rest.mid(1, close - 1);
        portText = rest.mid(close + 2);
    } else {
        // Without brackets an IPv6 address could not say where its port starts.
        if (rest.count(QLatin1Char(':')) != 1)
            return false;
        host = rest.section(QLatin1Char(':'), 0, 0);
        portText = rest.section(QLatin1Char(':'), 1);
    }
    bool ok = false;
    port = portText.toInt(&ok);
    // Port 0 is accepted. An empty host, as in ":8085", and an empty or non-numeric port are
    // refused.
    return !host.isEmpty() && ok && port >= 0 && port <= 65535;
}

namespace {

/// A key that stands twice in one section: QSettings would keep one of the two without a word.
/// Sections and keys are compared as QSettings reads them, trimmed; a section may open again.
Status findRepeatedKey(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return configError(file, QStringLiteral("the configuration file cannot be read"));
    const QList<QByteArray> lines = in.readAll().split('\n');
    QString section;
    // Maps section/key to the line it was first seen on. It is not cleared at a section header,
    // which is how a repeat in a reopened section is found.
    QHash<QString, int> firstLine;
    bool continued = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        // A value that ends in a backslash goes on in the next line, which holds no key.
        const bool wasContinued = continued;
        // The old state is saved before this overwrites it, because a continuation line can itself
        // end in a backslash and carry on to a third line.
        continued = line.endsWith(QLatin1Char('\\'));
        if (wasContinued || line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // The section is part of the name, so idle_minutes may stand under both sessions and
        // targets.
        const QString key = section + QLatin1Char('/') + line.left(equals).trimmed();
        const auto seen = firstLine.constFind(key);
        if (seen != firstLine.constEnd())
            return configError(file, QStringLiteral("\"%1\" is given twice (lines %2 and %3)")
                                         .arg(key)
                                         .arg(seen.value())
                                         .arg(i + 1));
        // Lines are counted from 0 in the loop and reported from 1.
        firstLine.insert(key, i + 1);
    }
    return {};
}

} // namespace

Result<ServerConfig> loadServerConfig(const QString &file)
{
    ServerConfig config = defaultServerConfig();
    const QFileInfo info(file);
    // QSettings treats a missing file as an empty one without an error, so a wrong path would
    // otherwise start the server on defaults alone.
    if (!info.isFile())
        return configError(file, QStringLiteral("the configuration file does not exist"));
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return configError(file, QStringLiteral("the file is not a readable INI file"));
    // Has to look at the raw text, since the values in ini no longer show that a key was repeated.
    if (const Status repeated = findRepeatedKey(file); !repeated.ok())
        return repeated.error();
    const QDir base = info.absoluteDir();
    const auto path = [&](const QString &value) {
        // Relative paths start at the configuration file's directory, not the working directory:
        // ../keys/a.pem in a file under /etc/gw becomes /etc/keys/a.pem. Empty stays empty,
        // because resolving it would give the directory itself and defeat the isEmpty() checks
        // further down.
        return value.isEmpty() ? value : QDir::cleanPath(base.absoluteFilePath(value));
    };

    // Each setting read below must also be listed here; one that is missing from the list is
    // refused as unknown as soon as a file uses it.
    const QStringList known{
        QStringLiteral("server/listen"),
        QStringLiteral("server/data"),
        QStringLiteral("server/workers"),
        QStringLiteral("server/workers_per_user"),
        QStringLiteral("server/store_workers"),
        QStringLiteral("server/queue"),
        QStringLiteral("server/max_body_bytes"),
        QStringLiteral("server/read_timeout_seconds"),
        QStringLiteral("server/write_timeout_seconds"),
        QStringLiteral("server/keep_alive_seconds"),
        QStringLiteral("server/keep_alive_max_requests"),
        QStringLiteral("server/io_threads"),
        QStringLiteral("server/request_deadline_seconds"),
        QStringLiteral("server/max_connections_per_address"),
        QStringLiteral("server/max_repeated_headers"),
        QStringLiteral("server/compression"),
        QStringLiteral("server/public_url"),
        QStringLiteral("server/drain_seconds"),
        QStringLiteral("store/url"),
        QStringLiteral("store/password_file"),
        QStringLiteral("store/cluster_key"),
        QStringLiteral("sessions/idle_minutes"),
        QStringLiteral("sessions/lifetime_hours"),
        QStringLiteral("sessions/max_per_user"),
        QStringLiteral("sql/max_rows"),
        QStringLiteral("sql/max_reply_bytes"),
        QStringLiteral("sql/statement_timeout_seconds"),
        QStringLiteral("sql/max_value_bytes"),
        QStringLiteral("sql/memory_budget_mib"),
        QStringLiteral("targets/page_rows"),
        QStringLiteral("targets/connect_timeout_seconds"),
        QStringLiteral("targets/idle_minutes"),
        QStringLiteral("targets/max_connections_per_profile"),
        QStringLiteral("targets/max_connections_per_user"),
        QStringLiteral("tls/certificate"),
        QStringLiteral("tls/private_key"),
    };
    // A misspelt key stops the load instead of silently leaving its default in force.
    for (const QString &key : ini.allKeys()) {
        if (!known.contains(key))
            return configError(file, QStringLiteral("unknown setting \"%1\"").arg(key));
    }

    // Reads one whole number with both bounds included. A key that is absent leaves the target as
    // it was, so defaults are not range-checked here.
    const auto number = [&](const char *key, qint64 min, qint64 max, auto &target) -> Status {
        const QString name = QLatin1String(key);
        if (!ini.contains(name))
            return {};
        bool ok = false;
        const qint64 value = ini.value(name).toString().trimmed().toLongLong(&ok);
        if (!ok || value < min || value > max)
            return configError(
                file,
                QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(name).arg(min).arg(max));
        // The cast narrows without a check of its own, so the maximum passed in must fit the
        // target's type.
        target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        return {};
    };

    if (ini.contains(QStringLiteral("server/listen"))) {
        const QString listen = ini.value(QStringLiteral("server/listen")).toString();
        if (!parseListenAddress(listen, config.listenHost, config.listenPort))
            return configError(file, QStringLiteral("\"server/listen\" must be host:port with a port number "
                                                    "(e.g. 127.0.0.1:8085), not \"%1\"")
                                         .arg(listen));
    }
    // Read only when present, to keep the default directory; a key that is present but blank
    // empties it and is caught at the end.
    if (ini.contains(QStringLiteral("server/data")))
        config.dataDir = path(ini.value(QStringLiteral("server/data")).toString().trimmed());
    if (ini.contains(QStringLiteral("store/url"))) {
        // Read whole: a comma in a password is no list separator here.
        const QVariant value = ini.value(QStringLiteral("store/url"));
        // QSettings splits an unquoted value at its commas into a list, whose toString() would be
        // empty; joining restores the text. The error below does not quote the value, as the
        // address can hold a password.
        config.storeUrl =
            (value.userType() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                        : value.toString())
                .trimmed();
        if (!config.storeUrl.startsWith(QLatin1String("postgresql://")) &&
            !config.storeUrl.startsWith(QLatin1String("postgres://")))
            return configError(file, QStringLiteral("\"store/url\" must be a postgresql:// address"));
    }
    config.clusterKeyFile = path(ini.value(QStringLiteral("store/cluster_key")).toString().trimmed());
    config.storePasswordFile = path(ini.value(QStringLiteral("store/password_file")).toString().trimmed());
    if (!config.storePasswordFile.isEmpty() && config.storeUrl.isEmpty())
        return configError(file, QStringLiteral("\"store/password_file\" needs \"store/url\""));

    // These settings are written in coarser units than the config holds, so they pass through
    // locals that start from the defaults. The division drops remainders: a default of 90 seconds
    // would come back as 1 minute even with no key in the file, so defaults must be whole
    // multiples.
    qint64 idleMinutes = config.sessionIdle.count() / 60;
    qint64 lifetimeHours = config.sessionLifetime.count() / 3600;
    qint64 statementSeconds = config.sql.statementTimeout.count() / 1000;
    qint64 connectSeconds = config.targets.connectTimeout.count();
    qint64 targetIdleMinutes = config.targets.idleTimeout.count() / 60;
    qint64 budgetMiB = config.sql.memoryBudgetBytes / (1024 * 1024);
    // The entries run in order and each writes its target as it is checked. All of them run before
    // any result is looked at.
    const Status checks[] = {
        number("server/workers", 1, 1024, config.limits.workers),
        number("server/workers_per_user", 0, 1024, config.limits.workersPerUser),
        number("server/store_workers", 0, 1024, config.limits.storeWorkers),
        number("server/queue", 1, 65536, config.limits.queueLength),
        number("server/max_body_bytes", 1024, 1024LL * 1024 * 1024, config.limits.maxBodyBytes),
        number("server/read_timeout_seconds", 1, 3600, config.limits.readTimeoutSeconds),
        number("server/write_timeout_seconds", 1, 3600, config.limits.writeTimeoutSeconds),
        number("server/keep_alive_seconds", 0, 3600, config.limits.keepAliveSeconds),
        number("server/keep_alive_max_requests", 1, 1000000, config.limits.keepAliveMaxRequests),
        number("server/io_threads", 1, 64, config.limits.ioThreads),
        number("server/request_deadline_seconds", 1, 3600, config.limits.requestDeadlineSeconds),
        number("server/max_connections_per_address", 1, 1000000, config.limits.maxConnectionsPerAddress),
        number("server/max_repeated_headers", 1, 10000, config.limits.maxRepeatedHeaders),
        number("server/drain_seconds", 0, 3600, config.drainSeconds),
        number("sessions/idle_minutes", 1, 7 * 24 * 60, idleMinutes),
        number("sessions/lifetime_hours", 1, 24 * 365, lifetimeHours),
        number("sessions/max_per_user", 1, 100000, config.maxSessionsPerUser),
        number("sql/max_rows", 1, 100000000, config.sql.maxRows),
        // The client holds a result to its memory budget, not to a reply size; the reply is also
        // held to the gateway's own memory budget while it is written.
        number("sql/max_reply_bytes", 1024, 4LL * 1024 * 1024 * 1024, config.sql.maxReplyBytes),
        // No zero: users' SQL always runs under the watchdog.
        number("sql/statement_timeout_seconds", 1, 24 * 3600, statementSeconds),
        number("sql/max_value_bytes", 1024, 64LL * 1024 * 1024, config.sql.maxValueBytes),
        // Below 64 MiB a large reply could never be held; the top is a terabyte.
        number("sql/memory_budget_mib", 64, 1024 * 1024, budgetMiB),
        number("targets/page_rows", 1, 100000, config.targets.pageRows),
        number("targets/connect_timeout_seconds", 1, 3600, connectSeconds),
        number("targets/idle_minutes", 1, 7 * 24 * 60, targetIdleMinutes),
        number("targets/max_connections_per_profile", 1, 10000, config.targets.maxConnectionsPerProfile),
        number("targets/max_connections_per_user", 1, 100000, config.targets.maxConnectionsPerUser),
    };
    // With several bad numbers, the one that stands first in the table is reported, whatever its
    // place in the file.
    for (const Status &check : checks) {
        if (!check.ok())
            return check.error();
    }
    // Compares the final values, so workers_per_user given alone is held against the default
    // number of workers. Zero, the automatic share, always passes.
    if (config.limits.workersPerUser > config.limits.workers)
        return configError(file, QStringLiteral("\"server/workers_per_user\" (%1) must not exceed \"server/"
                                                "workers\" (%2)")
                                     .arg(config.limits.workersPerUser)
                                     .arg(config.limits.workers));
    // The default value cap yields to a smaller reply cap; one set above it is a mistake.
    if (!ini.contains(QStringLiteral("sql/max_value_bytes")))
        config.sql.maxValueBytes = std::min(config.sql.maxValueBytes, config.sql.maxReplyBytes);
    // With a reply cap of 4096, an absent value cap has been lowered to 4096 at most and passes,
    // while an explicit 8192 is refused.
    if (config.sql.maxValueBytes > config.sql.maxReplyBytes)
        return configError(file, QStringLiteral("\"sql/max_value_bytes\" (%1) must not exceed \"sql/"
                                                "max_reply_bytes\" (%2)")
                                     .arg(config.sql.maxValueBytes)
                                     .arg(config.sql.maxReplyBytes));
    if (ini.contains(QStringLiteral("server/compression"))) {
        // Case does not matter, but other spellings such as 1, yes or on are refused rather than
        // read as false.
        const QString value = ini.value(QStringLiteral("server/compression")).toString().trimmed().toLower();
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return configError(file, QStringLiteral("\"server/compression\" must be true or false"));
        config.limits.compression = value == QLatin1String("true");
    }
    if (ini.contains(QStringLiteral("server/public_url"))) {
        const QString url = ini.value(QStringLiteral("server/public_url")).toString().trimmed();
        if (!isAcceptablePublicUrl(url))
            return configError(file, QStringLiteral("\"server/public_url\" must be an http or https address "
                                                    "with a host and no query, not \"%1\"")
                                         .arg(url.left(200)));
        // Ends a configured address in exactly the slash it has or gains here: host/soap becomes
        // host/soap/.
        config.publicUrl = url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/');
    }
    config.sessionIdle = std::chrono::minutes(idleMinutes);
    config.sessionLifetime = std::chrono::hours(lifetimeHours);
    config.sql.statementTimeout = std::chrono::seconds(statementSeconds);
    // The targets have no statement timeout key of their own; they take the SQL one, so this must
    // follow the line that sets it.
    config.targets.statementTimeout = config.sql.statementTimeout;
    config.targets.connectTimeout = std::chrono::seconds(connectSeconds);
    config.targets.idleTimeout = std::chrono::minutes(targetIdleMinutes);
    // budgetMiB is 64 bits wide, so even the largest accepted value, 1048576 MiB or 2^40 bytes, is
    // multiplied without overflow.
    config.sql.memoryBudgetBytes = budgetMiB * 1024 * 1024;

    config.certificateFile = path(ini.value(QStringLiteral("tls/certificate")).toString().trimmed());
    config.privateKeyFile = path(ini.value(QStringLiteral("tls/private_key")).toString().trimmed());
    // Both empty means no TLS files are configured; one without the other is an error.
    if (config.certificateFile.isEmpty() != config.privateKeyFile.isEmpty())
        return configError(file,
                           QStringLiteral("TLS needs both \"tls/certificate\" and \"tls/private_key\""));
    // The default is never empty, so this is reached only through a blank server/data in the file.
    if (config.dataDir.isEmpty())
        return configError(file, QStringLiteral("\"server/data\" is empty"));
    return config;
}

} // namespace ornavel::gateway
