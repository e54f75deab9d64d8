/*
 * Leads from a profile id to work on that profile's database. ProfileTarget::open() reads the
 * profile for the session's user and settles its type and catalogue; withConnection() takes a
 * connection from lease() and runs the work on it, and each of these two makes at most two
 * attempts. onTarget() joins the steps and turns the document or the error into a reply.
 */
#include "operations/TargetAccess.h"

#include "operations/ResultDocuments.h"

namespace ornavel::gateway {

Result<ProfileTarget> ProfileTarget::open(const CallContext &context, const SessionInfo &session,
                                          qint64 profileId)
{
    Result<ConnectionProfile> profile = context.services.profiles().get(session, profileId);
    if (!profile.ok()) {
        // Other failures keep their kind, so errorOutcome() can still give them the operation's
        // own code.
        if (profile.kind() != ErrorKind::NotFound)
            return profile.error();
        return Error{ErrorKind::SessionExpired,
                     QStringLiteral("The connection profile %1 is not one of yours or no longer exists. "
                                    "Please log in again.")
                         .arg(profileId)};
    }
    const Result<TargetType> type = targetTypeOf(profile.value().DB_TYPE_CD);
    if (!type.ok())
        return type.error();
    return ProfileTarget(context.services.targets(), session.userId, std::move(profile).value(), type.value(),
                         context.cancel);
}

// Pool and cancel are held as plain pointers, so both must outlive the target; a null cancel is
// allowed.
ProfileTarget::ProfileTarget(TargetPool &pool, qint64 userId, ConnectionProfile profile, TargetType type,
                             RequestCancel *cancel)
    : m_pool(&pool), m_cancel(cancel), m_userId(userId), m_profile(std::move(profile)), m_type(type),
      m_catalog(&catalogFor(type))
{
}

Result<TargetLease> ProfileTarget::lease() const
{
    // A new connection is returned without a probe. If a reused one fails its probe, it is
    // discarded, the profile's idle ones are forgotten and acquire() runs again; whatever that
    // second attempt gives is returned unprobed, which ends the loop.
    for (int attempt = 0;; ++attempt) {
        Result<TargetLease> lease = m_pool->acquire(m_userId, m_profile, m_cancel);
        if (!lease.ok() || !lease.value().reused() || attempt > 0 || lease.value()->probe().ok())
            return lease;
        // What ended this connection (a server restart, an administrator) has likely ended the
        // others that waited beside it.
        lease.value().discard();
        m_pool->forget(m_userId, m_profile.CONNECTION_ID);
    }
}

Status ProfileTarget::withConnection(Rerun rerun, const std::function<Status(TargetConnection &)> &work) const
{
    for (int attempt = 0;; ++attempt) {
        // Tested inside the loop, so a cancel that arrives after the first run also prevents the
        // second.
        if (m_cancel && m_cancel->cancelled()) {
            m_cancel->markCut();
            return m_cancel->error();
        }
        Result<TargetLease> lease = this->lease();
        if (!lease.ok())
            return lease.error();
        Status done;
        {
            // The inner block ends this scope before the lease is discarded or released, so the
            // cancel is tied to the connection only while the work runs.
            const RequestCancel::Scope running(m_cancel, lease.value().connection());
            done = work(lease.value().connection());
        }
        // A second run needs every condition to hold. A failed statement on a connection that is
        // still reusable returns at once; a reused connection lost at attempt 0 is discarded and
        // the work repeated if rerun allows it; a failure at attempt 1 is final.
        if (done.ok() || rerun == Rerun::Never || attempt > 0 || !lease.value().reused() ||
            (m_cancel && m_cancel->cancelled()) || lease.value()->reusable())
            return done;
        lease.value().discard();
    }
}

Status ProfileTarget::runOn(TargetLease &lease, const std::function<Status(TargetConnection &)> &work) const
{
    // There is no second attempt here: the lease belongs to the caller, who also decides what
    // becomes of it after a failure.
    if (m_cancel && m_cancel->cancelled()) {
        m_cancel->markCut();
        return m_cancel->error();
    }
    const RequestCancel::Scope running(m_cancel, lease.connection());
    return work(lease.connection());
}

OperationOutcome onTarget(const CallContext &context, const SessionInfo &session, qint64 profileId,
                          const QString &code, Rerun rerun, const TargetWork &work)
{
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, profileId);
    if (!target.ok())
        return errorOutcome(target.error(), code);
    const Catalog &catalog = target.value().catalog();
    // The lambda captures by reference, which holds because run() returns only after the work has
    // finished. The work may be called twice unless rerun is Never, and the last run's result
    // counts.
    const Result<QString> document =
        target.value().run(rerun, [&](TargetConnection &db) { return work(db, catalog); });
    return document.ok() ? documentOutcome(document.value()) : errorOutcome(document.error(), code);
}

} // namespace ornavel::gateway
