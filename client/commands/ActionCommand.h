#pragma once

#include "commands/AppCommand.h"

/// Handles "ActionEvent" events with the shared command pattern.
class ActionCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new ActionCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    ActionCommand() = default;
    // Feature reaction: the action list goes into the model (object actions).
    void actionsLoaded(const ServiceResponse &response);
    // Feature reaction: the statement goes into the model and the actions screen opens (object actions).
    void actionQueryLoaded(const ServiceResponse &response);
    // Feature reaction: the execution result goes into the model (object actions).
    void actionExecuted(const ServiceResponse &response);
};
