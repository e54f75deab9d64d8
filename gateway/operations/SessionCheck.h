#pragma once

#include "auth/Sessions.h"
#include "core/Result.h"
#include "operations/Operations.h"

namespace ornavel::gateway {

/// The caller's session, or SessionExpired (answered with code "1"): no cookie, an unknown or
/// expired session, a login that a password change, reset or removal has ended, or a request that
/// names another user than the session's.
[[nodiscard]] Result<SessionInfo> requireSession(const CallContext &context, qint64 claimedUserId);

} // namespace ornavel::gateway
