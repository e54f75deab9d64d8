#pragma once

#include "GuiTest.h"
#include "SoapTestServer.h"

namespace guitest {

/// What a GUI test against the scriptable server starts from: a fresh model, settings of its own
/// and a running server whose root is the stored address. False when either could not be had.
[[nodiscard]] inline bool startScripted(std::unique_ptr<IsolatedSettings> &settings,
                                        std::unique_ptr<ornavel::test::SoapTestServer> &server)
{
    ORNAVELMODEL::resetForTesting();
    settings = std::make_unique<IsolatedSettings>();
    if (!settings->isValid())
        return false;
    server = std::make_unique<ornavel::test::SoapTestServer>();
    if (!server->start())
        return false;
    IsolatedSettings::storeRoot(server->rootUrl());
    return true;
}

} // namespace guitest
