#pragma once

#include "business/WebService.h"

#include <Document.h>

#include <memory>

namespace ornavel::test {

/// What one pending call reported, and how often: a call must report exactly once.
struct CallOutcome
{
    int count = 0;
    bool ok = false;
    ornavel::Document result;
    QString fault;
};

/// Records the outcome of a call; header-only, for tests that link the client library.
inline std::shared_ptr<CallOutcome> watch(PendingCall *call)
{
    auto outcome = std::make_shared<CallOutcome>();
    QObject::connect(call, &PendingCall::succeeded, [outcome](const ornavel::Document &result) {
        ++outcome->count;
        outcome->ok = true;
        outcome->result = result;
    });
    QObject::connect(call, &PendingCall::failed, [outcome](const QString &message) {
        ++outcome->count;
        outcome->fault = message;
    });
    return outcome;
}

} // namespace ornavel::test
