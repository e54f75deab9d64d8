// What the SOAP layer says when it cannot reach the service, over real sockets on loopback, and how
// it holds a certificate the user trusted by hand to that one certificate.
#include "business/CertificatePins.h"
#include "business/WebService.h"

#include <CallOutcome.h>
#include <SoapTestServer.h>
#include <TestCertificates.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ornavel::test::SoapTestServer;
using ornavel::test::TlsIdentity;
using ornavel::test::watch;

namespace {

// Makes single "GetDDL" calls through WebService and checks three things about each: the fault
// text, the certificates reported as refused, and how many calls reached the server. All of them
// go through callAt, which joins the root and this path into the description address. The
// description is fetched before the call is sent, so a fault at that stage leaves the server's
// "GetDDL" count where it was. The table-driven test covers one kind of fault per row, and the two
// pin tests swap certificates and pins around the same call. Settings are renewed before every
// case, so no pin carries over.
const QString wsdlPath = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
const QString ddlReply = QStringLiteral("<Result><row><DDL>CREATE TABLE t (a)</DDL></row></Result>");

// The system picks a free port, which is read before the local server closes on return. A
// connection to it is then refused.
quint16 closedPort()
{
    QTcpServer server;
    (void)server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// What one call left behind. If the wait in callAt runs out, outcome->count is still 0 and refused
// stays empty, because it is copied only after an answer.
struct Call
{
    std::shared_ptr<ornavel::test::CallOutcome> outcome;
    QList<CertificateProblem> refused;
};

/// One "GetDDL" on a fresh service (so a fresh connection and handshake) at this root.
Call callAt(const QString &root, int timeoutMs = 0)
{
    auto service = std::make_shared<WebService>();
    // Zero leaves the service's own timeout in place; only the silent row sets one.
    if (timeoutMs > 0)
        service->setTransferTimeout(timeoutMs);
    service->setDescriptionAddress(root + wsdlPath);
    Call call;
    // The lambda shares ownership of this list, so a signal that comes after callAt has returned
    // still has somewhere to write.
    auto refused = std::make_shared<QList<CertificateProblem>>();
    QObject::connect(service.get(), &WebService::certificateRefused,
                     [refused](const CertificateProblem &problem) { refused->append(problem); });
    call.outcome = watch(service->call(QStringLiteral("GetDDL"), {SoapArgument::fromRecord({})}));
    // Twenty seconds is only an upper bound that keeps a lost answer from hanging the test; the
    // wait ends as soon as the outcome is counted.
    if (!QTest::qWaitFor([&call] { return call.outcome->count > 0; }, 20000))
        return call;
    call.refused = *refused;
    return call;
}

} // namespace

class tst_connection_faults final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void faultsSayWhatHappened_data();
    void faultsSayWhatHappened();
    void aPinnedCertificateIsTheOnlyOneTaken();
    void aPinCoversNoOtherFault();

private:
    [[nodiscard]] TlsIdentity selfSigned(const QString &name,
                                         const QStringList &altNames = {QStringLiteral("IP:127.0.0.1")});

    QTemporaryDir m_dir;
    // A pointer, because init() replaces the directory for each case; the old one is removed when
    // the new one takes its place.
    std::unique_ptr<QTemporaryDir> m_settings;
};

void tst_connection_faults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Most of the pin checks need a TLS library at run time; a failure here stops the whole test
    // at once rather than row by row.
    QVERIFY(QSslSocket::supportsSsl());
}

void tst_connection_faults::init()
{
    // The pins live in the device's settings store: a fresh one for each case.
    m_settings = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settings->isValid());
    // This applies to QSettings objects made from now on, so it has to precede any pin or call of
    // the case.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings->path());
}

TlsIdentity tst_connection_faults::selfSigned(const QString &name, const QStringList &altNames)
{
    return ornavel::test::selfSigned(m_dir.path(), name, QStringLiteral("ornavel-test"), altNames);
}

void tst_connection_faults::faultsSayWhatHappened_data()
{
    // Selects the branch that sets up the server in the test; a kind that no branch names falls
    // through to the unknown host.
    QTest::addColumn<QString>("kind");
    // Fragments that must all occur in the fault. Ports and fingerprints vary from run to run, so
    // they are not part of them.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing listens") << "refused"
                                     << QStringList{"refused the connection",
                                                    "Is the gateway running on that port?"};
    // The row waits 500 ms, yet the text must say 1: half a second is not to be reported as 0
    // seconds.
    QTest::newRow("a port that never answers")
        << "silent" << QStringList{"did not answer within 1 seconds", "Check that the address and the port"};
    QTest::newRow("a web server without the service")
        << "not found" << QStringList{"is not an Ornavel service", "HTTP status 404"};
    QTest::newRow("a web page for a description")
        << "web page" << QStringList{"is not an Ornavel service", "other than a service description"};
    QTest::newRow("https:// to a plain server")
        << "https to plain" << QStringList{"does not use TLS", "http://"};
    QTest::newRow("http:// to a TLS server")
        << "http to tls" << QStringList{"closed the connection", "https://"};
    QTest::newRow("a self-signed certificate")
        << "self-signed" << QStringList{"is not trusted", "issued for 127.0.0.1", "trust this certificate"};
    QTest::newRow("a certificate for another name")
        << "wrong name" << QStringList{"is not trusted", "host name", "issued for 127.0.0.1"};
    // The top-level domain "invalid" is reserved and does not resolve, so the row does not depend
    // on the network it runs in.
    QTest::newRow("an unknown host") << "unknown host"
                                     << QStringList{"\"ornavel-test.invalid\" could not be found"};
}

void tst_connection_faults::faultsSayWhatHappened()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);

    // Declared for every kind but started only in the branches that need it. Left unstarted, it
    // still answers the request count at the end with zero.
    SoapTestServer server;
    QTcpServer silent;
    // The accepted sockets are children of the listening server, so the silent connection stays
    // open until this function ends.
    QList<QTcpSocket *> held;
    const TlsIdentity identity = selfSigned(QStringLiteral("faults"));
    QVERIFY2(identity.isValid(), qPrintable(identity.error));
    QString root;
    int timeoutMs = 0;
    if (kind == QLatin1String("refused")) {
        root = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    } else if (kind == QLatin1String("silent")) {
        // Accepts, reads, never says a word.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        connect(&silent, &QTcpServer::newConnection, this,
                [&] { held.append(silent.nextPendingConnection()); });
        root = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        timeoutMs = 500;
    } else if (kind == QLatin1String("https to plain")) {
        // A plain web server answers a TLS greeting the way they do: 400, and the connection closed.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The first bytes to arrive are the client's TLS greeting, not an HTTP request, so they
        // are thrown away and answered in plain text.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = silent.nextPendingConnection();
            held.append(socket);
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
        root = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
    } else if (kind == QLatin1String("not found") || kind == QLatin1String("web page")) {
        QVERIFY(server.start());
        if (kind == QLatin1String("not found"))
            server.setWsdlResponse(404, "text/html", "<html><body>Not here</body></html>");
        else
            server.setWsdlResponse(200, "text/html", "<html><body>It works</body></html>");
        root = server.rootUrl();
    } else if (kind == QLatin1String("http to tls") || kind == QLatin1String("self-signed") ||
               kind == QLatin1String("wrong name")) {
        QVERIFY(server.startTls(identity.serverConfiguration()));
        root = server.rootUrl();
        if (kind == QLatin1String("http to tls"))
            root.replace(QLatin1String("https://"), QLatin1String("http://"));
        else if (kind == QLatin1String("wrong name"))
            root.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
    } else {
        // The lookup fails before any connection is tried, so the port does not matter.
        root = QStringLiteral("http://ornavel-test.invalid:1");
    }
    // With a good reply ready, a call that got through would succeed, so the checks below cannot
    // fail to notice it.
    server.setReply(QStringLiteral("GetDDL"), ddlReply);

    const Call call = callAt(root, timeoutMs);
    // One answer exactly: neither a lost call nor a fault reported twice passes.
    QCOMPARE(call.outcome->count, 1);
    QVERIFY(!call.outcome->ok);
    for (const QString &words : expected)
        QVERIFY2(call.outcome->fault.contains(words), qPrintable(call.outcome->fault));
    // "http to tls" uses the same TLS server but is not in this list, because the client never
    // starts a handshake and so sees no certificate.
    const bool certificate = kind == QLatin1String("self-signed") || kind == QLatin1String("wrong name");
    QCOMPARE(call.refused.size(), certificate ? 1 : 0);
    if (certificate) {
        // The fault must show the fingerprint, so that a user can compare it before trusting the
        // certificate.
        const QString fingerprint = ornavel::test::fingerprintOf(identity.certificate);
        QVERIFY2(call.outcome->fault.contains(fingerprint), qPrintable(call.outcome->fault));
        QCOMPARE(call.refused.constFirst().certificate, identity.certificate);
        // Only a missing voucher may be made good by trusting the certificate by hand.
        QCOMPARE(call.refused.constFirst().pinnable(), kind == QLatin1String("self-signed"));
        QVERIFY(!call.refused.constFirst().changed());
    }
    QCOMPARE(server.requestCount(QStringLiteral("GetDDL")), 0);
}

void tst_connection_faults::aPinnedCertificateIsTheOnlyOneTaken()
{
    // The two differ in key but carry the same names, so only the identity of the certificate can
    // tell them apart.
    const TlsIdentity first = selfSigned(QStringLiteral("first"));
    const TlsIdentity second = selfSigned(QStringLiteral("second"));
    const TlsIdentity ca =
        ornavel::test::authority(m_dir.path(), QStringLiteral("ca"), QStringLiteral("Test CA"));
    const TlsIdentity vouched =
        ornavel::test::signedBy(ca, m_dir.path(), QStringLiteral("vouched"), QStringLiteral("vouched"),
                                {QStringLiteral("IP:127.0.0.1")});
    for (const TlsIdentity *identity : {&first, &second, &ca, &vouched})
        QVERIFY2(identity->isValid(), qPrintable(identity->error));

    SoapTestServer server;
    QVERIFY(server.startTls(first.serverConfiguration()));
    server.setReply(QStringLiteral("GetDDL"), ddlReply);
    // Pins are filed under host and port without the scheme. The next line makes sure that
    // addressOf gives the same form, as the pin is stored under one and looked up under the other.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());
    QCOMPARE(CertificatePins::addressOf(QUrl(server.rootUrl())), address);

    // Refused until trusted; then the description and the call both go through.
    QVERIFY(!callAt(server.rootUrl()).outcome->ok);
    QVERIFY(CertificatePins::pin(address, first.certificate));
    // What comes back from the store is the fingerprint, not the certificate.
    QCOMPARE(CertificatePins::pinned(address), ornavel::test::fingerprintOf(first.certificate));
    Call call = callAt(server.rootUrl());
    QVERIFY2(call.outcome->ok, qPrintable(call.outcome->fault));
    QVERIFY(call.outcome->result.toXml().contains(QLatin1String("CREATE TABLE")));
    // The refused call before the pin left no trace, so this is the first "GetDDL" to arrive.
    QCOMPARE(server.requestCount(QStringLiteral("GetDDL")), 1);

    // Another self-signed certificate at the same address: a warning naming both, nothing sent.
    server.setTlsConfiguration(second.serverConfiguration());
    call = callAt(server.rootUrl());
    QVERIFY(!call.outcome->ok);
    for (const QString &words :
         {QStringLiteral("has changed"), ornavel::test::fingerprintOf(first.certificate),
          ornavel::test::fingerprintOf(second.certificate)})
        QVERIFY2(call.outcome->fault.contains(words), qPrintable(call.outcome->fault));
    QCOMPARE(call.refused.size(), 1);
    QVERIFY(call.refused.constFirst().changed());
    QCOMPARE(call.refused.constFirst().pinnedFingerprint, ornavel::test::fingerprintOf(first.certificate));
    // Still one: the changed certificate stopped the exchange before the call was sent.
    QCOMPARE(server.requestCount(QStringLiteral("GetDDL")), 1);

    // Even a certificate an authority of this device vouches for is another one than the pinned.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default configuration belongs to the whole process, so the old one is kept aside to be
    // put back.
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(ca.certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    server.setTlsConfiguration(vouched.serverConfiguration());
    call = callAt(server.rootUrl());
    const QString pinnedFault = call.outcome->fault;
    // Without the pin the same certificate is taken, so it was the pin that refused it.
    QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel")).clear();
    const Call unpinned = callAt(server.rootUrl());
    // Restored before the checks below, because a failing QVERIFY returns at once and would leave
    // the test authority trusted for the cases that follow.
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY(!call.outcome->ok);
    QVERIFY2(pinnedFault.contains(QLatin1String("has changed")) &&
                 pinnedFault.contains(ornavel::test::fingerprintOf(vouched.certificate)),
             qPrintable(pinnedFault));
    QVERIFY2(unpinned.outcome->ok, qPrintable(unpinned.outcome->fault));
    // One from the call with the first certificate pinned and one from the call without a pin; the
    // two refusals in between add nothing.
    QCOMPARE(server.requestCount(QStringLiteral("GetDDL")), 2);
}

void tst_connection_faults::aPinCoversNoOtherFault()
{
    // Issued for 127.0.0.1 only, reached as localhost: the pin matches, the name still does not.
    const TlsIdentity identity = selfSigned(QStringLiteral("ip-only"));
    QVERIFY2(identity.isValid(), qPrintable(identity.error));
    SoapTestServer server;
    QVERIFY(server.startTls(identity.serverConfiguration()));
    server.setReply(QStringLiteral("GetDDL"), ddlReply);
    const QString root = QStringLiteral("https://localhost:%1").arg(server.port());
    QVERIFY(CertificatePins::pin(CertificatePins::addressOf(QUrl(root)), identity.certificate));

    const Call call = callAt(root);
    QVERIFY(!call.outcome->ok);
    QVERIFY2(call.outcome->fault.contains(QLatin1String("host name")), qPrintable(call.outcome->fault));
    // The matching pin must not let the call through while the name is wrong.
    QCOMPARE(server.requestCount(QStringLiteral("GetDDL")), 0);
}

// Sockets and timers need only a core application, so no display is required.
QTEST_GUILESS_MAIN(tst_connection_faults)

#include "tst_connection_faults.moc"
