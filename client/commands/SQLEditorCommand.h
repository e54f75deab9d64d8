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

    /// An error reply is also the editor's outcome: the pane shows it in place of the last one.
    void result(const ServiceResponse &response) override;
    /// So is a fault of the call itself, as a reply with only "@Error".
    void fault(const ServiceResponse &response) override;

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    SQLEditorCommand() = default;
    // Feature reaction: the result goes into the model (SQL editor).
    void queryExecuted(const ServiceResponse &response);
};
