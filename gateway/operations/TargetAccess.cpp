#include "operations/TargetAccess.h"

#include "operations/ResultDocuments.h"

namespace ornavel::gateway {

namespace {

OperationOutcome reply(QString document)
{
    OperationOutcome outcome;
    outcome.document = std::move(document);
    return outcome;
}

// An error of the session or of the profile's ownership sends the user back to the login.
OperationOutcome failure(const Error &error, const QString &code)
{
    if (error.kind == ErrorKind::SessionExpired || error.kind == ErrorKind::NotFound)
        return reply(errorDocument(error.message, codes::session));
    return reply(errorDocument(error.message, code));
}

} // namespace

OperationOutcome onTarget(const CallContext &context, const SessionInfo &session, qint64 profileId,
                          const QString &code, Rerun rerun, const TargetWork &work)
{
    Result<ConnectionProfile> profile = context.services.profiles().get(session, profileId);
    if (!profile.ok()) {
        if (profile.kind() == ErrorKind::NotFound) {
            return failure(Error{ErrorKind::NotFound,
                                 QStringLiteral("The connection profile %1 is not one of this session's. "
                                                "Please log in again.")
                                     .arg(profileId)},
                           code);
        }
        return failure(profile.error(), code);
    }
    const Result<TargetType> type = targetTypeOf(profile.value().DB_TYPE_CD);
    if (!type.ok())
        return reply(errorDocument(type.message(), code));
    const Catalog &catalog = catalogFor(type.value());
    TargetPool &pool = context.services.targets();
    for (int attempt = 0;; ++attempt) {
        Result<TargetLease> lease = pool.acquire(session.userId, profile.value());
        if (!lease.ok())
            return reply(errorDocument(lease.message(), code));
        const Result<QString> done = work(lease.value().connection(), catalog);
        if (done.ok())
            return reply(done.value());
        if (rerun == Rerun::IfConnectionLost && attempt == 0 && lease.value().reused() &&
            !lease.value()->reusable()) {
            lease.value().discard();
            continue;
        }
        return reply(errorDocument(done.message(), code));
    }
}

} // namespace ornavel::gateway
