#include "business/WebService.h"

#include "business/CertificatePins.h"
#include "business/GridReplyReader.h"
#include "business/ReplyDecoder.h"
#include "business/SoapEnvelope.h"
#include "business/WsdlReader.h"
#include "util/Utilities.h"
#include "vo/GridStore.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslError>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>

#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
#include <sys/types.h>
#if defined(Q_OS_IOS)
#include <sys/sysctl.h>
#else
#include <unistd.h>
#endif
#endif

using ornavel::Document;

namespace {

QString hostOf(const QUrl &url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1:%2").arg(url.host()).arg(port);
}

// Reads a reply whose decompressed body is at hand, its document's tree held to what the budget
// leaves beside the body; `tooLarge` is the outcome when it does not fit.
SoapEnvelope::Outcome readWithin(QByteArray body, qint64 budget, int status, const QString &reason,
                                 const SoapOperation &operation, const QString &tooLarge)
{
    const ornavel::ParseMemoryLimit limit(budget - body.size());
    SoapEnvelope::Outcome outcome = SoapEnvelope::read(std::move(body), status, reason, operation);
    if (!outcome.ok && limit.exceeded()) {
        outcome.fault = tooLarge;
    }
    return outcome;
}

// A table only ever shown as a grid is stored compactly where it is read (off the user-interface
// thread for a large reply), and the reply's tree goes at once.
void storeGridRows(SoapEnvelope::Outcome &outcome, bool gridOperation)
{
    if (!outcome.ok || !gridOperation)
        return;
    const Document &result = outcome.result;
    if (!result.isElement() || result.hasAttribute("Error") || !result.hasChildElements() ||
        result.attribute("ResultType").compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0)
        return;
    outcome.result = GridStore::storedTable(result, Utilities::CreateGridCollumnsFromData(result));
}

// Offered by us, so that Qt hands the body over as it came and the decompressing can be done
// where the parsing is, off the user-interface thread.
constexpr char kAcceptEncoding[] = "zstd, gzip";

} // namespace

PendingCall::PendingCall(QString operation, QList<SoapArgument> arguments, QObject *parent)
    : QObject(parent), m_operation(std::move(operation)), m_arguments(std::move(arguments))
{
}

void PendingCall::finishWithResult(const Document &result)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT succeeded(result);
    deleteLater();
}

void PendingCall::abort()
{
    if (m_finished) {
        return;
    }
    m_cancelled = true;
    // The outcome first: the reply's own end, which aborting it reports, then finds it finished.
    finishWithFault(tr("Cancelled."));
    if (m_reply) {
        m_reply->abort();
    }
}

void PendingCall::finishWithFault(const QString &message)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT failed(message);
    deleteLater();
}

// What a reply in arrival order waits for before it may be handed out.
struct WebService::Delivery
{
    QPointer<PendingCall> call;
    bool ready = false;
    bool ok = false;
    Document result;
    QString fault;
};

// A grid operation's reply read while it arrives. The reader is used on the read thread only, the
// rest on this one.
struct WebService::Stream
{
    QPointer<WebService> service;
    QPointer<PendingCall> call;
    QPointer<QNetworkReply> reply;
    SoapOperation operation;
    qint64 budget = 0;
    int status = 0;
    QString reason;
    // Worded here, where the translator lives.
    QString tooLarge;
    QString damaged;
    QString malformed;

    bool decided = false;   ///< the reply's status and encoding have been looked at
    bool streaming = false; ///< its bytes go to the reader
    bool gone = false;      ///< given up (cancelled, cut short): no more rows are shown
    std::shared_ptr<Delivery> delivery;
    std::shared_ptr<GridStore> store;
    Document table; ///< the table without rows, the store attached

    std::unique_ptr<GridReplyReader> reader;
    bool ended = false; ///< the read thread has reported the end
    std::atomic<bool> abandoned{false};
    // Bytes handed to the read thread and not read yet. Past kQueuedBytes this thread stops taking
    // the reply's bytes (`held`), so that a reader behind leaves them to the socket, not to memory.
    std::atomic<qint64> queued{0};
    std::atomic<bool> held{false};
};

namespace {

constexpr qint64 kQueuedBytes = 1024 * 1024;
// What a streamed reply may hold that nobody took yet; past it the socket is not read.
constexpr qint64 kStreamReadBuffer = 512 * 1024;

} // namespace

// How a streamed reply ended, made on the read thread.
struct WebService::StreamEnd
{
    bool ok = false;
    bool streamed = false;   ///< the rows are in the stream's store
    bool overBudget = false; ///< they stopped at the budget
    qint64 rows = 0;
    Document result;
    QString fault;
};

bool CertificateProblem::pinnable() const
{
    return !certificate.isNull() && CertificatePins::onlyUnvouched(errors);
}

// What is learnt about one transfer while it runs.
struct WebService::Transfer
{
    bool oversized = false;
    QList<QSslError> sslErrors;
    QSslCertificate peer; ///< the server's certificate, once it has shown one
    QString pinned;       ///< the fingerprint trusted by hand at this address, if any
    bool pinRefused = false;
    QByteArray raw;                 ///< the body as it came, still encoded
    std::shared_ptr<Stream> stream; ///< a grid operation's: its reply may be read as it comes

    [[nodiscard]] bool certificateRefused() const
    {
        return pinRefused || (!sslErrors.isEmpty() && !peer.isNull());
    }
};

WebService::WebService(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // Cookies (the gateway's session) live in memory for the run; no cache on disk either.
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
    m_network->setCache(nullptr);
}

WebService::~WebService()
{
    // Calls still waiting hear nothing more: their owners go with us.
    m_deliveries.clear();
    if (m_readThread.isRunning()) {
        m_readThread.quit();
        m_readThread.wait();
    }
    delete m_readContext;
}

void WebService::setDescriptionAddress(const QString &address)
{
    if (address == m_descriptionAddress) {
        return;
    }
    m_descriptionAddress = address;
    m_description.reset();
    ++m_generation;
    if (m_descriptionReply) {
        m_descriptionReply->abort();
        m_descriptionReply = nullptr;
    }
    if (!m_waiting.isEmpty()) {
        loadDescription();
    }
}

QString WebService::checkAddress(const QString &address) const
{
    const QUrl url(address);
    if (address.trimmed().isEmpty()) {
        return tr("No server address is set.");
    }
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return tr("The address \"%1\" is not a web address (it must start with http:// or https://).")
            .arg(address);
    }
    return {};
}

std::shared_ptr<WebService::Transfer> WebService::watch(QNetworkReply *reply)
{
    auto transfer = std::make_shared<Transfer>();
    const qint64 cap = m_resultBudget;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, cap] {
        // A reply read as it comes holds its rows, not its bytes: the reader keeps to the budget.
        if (transfer->stream) {
            // Again now that the headers are in: set only before, it did not bound the body.
            reply->setReadBufferSize(kStreamReadBuffer);
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            transfer->oversized = true;
            reply->abort();
        }
    });
    // The body is taken in pieces as it comes, still encoded; the cap holds for those bytes here
    // and again for what they decompress to, when they are decoded.
    const auto checkSize = [reply, transfer, cap](qint64 received) {
        if (transfer->stream && transfer->stream->streaming)
            return;
        if (std::max(received, qint64(transfer->raw.size())) > cap && !transfer->oversized) {
            transfer->oversized = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [checkSize](qint64 received, qint64) { checkSize(received); });
    connect(reply, &QNetworkReply::readyRead, reply, [this, reply, transfer, checkSize] {
        if (transfer->stream && streamBytes(reply, transfer->stream))
            return;
        if (!transfer->oversized) {
            transfer->raw.append(reply->readAll());
        }
        checkSize(0);
    });
    // The transfer time-out only measures silence; a reply that keeps trickling in must still
    // end within the same time, or the busy flag stays up.
    if (m_transferTimeoutMs > 0) {
        QTimer::singleShot(m_transferTimeoutMs, reply, [reply] {
            if (reply->isRunning()) {
                reply->abort();
            }
        });
    }
    // TLS errors are faults. The one exception is a certificate the user trusted by hand at this
    // address, and then only for want of a voucher: a wrong name or an expired one still fails.
    transfer->pinned = CertificatePins::pinned(CertificatePins::addressOf(reply->request().url()));
    connect(reply, &QNetworkReply::sslErrors, reply, [reply, transfer](const QList<QSslError> &errors) {
        transfer->sslErrors = errors;
        transfer->peer = reply->sslConfiguration().peerCertificate();
        if (transfer->peer.isNull() && !errors.isEmpty()) {
            transfer->peer = errors.constFirst().certificate();
        }
        if (!transfer->pinned.isEmpty() && CertificatePins::fingerprint(transfer->peer) == transfer->pinned &&
            CertificatePins::onlyUnvouched(errors)) {
            transfer->sslErrors.clear();
            reply->ignoreSslErrors();
        }
    });
    // A pinned address takes no other certificate, not even one a known authority signed. This
    // runs after the handshake and before anything of the request is sent.
    if (!transfer->pinned.isEmpty()) {
        connect(reply, &QNetworkReply::encrypted, reply, [reply, transfer] {
            const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
            if (CertificatePins::fingerprint(peer) != transfer->pinned) {
                transfer->peer = peer;
                transfer->pinRefused = true;
                reply->abort();
            }
        });
    }
    return transfer;
}

qint64 WebService::defaultResultMemoryBudget()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    qint64 device = 0;
#if defined(Q_OS_IOS)
    size_t size = sizeof device;
    if (sysctlbyname("hw.memsize", &device, &size, nullptr, 0) != 0) {
        device = 0;
    }
#else
    device = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
#endif
    if (device > 0) {
        return device / 4;
    }
#endif
    return kDesktopResultMemoryBudget;
}

QString WebService::sizeFault() const
{
    return tr("The result is larger than the %1 MiB of memory this device sets aside for one result. "
              "Ask for fewer rows or columns, or raise \"Memory for one result\" in the settings.")
        .arg(static_cast<double>(m_resultBudget) / (1024.0 * 1024.0), 0, 'g', 4);
}

QString WebService::decodeFault(const QByteArray &contentEncoding) const
{
    return tr("The server's reply could not be read: its %1 compression is damaged.")
        .arg(QString::fromLatin1(contentEncoding.trimmed()));
}

QString WebService::encodingFault(const QByteArray &contentEncoding) const
{
    return tr("The server's reply is compressed as \"%1\", which this program cannot read.")
        .arg(QString::fromLatin1(contentEncoding.trimmed()));
}

QByteArray WebService::takeBody(QNetworkReply *reply, Transfer &transfer)
{
    transfer.raw.append(reply->readAll());
    return std::exchange(transfer.raw, {});
}

QString WebService::certificateFault(const QUrl &url, const Transfer &transfer)
{
    const QString address = hostOf(url);
    const QString presented = CertificatePins::fingerprint(transfer.peer);
    const QStringList names = CertificatePins::issuedFor(transfer.peer);
    const QString issuedFor = names.isEmpty() ? tr("no name") : names.join(QStringLiteral(", "));
    if (!transfer.pinned.isEmpty() && presented != transfer.pinned) {
        return tr("The certificate of %1 has changed since it was trusted on this device, so the connection "
                  "was refused.\nTrusted: SHA-256 %2\nPresented now: SHA-256 %3, issued for %4.\nIf the "
                  "server's certificate was replaced on purpose, trust the new one in the server settings.")
            .arg(address, transfer.pinned, presented, issuedFor);
    }
    QStringList reasons;
    for (const QSslError &error : transfer.sslErrors) {
        reasons.append(error.errorString());
    }
    reasons.removeDuplicates();
    QString message = tr("The certificate of %1 is not trusted: %2.\nIt was issued for %3; its SHA-256 "
                         "fingerprint is %4.")
                          .arg(address, reasons.join(QStringLiteral("; ")), issuedFor, presented);
    if (CertificatePins::onlyUnvouched(transfer.sslErrors)) {
        message +=
            QLatin1Char('\n') + tr("Install the certificate of its authority on this device, or trust this "
                                   "certificate in the server settings.");
    }
    return message;
}

QString WebService::transportFault(QNetworkReply *reply, const Transfer &transfer, bool description) const
{
    const QUrl url = reply->request().url();
    if (transfer.oversized) {
        return sizeFault();
    }
    if (transfer.certificateRefused()) {
        return certificateFault(url, transfer);
    }
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError: {
        const QString message = tr("The server %1 did not answer within %2 seconds.")
                                    .arg(hostOf(url))
                                    .arg((m_transferTimeoutMs + 999) / 1000);
        return description ? message + QLatin1Char(' ') +
                                 tr("Check that the address and the port are those of the gateway.")
                           : message;
    }
    case QNetworkReply::ConnectionRefusedError:
        return tr("The server %1 refused the connection. Is the gateway running on that port?")
            .arg(hostOf(url));
    case QNetworkReply::HostNotFoundError:
        return tr("The server name \"%1\" could not be found. Check its spelling, or use the server's IP "
                  "address.")
            .arg(url.host());
    case QNetworkReply::RemoteHostClosedError: {
        // With a status line in, the answer had begun: it broke off midway.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return tr("The server %1 closed the connection before its answer was complete.").arg(hostOf(url));
        const QString message =
            tr("The server %1 closed the connection before it answered.").arg(hostOf(url));
        if (!description) {
            return message;
        }
        return message + QLatin1Char(' ') +
               (url.scheme() == QLatin1String("https")
                    ? tr("Check that the address and the port are those of the gateway.")
                    : tr("It may not be a web server, or it may only speak HTTPS: then use an https:// "
                         "address."));
    }
    case QNetworkReply::SslHandshakeFailedError:
        // No certificate came into it: the server speaks no TLS, or none that is offered here.
        return tr("A secure connection to %1 could not be set up. If the server does not use TLS, use an "
                  "http:// address. (%2)")
            .arg(hostOf(url), reply->errorString());
    default:
        return tr("The request to %1 failed: %2").arg(hostOf(url), reply->errorString());
    }
}

void WebService::reportCertificate(QNetworkReply *reply, const Transfer &transfer)
{
    if (!transfer.certificateRefused()) {
        return;
    }
    CertificateProblem problem;
    problem.address = CertificatePins::addressOf(reply->request().url());
    problem.certificate = transfer.peer;
    problem.errors = transfer.sslErrors;
    problem.pinnedFingerprint = transfer.pinned;
    Q_EMIT certificateRefused(problem);
}

void WebService::loadDescription()
{
    if (m_description || m_descriptionReply) {
        return;
    }
    const quint64 generation = m_generation;
    const QString problem = checkAddress(m_descriptionAddress);
    if (!problem.isEmpty()) {
        if (m_failureQueued) {
            return;
        }
        m_failureQueued = true;
        // Reported as the description's fault, after the caller had a chance to connect.
        QTimer::singleShot(0, this, [this, generation, problem] {
            m_failureQueued = false;
            if (m_description) {
                return;
            }
            if (generation != m_generation) {
                // The address changed meanwhile; its own fault was not queued behind this one.
                if (!m_waiting.isEmpty()) {
                    loadDescription();
                }
                return;
            }
            const QString message = tr("The service description could not be loaded: %1").arg(problem);
            const auto waiting = std::exchange(m_waiting, {});
            Q_EMIT serviceFault(message);
            for (const QPointer<PendingCall> &call : waiting) {
                if (call) {
                    call->finishWithFault(message);
                }
            }
        });
        return;
    }
    QNetworkRequest request{QUrl(m_descriptionAddress)};
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setRawHeader("Accept-Encoding", kAcceptEncoding);
    QNetworkReply *reply = m_network->get(request);
    m_descriptionReply = reply;
    const auto transfer = watch(reply);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, transfer, generation] { onDescriptionFinished(reply, transfer, generation); });
}

void WebService::onDescriptionFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer,
                                       quint64 generation)
{
    reply->deleteLater();
    if (generation != m_generation) {
        return;
    }
    m_descriptionReply = nullptr;

    QString problem;
    // Faults that say all there is to say about the address, without the description's preamble.
    QString fault;
    QByteArray body;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString server = hostOf(reply->request().url());
    if (transfer->oversized || (reply->error() != QNetworkReply::NoError &&
                                (reply->error() < QNetworkReply::ContentAccessDenied || status == 0))) {
        if (transfer->oversized) {
            problem = sizeFault();
        } else {
            fault = transportFault(reply, *transfer, true);
            reportCertificate(reply, *transfer);
        }
    } else if (status >= 300) {
        // A web server, but not the service: the address or the port is another one's.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fault = tr("%1 is not an Ornavel service: asked for its service description, it answered with HTTP "
                   "status %2 %3. Check the address and the port.")
                    .arg(server)
                    .arg(status)
                    .arg(reason.trimmed());
    } else {
        // Small enough to decode here.
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        const ReplyDecoder::Encoding coding = ReplyDecoder::fromHeader(encoding);
        if (coding == ReplyDecoder::Encoding::Unknown) {
            problem = encodingFault(encoding);
        } else {
            ReplyDecoder::Result decoded =
                ReplyDecoder::decode(takeBody(reply, *transfer), coding, m_resultBudget);
            if (decoded.status == ReplyDecoder::Status::TooLarge) {
                problem = sizeFault();
            } else if (decoded.status == ReplyDecoder::Status::Damaged) {
                problem = decodeFault(encoding);
            }
            body = std::move(decoded.body);
        }
    }
    std::optional<WsdlReader::Result> read;
    if (problem.isEmpty() && fault.isEmpty()) {
        read = WsdlReader::read(body);
        if (!read->ok()) {
            fault = tr("%1 is not an Ornavel service: it sent something other than a service description. "
                       "Check the address and the port. (%2)")
                        .arg(server, read->error);
        }
    }
    const auto waiting = std::exchange(m_waiting, {});
    if (!problem.isEmpty() || !fault.isEmpty()) {
        const QString message = !fault.isEmpty() ? fault
                                                 : tr("The service description at %1 could not be loaded: %2")
                                                       .arg(m_descriptionAddress, problem);
        Q_EMIT serviceFault(message);
        for (const QPointer<PendingCall> &call : waiting) {
            if (call) {
                call->finishWithFault(message);
            }
        }
        return;
    }
    m_description = std::move(read->description);
    Q_EMIT descriptionLoaded();
    for (const QPointer<PendingCall> &call : waiting) {
        if (call) {
            send(call);
        }
    }
}

void WebService::clearCookies()
{
    // The manager deletes the jar it owned.
    m_network->setCookieJar(new QNetworkCookieJar(m_network));
}

PendingCall *WebService::call(const QString &operation, const QList<SoapArgument> &arguments)
{
    auto *pending = new PendingCall(operation, arguments, this);
    if (m_description) {
        // Sent from the event loop, so the caller connects before any outcome.
        QTimer::singleShot(0, pending, [this, pending] { send(pending); });
    } else {
        m_waiting.append(pending);
        loadDescription();
    }
    return pending;
}

int WebService::abortCalls(const QString &operation)
{
    int aborted = 0;
    const QList<PendingCall *> calls = findChildren<PendingCall *>(QString(), Qt::FindDirectChildrenOnly);
    for (PendingCall *call : calls) {
        if (call->operation() == operation && !call->isFinished()) {
            m_waiting.removeAll(call);
            call->abort();
            ++aborted;
        }
    }
    return aborted;
}

void WebService::failLater(PendingCall *call, const QString &message)
{
    QTimer::singleShot(0, call, [call, message] { call->finishWithFault(message); });
}

void WebService::send(PendingCall *call)
{
    if (!m_description) {
        // The address changed since the call was queued: read the new description first.
        m_waiting.append(call);
        loadDescription();
        return;
    }
    const SoapOperation *op = m_description->operation(call->m_operation);
    if (!op) {
        call->finishWithFault(tr("The service has no operation named \"%1\".").arg(call->m_operation));
        return;
    }
    const SoapEnvelope::Request envelope = SoapEnvelope::write(*op, call->m_arguments);
    if (!envelope.error.isEmpty()) {
        call->finishWithFault(envelope.error);
        return;
    }
    const QString endpoint =
        m_endpointAddress.isEmpty()
            ? QUrl(m_descriptionAddress).resolved(QUrl(m_description->endpoint)).toString()
            : m_endpointAddress;
    const QString problem = checkAddress(endpoint);
    if (!problem.isEmpty()) {
        call->finishWithFault(problem);
        return;
    }

    QNetworkRequest request{QUrl(endpoint)};
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", '"' + op->soapAction.toUtf8() + '"');
    request.setRawHeader("Accept", "text/xml");
    request.setRawHeader("Accept-Encoding", kAcceptEncoding);
    // Our gateway then sends result documents as markup inside the return element, escaped once,
    // and, to the grid's reader, a SQL result while it runs, its summary at the end; other
    // services ignore it, and every form is read.
    request.setRawHeader("X-Ornavel-Documents",
                         m_gridOperations.contains(op->name) ? "inline, tail" : "inline");
    QNetworkReply *reply = m_network->post(request, envelope.body);
    call->m_reply = reply;
    const auto transfer = watch(reply);
    const SoapOperation operation = *op;
    if (m_gridOperations.contains(operation.name)) {
        auto stream = std::make_shared<Stream>();
        stream->service = this;
        stream->call = call;
        stream->reply = reply;
        stream->operation = operation;
        stream->budget = m_resultBudget;
        transfer->stream = std::move(stream);
        reply->setReadBufferSize(kStreamReadBuffer);
    }
    // A long download must not look frozen: large replies say how far they have come.
    connect(reply, &QNetworkReply::downloadProgress, call,
            [this, call, name = operation.name](qint64 received, qint64 total) {
                if (received >= kProgressThreshold) {
                    Q_EMIT call->downloadProgress(received, total);
                    Q_EMIT replyProgress(name, received, total);
                }
            });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, transfer, call = QPointer<PendingCall>(call), operation] {
                onCallFinished(reply, transfer, call, operation);
            });
}

void WebService::onCallFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer,
                                PendingCall *call, const SoapOperation &operation)
{
    if (transfer->stream && transfer->stream->streaming) {
        finishStream(reply, transfer, call, operation);
        return;
    }
    reply->deleteLater();
    auto delivery = std::make_shared<Delivery>();
    delivery->call = call;
    m_deliveries.push_back(delivery);
    Q_EMIT replyReceived(operation.name);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Network-level failures have no reply to read; HTTP errors may still carry a SOAP fault.
    if (transfer->oversized || (reply->error() != QNetworkReply::NoError &&
                                (reply->error() < QNetworkReply::ContentAccessDenied || status == 0))) {
        delivery->fault = transportFault(reply, *transfer, false);
        reportCertificate(reply, *transfer);
        delivery->ready = true;
        deliverReady();
        return;
    }
    const QByteArray encoding = reply->rawHeader("Content-Encoding");
    const ReplyDecoder::Encoding coding = ReplyDecoder::fromHeader(encoding);
    if (coding == ReplyDecoder::Encoding::Unknown) {
        delivery->fault = encodingFault(encoding);
        delivery->ready = true;
        deliverReady();
        return;
    }
    QByteArray raw = takeBody(reply, *transfer);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (raw.size() <= m_inlineParseLimit) {
        // A small body is decoded here, but only as far as the inline limit: one that grows past
        // it goes to the worker like any large reply.
        const bool plain = coding == ReplyDecoder::Encoding::Identity;
        ReplyDecoder::Result decoded =
            plain ? ReplyDecoder::Result{ReplyDecoder::Status::Ok, raw}
                  : ReplyDecoder::decode(raw, coding, std::min(m_inlineParseLimit, m_resultBudget));
        if (decoded.status != ReplyDecoder::Status::TooLarge || m_inlineParseLimit >= m_resultBudget) {
            if (decoded.status == ReplyDecoder::Status::Ok) {
                SoapEnvelope::Outcome outcome = readWithin(std::move(decoded.body), m_resultBudget, status,
                                                           reason, operation, sizeFault());
                storeGridRows(outcome, m_gridOperations.contains(operation.name));
                delivery->ok = outcome.ok;
                delivery->result = outcome.result;
                delivery->fault = outcome.fault;
            } else {
                delivery->fault =
                    decoded.status == ReplyDecoder::Status::TooLarge ? sizeFault() : decodeFault(encoding);
            }
            delivery->ready = true;
            deliverReady();
            return;
        }
    }
    // Built here so that the service pointer is only ever looked at on this thread.
    auto done = [self = QPointer<WebService>(this), delivery](SoapEnvelope::Outcome outcome) {
        if (!self) {
            return;
        }
        delivery->ok = outcome.ok;
        delivery->result = outcome.result;
        delivery->fault = outcome.fault;
        delivery->ready = true;
        self->deliverReady();
    };
    // The messages are worded here, where the translator lives.
    QThreadPool::globalInstance()->start([raw = std::move(raw), coding, cap = m_resultBudget, status, reason,
                                          grid = m_gridOperations.contains(operation.name), operation,
                                          tooLarge = sizeFault(), damaged = decodeFault(encoding),
                                          done = std::move(done)]() mutable {
        SoapEnvelope::Outcome outcome;
        ReplyDecoder::Result decoded = ReplyDecoder::decode(std::move(raw), coding, cap);
        if (decoded.status == ReplyDecoder::Status::Ok) {
            outcome = readWithin(std::move(decoded.body), cap, status, reason, operation, tooLarge);
            storeGridRows(outcome, grid);
        } else {
            outcome.fault = decoded.status == ReplyDecoder::Status::TooLarge ? tooLarge : damaged;
        }
        // Both buffers go here too, not on the user-interface thread.
        decoded.body = QByteArray();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

QObject *WebService::readContext()
{
    if (!m_readContext) {
        m_readContext = new QObject;
        m_readContext->moveToThread(&m_readThread);
        m_readThread.setObjectName(QStringLiteral("reply reader"));
        m_readThread.start();
    }
    return m_readContext;
}

bool WebService::streamBytes(QNetworkReply *reply, const std::shared_ptr<Stream> &stream, bool all)
{
    if (!stream->decided) {
        stream->decided = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        const ReplyDecoder::Encoding coding = ReplyDecoder::fromHeader(encoding);
        // An HTTP error, or a body this program cannot decode, is read whole like any reply.
        stream->streaming = status >= 200 && status < 300 && coding != ReplyDecoder::Encoding::Unknown;
        if (!stream->streaming)
            return false;
        stream->status = status;
        stream->reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        stream->tooLarge = sizeFault();
        stream->damaged = decodeFault(encoding);
        stream->malformed = tr("The server's reply is not readable XML: %1.");
        stream->reader =
            std::make_unique<GridReplyReader>(coding, stream->operation.returnName, stream->budget);
    }
    if (!stream->streaming)
        return false;
    if (!all && stream->queued.load() >= kQueuedBytes) {
        // Held until the reader has caught up; it may have done so just now.
        stream->held = true;
        if (stream->queued.load() >= kQueuedBytes || !stream->held.exchange(false))
            return true;
    }
    QByteArray bytes = reply->readAll();
    if (bytes.isEmpty() || stream->gone)
        return true;
    stream->queued += bytes.size();
    QMetaObject::invokeMethod(
        readContext(),
        [stream, bytes = std::move(bytes)] {
            const auto taken = qScopeGuard([&stream, size = bytes.size()] {
                if ((stream->queued -= size) < kQueuedBytes && stream->held.exchange(false))
                    resume(stream);
            });
            if (stream->ended || stream->abandoned.load())
                return;
            GridReplyReader &reader = *stream->reader;
            // In slices, so that rows of a piece that came at once are shown while the rest is read.
            constexpr qsizetype slice = 16 * 1024;
            for (qsizetype at = 0; at < bytes.size() && !stream->abandoned.load(); at += slice) {
                reader.feed(std::string_view(bytes.constData() + at,
                                             static_cast<std::size_t>(std::min(slice, bytes.size() - at))));
                const bool cut = reader.overBudget() || reader.state() == GridReplyReader::State::Failed;
                publish(stream, cut ? std::make_shared<StreamEnd>() : nullptr);
                if (cut)
                    return;
            }
        },
        Qt::QueuedConnection);
    return true;
}

void WebService::resume(const std::shared_ptr<Stream> &stream)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [stream] {
            WebService *self = stream->service;
            QNetworkReply *reply = stream->reply;
            if (self && reply && !stream->delivery)
                self->streamBytes(reply, stream);
        },
        Qt::QueuedConnection);
}

void WebService::publish(const std::shared_ptr<Stream> &stream, std::shared_ptr<StreamEnd> end)
{
    GridReplyReader &reader = *stream->reader;
    if (end) {
        stream->ended = true;
        // Past the budget, this batches the rows that fit.
        if (reader.state() != GridReplyReader::State::Failed)
            reader.finish();
        switch (reader.state()) {
        case GridReplyReader::State::Streaming:
            end->ok = true;
            // A failed run's summary came after its rows: the outcome is its error alone.
            end->streamed = !reader.rowsDropped();
            end->overBudget = reader.overBudget();
            end->rows = reader.rowsRead();
            end->result = reader.tail();
            break;
        case GridReplyReader::State::Undecided:
        case GridReplyReader::State::Buffered: {
            SoapEnvelope::Outcome outcome = readWithin(reader.takeBody(), stream->budget, stream->status,
                                                       stream->reason, stream->operation, stream->tooLarge);
            storeGridRows(outcome, true);
            end->ok = outcome.ok;
            end->result = outcome.result;
            end->fault = outcome.fault;
            break;
        }
        case GridReplyReader::State::Failed:
            end->fault = reader.failure() == GridReplyReader::Failure::TooLarge ? stream->tooLarge
                         : reader.failure() == GridReplyReader::Failure::Damaged
                             ? stream->damaged
                             : stream->malformed.arg(reader.error());
            break;
        }
    }
    auto head =
        std::make_shared<std::pair<Document, GridColumnList>>(Document(), GridColumnList::createEmpty());
    const bool hasHead = reader.takeHead(head->first, head->second);
    auto batches = std::make_shared<std::vector<GridStore::Batch>>(reader.takeBatches());
    if (!hasHead && batches->empty() && !end)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [stream, hasHead, head, batches, end] {
            WebService *self = stream->service;
            if (!self)
                return;
            if (hasHead || !batches->empty())
                self->onStreamRows(stream, hasHead ? head->first : Document(), head->second, *batches);
            if (end)
                self->onStreamEnd(stream, *end);
        },
        Qt::QueuedConnection);
}

void WebService::onStreamRows(const std::shared_ptr<Stream> &stream, const Document &head,
                              const GridColumnList &columns, std::vector<GridStore::Batch> &batches)
{
    if (!head.isNone()) {
        stream->store = GridStore::forColumns(columns);
        stream->table = GridStore::withoutRows(head, stream->store);
    }
    // A call given up takes no more rows: those shown stay as they are.
    if (!stream->store || stream->gone || !stream->call || stream->call->isFinished())
        return;
    for (GridStore::Batch &batch : batches)
        stream->store->append(std::move(batch));
    Q_EMIT replyRows(stream->operation.name, stream->table);
}

void WebService::onStreamEnd(const std::shared_ptr<Stream> &stream, StreamEnd &end)
{
    std::shared_ptr<Delivery> delivery = stream->delivery;
    if (!delivery) {
        // It ended before its reply did (the budget, a damaged body): the rest is not wanted.
        delivery = std::make_shared<Delivery>();
        delivery->call = stream->call;
        stream->delivery = delivery;
        m_deliveries.push_back(delivery);
        Q_EMIT replyReceived(stream->operation.name);
        stream->gone = true;
        if (stream->reply)
            stream->reply->abort();
    }
    if (end.ok && end.streamed) {
        Document result = end.result;
        if (stream->store)
            result.setAttachment(stream->store);
        if (end.overBudget) {
            result.setAttribute(QStringLiteral("Truncated"),
                                tr("first %1 rows (the result is larger than the %2 MiB this device sets "
                                   "aside for one result; raise \"Memory for one result\" in the settings "
                                   "for more)")
                                    .arg(end.rows)
                                    .arg(static_cast<double>(stream->budget) / (1024.0 * 1024.0), 0, 'g', 4));
        }
        delivery->ok = true;
        delivery->result = result;
    } else {
        delivery->ok = end.ok;
        delivery->result = end.result;
        delivery->fault = end.fault;
    }
    delivery->ready = true;
    deliverReady();
}

void WebService::finishStream(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer,
                              PendingCall *call, const SoapOperation &operation)
{
    reply->deleteLater();
    const std::shared_ptr<Stream> stream = transfer->stream;
    if (stream->delivery)
        return; // ended already, and aborted for it
    auto delivery = std::make_shared<Delivery>();
    delivery->call = call;
    stream->delivery = delivery;
    m_deliveries.push_back(delivery);
    Q_EMIT replyReceived(operation.name);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError &&
        (reply->error() < QNetworkReply::ContentAccessDenied || status == 0)) {
        // Cut off or given up: what the reader still holds is not wanted.
        stream->gone = true;
        stream->abandoned = true;
        delivery->fault = transportFault(reply, *transfer, false);
        reportCertificate(reply, *transfer);
        delivery->ready = true;
        deliverReady();
        return;
    }
    // The last bytes, if readyRead has not taken them, however far the reader is behind.
    streamBytes(reply, stream, true);
    QMetaObject::invokeMethod(
        readContext(),
        [stream] {
            if (stream->ended || stream->abandoned.load())
                return;
            publish(stream, std::make_shared<StreamEnd>());
        },
        Qt::QueuedConnection);
}

void WebService::deliverReady()
{
    while (!m_deliveries.empty() && m_deliveries.front()->ready) {
        const std::shared_ptr<Delivery> next = m_deliveries.front();
        m_deliveries.pop_front();
        if (!next->call) {
            continue;
        }
        if (next->ok) {
            next->call->finishWithResult(next->result);
        } else {
            next->call->finishWithFault(next->fault);
        }
    }
}
