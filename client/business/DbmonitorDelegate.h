#pragma once

#include "business/ServiceDelegate.h"

/// The database monitor: its tabs, a tab's data, and a monitored row's detail view.
class DbmonitorDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<DbmonitorDelegate>
    create(std::shared_ptr<ServiceResponder> responder);
    void getDbmonitorData(const QString &eventType, const QSharedPointer<ParamsVO> &params);

private:
    explicit DbmonitorDelegate(std::shared_ptr<ServiceResponder> responder);
};
