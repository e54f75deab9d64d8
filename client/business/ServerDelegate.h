#pragma once

#include "business/ServiceDelegate.h"
#include "model/ORNAVELMODEL.h"

/// The server screen's check: "ValidateServerUrl" on the service in use, which the gateway answers
/// without a session and without a database.
class ServerDelegate final : public ServiceDelegate
{
public:
    [[nodiscard]] static std::shared_ptr<ServerDelegate> create(std::shared_ptr<ServiceResponder> responder)
    {
        return std::shared_ptr<ServerDelegate>(new ServerDelegate(std::move(responder)));
    }

    void check()
    {
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        send(QStringLiteral("ValidateServerUrl"), {}, {}, [model] { model->setSERVER_CHECK_RESULT({}); });
    }

private:
    explicit ServerDelegate(std::shared_ptr<ServiceResponder> responder)
        : ServiceDelegate(std::move(responder), false)
    {
    }
};
