#pragma once

#include "commands/AppCommand.h"

/// Handles "DbmonitorEvent" events with the shared command pattern.
class DbmonitorCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new DbmonitorCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    DbmonitorCommand() = default;
    // Feature reaction: the tabs go into the model and the monitor opens (database monitor).
    void monitorHeaderLoaded(const ServiceResponse &response);
    // Feature reaction: the tab's data goes into the model (database monitor).
    void monitorDataLoaded(const ServiceResponse &response);
    // Feature reaction: the tabs go into the model and the monitor detail view opens (database monitor).
    void monitorDetailViewHeaderLoaded(const ServiceResponse &response);
    // Feature reaction: the tab's data goes into the model (monitor detail view).
    void monitorDetailViewDataLoaded(const ServiceResponse &response);
};
