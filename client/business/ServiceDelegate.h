#pragma once

#include "business/ServiceResponse.h"
#include "business/SoapTypes.h"
#include "vo/RecordSupport.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class ParamsVO;
class PendingCall;
class WebService;

/// What the eight delegates share: one call on the shared service definition, the busy flag, and
/// exactly one answer to the command, whether the call or the service as a whole fails.
class ServiceDelegate : public std::enable_shared_from_this<ServiceDelegate>
{
public:
    virtual ~ServiceDelegate();
    ServiceDelegate(const ServiceDelegate &) = delete;
    ServiceDelegate &operator=(const ServiceDelegate &) = delete;

    [[nodiscard]] bool hasAnswered() const { return m_answered; }

protected:
    explicit ServiceDelegate(std::shared_ptr<ServiceResponder> responder, bool typed);

    /// Raises the busy flag, clears the model fields the reply will refill, sends the operation.
    void send(const QString &operation, const QList<SoapArgument> &arguments, const QString &eventType = {},
              const std::function<void()> &clearFields = {});
    /// Answers with a fault without calling (a request type the delegate does not serve).
    void refuse(const QString &message);

    /// The fills of almost every row: connection id, object type and user id from the model.
    static void fillFromModel(ParamsVO &params);
    [[nodiscard]] static SoapArgument recordArgument(const QList<WireField> &fields);
    [[nodiscard]] static QSharedPointer<ParamsVO> orFresh(const QSharedPointer<ParamsVO> &params);

private:
    void answerResult(const ornavel::Document &result, const QString &eventType);
    void answerFault(const QString &message, bool cancelled = false);
    void finish();

    std::shared_ptr<ServiceResponder> m_responder;
    QPointer<WebService> m_service;
    QPointer<PendingCall> m_call;
    QMetaObject::Connection m_serviceFaultConnection;
    bool m_typed;
    bool m_answered = false;
};
