#pragma once

#include "business/ServiceDelegate.h"

/// The explorer's requests: an object type's data, a row's DDL, a row's INSERT statement.
class GetDataDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<GetDataDelegate> create(std::shared_ptr<ServiceResponder> responder);
    void getData(const QString &eventType, const QSharedPointer<ParamsVO> &params);

private:
    explicit GetDataDelegate(std::shared_ptr<ServiceResponder> responder);
};
