/*
 * Carries out account changes as chains of steps that stop at the first error: tidy and check the
 * input, find the user, hash the password, wrap the data key, write. A password serves twice, as a
 * stored hash that proves it and as the source of the key that wraps the data key, so both are
 * always replaced together. Nothing is written before hashing and wrapping have succeeded, and
 * sessions are ended only after the store has accepted the change.
 */
#include "auth/UserAdmin.h"

#include "auth/Vault.h"
#include "store/UserNames.h"

#include <QDateTime>

#include <algorithm>

namespace ornavel::gateway {

namespace {

Status validPassword(const QByteArray &password)
{
    if (password.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("The password is empty.")};
    return {};
}

Error noSuchUser(const QString &name)
{
    return Error{ErrorKind::NotFound, QStringLiteral("There is no user named %1.").arg(name)};
}

} // namespace

UserAdmin::UserAdmin(Store &store, const PasswordHasher &hasher, Sessions *sessions)
    : m_store(store), m_hasher(hasher), m_sessions(sessions)
{
}

// Does nothing when no Sessions object was given to the constructor.
void UserAdmin::endSessions(qint64 userId)
{
    if (m_sessions)
        m_sessions->removeUser(userId);
}

// Does not look for a taken name itself: the store's insert decides, and its error is returned
// unchanged.
Result<qint64> UserAdmin::add(const QString &rawName, const QByteArray &password)
{
    const QString name = UserNames::canonical(rawName);
    if (const Status valid = UserNames::validate(name); !valid.ok())
        return valid.error();
    if (const Status valid = validPassword(password); !valid.ok())
        return valid.error();
    const Result<QByteArray> hash = m_hasher.hash(password);
    if (!hash.ok())
        return hash.error();
    UserRecord user;
    user.name = name;
    user.passwordHash = hash.value();
    user.createdAt = QDateTime::currentSecsSinceEpoch();
    const SecretKey dataKey = SecretKey::random();
    // Wrapping binds the key to the user's id, which is known only during the insert, so it is
    // passed as a callback. The callback refers to local variables and must run before insertUser
    // returns.
    return m_store.insertUser(
        user, [&](qint64 id) { return Vault::wrapKey(dataKey, password, id, m_hasher.cost()); });
}

// Only an advance answer: another process may take the name before add runs, so add's own result
// is what counts.
Status UserAdmin::checkNewName(const QString &rawName) const
{
    const QString name = UserNames::canonical(rawName);
    if (const Status valid = UserNames::validate(name); !valid.ok())
        return valid;
    const Result<QList<UserSummary>> users = list();
    if (!users.ok())
        return users.error();
    // The same rule as the store's insert: one name whatever its letter case or normal form.
    const QString wanted = UserNames::foldKey(name);
    for (const UserSummary &user : users.value()) {
        // With Anna stored, anna is refused too, and the message shows the stored spelling.
        if (UserNames::foldKey(user.name) == wanted)
            return Error{ErrorKind::Conflict,
                         QStringLiteral("A user named %1 already exists.").arg(user.name)};
    }
    return {};
}

Status UserAdmin::checkExists(const QString &name) const
{
    const Result<UserRecord> user = m_store.userByName(name);
    // Only NotFound is reworded; another error passes through, so a failed read is not reported as
    // a missing user.
    if (!user.ok())
        return user.kind() == ErrorKind::NotFound ? noSuchUser(UserNames::canonical(name)) : user.error();
    return {};
}

// Copies id, name and creation time only, so password hashes and wrapped keys stay behind.
Result<QList<UserSummary>> UserAdmin::list() const
{
    const Result<QList<UserRecord>> users = m_store.users();
    if (!users.ok())
        return users.error();
    QList<UserSummary> list;
    for (const UserRecord &user : users.value())
        list << UserSummary{user.id, user.name, user.createdAt};
    return list;
}

Status UserAdmin::remove(const QString &name)
{
    const QString canonicalName = UserNames::canonical(name);
    const Result<UserRecord> user = m_store.userByName(name);
    if (!user.ok())
        return user.kind() == ErrorKind::NotFound ? noSuchUser(canonicalName) : user.error();
    const Status removed = m_store.removeUser(user.value().id);
    // A removal that failed leaves the user's sessions running, since the account still exists.
    if (removed.ok())
        endSessions(user.value().id);
    return removed;
}

// The data key stays the same: it is opened with the current password and wrapped under the new
// one, so nothing sealed with it has to be rewritten.
Status UserAdmin::passwd(const QString &rawName, const QByteArray &currentPassword,
                         const QByteArray &newPassword)
{
    const QString name = UserNames::canonical(rawName);
    if (const Status valid = validPassword(newPassword); !valid.ok())
        return valid;
    const Result<UserRecord> user = m_store.userByName(rawName);
    if (!user.ok())
        return user.kind() == ErrorKind::NotFound ? noSuchUser(name) : user.error();
    // Checked before unwrapping, so a wrong password is reported as BadCredentials; unwrapKey
    // would call it a Crypto error.
    if (!m_hasher.verify(user.value().passwordHash, currentPassword))
        return Error{ErrorKind::BadCredentials, QStringLiteral("The current password is wrong.")};
    const Result<SecretKey> dataKey = Vault::unwrapKey(user.value().key, currentPassword, user.value().id);
    if (!dataKey.ok())
        return dataKey.error();
    const Result<QByteArray> hash = m_hasher.hash(newPassword);
    if (!hash.ok())
        return hash.error();
    // Draws a new salt and nonce and uses the hasher's present cost, so a password change also
    // moves an older record to that cost.
    const Result<WrappedKeyRecord> wrapped =
        Vault::wrapKey(dataKey.value(), newPassword, user.value().id, m_hasher.cost());
    if (!wrapped.ok())
        return wrapped.error();
    // A session stolen before the change must not keep reading with the kept data key.
    const Status changed = m_store.updateUserSecrets(user.value().id, hash.value(), wrapped.value());
    if (changed.ok())
        endSessions(user.value().id);
    return changed;
}

Result<int> UserAdmin::resetPassword(const QString &rawName, const QByteArray &newPassword)
{
    const QString name = UserNames::canonical(rawName);
    if (const Status valid = validPassword(newPassword); !valid.ok())
        return valid.error();
    const Result<UserRecord> user = m_store.userByName(rawName);
    if (!user.ok())
        return user.kind() == ErrorKind::NotFound ? noSuchUser(name) : user.error();
    const Result<QByteArray> hash = m_hasher.hash(newPassword);
    if (!hash.ok())
        return hash.error();
    // The old key is out of reach without the old password: a new one replaces it.
    const Result<WrappedKeyRecord> wrapped =
        Vault::wrapKey(SecretKey::random(), newPassword, user.value().id, m_hasher.cost());
    if (!wrapped.ok())
        return wrapped.error();
    // Hash and wrapped key go to the store in one call, as a hash of the new password beside the
    // old wrapped key would let the user log in without being able to open it. The number returned
    // is what resetLossMessage takes.
    const Result<int> reset = m_store.resetUserSecrets(user.value().id, hash.value(), wrapped.value());
    if (reset.ok())
        endSessions(user.value().id);
    return reset;
}

// One and many differ in more than the number, so each has its full sentence; a count of 3 takes
// the last.
QString UserAdmin::resetLossMessage(int lostCount)
{
    if (lostCount == 0)
        return QStringLiteral("The password was reset. No saved database password was lost.");
    if (lostCount == 1) {
        return QStringLiteral(
            "The password was reset. The saved database password of 1 connection profile is lost; "
            "enter it again in that profile.");
    }
    return QStringLiteral(
               "The password was reset. The saved database passwords of %1 connection profiles are lost; "
               "enter them again in each profile.")
        .arg(lostCount);
}

} // namespace ornavel::gateway
