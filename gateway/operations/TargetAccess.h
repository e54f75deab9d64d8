#pragma once

#include "auth/Sessions.h"
#include "operations/Operations.h"
#include "targets/Catalog.h"
#include "targets/TargetPool.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace ornavel::gateway {

/// Whether work may run a second time on a fresh connection when the pooled one was lost while it
/// ran: only work that changes nothing.
enum class Rerun { IfConnectionLost, Never };

/// The one way from an operation to a user's database: the session user's own profile, its
/// database type and catalogue, and connections to it through the pool.
///
/// A profile that is not the session user's, or no longer exists, reads as SessionExpired (code
/// "1": log in again). A pooled connection is probed before it is handed out; one the server has
/// closed since is replaced, once, together with the profile's other idle connections. Work that
/// changes nothing runs once more on a fresh connection when the pooled one was lost while it ran.
/// Work runs under the request's cancel (RequestCancel::Scope): a cancelled request starts no
/// more work, and what runs is interrupted.
class ProfileTarget final
{
public:
    [[nodiscard]] static Result<ProfileTarget> open(const CallContext &context, const SessionInfo &session,
                                                    qint64 profileId);

    [[nodiscard]] TargetType type() const { return m_type; }
    [[nodiscard]] const Catalog &catalog() const { return *m_catalog; }

    /// A connection of the profile, probed when it comes from the pool.
    [[nodiscard]] Result<TargetLease> lease() const;
    /// Runs work on a leased connection, under the rerun rule above: the work's failure, or the
    /// lease's, is the error.
    [[nodiscard]] Status withConnection(Rerun rerun,
                                        const std::function<Status(TargetConnection &)> &work) const;
    /// Runs work once on a connection leased before (lease()), under the request's cancel: for
    /// work that runs after the handler has returned, while its reply is written.
    [[nodiscard]] Status runOn(TargetLease &lease,
                               const std::function<Status(TargetConnection &)> &work) const;
    /// As withConnection(), for work that returns a Result.
    template <typename Work>
    [[nodiscard]] auto run(Rerun rerun, Work &&work) const -> std::invoke_result_t<Work &, TargetConnection &>
    {
        std::optional<std::invoke_result_t<Work &, TargetConnection &>> result;
        const Status done = withConnection(rerun, [&](TargetConnection &db) {
            result.emplace(work(db));
            return result->ok() ? Status{} : Status{result->error()};
        });
        if (!result)
            return done.error();
        return std::move(*result);
    }

private:
    ProfileTarget(TargetPool &pool, qint64 userId, ConnectionProfile profile, TargetType type,
                  RequestCancel *cancel);

    TargetPool *m_pool;
    RequestCancel *m_cancel;
    qint64 m_userId;
    ConnectionProfile m_profile;
    TargetType m_type;
    const Catalog *m_catalog;
};

/// Work on the profile's database that makes one result document.
using TargetWork = std::function<Result<QString>(TargetConnection &db, const Catalog &catalog)>;

/// The reply of work on the session user's profile `profileId`: its document, or the error with
/// `code` (code "1" for the session and the profile's ownership).
[[nodiscard]] OperationOutcome onTarget(const CallContext &context, const SessionInfo &session,
                                        qint64 profileId, const QString &code, Rerun rerun,
                                        const TargetWork &work);

} // namespace ornavel::gateway
