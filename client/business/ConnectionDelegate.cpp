/*
 * Turns a connection event into a service call made for the signed-in user. Connect() picks the
 * operation by event type, writes the user's id into the record and hands both to send(); listing
 * sends the bare id instead of a record. An unknown event goes to refuse() and nothing is sent.
 */
#include "business/ConnectionDelegate.h"

#include "events/ConnectionEvent.h"
#include "model/ORNAVELMODEL.h"

std::shared_ptr<ConnectionDelegate> ConnectionDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<ConnectionDelegate>(new ConnectionDelegate(std::move(responder)));
}

ConnectionDelegate::ConnectionDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), true)
{
}

void ConnectionDelegate::Connect(const QSharedPointer<ConnectionInfoVO> &connection, const QString &eventType)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Without a signed-in user the id is 0, and the request is sent with that.
    const int userId = model->USER_INFO() ? model->USER_INFO()->USER_ID() : 0;

    if (eventType == ConnectionEvent::EVENT_GET_CONNECTON) {
        if (connection) {
            connection->setUSERGUID(userId);
        }
        send(QStringLiteral("GetConnections"), {SoapArgument::fromInteger(userId)}, eventType,
             [model] { model->setCONNECTIONS({}); });
        return;
    }
    QString operation;
    // Creating and editing call the same operation; eventType, passed on to send(), still tells
    // them apart.
    if (eventType == ConnectionEvent::EVENT_CREATE_CONNECTION ||
        eventType == ConnectionEvent::EVENT_EDIT_CONNECTON) {
        operation = QStringLiteral("CreateConnection");
    } else if (eventType == ConnectionEvent::EVENT_DELETE_CONNECTION) {
        operation = QStringLiteral("DeleteConnection");
    } else {
        refuse(QObject::tr("Unknown connection request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ConnectionInfoVO> record = connection ? connection : ConnectionInfoVO::create();
    record->setUSERGUID(userId);
    send(operation, {recordArgument(record->wireFields())}, eventType);
}
