#pragma once

#include "commands/AppCommand.h"

/// Handles "DetailsViewEvent" events with the shared command pattern.
class DetailsViewCommand final : public AppCommand
{
public:
    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new DetailsViewCommand());
    }

protected:
    void call(const AppEventPtr &event) override;
    void succeeded(const ServiceResponse &response) override;

private:
    DetailsViewCommand() = default;
    // Feature reaction: the tabs go into the model and the detail view opens (detail view).
    void detailsViewHeadersLoaded(const ServiceResponse &response);
    // Feature reaction: the tab's data goes into the model (detail view).
    void detailsViewDataLoaded(const ServiceResponse &response);
};
