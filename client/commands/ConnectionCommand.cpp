/*
 * Lists, creates, edits and deletes connection profiles through one delegate call, with the event
 * type telling the operations apart. A listing replaces the profiles in the model; the other
 * replies are not read but trigger a new listing.
 */
#include "commands/ConnectionCommand.h"

#include "business/ConnectionDelegate.h"
#include "events/ConnectionEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/RecordList.h"

void ConnectionCommand::call(const AppEventPtr &event)
{
    // Without a ConnectionEvent there is nothing to send, and the command ends silently.
    const auto e = std::dynamic_pointer_cast<ConnectionEvent>(event);
    if (!e) {
        return;
    }
    const auto delegate = ConnectionDelegate::create(responder());
    delegate->Connect(e->ConnectionVO, e->EVENT_TYPE);
}

void ConnectionCommand::succeeded(const ServiceResponse &response)
{
    const QString type = response.EventType.value_or(QString());
    if (type == ConnectionEvent::EVENT_GET_CONNECTON) {
        connectionsListed(response);
    } else if (type == ConnectionEvent::EVENT_CREATE_CONNECTION) {
        connectionSaved(response);
    } else if (type == ConnectionEvent::EVENT_EDIT_CONNECTON) {
        connectionSaved(response);
    } else if (type == ConnectionEvent::EVENT_DELETE_CONNECTION) {
        connectionDeleted(response);
    }
}

void ConnectionCommand::connectionsListed(const ServiceResponse &response)
{
    const ornavel::Document reply = response.Result.value_or(ornavel::Document());
    QSharedPointer<RecordList> connections = RecordList::create();
    // A reply that is not an element starts the loop with a null document, so it ends at once and
    // the list stays empty.
    for (ornavel::Document c = reply.isElement() ? reply.firstChild() : ornavel::Document(); c;
         c = c.nextSibling()) {
        if (!c.isElement())
            continue;
        // Each element gets its own profile object, since the list keeps them side by side.
        const QSharedPointer<ConnectionInfoVO> profile = ConnectionInfoVO::create();
        profile->setxml(c);
        connections->append(profile);
    }
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Both setters run even for an empty reply, which passes on an empty string and an empty list
    // instead of keeping the earlier values.
    model->setDATABASE_TYPES(reply.isElement() ? reply.value(QStringLiteral("@DatabaseTypes")) : QString());
    model->setCONNECTIONS(connections);
}

void ConnectionCommand::connectionSaved(const ServiceResponse &)
{
    // There may be no navigator. Then only the dialog is skipped, and the profiles are still
    // fetched again.
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
    Utilities::getConnections();
}

void ConnectionCommand::connectionDeleted(const ServiceResponse &)
{
    // The model is not edited here; the deleted profile disappears once the new listing replaces
    // the old one.
    Utilities::getConnections();
}
