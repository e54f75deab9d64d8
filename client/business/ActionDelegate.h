#pragma once

#include "business/ServiceDelegate.h"

/// An object type's actions: the list, one action's statement, its execution.
class ActionDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<ActionDelegate> create(std::shared_ptr<ServiceResponder> responder);
    void getActions(const QSharedPointer<ParamsVO> &params, const QString &eventType);

private:
    explicit ActionDelegate(std::shared_ptr<ServiceResponder> responder);
};
