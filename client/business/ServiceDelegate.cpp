/*
 * Runs one service call for a command and turns whatever comes back into a single result or fault.
 * send() raises the busy flag and connects three signals; the first to arrive passes through
 * finish(), which lowers the flag, and later ones are dropped on m_answered. A delegate is good
 * for one send(), since finish() also lets go of the service, and it must be owned by a shared_ptr
 * because send() and refuse() rely on shared_from_this().
 */
#include "business/ServiceDelegate.h"

#include "business/ORNAVELSERVICES.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

#include <QTimer>

#include <limits>

namespace {
WebService *sharedService()
{
    const ORNAVELSERVICES *locator = Utilities::serviceLocator();
    return locator ? locator->getWebService(QLatin1String(ORNAVELSERVICES::WEB_SERVICES_NAME)) : nullptr;
}
} // namespace

ServiceDelegate::ServiceDelegate(std::shared_ptr<ServiceResponder> responder, bool typed)
    : m_responder(std::move(responder)), m_service(sharedService()), m_typed(typed)
{
}

ServiceDelegate::~ServiceDelegate()
{
    QObject::disconnect(m_serviceFaultConnection);
}

void ServiceDelegate::send(const QString &operation, const QList<SoapArgument> &arguments,
                           const QString &eventType, const std::function<void()> &clearFields)
{
    ORNAVELMODEL::getInstance()->setshowbusycursor(true);
    // The fields are cleared even if no service is found below.
    if (clearFields) {
        clearFields();
    }
    if (!m_service) {
        refuse(QObject::tr("The service is not available."));
        return;
    }
    // Weak, because the service is shared: a strong pointer would let its connection keep the
    // delegate alive. The connection is made before call() so that a service fault raised during
    // it is not missed.
    const std::weak_ptr<ServiceDelegate> weak = weak_from_this();
    m_serviceFaultConnection =
        QObject::connect(m_service, &WebService::serviceFault, m_service, [weak](const QString &message) {
            if (const auto self = weak.lock()) {
                self->answerFault(message);
            }
        });
    PendingCall *call = m_service->call(operation, arguments);
    call->setEventType(eventType);
    m_call = call;
    // The call's connections keep this delegate (and so its command) alive until the outcome.
    const std::shared_ptr<ServiceDelegate> self = shared_from_this();
    QObject::connect(call, &PendingCall::succeeded, call, [self, call](const ornavel::Document &result) {
        self->answerResult(result, call->eventType());
    });
    QObject::connect(call, &PendingCall::failed, call, [self, call](const QString &message) {
        self->answerFault(message, call->wasCancelled());
    });
}

void ServiceDelegate::refuse(const QString &message)
{
    const std::shared_ptr<ServiceDelegate> self = shared_from_this();
    // Answers from the event loop, not from within send(), so the command gets its fault only
    // after send() has returned.
    QTimer::singleShot(0, [self, message] { self->answerFault(message); });
}

// Comes before the responder is told, and sets m_answered first, so a signal raised by these steps
// or by the responder cannot bring a second answer.
void ServiceDelegate::finish()
{
    m_answered = true;
    QObject::disconnect(m_serviceFaultConnection);
    ORNAVELMODEL::getInstance()->setshowbusycursor(false);
    m_service = nullptr;
}

void ServiceDelegate::answerResult(const ornavel::Document &result, const QString &eventType)
{
    if (m_answered) {
        return;
    }
    finish();
    ServiceResponse response;
    response.Result = result;
    if (m_typed) {
        response.EventType = eventType;
    }
    // A local copy keeps the responder alive until result() returns, even if this delegate goes
    // away meanwhile.
    const std::shared_ptr<ServiceResponder> responder = m_responder;
    responder->result(response);
}

void ServiceDelegate::answerFault(const QString &message, bool cancelled)
{
    if (m_answered) {
        return;
    }
    finish();
    ServiceResponse response;
    response.Fault = message;
    response.Cancelled = cancelled;
    const std::shared_ptr<ServiceResponder> responder = m_responder;
    responder->fault(response);
}

void ServiceDelegate::fillFromModel(ParamsVO &params)
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const double connectionId = model->CONNECTION_VO() ? model->CONNECTION_VO()->CONNECTION_ID() : 0.0;
    // The profile id is a whole number in a double; the request field is 32-bit.
    const bool fits =
        connectionId >= std::numeric_limits<int>::min() && connectionId <= std::numeric_limits<int>::max();
    // An id out of range, such as 3000000000, is sent as 0, as is NaN, for which both comparisons
    // fail.
    params.setCONNECTIONID(fits ? static_cast<int>(connectionId) : 0);
    params.setOBJECT_TYPE_NAME(
        model->SELECTED_SCHEMA_OBJECT() ? model->SELECTED_SCHEMA_OBJECT()->OBJECT_TYPE_NAME() : QString());
    params.setUSERGUID(model->USER_INFO() ? model->USER_INFO()->USER_ID() : 0);
}

SoapArgument ServiceDelegate::recordArgument(const QList<WireField> &fields)
{
    QList<SoapField> out;
    out.reserve(fields.size());
    for (const WireField &f : fields) {
        out.append({QString::fromLatin1(f.name), f.text});
    }
    return SoapArgument::fromRecord(std::move(out));
}

QSharedPointer<ParamsVO> ServiceDelegate::orFresh(const QSharedPointer<ParamsVO> &params)
{
    return params ? params : ParamsVO::create();
}
