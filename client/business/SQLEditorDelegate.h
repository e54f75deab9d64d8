/*
 * Declares a single-call delegate that callers get through create(), because the base class needs
 * a shared_ptr owner to send.
 */
#pragma once

#include "business/ServiceDelegate.h"

/// Sends the SQL editor's statement ("SqlEditor").
class SQLEditorDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<SQLEditorDelegate>
    create(std::shared_ptr<ServiceResponder> responder);
    void executeQuery(const QSharedPointer<ParamsVO> &params);

private:
    explicit SQLEditorDelegate(std::shared_ptr<ServiceResponder> responder);
};
