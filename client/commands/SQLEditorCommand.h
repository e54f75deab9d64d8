#pragma once

#include "commands/AppCommand.h"

/// Handles "SQLEditorEvent" events with the shared command pattern.
class SQLEditorCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new SQLEditorCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    SQLEditorCommand() = default;
    // Feature reaction: the result goes into the model (SQL editor).
    void queryExecuted(const ServiceResponse &response);
};
