#pragma once

#include "auth/Sessions.h"
#include "operations/Operations.h"
#include "targets/Catalog.h"

#include <functional>

namespace ornavel::gateway {

/// Whether work may run a second time on a fresh connection when the pooled one turns out to
/// have been closed by the server: only work that changes nothing.
enum class Rerun { IfConnectionLost, Never };

/// Work on a target: a result document, or an error shown with the operation's code.
using TargetWork = std::function<Result<QString>(TargetConnection &db, const Catalog &catalog)>;

/// Runs work on a pooled connection of the session user's own profile `profileId`. A profile of
/// another user (or none) and an outdated session answer with code "1"; every other failure,
/// connecting included, with `code`.
[[nodiscard]] OperationOutcome onTarget(const CallContext &context, const SessionInfo &session,
                                        qint64 profileId, const QString &code, Rerun rerun,
                                        const TargetWork &work);

} // namespace ornavel::gateway
