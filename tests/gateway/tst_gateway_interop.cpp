// node-soap, a SOAP stack we did not write, reads the WSDL and calls the operations on the store.

#include "GatewayProcess.h"
#include "soap/ServiceContract.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace gatewaytest;

// Adds an account by running the gateway's user command on a temporary data directory, then serves
// that directory on a loopback port. A Node script gets the address, the account's name and
// password and the number of operations to expect, and its exit code and output decide the result.
// The account is added before the server starts, and the gateway's own exit code is checked only
// after the script has passed.
class TestGatewayInterop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nodeSoapCallsEveryServedOperation();
};

void TestGatewayInterop::nodeSoapCallsEveryServedOperation()
{
    const QString nodeDir = QStringLiteral(ORNAVEL_NODE_DIR);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps installs it)");
    QVERIFY2(QFileInfo::exists(nodeDir + QLatin1String("/node_modules/soap/package.json")),
             qPrintable(QStringLiteral("run `npm ci --prefix %1` first (scripts/test does)").arg(nodeDir)));

    // Declared before the gateway, so it is destroyed after it and the served files outlast the
    // server.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    const ProcessResult added = runGateway({QStringLiteral("user"), QStringLiteral("add"),
                                            QStringLiteral("interop"), QStringLiteral("--data"), data},
                                           "interop-password\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));

    ServingGateway gateway;
    QVERIFY2(gateway.start(
                 {QStringLiteral("--data"), data, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}),
             qPrintable(gateway.out() + gateway.err()));

    QProcess script;
    // Standard error joins standard output, so whatever the script wrote to either one shows in
    // the failure message.
    script.setProcessChannelMode(QProcess::MergedChannels);
    // node-soap must see every operation the contract declares.
    script.start(node, {nodeDir + QLatin1String("/interop.js"), gateway.root(), QStringLiteral("interop"),
                        QStringLiteral("interop-password"),
                        QString::number(ornavel::gateway::soap::operations().size())});
    QVERIFY(script.waitForFinished(120000));
    const QString output = QString::fromUtf8(script.readAll());
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, qPrintable(output));
    // Exit code 0 is not enough, because a script that ended before its last check could return it
    // too.
    QVERIFY(output.contains(QLatin1String("all checks passed")));
    QCOMPARE(gateway.stop(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayInterop)
#include "tst_gateway_interop.moc"
