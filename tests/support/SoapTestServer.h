#pragma once

#include "GatewayWsdl.h"

#include <Document.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

class QThread;

namespace ornavel::test {

/// One request as it arrived: request line, headers in order, body.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; ///< path and query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString operation; ///< local name of the body's first element; "" for a GET

    /// The first header of that name (case-insensitive), "" when absent.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] ornavel::Document envelope() const;
    /// The operation's wrapper element inside the body.
    [[nodiscard]] ornavel::Document wrapper() const;
    /// Local names of the wrapper's child elements, in order.
    [[nodiscard]] QStringList argumentNames() const;
    /// Full (possibly prefixed) names of the wrapper's children, to check qualification.
    [[nodiscard]] QStringList argumentTags() const;
    [[nodiscard]] ornavel::Document argument(const QString &localName) const;
    [[nodiscard]] QString argumentText(const QString &localName) const;
    /// Local names of a record argument's field elements, in order.
    [[nodiscard]] QStringList fieldNames(const QString &argumentName) const;
    [[nodiscard]] QString field(const QString &argumentName, const QString &fieldName) const;
    [[nodiscard]] bool hasField(const QString &argumentName, const QString &fieldName) const;
    /// The namespace URI the element's prefix is bound to in this request.
    [[nodiscard]] QString namespaceOf(const ornavel::Document &element) const;
};

/// A scriptable SOAP 1.1 server on loopback, run on its own thread. It serves the gateway's WSDL
/// at root + the description path, answers each operation as the test scripted it, and records
/// every request. Unscripted operations get a SOAP fault naming them.
class SoapTestServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoapTestServer)

public:
    explicit SoapTestServer(QObject *parent = nullptr);
    ~SoapTestServer() override;

    /// Listens on 127.0.0.1 on a free port.
    [[nodiscard]] bool start();
    /// The same, speaking HTTPS with this server configuration (certificate and key).
    [[nodiscard]] bool startTls(const QSslConfiguration &configuration);
    /// Presents another certificate from now on; open connections are closed, as by a restart.
    void setTlsConfiguration(const QSslConfiguration &configuration);
    [[nodiscard]] quint16 port() const { return m_port; }
    /// "http://127.0.0.1:<port>" (https:// under TLS), the root a user would type.
    [[nodiscard]] QString rootUrl() const;
    [[nodiscard]] QString wsdlUrl() const;
    [[nodiscard]] QString endpointUrl() const;

    /// The WSDL served; by default the gateway's, naming this server's endpoint.
    void setWsdl(const QByteArray &wsdl);
    void setWsdlStyle(WsdlStyle style);
    /// Whether the served WSDL offers "logout".
    void setOffersLogout(bool offers);
    /// Answers the description request with this status and body instead.
    void setWsdlResponse(int status, const QByteArray &contentType, const QByteArray &body);

    /// A normal reply whose return element holds this text (escaped as XML text).
    void setReply(const QString &operation, const QString &returnText, int delayMs = 0);
    /// A reply whose body is this envelope exactly.
    void setEnvelopeReply(const QString &operation, const QByteArray &envelope, int delayMs = 0);
    /// A SOAP 1.1 fault with this faultstring.
    void setFault(const QString &operation, const QString &faultString, int httpStatus = 500,
                  int delayMs = 0);
    /// Any HTTP answer: a proxy's HTML page, a body that is not XML, a garbled envelope.
    void setRawReply(const QString &operation, int status, const QByteArray &contentType,
                     const QByteArray &body, int delayMs = 0);
    /// Closes the connection without answering.
    void setDrop(const QString &operation);
    /// Never answers (the connection stays open), for time-outs.
    void setSilent(const QString &operation);
    /// A normal reply sent one byte every intervalMs: never idle, so only a deadline on the
    /// whole call ends it.
    void setTrickle(const QString &operation, const QString &returnText, int intervalMs);
    /// This envelope's head and first `sentBytes` bytes of its body, then, `holdMs` later, the
    /// connection reset: a network that fails while a reply is on its way.
    void setCutOff(const QString &operation, const QByteArray &envelope, qsizetype sentBytes, int holdMs);
    /// An extra header on every answer to this operation, e.g. Set-Cookie.
    void addReplyHeader(const QString &operation, const QByteArray &name, const QByteArray &value);

    [[nodiscard]] QList<RecordedRequest> requests() const;
    /// The requests for one operation ("" for the description requests).
    [[nodiscard]] QList<RecordedRequest> requests(const QString &operation) const;
    [[nodiscard]] RecordedRequest lastRequest(const QString &operation) const;
    [[nodiscard]] int requestCount(const QString &operation) const;
    void clearRequests();
    /// Waits (running the event loop) until at least n requests for the operation arrived.
    [[nodiscard]] bool waitForRequests(const QString &operation, int n, int timeoutMs = 5000);

    /// A SOAP 1.1 reply envelope for an operation of the gateway, returning this text.
    [[nodiscard]] static QByteArray replyEnvelope(const QString &operation, const QString &returnText);
    [[nodiscard]] static QByteArray faultEnvelope(const QString &faultString);

    struct Script
    {
        enum class Action { Answer, Drop, Silent, Trickle, CutOff };
        Action action = Action::Answer;
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
        int delayMs = 0;
        qsizetype sentBytes = 0; ///< CutOff: the body's bytes sent before the reset
        QList<QPair<QByteArray, QByteArray>> headers;
    };

Q_SIGNALS:
    void requestReceived(const QString &operation);

private:
    friend class SoapTestServerWorker;
    [[nodiscard]] Script scriptFor(const QString &operation, bool description) const;
    void record(const RecordedRequest &request);

    mutable QMutex m_mutex;
    QHash<QString, Script> m_scripts;
    QHash<QString, QList<QPair<QByteArray, QByteArray>>> m_extraHeaders;
    std::optional<Script> m_wsdlScript;
    QByteArray m_wsdl;
    bool m_customWsdl = false;
    WsdlStyle m_style = WsdlStyle::DocumentQualified;
    bool m_offersLogout = false;
    QList<RecordedRequest> m_requests;

    [[nodiscard]] bool startServing(const std::optional<QSslConfiguration> &tls);

    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace ornavel::test
