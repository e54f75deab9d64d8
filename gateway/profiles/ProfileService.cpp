/*
 * Reads, saves and deletes the connection profiles of the session's user, and opens or seals their
 * passwords with the session's data key. Reads and deletes first compare the session with the key
 * check in the store; a save passes the session's key check along with the write instead. Sealing
 * and opening both take the user id and the profile id, so a profile must have its id before its
 * password can be sealed.
 */
#include "profiles/ProfileService.h"

#include "auth/Vault.h"

#include <optional>

namespace ornavel::gateway {

namespace {

// Used both for a session without a key and for one whose key is out of date, so the client gets
// the same request to log in.
Error noKey()
{
    return Error{ErrorKind::SessionExpired,
                 QStringLiteral("Your session is no longer valid. Please log in again.")};
}

// Dereferences dataKey without a test: callers must have passed sessionIsCurrent() first, which
// rejects a session that has none.
Result<ConnectionProfile> opened(const SessionInfo &session, const StoredProfile &stored)
{
    ConnectionProfile profile = stored.fields;
    const Result<QByteArray> password =
        Vault::open(*session.dataKey, stored.sealedPassword, session.userId, profile.CONNECTION_ID);
    // The vault's own error is replaced by one that names the profile, so the user can tell which
    // password to enter again.
    if (!password.ok()) {
        return Error{ErrorKind::Crypto,
                     QStringLiteral("The saved password of the connection profile %1 cannot be "
                                    "opened.")
                         .arg(profile.CONNECTION_NAME)};
    }
    profile.DB_USER_PASSWORD = QString::fromUtf8(password.value());
    return profile;
}

// A session from before a reset or a removal must not read or write with its old key.
Status sessionIsCurrent(const Store &store, const SessionInfo &session)
{
    if (!session.dataKey)
        return noKey();
    // A session already marked as confirmed skips the store lookup below.
    if (session.keyConfirmed)
        return {};
    const Result<bool> current = store.keyCheckIsCurrent(session.userId, session.keyCheck);
    if (!current.ok())
        return current.error();
    // A failed lookup was returned as its own error above; only a real mismatch is reported as an
    // expired session.
    return current.value() ? Status{} : Status{noKey()};
}

} // namespace

ProfileService::ProfileService(Store &store) : m_store(store) {}

Result<QList<ConnectionProfile>> ProfileService::list(const SessionInfo &session) const
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current.error();
    const auto &fields = profileTextFields();
    QList<ConnectionProfile> profiles;
    const Status visited = m_store.visitProfilesOf(session.userId, [&](const StoredProfileView &view) {
        StoredProfile stored;
        stored.fields.CONNECTION_ID = view.id;
        stored.fields.USERGUID = session.userId;
        // Column k of the view belongs to entry k of profileTextFields(), so both must keep the
        // same order.
        for (std::size_t k = 0; k < fields.size(); ++k)
            stored.fields.*fields[k].member =
                QString::fromUtf8(view.texts[k].data(), qsizetype(view.texts[k].size()));
        stored.sealedPassword = QByteArray(view.sealedPassword.data(), qsizetype(view.sealedPassword.size()));
        Result<ConnectionProfile> profile = opened(session, stored);
        // A password that cannot be opened is handed back as an error and its profile is not
        // quietly left out.
        if (!profile.ok())
            return Status{profile.error()};
        profiles << std::move(profile).value();
        return Status{};
    });
    if (!visited.ok())
        return visited.error();
    return profiles;
}

Result<std::shared_ptr<const ProfileTexts>> ProfileService::listTexts(const SessionInfo &session) const
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current.error();
    // Nothing is opened: the list says only whether a password is saved (an empty password
    // seals to nothing), and the key stays unused until a database is connected to.
    // The session check read the list's version with the credentials, before the rows are read.
    return m_store.profileTextsOf(session.userId,
                                  session.credentials ? session.credentials->profilesVersion : std::nullopt);
}

Result<ConnectionProfile> ProfileService::get(const SessionInfo &session, qint64 connectionId) const
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current.error();
    // Looked up by profile id and user id together, so another user's id finds nothing.
    const Result<StoredProfile> stored = m_store.profile(connectionId, session.userId);
    if (!stored.ok())
        return stored.error();
    return opened(session, stored.value());
}

Result<qint64> ProfileService::save(const SessionInfo &session, const ConnectionProfile &profile)
{
    // Only the key's presence is tested here, because sealing needs it; session.keyCheck goes to
    // the store with both writes below.
    if (!session.dataKey)
        return noKey();
    if (profile.CONNECTION_ID < 0)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The connection id %1 is not valid.").arg(profile.CONNECTION_ID)};
    ConnectionProfile fields = profile;
    fields.USERGUID = session.userId;
    const QByteArray password = profile.DB_USER_PASSWORD.toUtf8();
    // The plain password is cleared from the copy given to the store, which receives it only in
    // sealed form.
    fields.DB_USER_PASSWORD.clear();

    if (profile.CONNECTION_ID == 0) {
        // The id is known only once the store assigns it, and sealing needs that id, so the store
        // calls back for the sealed password.
        return m_store.insertProfile(session.userId, session.keyCheck, fields, [&](qint64 id) {
            return Vault::seal(*session.dataKey, password, session.userId, id);
        });
    }
    // An empty password keeps the saved one unless the caller asks to forget it.
    std::optional<QByteArray> sealed;
    // Three cases: a new password is sealed; an empty one with forgetPassword is sealed as empty
    // and replaces the old; an empty one without it leaves `sealed` unset. A new password wins
    // even if forgetPassword is set.
    if (!password.isEmpty() || profile.forgetPassword) {
        const Result<QByteArray> made =
            Vault::seal(*session.dataKey, password, session.userId, profile.CONNECTION_ID);
        if (!made.ok())
            return made.error();
        sealed = made.value();
    }
    const Status updated = m_store.updateProfile(session.userId, session.keyCheck, fields, sealed);
    if (!updated.ok())
        return updated.error();
    return profile.CONNECTION_ID;
}

Status ProfileService::remove(const SessionInfo &session, qint64 connectionId)
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current;
    // Stored profiles have positive ids, so others are answered without the store. The session
    // check comes first, so an expired session is reported even for a bad id.
    if (connectionId <= 0)
        return Error{ErrorKind::NotFound, QStringLiteral("The connection profile does not exist.")};
    return m_store.deleteProfile(connectionId, session.userId);
}

} // namespace ornavel::gateway
