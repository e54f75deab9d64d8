// The client's SOAP layer against node-soap hosting the gateway's contract: arguments, records,
// string and boolean returns and a fault must survive a SOAP stack that is not ours.
#include "business/WebService.h"

#include <CallOutcome.h>
#include <SoapTestServer.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using ornavel::Document;
using ornavel::test::watch;
using ornavel::test::WsdlStyle;

// Lets the style be stored in a QTest data column and fetched again. The macro has to stand at
// global scope.
Q_DECLARE_METATYPE(WsdlStyle)

class TestInterop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsNodeSoap_data();
    void callsNodeSoap();
};

void TestInterop::callsNodeSoap_data()
{
    QTest::addColumn<WsdlStyle>("style");
    QTest::newRow("document/literal wrapped") << WsdlStyle::DocumentQualified;
    QTest::newRow("rpc/literal") << WsdlStyle::Rpc;
}

// Runs one fixed series of calls against a freshly started service, once per WSDL style. Each call
// is awaited before the next one starts, so a failure points at a single operation.
void TestInterop::callsNodeSoap()
{
    QFETCH(WsdlStyle, style);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps installs it)");
    const QDir here(QStringLiteral(ORNAVEL_INTEROP_DIR));
    QVERIFY2(here.exists(QStringLiteral("node_modules/soap")),
             "the npm package soap is missing: run npm ci in tests/interop (scripts/test does)");

    // Declared before the process, so the directory with the WSDL is removed after the service has
    // gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile wsdl(dir.filePath(QStringLiteral("gateway.wsdl")));
    QVERIFY(wsdl.open(QIODevice::WriteOnly));
    // The port is not known until the service reports it, so the address carries the marker
    // __PORT__ at this point.
    wsdl.write(ornavel::test::gatewayWsdl(
        QStringLiteral("http://127.0.0.1:__PORT__") + QLatin1String(ornavel::test::kEndpointPath), style));
    // Closing flushes the text to disk before the service is given the file's path.
    wsdl.close();

    QProcess service;
    // Error output goes straight to the test's own, which leaves standard output to the banner
    // read below.
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(node, {here.filePath(QStringLiteral("service.js")), wsdl.fileName()});
    QVERIFY2(service.waitForStarted(10000), qPrintable(service.errorString()));
    QByteArray banner;
    QDeadlineTimer deadline(20000);
    // Output can arrive in pieces, so the loop collects until a line end, 20 seconds or the end of
    // the process. The floor of 1 matters because a negative wait would have no time limit.
    while (!banner.contains('\n') && !deadline.hasExpired() && service.state() == QProcess::Running) {
        if (service.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            banner += service.readAllStandardOutput();
        }
    }
    QVERIFY2(banner.startsWith("PORT "), banner.constData());
    // "PORT 43121\n" becomes 43121. Text that is no number gives 0, which the next check rejects.
    const int port = banner.mid(5).trimmed().toInt();
    QVERIFY(port > 0);
    // Runs on every way out from here on, including a failed check. Closing the input asks the
    // service to end, and it is killed if it is still running after five seconds.
    auto stop = qScopeGuard([&service] {
        service.closeWriteChannel();
        if (!service.waitForFinished(5000)) {
            service.kill();
            service.waitForFinished(5000);
        }
    });

    WebService client;
    client.setDescriptionAddress(
        QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(ornavel::test::kAppPath));

    // Holds what XML handling tends to change: outer blanks, a CRLF, a tab, markup characters,
    // quotes and a non-ASCII letter. The service answers with both arguments joined by a bar, so
    // each change would show.
    const QString tricky = QStringLiteral("  a<b && c>\r\nline two\n\ttabbed \"q\" 'é'  ");
    auto login =
        watch(client.call("validateLogin", {SoapArgument::fromText(tricky), SoapArgument::fromText("p&w")}));
    QTRY_VERIFY_WITH_TIMEOUT(login->count == 1, 15000);
    QVERIFY2(login->ok, qPrintable(login->fault));
    QVERIFY(login->result.isText());
    QCOMPARE(login->result.text(), tricky + QStringLiteral("|p&w"));

    // The reply lists the fields as NAME=value in the order sent, so it proves order as well as
    // escaping.
    const QList<SoapField> fields{{"CONNECTION_ID", "12"},
                                  {"DB_TYPE_CD", "PG"},
                                  {"CONNECTION_NAME", "x & <y>"},
                                  {"DB_USER_PASSWORD", "p\"w'"},
                                  {"USERGUID", "42"}};
    auto created = watch(client.call("CreateConnection", {SoapArgument::fromRecord(fields)}));
    QTRY_VERIFY_WITH_TIMEOUT(created->count == 1, 15000);
    QVERIFY2(created->ok, qPrintable(created->fault));
    QCOMPARE(
        created->result.text(),
        QStringLiteral(
            "CONNECTION_ID=12;DB_TYPE_CD=PG;CONNECTION_NAME=x & <y>;DB_USER_PASSWORD=p\"w';USERGUID=42"));

    // The user id comes back as con_id, which shows that the integer argument arrived as 42.
    auto listed = watch(client.call("GetConnections", {SoapArgument::fromInteger(42)}));
    QTRY_VERIFY_WITH_TIMEOUT(listed->count == 1, 15000);
    QVERIFY2(listed->ok, qPrintable(listed->fault));
    QCOMPARE(listed->result.name(), QStringLiteral("Connections"));
    QCOMPARE(listed->result.firstChild().childText("con_id"), QStringLiteral("42"));

    auto query = watch(client.call(
        "SqlEditor", {SoapArgument::fromRecord({{"QUERY_STRING", "select '<' || 'x' & 1;\nselect 2"}})}));
    QTRY_VERIFY_WITH_TIMEOUT(query->count == 1, 15000);
    QVERIFY2(query->ok, qPrintable(query->fault));
    QCOMPARE(query->result.name(), QStringLiteral("Result"));
    QCOMPARE(query->result.attribute("ResultType"), QStringLiteral("string"));
    QCOMPARE(query->result.ownText(), QStringLiteral("select '<' || 'x' & 1;\nselect 2"));

    // Called without arguments; the boolean is compared in its text form.
    auto valid = watch(client.call("ValidateServerUrl"));
    QTRY_VERIFY_WITH_TIMEOUT(valid->count == 1, 15000);
    QVERIFY2(valid->ok, qPrintable(valid->fault));
    QCOMPARE(valid->result.text(), QStringLiteral("true"));

    // Here success would be the error. The fault text must arrive with its markup characters
    // unescaped.
    auto fault = watch(client.call("GetDDL", {SoapArgument::fromRecord({{"TABLE_NAME", "t"}})}));
    QTRY_VERIFY_WITH_TIMEOUT(fault->count == 1, 15000);
    QVERIFY(!fault->ok);
    QCOMPARE(fault->fault, QStringLiteral("Table <t> & \"co\" is gone"));
}

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
