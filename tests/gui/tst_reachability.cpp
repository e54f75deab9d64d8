/*
 * Checks how ReachabilityMonitor judges an address and how the model's connection flag follows
 * that verdict, over real loopback sockets. A test opens a peer or takes a port nobody listens on,
 * points a monitor or a whole ORNAVEL at it, and waits on a spy for statusChanged before it reads
 * the result. The peer lives in the test's own thread, so it can answer only while such a wait
 * runs the event loop. The model is a singleton shared by the tests, hence the reset before each
 * one.
 */
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

/// A loopback HTTP peer that answers every request with a fixed reply, or never answers.
class HttpPeer final : public QObject
{
public:
    explicit HttpPeer(QByteArray reply) : m_reply(std::move(reply))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several queued connections, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests.append(socket->readAll());
                    // With an empty reply the request is recorded but the connection stays open,
                    // so only the probe's timeout can end it.
                    if (m_reply.isEmpty())
                        return;
                    socket->write(m_reply);
                    // Closes only after the pending reply bytes have been written.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    [[nodiscard]] QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] const QList<QByteArray> &requests() const { return m_requests; }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QList<QByteArray> m_requests;
};

QByteArray status(int code, const char *text)
{
    return QByteArray("HTTP/1.1 ") + QByteArray::number(code) + ' ' + text +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

/// A loopback port with nothing listening on it.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // Read before close(), because a closed server reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class tst_reachability final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ORNAVELMODEL::resetForTesting(); }

    void verdict_data();
    void verdict();
    void closedPortIsUnreachable();
    void flagFollowsTheMonitor();
};

void tst_reachability::verdict_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("available");

    // Any HTTP answer means the address is reachable, whatever the status.
    QTest::newRow("200") << status(200, "OK") << true;
    QTest::newRow("404") << status(404, "Not Found") << true;
    QTest::newRow("503") << status(503, "Service Unavailable") << true;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n") << false;
    // Takes the silent branch of HttpPeer, so this verdict comes from the probe timeout.
    QTest::newRow("no answer") << QByteArray() << false;
}

void tst_reachability::verdict()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, available);

    HttpPeer peer(reply);
    QVERIFY(peer.listen());
    ReachabilityMonitor monitor(peer.url());
    // Must stay well below the 5000 ms wait further down, or the silent row would fail for lack of
    // a verdict.
    monitor.setProbeTimeout(std::chrono::milliseconds(500));
    QSignalSpy verdicts(&monitor, &ReachabilityMonitor::statusChanged);

    monitor.start();
    QVERIFY(monitor.isRunning());
    monitor.start(); // a running monitor is not started twice
    QVERIFY(verdicts.wait(5000));
    QCOMPARE(monitor.isAvailable(), available);
    QVERIFY(!monitor.isRunning());
    // A second probe from the repeated start() would show up here as a second verdict.
    QCOMPARE(verdicts.count(), 1);
    // The request did arrive, so a false verdict is about the answer and not about a failed
    // connection.
    QVERIFY(!peer.requests().isEmpty());
}

void tst_reachability::closedPortIsUnreachable()
{
    ReachabilityMonitor monitor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    QSignalSpy verdicts(&monitor, &ReachabilityMonitor::statusChanged);
    monitor.start();
    QVERIFY(verdicts.wait(5000));
    QVERIFY(!monitor.isAvailable());
}

void tst_reachability::flagFollowsTheMonitor()
{
    // The address does not answer at launch and comes up later: the flag turns true on its own.
    const quint16 port = closedPort();
    ORNAVEL application(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    // Probing again every 100 ms lets the flag turn well within the 10 seconds allowed at the end.
    application.setReprobeInterval(std::chrono::milliseconds(100));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();

    application.NetworkChangeController();
    QVERIFY2(!model->IsInternetConnectionAvailable(), "false until the first verdict");
    QSignalSpy verdicts(application.reachabilityMonitor(), &ReachabilityMonitor::statusChanged);
    QVERIFY(verdicts.wait(5000));
    QVERIFY(!model->IsInternetConnectionAvailable());

    HttpPeer peer(status(200, "OK"));
    // The port must be the one the application was given at launch, since nothing tells it of
    // another address.
    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(model->IsInternetConnectionAvailable(), 10000);
    // start() was not called, and verdicts alone must not choose a view.
    QCOMPARE(model->CURRENT_VIEW(), QString());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_reachability test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reachability.moc"
