#pragma once

#include "commands/AppCommand.h"

/// Handles "GetDataEvent" events with the shared command pattern.
class GetDataCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new GetDataCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    GetDataCommand() = default;
    // Feature reaction: rows and columns go into the model, then the actions are requested (explorer data).
    void databaseDataLoaded(const ServiceResponse &response);
    // Feature reaction: the DDL text goes into the model and its screen opens (explorer data).
    void ddlLoaded(const ServiceResponse &response);
    // Feature reaction: the statement goes into the model and its screen opens (explorer data).
    void insertStatementLoaded(const ServiceResponse &response);
};
