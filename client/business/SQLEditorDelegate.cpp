/*
 * Sends the statement's record as one argument. The model's ids and object type are written into
 * the caller's own record, or into a fresh one for null, before its wire fields are read.
 */
#include "business/SQLEditorDelegate.h"

#include "model/ORNAVELMODEL.h"

std::shared_ptr<SQLEditorDelegate> SQLEditorDelegate::create(std::shared_ptr<ServiceResponder> responder)
{
    return std::shared_ptr<SQLEditorDelegate>(new SQLEditorDelegate(std::move(responder)));
}

SQLEditorDelegate::SQLEditorDelegate(std::shared_ptr<ServiceResponder> responder)
    : ServiceDelegate(std::move(responder), false)
{
}

void SQLEditorDelegate::executeQuery(const QSharedPointer<ParamsVO> &params)
{
    const QSharedPointer<ParamsVO> record = orFresh(params);
    fillFromModel(*record);
    send(QStringLiteral("SqlEditor"), {recordArgument(record->wireFields())});
}
