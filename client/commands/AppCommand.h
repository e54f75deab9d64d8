#pragma once

#include "business/ServiceResponse.h"
#include "events/AppEvent.h"

#include <memory>

/// The pattern every command shares: refuse without connectivity, make the delegate's one call,
/// check each reply's error envelope, show faults (code "1" leads back to the login screen once
/// the user presses OK). A command serves one event and lives until its delegate has answered.
class AppCommand : public ServiceResponder, public std::enable_shared_from_this<AppCommand>
{
public:
    ~AppCommand() override = default;
    AppCommand(const AppCommand &) = delete;
    AppCommand &operator=(const AppCommand &) = delete;

    void execute(const AppEventPtr &event);
    void result(const ServiceResponse &response) override;
    void fault(const ServiceResponse &response) override;

protected:
    AppCommand() = default;

    /// Creates the delegate with this command as responder and makes its one call.
    virtual void call(const AppEventPtr &event) = 0;
    /// A reply without "@Error": the command's own reaction.
    virtual void succeeded(const ServiceResponse &response) = 0;
    /// Whether error code "1" sends the user back to the login screen.
    [[nodiscard]] virtual bool returnsToLoginOnSessionError() const { return true; }
    /// The user gave up on the call: no message, only what the command does about it.
    virtual void cancelled(const ServiceResponse &response) { Q_UNUSED(response) }
    /// Whether the command refuses to work while the server is judged unreachable.
    [[nodiscard]] virtual bool needsConnectivity() const { return true; }

    [[nodiscard]] std::shared_ptr<ServiceResponder> responder() { return shared_from_this(); }

private:
    QString m_eventName;
};

/// One event name and the command that serves it. The front controller holds its own table of
/// them; a screen's own request is routed in the screen's row of the navigator.
struct CommandRoute
{
    QString eventName;
    std::shared_ptr<AppCommand> (*create)();
};
