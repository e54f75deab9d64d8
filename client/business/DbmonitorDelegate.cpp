/*
 * Turns a monitor event into a service call and names the part of the model that its result
 * belongs to. getDbmonitorData() first chooses the operation and a matching clear function, then
 * completes the parameter record from the model and passes all of it to send(). An unknown event
 * is refused before the record is touched.
 */
#include "business/DbmonitorDelegate.h"

#include "events/DbmonitorEvent.h"
#include "model/ORNAVELMODEL.h"

std::shared_ptr<DbmonitorDelegate> DbmonitorDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<DbmonitorDelegate>(new DbmonitorDelegate(std::move(responder)));
}

DbmonitorDelegate::DbmonitorDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), true)
{
}

void DbmonitorDelegate::getDbmonitorData(const QString &eventType, const QSharedPointer<ParamsVO> &params)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QString operation;
    std::function<void()> clear;
    bool detail = false;
    if (eventType == DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER) {
        operation = QStringLiteral("DBMonitor_Object");
        clear = [model] { model->setDB_MONITOR_HEADER_RESULT({}); };
    } else if (eventType == DbmonitorEvent::TYPE_GET_DBMONITOR_DATA) {
        operation = QStringLiteral("DBMonitor");
        clear = [model] { model->setDB_MONITOR_DATA_RESULT({}); };
    } else if (eventType == DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER) {
        // Both detail events call this one operation; they differ in eventType and in the model
        // field that is cleared.
        operation = QStringLiteral("Get_Detail_View");
        detail = true;
        clear = [model] { model->setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT({}); };
    } else if (eventType == DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA) {
        operation = QStringLiteral("Get_Detail_View");
        detail = true;
        clear = [model] { model->setDB_MONITOR_DETAIL_VIEW_DATA_RESULT({}); };
    } else {
        refuse(QObject::tr("Unknown monitor request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ParamsVO> record = orFresh(params);
    fillFromModel(*record);
    // Set after fillFromModel(), so this name stands whatever that call wrote; it is empty when
    // nobody is signed in.
    record->setUSER_NAME(model->USER_INFO() ? model->USER_INFO()->USER_NAME() : QString());
    if (detail) {
        // The monitor's detail view is told apart by the monitor tab's object type.
        record->setOBJECT_TYPE_NAME(model->DB_MONITOR_DETAIL_VIEW_SCREEN_NAME());
    }
    send(operation, {recordArgument(record->wireFields())}, eventType, clear);
}
