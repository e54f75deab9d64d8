// node-soap, a SOAP stack we did not write, browses the sample database of `ornavel-gateway demo`.

#include "../gateway/GatewayProcess.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace gatewaytest;

// Sets up a demo data folder, serves it, and hands the address, the user name and the printed
// password to a Node script that does the browsing. The checks on Node and its packages come
// first, so a missing tool is reported as such. The verdict is the script's exit code together
// with its closing message.
class DemoInteropTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nodeSoapBrowsesTheDemo()
    {
        const QString modules = QStringLiteral(ORNAVEL_NODE_MODULES);
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps installs it)");
        QVERIFY2(QFileInfo::exists(modules + QLatin1String("/soap/package.json")),
                 "node-soap is missing: run npm ci in tests/gateway/node (scripts/test does)");

        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const ProcessResult demo = runGateway({QStringLiteral("demo"), QStringLiteral("--data"), data});
        QCOMPARE(demo.exitCode, 0);
        const QString password =
            QRegularExpression(QStringLiteral("^Password: (\\S+)$"), QRegularExpression::MultilineOption)
                .match(demo.out)
                .captured(1);
        // captured(1) is empty when the pattern did not match, so this also catches output without
        // a password line.
        QVERIFY(!password.isEmpty());

        ServingGateway gateway;
        QVERIFY(gateway.start(
            {QStringLiteral("--data"), data, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}));
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Node searches NODE_PATH for packages it does not find near the script, so the script
        // need not lie beside its modules.
        environment.insert(QStringLiteral("NODE_PATH"), modules);
        script.setProcessEnvironment(environment);
        // With stderr merged in, readAll() below returns the script's errors too and a failure
        // message shows them.
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(
            node, {QStringLiteral(ORNAVEL_BROWSE_SCRIPT), gateway.root(), QStringLiteral("demo"), password});
        QVERIFY(script.waitForFinished(120000));
        const QString output = QString::fromUtf8(script.readAll());
        // exitCode() means something only after a normal exit, so a crash is ruled out first.
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, qPrintable(output));
        QVERIFY(output.contains(QLatin1String("all checks passed")));
        QCOMPARE(gateway.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(DemoInteropTest)
#include "tst_demo_interop.moc"
