#pragma once

// What the benchmarks share: memory figures from /proc, medians, target lines, a CPU load of the
// bench's own, the PostgreSQL baselines (`psql -A -t` and a warm libpq single-row fetch), the
// gateway executable under a configuration of the bench's own, and a server that only sends
// fixed bytes. Header-only; a benchmark includes what it uses.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

[[nodiscard]] inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); pid 0 is this process; -1 when unknown.
[[nodiscard]] inline long statusKiB(qint64 pid, const char *field)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

/// Sets the peak (VmHWM) back to the current resident size, so the next peak is the next work's.
inline bool resetPeak(qint64 pid)
{
    QFile clearRefs(pid ? QStringLiteral("/proc/%1/clear_refs").arg(pid)
                        : QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

[[nodiscard]] inline double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

[[nodiscard]] inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// One measured figure against its target, as "label   target <= 2.00: 3.41 (not met)".
inline void printTarget(const char *label, double value, const char *relation, double limit,
                        const char *unit = "")
{
    const bool atMost = std::string(relation) == "<=";
    const bool met = atMost ? value <= limit : value >= limit;
    std::printf("  %-52s target %s %.2f%s: %.2f%s (%s)\n", label, relation, limit, unit, value, unit,
                met ? "met" : "not met");
}

/// A target that this run could not measure, with the reason.
inline void printUnmeasured(const char *label, const char *relation, double limit, const char *unit,
                            const QString &why)
{
    std::printf("  %-52s target %s %.2f%s: not measured (%s)\n", label, relation, limit, unit,
                why.toUtf8().constData());
}

/// Busy processes beside the benchmark, standing in for another build on the machine. They spin
/// at normal priority and die with the benchmark, even when it crashes.
class CpuLoad
{
public:
    explicit CpuLoad(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long x = 1;
                for (;;)
                    x = x * 6364136223846793005UL + 1442695040888963407UL;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~CpuLoad()
    {
        for (const pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    [[nodiscard]] int processes() const { return int(m_pids.size()); }

    /// As many busy processes as a parallel build of this machine would keep running, at most 6.
    [[nodiscard]] static int defaultProcesses() { return std::clamp(QThread::idealThreadCount() / 2, 1, 6); }

private:
    std::vector<pid_t> m_pids;
};

/// The test server of scripts/start-postgres, from its ORNAVEL_TEST_PG_* settings.
struct PgServer
{
    QString host = qEnvironmentVariable("ORNAVEL_TEST_PG_HOST");
    QString port = qEnvironmentVariable("ORNAVEL_TEST_PG_PORT");
    QString user = qEnvironmentVariable("ORNAVEL_TEST_PG_USER");
    QString password = qEnvironmentVariable("ORNAVEL_TEST_PG_PASSWORD");

    [[nodiscard]] bool configured() const { return !host.isEmpty(); }
};

/// `psql -A -t` running a query: unaligned, no headers or footers, so its output is the rows'
/// text and nothing else.
class Psql
{
public:
    Psql(PgServer server, QString database) : m_server(std::move(server)), m_database(std::move(database)) {}

    /// Seconds from the process's start to its exit, its output to /dev/null; -1 on a failure.
    [[nodiscard]] double timeToNull(const QString &query) const
    {
        QProcess psql;
        prepare(psql);
        psql.setStandardOutputFile(QProcess::nullDevice());
        const auto start = Clock::now();
        psql.start(QStringLiteral("psql"), arguments(query));
        if (!psql.waitForFinished(600000) || psql.exitStatus() != QProcess::NormalExit ||
            psql.exitCode() != 0) {
            std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
            return -1;
        }
        return secondsSince(start);
    }

    /// The byte size of what psql prints for the query (the rows' text); -1 on a failure. Untimed.
    [[nodiscard]] qint64 outputBytes(const QString &query) const
    {
        QProcess psql;
        prepare(psql);
        qint64 bytes = 0;
        QObject::connect(&psql, &QProcess::readyReadStandardOutput,
                         [&] { bytes += psql.readAllStandardOutput().size(); });
        psql.start(QStringLiteral("psql"), arguments(query));
        if (!psql.waitForStarted(30000))
            return -1;
        while (psql.state() != QProcess::NotRunning)
            psql.waitForReadyRead(1000);
        bytes += psql.readAllStandardOutput().size();
        return psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0 ? bytes : -1;
    }

private:
    void prepare(QProcess &psql) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), m_server.password);
        psql.setProcessEnvironment(environment);
    }
    [[nodiscard]] QStringList arguments(const QString &query) const
    {
        return {QStringLiteral("-X"), QStringLiteral("-q"),
                QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-h"), m_server.host,
                QStringLiteral("-p"), m_server.port,
                QStringLiteral("-U"), m_server.user,
                QStringLiteral("-d"), m_database,
                QStringLiteral("-c"), query};
    }

    PgServer m_server;
    QString m_database;
};

/// A libpq connection opened once and kept, fetching rows one at a time in single-row mode and
/// reading every byte of every value: what the fastest client of the same rows could do.
class WarmLibpq
{
public:
    struct Fetch
    {
        double seconds = -1;
        qint64 rows = 0;
        qint64 valueBytes = 0;
        unsigned checksum = 0; ///< keeps the reads from being optimised away
    };

    WarmLibpq(const PgServer &server, const QString &database)
    {
        const QByteArray host = server.host.toUtf8(), port = server.port.toUtf8(),
                         user = server.user.toUtf8(), password = server.password.toUtf8(),
                         db = database.toUtf8();
        const char *keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char *values[] = {host.constData(),     port.constData(), user.constData(),
                                password.constData(), db.constData(),   nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
    }
    ~WarmLibpq() { PQfinish(m_conn); }
    WarmLibpq(const WarmLibpq &) = delete;
    WarmLibpq &operator=(const WarmLibpq &) = delete;

    [[nodiscard]] bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    [[nodiscard]] QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    /// The query's rows from sending it to the last value read; seconds stays -1 on an error.
    [[nodiscard]] Fetch fetch(const QString &query)
    {
        Fetch out;
        const auto start = Clock::now();
        if (!PQsendQuery(m_conn, query.toUtf8().constData()) || !PQsetSingleRowMode(m_conn))
            return out;
        bool failed = false;
        while (PGresult *result = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE) {
                ++out.rows;
                const int fields = PQnfields(result);
                for (int c = 0; c < fields; ++c) {
                    if (PQgetisnull(result, 0, c))
                        continue;
                    const char *value = PQgetvalue(result, 0, c);
                    const int length = PQgetlength(result, 0, c);
                    for (int i = 0; i < length; ++i)
                        out.checksum += static_cast<unsigned char>(value[i]);
                    out.valueBytes += length;
                }
            } else if (status != PGRES_TUPLES_OK) {
                std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(result));
                failed = true;
            }
            PQclear(result);
        }
        if (!failed)
            out.seconds = secondsSince(start);
        return out;
    }

private:
    PGconn *m_conn = nullptr;
};

/// The ornavel-gateway executable serving under a configuration file of the benchmark's own, in a
/// process of its own, so its memory is its own.
class GatewayProcess
{
public:
    explicit GatewayProcess(QString executable) : m_executable(std::move(executable)) {}
    ~GatewayProcess() { stop(); }
    GatewayProcess(const GatewayProcess &) = delete;
    GatewayProcess &operator=(const GatewayProcess &) = delete;

    [[nodiscard]] bool valid() const { return m_dir.isValid(); }
    [[nodiscard]] QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    [[nodiscard]] QString configFile() const { return m_dir.filePath(QStringLiteral("gateway.ini")); }
    [[nodiscard]] QString logFile() const { return m_dir.filePath(QStringLiteral("requests.log")); }

    /// Writes the configuration (`[section]` lines and keys; the data folder and a free loopback
    /// port are added) and checks that the gateway takes it; the gateway's message when it does not.
    [[nodiscard]] QString configure(const QString &sections)
    {
        QFile file(configFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write %1").arg(configFile());
        file.write(QStringLiteral("[server]\nlisten = 127.0.0.1:0\ndata = %1\n").arg(dataDir()).toUtf8());
        file.write(sections.toUtf8());
        file.close();
        return run({QStringLiteral("user"), QStringLiteral("list")});
    }

    /// `user add NAME`, the password piped; the gateway's message on a failure.
    [[nodiscard]] QString addUser(const QString &name, const QString &password) const
    {
        return run({QStringLiteral("user"), QStringLiteral("add"), name}, password.toUtf8() + '\n');
    }

    /// `serve`, waiting for the line that names the port; the reason when it did not come.
    [[nodiscard]] QString start()
    {
        m_process.setStandardErrorFile(logFile());
        m_process.start(m_executable, {QStringLiteral("serve"), QStringLiteral("--config"), configFile()});
        const QRegularExpression serving(QStringLiteral("serving \\S+:(\\d+)/"));
        QString out;
        for (int i = 0; i < 600 && m_port == 0 && m_process.state() != QProcess::NotRunning; ++i) {
            m_process.waitForReadyRead(100);
            out += QString::fromUtf8(m_process.readAllStandardOutput());
            const QRegularExpressionMatch match = serving.match(out);
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
        if (m_port != 0)
            return {};
        QFile log(logFile());
        (void)log.open(QIODevice::ReadOnly);
        return QStringLiteral("the gateway did not start: %1 %2").arg(out, QString::fromUtf8(log.readAll()));
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

private:
    [[nodiscard]] QString run(QStringList arguments, const QByteArray &input = {}) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_executable, arguments << QStringLiteral("--config") << configFile());
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("ornavel-gateway %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
        return process.exitCode() == 0 ? QString() : QString::fromUtf8(process.readAll()).trimmed();
    }

    QString m_executable;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

/// The highest value the gateway takes for a numeric setting, read from its refusal of a larger
/// one ("... must be a whole number from 1024 to 67108864"); 0 when the message says no bound.
[[nodiscard]] inline qint64 refusedSettingBound(const QString &message, const QString &key)
{
    const QRegularExpression bound(QRegularExpression::escape(key) +
                                   QStringLiteral("\" must be a whole number from \\d+ to (\\d+)"));
    const QRegularExpressionMatch match = bound.match(message);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace bench
