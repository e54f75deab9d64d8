/*
 * Gives connection requests one entry point, Connect(), which chooses the service operation by
 * event type; instances come from create() as shared pointers.
 */
#pragma once

#include "business/ServiceDelegate.h"

class ConnectionInfoVO;

/// The connection profile requests: list, create or edit, delete.
class ConnectionDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<ConnectionDelegate>
    create(std::shared_ptr<ServiceResponder> responder);
    void Connect(const QSharedPointer<ConnectionInfoVO> &connection, const QString &eventType);

private:
    explicit ConnectionDelegate(std::shared_ptr<ServiceResponder> responder);
};
