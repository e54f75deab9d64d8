#pragma once

#include "auth/Sessions.h"
#include "core/Result.h"
#include "store/ConnectionProfile.h"
#include "store/Store.h"

#include <QList>

#include <memory>

namespace ornavel::gateway {

/// The session user's connection profiles. The acting user is always the session's; a
/// profile of another user reads as NotFound and is never changed. SessionExpired when the
/// session's user was removed or their data key replaced since the login.
class ProfileService final
{
public:
    explicit ProfileService(Store &store);
    Q_DISABLE_COPY_MOVE(ProfileService)

    /// The user's own profiles, by id, with their passwords opened.
    [[nodiscard]] Result<QList<ConnectionProfile>> list(const SessionInfo &session) const;
    /// The user's own profiles as UTF-8 in one buffer, what the list reply is written from: no
    /// password, only whether one is saved.
    [[nodiscard]] Result<std::shared_ptr<const ProfileTexts>> listTexts(const SessionInfo &session) const;
    /// One of the user's own profiles, password opened (for connecting to its database).
    [[nodiscard]] Result<ConnectionProfile> get(const SessionInfo &session, qint64 connectionId) const;
    /// CONNECTION_ID 0 creates a profile, any other id updates the user's own profile of that
    /// id (NotFound when it is not theirs, Invalid when negative). On an update an empty password
    /// keeps the saved one, unless forgetPassword is set. USERGUID is ignored: the owner is the
    /// session's user. Returns the profile's id.
    [[nodiscard]] Result<qint64> save(const SessionInfo &session, const ConnectionProfile &profile);
    /// Deletes the user's own profile; NotFound otherwise.
    [[nodiscard]] Status remove(const SessionInfo &session, qint64 connectionId);

private:
    Store &m_store;
};

} // namespace ornavel::gateway
