#pragma once

#include "business/SoapTypes.h"
#include "vo/GridStore.h"

#include <Document.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QThread>

#include <deque>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/// A server certificate that was refused: what a user needs to decide whether to trust it.
struct CertificateProblem
{
    QString address; ///< "host:port"
    QSslCertificate certificate;
    QList<QSslError> errors;   ///< why the device does not trust it; empty when only the pin refused it
    QString pinnedFingerprint; ///< the one trusted at this address before; "" when none

    /// Trusting it by hand would let it through: nothing is wrong with it but a missing voucher,
    /// or a pin it does not match.
    [[nodiscard]] bool pinnable() const;
    [[nodiscard]] bool changed() const { return !pinnedFingerprint.isEmpty(); }
};

/// One call under way. It reports exactly one outcome, on the user-interface thread, and is
/// deleted later by the service that made it.
class PendingCall final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingCall)

public:
    [[nodiscard]] QString operation() const { return m_operation; }
    /// The event type the call was made for, kept here so the answer can name it.
    [[nodiscard]] QString eventType() const { return m_eventType; }
    void setEventType(const QString &type) { m_eventType = type; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    /// The caller gave up on it (abort()); its outcome was a fault saying so.
    [[nodiscard]] bool wasCancelled() const { return m_cancelled; }
    /// Gives up on the call: its request is aborted, which closes the connection so that the server
    /// can stop the work, and its outcome is at once a fault. Nothing once it has an outcome.
    void abort();

Q_SIGNALS:
    void succeeded(const ornavel::Document &result);
    void failed(const QString &message);
    /// How much of a large reply has arrived (see WebService::kProgressThreshold), in bytes as
    /// sent, that is before decompressing; total is -1 when the server did not say.
    void downloadProgress(qint64 received, qint64 total);

private:
    friend class WebService;
    PendingCall(QString operation, QList<SoapArgument> arguments, QObject *parent);
    void finishWithResult(const ornavel::Document &result);
    void finishWithFault(const QString &message);

    QString m_operation;
    QList<SoapArgument> m_arguments;
    QString m_eventType;
    bool m_finished = false;
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};

/// A SOAP 1.1 web service defined at run time by the address of its description. The description
/// is fetched before the first call (and again after the address changes); calls made meanwhile
/// wait for it. Everything runs on the thread that owns the object; large replies are read on a
/// worker thread, and outcomes are delivered in the order the replies arrived.
class WebService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebService)

public:
    static constexpr int kDefaultTransferTimeoutMs = 60 * 1000;
    /// What one result may take in memory on a desktop: its reply as received, decompressed, and
    /// the parsed document.
    static constexpr qint64 kDesktopResultMemoryBudget = 512LL * 1024 * 1024;
    static constexpr qint64 kDefaultInlineParseLimit = 256LL * 1024;
    /// Replies report their progress once this much has arrived (as sent, still compressed);
    /// smaller ones are too quick to need it.
    static constexpr qint64 kProgressThreshold = 1024LL * 1024;

    explicit WebService(QObject *parent = nullptr);
    ~WebService() override;

    /// The next call reads the description at this address.
    void setDescriptionAddress(const QString &address);
    [[nodiscard]] QString descriptionAddress() const { return m_descriptionAddress; }
    /// Where calls go; empty means the address the description names.
    void setEndpointAddress(const QString &address) { m_endpointAddress = address; }
    [[nodiscard]] QString endpointAddress() const { return m_endpointAddress; }

    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    [[nodiscard]] int transferTimeout() const { return m_transferTimeoutMs; }
    /// The memory one result may take: its reply, still compressed and then decompressed, must fit,
    /// and so must the reply with the document parsed from it. Past it the call fails and says so.
    void setResultMemoryBudget(qint64 bytes) { m_resultBudget = bytes; }
    [[nodiscard]] qint64 resultMemoryBudget() const { return m_resultBudget; }
    /// 512 MiB on a desktop, a quarter of the device's memory on a phone or tablet.
    [[nodiscard]] static qint64 defaultResultMemoryBudget();
    /// Replies larger than this, as sent or once decompressed, are read off the user-interface thread.
    void setInlineParseLimit(qint64 bytes) { m_inlineParseLimit = bytes; }
    /// Operations whose table is only ever shown as a grid: their reply's rows are stored as a
    /// GridStore where the reply is read, and the result is the table without its row elements.
    /// A reply that carries its table inline is read while it arrives, on a thread of its own, and
    /// its rows are reported in batches (replyRows) before the outcome.
    void setGridOperations(const QStringList &operations) { m_gridOperations = operations; }

    /// Starts fetching the description unless it is loaded or already on its way.
    void loadDescription();
    [[nodiscard]] bool isDescriptionLoaded() const { return m_description.has_value(); }
    [[nodiscard]] const SoapServiceDescription *description() const
    {
        return m_description ? &*m_description : nullptr;
    }

    /// Calls an operation by name with positional arguments. Never null; the outcome comes later.
    [[nodiscard]] PendingCall *call(const QString &operation, const QList<SoapArgument> &arguments = {});
    /// Aborts every call of that operation that has no outcome yet; returns how many.
    int abortCalls(const QString &operation);

    [[nodiscard]] QNetworkAccessManager *networkAccessManager() const { return m_network; }
    /// Forgets every cookie the server set, the session's included: the next call carries none.
    void clearCookies();

Q_SIGNALS:
    void descriptionLoaded();
    /// A reply has been received in full and is about to be read; outcomes follow in this order.
    void replyReceived(const QString &operation);
    /// A call's reply is arriving: the same report as PendingCall::downloadProgress, by operation.
    void replyProgress(const QString &operation, qint64 received, qint64 total);
    /// Rows of a grid operation's table have arrived while its reply is still coming: `table` is the
    /// table without its rows, its GridStore attached, the same for every batch of one reply; the
    /// store has grown by the batch. Not after the call has an outcome or was given up.
    void replyRows(const QString &operation, const ornavel::Document &table);
    /// A fault of the service as a whole (its description could not be fetched or read).
    void serviceFault(const QString &message);
    /// A transfer was refused for the server's certificate; its fault follows.
    void certificateRefused(const CertificateProblem &problem);

private:
    struct Delivery;
    struct Transfer;
    struct Stream;
    struct StreamEnd;

    void failLater(PendingCall *call, const QString &message);
    void onDescriptionFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer,
                               quint64 generation);
    void send(PendingCall *call);
    void onCallFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer, PendingCall *call,
                        const SoapOperation &operation);
    void deliverReady();
    [[nodiscard]] std::shared_ptr<Transfer> watch(QNetworkReply *reply);
    /// Hands a streamed reply's new bytes to its reader; false when the reply is read the usual way.
    /// Past a backlog on the read thread the bytes stay in the reply, unless `all`.
    bool streamBytes(QNetworkReply *reply, const std::shared_ptr<Stream> &stream, bool all = false);
    /// From the read thread, once its backlog is small again: the held bytes are taken.
    static void resume(const std::shared_ptr<Stream> &stream);
    /// On the read thread: what the reader has made so far goes to this thread, then the end.
    static void publish(const std::shared_ptr<Stream> &stream, std::shared_ptr<StreamEnd> end);
    void onStreamRows(const std::shared_ptr<Stream> &stream, const ornavel::Document &head,
                      const GridColumnList &columns, std::vector<GridStore::Batch> &batches);
    void onStreamEnd(const std::shared_ptr<Stream> &stream, StreamEnd &end);
    void finishStream(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer, PendingCall *call,
                      const SoapOperation &operation);
    [[nodiscard]] QObject *readContext();
    [[nodiscard]] QString sizeFault() const;
    [[nodiscard]] QString decodeFault(const QByteArray &contentEncoding) const;
    [[nodiscard]] QString encodingFault(const QByteArray &contentEncoding) const;
    [[nodiscard]] static QByteArray takeBody(QNetworkReply *reply, Transfer &transfer);
    /// The words for a transfer that ended without an HTTP answer; the description fetch gets hints
    /// about the address, since that is where a wrong one shows first.
    [[nodiscard]] QString transportFault(QNetworkReply *reply, const Transfer &transfer,
                                         bool description) const;
    [[nodiscard]] static QString certificateFault(const QUrl &url, const Transfer &transfer);
    /// Tells of a refused certificate, if that is why the transfer failed.
    void reportCertificate(QNetworkReply *reply, const Transfer &transfer);
    [[nodiscard]] QString checkAddress(const QString &address) const;

    QNetworkAccessManager *m_network = nullptr;
    QString m_descriptionAddress;
    QString m_endpointAddress;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    qint64 m_resultBudget = defaultResultMemoryBudget();
    QStringList m_gridOperations;
    qint64 m_inlineParseLimit = kDefaultInlineParseLimit;

    std::optional<SoapServiceDescription> m_description;
    QPointer<QNetworkReply> m_descriptionReply;
    quint64 m_generation = 0;
    bool m_failureQueued = false;
    QList<QPointer<PendingCall>> m_waiting;
    std::deque<std::shared_ptr<Delivery>> m_deliveries;
    QThread m_readThread;
    QObject *m_readContext = nullptr; ///< lives on m_readThread: streamed replies are read there
};
