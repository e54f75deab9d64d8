/*
 * Decides whether a request may run as the user it names. The cookie's token is looked up among
 * the sessions, the login is checked against the user's credentials, and last the claimed user is
 * compared with the session's. Every refusal is a SessionExpired error, with a message that fits
 * the step that failed.
 */
#include "operations/SessionCheck.h"

namespace ornavel::gateway {

Result<SessionInfo> requireSession(const CallContext &context, qint64 claimedUserId)
{
    std::optional<SessionInfo> session;
    QString refusal;
    // With an empty token both variables stay empty, which leads to the general message further
    // down rather than to a specific refusal.
    if (!context.sessionToken.isEmpty())
        session = context.services.sessions().touch(context.sessionToken, &refusal);
    if (!session && !refusal.isEmpty())
        return Error{ErrorKind::SessionExpired, refusal};
    if (!session) {
        return Error{ErrorKind::SessionExpired,
                     QStringLiteral("Your session has expired or you are not logged in. "
                                    "Please log in again.")};
    }
    // A password change, reset or removal may come from another process (the `user` commands):
    // the store, not this process's memory, says whether the login still stands.
    const Result<SessionCredentials> user = session->credentials
                                                ? Result<SessionCredentials>(*session->credentials)
                                                : context.services.store().credentialsOf(session->userId);
    // A store failure refuses this request but leaves the session in place, so the user need not
    // lose the login over a passing fault. Only a missing user or a changed password removes it
    // below.
    if (!user.ok() && user.kind() != ErrorKind::NotFound)
        return Error{ErrorKind::SessionExpired, user.message()};
    // A missing user is caught by the first half, so value() is not read from a failed result.
    if (!user.ok() || Sessions::credentialCheck(user.value().passwordHash) != session->credentialCheck) {
        context.services.sessions().remove(context.sessionToken);
        return Error{ErrorKind::SessionExpired,
                     QStringLiteral("Your session has ended because your password was changed or "
                                    "your account was removed. Please log in again.")};
    }
    session->keyConfirmed = user.value().keyCheck == session->keyCheck;
    session->credentials = user.value();
    // The session itself is still valid here and is not removed; only this request is refused.
    if (session->userId != claimedUserId) {
        return Error{ErrorKind::SessionExpired,
                     QStringLiteral("This request names another user than the one logged in. "
                                    "Please log in again.")};
    }
    return std::move(*session);
}

} // namespace ornavel::gateway
