#pragma once

#include "auth/PasswordHasher.h"
#include "auth/Sessions.h"
#include "core/Result.h"
#include "store/Store.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ornavel::gateway {

struct UserSummary
{
    qint64 id = 0;
    QString name;
    qint64 createdAt = 0; ///< seconds since the epoch, UTC
};

/// The administrator's user functions (behind `user add/list/remove/passwd/reset`).
/// Passwords are given by the caller, never taken from a command line here. Names are taken
/// trimmed and in NFC (UserNames::canonical). A removal, password change or reset ends every
/// session of the user: at once in `sessions` when given, and in any gateway process at its
/// next request, since sessions are checked against the stored password hash.
class UserAdmin final
{
public:
    /// The data key is wrapped with the hasher's argon2id cost.
    UserAdmin(Store &store, const PasswordHasher &hasher, Sessions *sessions = nullptr);
    Q_DISABLE_COPY_MOVE(UserAdmin)

    /// Invalid for a name UserNames::validate refuses or an empty password; Conflict when the
    /// name is taken in any letter case. Returns the id.
    [[nodiscard]] Result<qint64> add(const QString &name, const QByteArray &password);
    /// What add() would say of the name itself (Invalid or Conflict), so a caller can refuse it
    /// before asking for a password.
    [[nodiscard]] Status checkNewName(const QString &name) const;
    /// NotFound when there is no such user.
    [[nodiscard]] Status checkExists(const QString &name) const;
    [[nodiscard]] Result<QList<UserSummary>> list() const;
    /// Removes the user and their profiles; NotFound when there is no such user.
    [[nodiscard]] Status remove(const QString &name);
    /// Changes the password; the data key is re-wrapped, so saved database passwords stay
    /// readable. BadCredentials when currentPassword is wrong.
    [[nodiscard]] Status passwd(const QString &name, const QByteArray &currentPassword,
                                const QByteArray &newPassword);
    /// For a forgotten password: sets a new one with a new data key. The saved database passwords
    /// of the user's profiles cannot be recovered and are cleared; returns how many were.
    [[nodiscard]] Result<int> resetPassword(const QString &name, const QByteArray &newPassword);
    /// The text to show after resetPassword, e.g. "The saved database passwords of 3 connection
    /// profiles are lost; enter them again in each profile."
    [[nodiscard]] static QString resetLossMessage(int lostCount);

private:
    void endSessions(qint64 userId);

    Store &m_store;
    const PasswordHasher &m_hasher;
    Sessions *m_sessions;
};

} // namespace ornavel::gateway
