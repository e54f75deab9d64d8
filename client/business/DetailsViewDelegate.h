#pragma once

#include "business/ServiceDelegate.h"

/// The detail view of an explorer row: its tabs, then one tab's data.
class DetailsViewDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<DetailsViewDelegate>
    create(std::shared_ptr<ServiceResponder> responder);
    void getDetailsViewData(const QString &eventType, const QSharedPointer<ParamsVO> &params);

private:
    explicit DetailsViewDelegate(std::shared_ptr<ServiceResponder> responder);
};
