#pragma once

#include "commands/AppCommand.h"

/// Handles "SchemaEvent" events with the shared command pattern.
class SchemaCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new SchemaCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    SchemaCommand() = default;
    // Feature reaction: the schema lists go into the model and the explorer opens (schema loading).
    void schemasLoaded(const ServiceResponse &response);
};
