#pragma once

// The ornavel-gateway executable, run as a user would run it.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <signal.h>

#include <memory>
#include <utility>

namespace gatewaytest {

struct ProcessResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString gatewayExecutable()
{
    return QStringLiteral(ORNAVEL_GATEWAY_EXE);
}

inline ProcessResult runGateway(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(gatewayExecutable(), args);
    ProcessResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

/// `ornavel-gateway serve ...`, waiting for the line that names the address it serves.
class ServingGateway
{
public:
    bool start(const QStringList &args)
    {
        m_process.start(gatewayExecutable(), QStringList{QStringLiteral("serve")} + args);
        if (!m_process.waitForStarted(10000))
            return false;
        const QRegularExpression serving(QStringLiteral("serving (\\S+) "));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            const QRegularExpressionMatch match = serving.match(m_out);
            if (match.hasMatch()) {
                m_root = match.captured(1);
                return true;
            }
            if (m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(200);
        }
        return false;
    }

    /// Sends SIGTERM and waits; the exit code, or -1 when it did not stop cleanly.
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    /// Sends a signal (SIGTERM, SIGINT) without waiting; whether it was sent.
    bool signal(int number)
    {
        return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), number) == 0;
    }

    /// Waits up to `ms` for it to exit by itself; the exit code, or -1 when it did not.
    int waitForExit(int ms)
    {
        // Qt says false for a process that already finished while the test's event loop ran.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
            return -1;
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    ~ServingGateway()
    {
        if (m_process.state() != QProcess::NotRunning)
            (void)stop();
    }

    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] int port() const
    {
        return m_root.section(QLatin1Char(':'), -1).remove(QLatin1Char('/')).toInt();
    }
    /// What it printed so far, also while it runs (its access log goes to standard error).
    [[nodiscard]] QString out() const
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    [[nodiscard]] QString err() const
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

private:
    mutable QProcess m_process;
    QString m_root;
    mutable QString m_out;
    mutable QString m_err;
};

/// `ornavel-gateway demo`: sets up the demo database and user in that data folder; the demo
/// user's password as printed, or empty (with the reason in *error).
inline QString setUpDemo(const QString &dataDir, QString *error = nullptr)
{
    const ProcessResult demo = runGateway({QStringLiteral("demo"), QStringLiteral("--data"), dataDir});
    const QRegularExpressionMatch password =
        QRegularExpression(QStringLiteral("^Password: (\\S+)$"), QRegularExpression::MultilineOption)
            .match(demo.out);
    if (demo.exitCode != 0 || !password.hasMatch()) {
        if (error)
            *error = demo.out + demo.err;
        return {};
    }
    return password.captured(1);
}

/// A serving gateway that can be stopped and started again on the port it first took.
class RestartableGateway
{
public:
    explicit RestartableGateway(QString dataDir) : m_dataDir(std::move(dataDir)) {}

    /// A free port the first time, the same one afterwards.
    bool start(const QStringList &extra = {})
    {
        m_gateway = std::make_unique<ServingGateway>();
        const bool started = m_gateway->start(QStringList{QStringLiteral("--listen"),
                                                          QStringLiteral("127.0.0.1:%1").arg(m_port),
                                                          QStringLiteral("--data"), m_dataDir} +
                                              extra);
        if (!started || (m_port != 0 && m_gateway->port() != m_port))
            return false;
        m_port = m_gateway->port();
        return true;
    }

    /// The exit code of the running gateway; 0 when none runs.
    int stop()
    {
        const int code = m_gateway ? m_gateway->stop() : 0;
        m_gateway.reset();
        return code;
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString output() const
    {
        return m_gateway ? m_gateway->out() + m_gateway->err() : QString();
    }

private:
    QString m_dataDir;
    int m_port = 0;
    std::unique_ptr<ServingGateway> m_gateway;
};

} // namespace gatewaytest
