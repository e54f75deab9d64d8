/*
 * Turns an explorer event into a service call whose parameters come from the caller's record and
 * the model. getData() pairs each known event with an operation and with a function that empties
 * the model fields it concerns, then hands both to send(). An unknown event is refused and nothing
 * is sent.
 */
#include "business/GetDataDelegate.h"

#include "events/GetDataEvent.h"
#include "model/ORNAVELMODEL.h"

std::shared_ptr<GetDataDelegate> GetDataDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<GetDataDelegate>(new GetDataDelegate(std::move(responder)));
}

GetDataDelegate::GetDataDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), true)
{
}

void GetDataDelegate::getData(const QString &eventType, const QSharedPointer<ParamsVO> &params)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QString operation;
    std::function<void()> clear;
    if (eventType == GetDataEvent::TYPE_GET_DATABASE_DATA) {
        operation = QStringLiteral("GetDatabaseData");
        // Columns and actions are emptied together with the rows, so none of them outlives the
        // data it belonged to.
        clear = [model] {
            model->setDATABASE_EXPLORER_GRID_DATA({});
            model->setDATABASE_EXPLORER_GRID_COLLUMNS(GridColumnList::createEmpty());
            model->setACTIONS(ornavel::DocumentList::createEmpty());
        };
    } else if (eventType == GetDataEvent::TYPE_GET_DDL_DATA) {
        operation = QStringLiteral("GetDDL");
        clear = [model] { model->setDDL_INFO(QString()); };
    } else if (eventType == GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT) {
        operation = QStringLiteral("Get_Insert_Statemen");
        clear = [model] { model->setGENERATED_INSERT_STATEMENT(QString()); };
    } else {
        refuse(QObject::tr("Unknown data request \"%1\".").arg(eventType));
        return;
    }
    const QSharedPointer<ParamsVO> record = orFresh(params);
    // The record is completed before wireFields() reads it; values filled in later would not be
    // sent.
    fillFromModel(*record);
    send(operation, {recordArgument(record->wireFields())}, eventType, clear);
}
