#pragma once

#include "commands/AppCommand.h"

/// Handles "ConnectionEvent" events with the shared command pattern.
class ConnectionCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new ConnectionCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    ConnectionCommand() = default;
    // Feature reaction: the profiles go into the model (connections list).
    void connectionsListed(const ServiceResponse &response);
    // Feature reaction: the list is shown and fetched again (connections list).
    void connectionSaved(const ServiceResponse &response);
    // Feature reaction: the list is fetched again (connections list).
    void connectionDeleted(const ServiceResponse &response);
};
