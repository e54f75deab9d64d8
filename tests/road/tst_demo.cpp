// scripts/demo as a newcomer runs it without a display: its build step and its one-demo-per-folder lock.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0;
    ::close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

// The demo started as from a terminal without a display, on a folder and port of the test's.
class Demo
{
public:
    Demo(const QString &folder, int port, const QString &buildDir = QStringLiteral(ORNAVEL_BUILD_DIR))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("ORNAVEL_DEMO_DIR"), folder);
        env.insert(QStringLiteral("ORNAVEL_DEMO_PORT"), QString::number(port));
        env.insert(QStringLiteral("ORNAVEL_DEMO_BUILD_DIR"), buildDir);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("bash"), {QStringLiteral(ORNAVEL_SOURCE_DIR "/scripts/demo")});
    }
    ~Demo()
    {
        // SIGTERM lets the script's trap stop the gateway and the road it started.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    /// The exit code once it ended within the time, else -1.
    int finish(int seconds)
    {
        if (!m_process.waitForFinished(seconds * 1000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_out = QString::fromUtf8(m_process.readAllStandardOutput());
        m_err = QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitCode();
    }
    [[nodiscard]] QString output() const { return m_out + m_err; }
    [[nodiscard]] QString err() const { return m_err; }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondDemoOnOneFolderLeavesTheFirstAlone();
    void buildStepBuildsEveryProgramTheDemoRuns();
};

void TestDemo::secondDemoOnOneFolderLeavesTheFirstAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // As the demo names it: with the links in the temporary folder's path resolved.
    const QString folder = QDir(dir.path()).canonicalPath() + QLatin1String("/demo");
    const int port = freePort();
    int otherPort = freePort();
    while (otherPort == port)
        otherPort = freePort();
    QVERIFY(port != 0 && otherPort != 0);

    Demo first(folder, port);
    QTest::qWait(1000);
    Demo second(folder, otherPort);
    QCOMPARE(second.finish(60), 1);
    QVERIFY2(second.err().contains(QStringLiteral("a demo is already running in %1, its gateway on "
                                                  "http://127.0.0.1:%2/")
                                       .arg(folder)
                                       .arg(port)),
             qPrintable(second.output()));

    QVERIFY2(first.finish(400) == 0, qPrintable(first.output()));
    QVERIFY2(first.output().contains(QLatin1String("demo: the road's screenshots are in")),
             qPrintable(first.output()));
    const QStringList shots = QDir(folder + QLatin1String("/road")).entryList({QStringLiteral("*.png")});
    QVERIFY2(shots.contains(QLatin1String("01-login.png")) && shots.contains(QLatin1String("09-monitor.png")),
             qPrintable(shots.join(QLatin1Char(' '))));

    // The lock ends with the demo and everything it started, so the folder takes the next one.
    QCOMPARE(QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), folder + QLatin1String("/demo.lock"),
                                                         QStringLiteral("true")}),
             0);
}

// On a build folder where every program is out of date, the demo's build step builds each one it
// may run: the gateway, the client for a display and the road without one.
void TestDemo::buildStepBuildsEveryProgramTheDemoRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile project(dir.filePath(QStringLiteral("src/CMakeLists.txt")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("src")));
    QVERIFY(project.open(QIODevice::WriteOnly));
    project.write("cmake_minimum_required(VERSION 3.25)\nproject(stale NONE)\n"
                  "foreach(program ornavel-gateway ornavel ornavel-road)\n"
                  "  add_custom_target(${program} COMMAND ${CMAKE_COMMAND} -E touch built-${program})\n"
                  "endforeach()\n");
    project.close();
    const QString build = dir.filePath(QStringLiteral("build"));
    QProcess configure;
    configure.start(QStringLiteral(ORNAVEL_CMAKE),
                    {QStringLiteral("-S"), dir.filePath(QStringLiteral("src")), QStringLiteral("-B"), build,
                     QStringLiteral("-G"), QStringLiteral("Ninja")});
    QVERIFY(configure.waitForFinished(120000));
    QVERIFY2(configure.exitCode() == 0, configure.readAllStandardError().constData());

    Demo demo(dir.filePath(QStringLiteral("demo")), freePort(), build);
    QCOMPARE(demo.finish(120), 1);
    for (const char *program : {"ornavel-gateway", "ornavel", "ornavel-road"})
        QVERIFY2(QFile::exists(build + QLatin1String("/built-") + QLatin1String(program)), program);
    // Nothing runs what the build did not leave.
    QVERIFY2(demo.err().contains(QLatin1String("demo: the build left no ") + build +
                                 QLatin1String("/gateway/ornavel-gateway")),
             qPrintable(demo.output()));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
