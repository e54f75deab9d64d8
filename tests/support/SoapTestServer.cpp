/*
 * Runs a scripted HTTP or HTTPS server on its own thread. The test stores scripts per operation;
 * the worker reads requests off a socket, names the operation, asks scriptFor() for the answer,
 * logs the request through record() and then sends, delays, cuts or withholds the reply. Scripts,
 * description settings and the request log are shared between the two threads and guarded by one
 * mutex. Start the server before using its URLs, since the port is known only then.
 */
#include "SoapTestServer.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace ornavel::test {

namespace {

// XML parsers normalise a carriage return to a line feed, so it has to travel as a character
// reference to arrive intact. It is replaced after the HTML escaping, which would otherwise escape
// the ampersand of the reference.
QByteArray escaped(const QString &text)
{
    QByteArray out = text.toHtmlEscaped().toUtf8();
    return out.replace("\r", "&#13;");
}

const char *reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Walks down from node to target, gathering prefix declarations on the way. The map is passed by
// value, so what one branch declares does not reach its siblings. If target is not found, out
// keeps its old value.
bool findScope(const Document &node, const Document &target, QHash<QString, QString> scope, QString *out)
{
    // An element's own declarations cover its own name, so they are read before the comparison
    // with target. The default namespace is filed under an empty prefix.
    for (const auto &[name, value] : node.attributes()) {
        if (name == QLatin1String("xmlns")) {
            scope.insert(QString(), value);
        } else if (name.startsWith(QLatin1String("xmlns:"))) {
            scope.insert(name.mid(6), value);
        }
    }
    if (node == target) {
        const QString n = node.name();
        // For tns:SqlEditor the colon is at 3 and the lookup key is tns; an undeclared prefix
        // yields an empty string.
        const qsizetype colon = n.indexOf(QLatin1Char(':'));
        *out = scope.value(colon < 0 ? QString() : n.left(colon));
        return true;
    }
    for (Document c = node.firstChild(); c; c = c.nextSibling()) {
        if (c.isElement() && findScope(c, target, scope, out)) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

Document RecordedRequest::envelope() const
{
    return Document::parse(body).document;
}

Document RecordedRequest::wrapper() const
{
    return envelope().childByLocalName(QStringLiteral("Body")).firstChild();
}

QStringList RecordedRequest::argumentNames() const
{
    QStringList out;
    const Document w = wrapper();
    for (Document c = w.firstChild(); c; c = c.nextSibling()) {
        if (c.isElement()) {
            out << c.localName();
        }
    }
    return out;
}

QStringList RecordedRequest::argumentTags() const
{
    QStringList out;
    const Document w = wrapper();
    for (Document c = w.firstChild(); c; c = c.nextSibling()) {
        if (c.isElement()) {
            out << c.name();
        }
    }
    return out;
}

Document RecordedRequest::argument(const QString &name) const
{
    return wrapper().childByLocalName(name);
}

QString RecordedRequest::argumentText(const QString &name) const
{
    return argument(name).ownText();
}

QStringList RecordedRequest::fieldNames(const QString &argumentName) const
{
    QStringList out;
    const Document a = argument(argumentName);
    for (Document c = a.firstChild(); c; c = c.nextSibling()) {
        if (c.isElement()) {
            out << c.localName();
        }
    }
    return out;
}

QString RecordedRequest::field(const QString &argumentName, const QString &fieldName) const
{
    return argument(argumentName).childByLocalName(fieldName).ownText();
}

bool RecordedRequest::hasField(const QString &argumentName, const QString &fieldName) const
{
    return !argument(argumentName).childByLocalName(fieldName).isNone();
}

// Starts at the root because the declaration that binds a prefix may sit on an ancestor of the
// element.
QString RecordedRequest::namespaceOf(const Document &element) const
{
    QString out;
    findScope(element.root(), element, {}, &out);
    return out;
}

// Lives on the server thread: accepts connections, reads requests, writes the scripted answers.
class SoapTestServerWorker final : public QObject
{
public:
    // The owner is kept as a plain pointer, not as the parent, since an object with a parent
    // cannot be moved to another thread.
    explicit SoapTestServerWorker(SoapTestServer *owner) : m_owner(owner) {}

    // Has to run on the server thread, so that the listening socket and its connections belong to
    // that thread. Port 0 lets the system pick a free port, which is returned; a result of 0 means
    // listening failed.
    quint16 listen(const std::optional<QSslConfiguration> &tls)
    {
        if (tls) {
            auto *server = new QSslServer(this);
            server->setSslConfiguration(*tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            return 0;
        }
        // Under TLS a connection is handed over once its handshake is done.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                // Deletion is deferred because abort() can emit disconnected while handle() or
                // setTls() is still on the stack.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server->serverPort();
    }

    void setTls(const QSslConfiguration &configuration)
    {
        if (auto *server = qobject_cast<QSslServer *>(m_server)) {
            server->setSslConfiguration(configuration);
        }
        // As a server restarted with a new certificate: no connection of the old one is left.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
            m_buffers.remove(socket);
            socket->abort();
        }
    }

private:
    // TCP may split one request over several reads or deliver several at once. Bytes therefore
    // collect per socket, and the loop takes out complete requests until the remainder is too
    // short.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            RecordedRequest request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) {
                    continue;
                }
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                    // Without this header, or with a number that does not parse, length is 0 and
                    // the request counts as having no body.
                    length = value.toLongLong();
                }
            }
            // With the blank line at offset 100 and a length of 50, the body starts at 104 and the
            // request is complete at 154 bytes. Until then the buffer is left as it is and parsed
            // again on the next read.
            if (buffer.size() < headerEnd + 4 + length) {
                return;
            }
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            handle(socket, std::move(request));
        }
    }

    void handle(QTcpSocket *socket, RecordedRequest request)
    {
        const bool description = request.method == "GET" && request.target.toLower().endsWith("?wsdl");
        if (request.method == "POST") {
            // The wrapper element names the operation. When the body yields none, SOAPAction is
            // used with its quotes removed. A GET keeps an empty operation and is recorded under
            // that.
            request.operation = request.wrapper().localName();
            if (request.operation.isEmpty()) {
                QByteArray action = request.header("SOAPAction");
                request.operation = QString::fromUtf8(action.replace('"', ""));
            }
        }
        SoapTestServer::Script script;
        if (description || request.method == "POST") {
            script = m_owner->scriptFor(request.operation, description);
        } else {
            script.status = 404;
            script.contentType = "text/plain";
            script.body = "not found";
        }
        // Logged before a byte is sent or the socket is dropped, so a client that has its reply
        // can count on the request being in the log.
        m_owner->record(request);

        switch (script.action) {
        case SoapTestServer::Script::Action::Silent:
            return;
        case SoapTestServer::Script::Action::Drop:
            socket->abort();
            return;
        case SoapTestServer::Script::Action::Answer:
        case SoapTestServer::Script::Action::Trickle:
        case SoapTestServer::Script::Action::CutOff:
            break;
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(script.status) + ' ' + reasonOf(script.status) + "\r\n";
        out += "Content-Type: " + script.contentType + "\r\n";
        // States the full body size even for a reply that will be cut off, which is how the client
        // can tell that bytes are missing.
        out += "Content-Length: " + QByteArray::number(script.body.size()) + "\r\n";
        for (const auto &[name, value] : script.headers) {
            out += name + ": " + value + "\r\n";
        }
        out += "\r\n" + script.body;
        const QPointer<QTcpSocket> target(socket);
        if (script.action == SoapTestServer::Script::Action::CutOff) {
            // With 200 bytes in all and a body of 80, the body starts at 120; a sentBytes of 30
            // then sends the first 150 bytes, and the connection is aborted after delayMs.
            const qsizetype bodyStart = out.size() - script.body.size();
            socket->write(out.left(bodyStart + script.sentBytes));
            QTimer::singleShot(script.delayMs, socket, [target] {
                if (target)
                    target->abort();
            });
            return;
        }
        if (script.action == SoapTestServer::Script::Action::Trickle) {
            // The head goes at once, so the client sees a live reply whose body never stalls.
            const qsizetype bodyStart = out.size() - script.body.size();
            socket->write(out.left(bodyStart));
            auto *timer = new QTimer(socket);
            // The position is shared because a lambda that is not mutable cannot change its
            // captured copies. It starts at the body, as the head is already out.
            auto sent = std::make_shared<qsizetype>(bodyStart);
            connect(timer, &QTimer::timeout, socket, [timer, target, out, sent] {
                if (!target || *sent >= out.size()) {
                    timer->stop();
                    return;
                }
                // One byte goes out per tick: a body of 100 bytes at 20 ms takes about two
                // seconds.
                target->write(out.mid((*sent)++, 1));
            });
            timer->start(script.delayMs);
            return;
        }
        auto write = [target, out] {
            if (target) {
                target->write(out);
            }
        };
        if (script.delayMs > 0) {
            QTimer::singleShot(script.delayMs, socket, write);
        } else {
            write();
        }
    }

    SoapTestServer *m_owner;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

SoapTestServer::SoapTestServer(QObject *parent) : QObject(parent) {}

SoapTestServer::~SoapTestServer()
{
    // The order matters: quit() ends the event loop, wait() lets the thread finish, and the
    // finished signal has the worker deleted there. The worker holds a plain pointer to this
    // object, so the thread must be gone before the members are.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

bool SoapTestServer::start()
{
    return startServing(std::nullopt);
}

bool SoapTestServer::startTls(const QSslConfiguration &configuration)
{
    return startServing(configuration);
}

// Returns once the worker has switched, so the next connection sees the new configuration. A
// blocking call from the server thread itself would deadlock. Before a start it does nothing.
void SoapTestServer::setTlsConfiguration(const QSslConfiguration &configuration)
{
    auto *worker = static_cast<SoapTestServerWorker *>(m_worker);
    if (!worker) {
        return;
    }
    QMetaObject::invokeMethod(
        worker, [worker, configuration] { worker->setTls(configuration); }, Qt::BlockingQueuedConnection);
}

// A second call starts nothing and repeats the first result, so a failed start is not retried and
// the tls argument is ignored.
bool SoapTestServer::startServing(const std::optional<QSslConfiguration> &tls)
{
    if (m_thread) {
        return m_port != 0;
    }
    m_tls = tls.has_value();
    m_thread = new QThread;
    auto *worker = new SoapTestServerWorker(this);
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread->start();
    quint16 port = 0;
    // The thread must be running, or this call would wait forever. Blocking also keeps the
    // references to port and tls valid while the worker uses them.
    QMetaObject::invokeMethod(
        worker, [worker, &port, &tls] { port = worker->listen(tls); }, Qt::BlockingQueuedConnection);
    m_port = port;
    return m_port != 0;
}

QString SoapTestServer::rootUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QLatin1String("https") : QLatin1String("http"))
        .arg(m_port);
}
QString SoapTestServer::wsdlUrl() const
{
    return rootUrl() + QLatin1String(kAppPath);
}
QString SoapTestServer::endpointUrl() const
{
    return rootUrl() + QLatin1String(kEndpointPath);
}

// The latest of setWsdl() and setWsdlStyle() wins, and either one clears a response set by
// setWsdlResponse().
void SoapTestServer::setWsdl(const QByteArray &wsdl)
{
    QMutexLocker lock(&m_mutex);
    m_wsdl = wsdl;
    m_customWsdl = true;
    m_wsdlScript.reset();
}

void SoapTestServer::setWsdlStyle(WsdlStyle style)
{
    QMutexLocker lock(&m_mutex);
    m_style = style;
    m_customWsdl = false;
    m_wsdlScript.reset();
}

void SoapTestServer::setOffersLogout(bool offers)
{
    QMutexLocker lock(&m_mutex);
    m_offersLogout = offers;
}

void SoapTestServer::setWsdlResponse(int status, const QByteArray &contentType, const QByteArray &body)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.status = status;
    s.contentType = contentType;
    s.body = body;
    m_wsdlScript = s;
}

// The return text is escaped, so a payload that is itself XML arrives as plain text inside the
// return element.
QByteArray SoapTestServer::replyEnvelope(const QString &operation, const QString &returnText)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:tns=\"urn:ornavel:gateway\"><soap:Body><tns:" +
           operation.toUtf8() + "Response><tns:return>" + escaped(returnText) +
           "</tns:return></tns:" + operation.toUtf8() + "Response></soap:Body></soap:Envelope>";
}

QByteArray SoapTestServer::faultEnvelope(const QString &faultString)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
           "<faultcode>soap:Server</faultcode><faultstring>" +
           escaped(faultString) + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

void SoapTestServer::setReply(const QString &operation, const QString &returnText, int delayMs)
{
    setEnvelopeReply(operation, replyEnvelope(operation, returnText), delayMs);
}

void SoapTestServer::setEnvelopeReply(const QString &operation, const QByteArray &envelope, int delayMs)
{
    setRawReply(operation, 200, "text/xml; charset=utf-8", envelope, delayMs);
}

void SoapTestServer::setFault(const QString &operation, const QString &faultString, int httpStatus,
                              int delayMs)
{
    setRawReply(operation, httpStatus, "text/xml; charset=utf-8", faultEnvelope(faultString), delayMs);
}

// Replaces the whole earlier script of the operation. A request does not use the script up: it
// answers until another is set.
void SoapTestServer::setRawReply(const QString &operation, int status, const QByteArray &contentType,
                                 const QByteArray &body, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.status = status;
    s.contentType = contentType;
    s.body = body;
    s.delayMs = delayMs;
    m_scripts.insert(operation, s);
}

void SoapTestServer::setDrop(const QString &operation)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.action = Script::Action::Drop;
    m_scripts.insert(operation, s);
}

void SoapTestServer::setSilent(const QString &operation)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.action = Script::Action::Silent;
    m_scripts.insert(operation, s);
}

void SoapTestServer::setTrickle(const QString &operation, const QString &returnText, int intervalMs)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.action = Script::Action::Trickle;
    s.body = replyEnvelope(operation, returnText);
    s.delayMs = intervalMs;
    m_scripts.insert(operation, s);
}

// sentBytes counts body bytes, not the head. It is capped at the envelope size: 500 asked of a
// 300-byte envelope sends 300, the full body, before the connection is broken.
void SoapTestServer::setCutOff(const QString &operation, const QByteArray &envelope, qsizetype sentBytes,
                               int holdMs)
{
    QMutexLocker lock(&m_mutex);
    Script s;
    s.action = Script::Action::CutOff;
    s.body = envelope;
    s.sentBytes = std::min(sentBytes, envelope.size());
    s.delayMs = holdMs;
    m_scripts.insert(operation, s);
}

// Kept apart from the scripts, so headers survive a new setReply() and pile up; the same name may
// be added twice.
void SoapTestServer::addReplyHeader(const QString &operation, const QByteArray &name, const QByteArray &value)
{
    QMutexLocker lock(&m_mutex);
    m_extraHeaders[operation].append({name, value});
}

SoapTestServer::Script SoapTestServer::scriptFor(const QString &operation, bool description) const
{
    QMutexLocker lock(&m_mutex);
    Script s;
    if (description) {
        if (m_wsdlScript) {
            return *m_wsdlScript;
        }
        s.body = m_customWsdl ? m_wsdl : gatewayWsdl(endpointUrl(), m_style, m_offersLogout);
        return s;
    }
    const auto it = m_scripts.constFind(operation);
    if (it == m_scripts.constEnd()) {
        // An operation without a script gets a fault naming it, so the client hears a reason
        // instead of running into a timeout.
        s.status = 500;
        s.body = faultEnvelope(QStringLiteral("No reply is scripted for %1").arg(operation));
    } else {
        s = *it;
    }
    s.headers += m_extraHeaders.value(operation);
    return s;
}

// Called on the server thread. The lock is released before the signal is queued to this object's
// thread, where listeners may call requests() themselves.
void SoapTestServer::record(const RecordedRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    const QString operation = request.operation;
    QMetaObject::invokeMethod(
        this, [this, operation] { Q_EMIT requestReceived(operation); }, Qt::QueuedConnection);
}

QList<RecordedRequest> SoapTestServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<RecordedRequest> SoapTestServer::requests(const QString &operation) const
{
    QMutexLocker lock(&m_mutex);
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests) {
        if (r.operation == operation) {
            out.append(r);
        }
    }
    return out;
}

RecordedRequest SoapTestServer::lastRequest(const QString &operation) const
{
    const QList<RecordedRequest> all = requests(operation);
    return all.isEmpty() ? RecordedRequest() : all.last();
}

int SoapTestServer::requestCount(const QString &operation) const
{
    return static_cast<int>(requests(operation).size());
}

void SoapTestServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// Counts requests since the last clearRequests(), not since this call, so it returns at once when
// enough are there, even with a timeout of 0. Call it on this object's thread, whose events it
// keeps running.
bool SoapTestServer::waitForRequests(const QString &operation, int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount(operation) < n) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Notices are queued to this thread, so none can slip by between the count and exec().
        QEventLoop loop;
        // A request for a different operation also ends the loop; the while condition then counts
        // again.
        connect(this, &SoapTestServer::requestReceived, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace ornavel::test
