#include "profiles/ProfileService.h"

#include "auth/OpenedPasswords.h"
#include "auth/Vault.h"

#include <tuple>

namespace ornavel::gateway {

namespace {

Error noKey()
{
    return Error{ErrorKind::SessionExpired,
                 QStringLiteral("Your session is no longer valid. Please log in again.")};
}

Result<ConnectionProfile> opened(const SessionInfo &session, const StoredProfile &stored)
{
    ConnectionProfile profile = stored.fields;
    const Result<QByteArray> password =
        Vault::open(*session.dataKey, stored.sealedPassword, session.userId, profile.CONNECTION_ID);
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
    if (session.keyConfirmed)
        return {};
    const Result<bool> current = store.keyCheckIsCurrent(session.userId, session.keyCheck);
    if (!current.ok())
        return current.error();
    return current.value() ? Status{} : Status{noKey()};
}

std::size_t nameField()
{
    const auto &fields = profileTextFields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].member == &ConnectionProfile::CONNECTION_NAME)
            return k;
    }
    return 0;
}

} // namespace

ProfileService::ProfileService(Store &store) : m_store(store) {}

Result<QList<ConnectionProfile>> ProfileService::list(const SessionInfo &session) const
{
    const Result<ProfileTexts> texts = listTexts(session);
    if (!texts.ok())
        return texts.error();
    const auto &fields = profileTextFields();
    QList<ConnectionProfile> profiles;
    profiles.reserve(qsizetype(texts.value().size()));
    for (std::size_t row = 0; row < texts.value().size(); ++row) {
        ConnectionProfile profile;
        profile.CONNECTION_ID = texts.value().id(row);
        profile.USERGUID = session.userId;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string_view text = texts.value().text(row, k);
            profile.*fields[k].member = QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
        profiles << std::move(profile);
    }
    return profiles;
}

Result<ProfileTexts> ProfileService::listTexts(const SessionInfo &session) const
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current.error();
    ProfileTexts texts;
    const auto &fields = profileTextFields();
    const std::shared_ptr<const OpenedPasswords::Table> opened =
        session.openedPasswords ? session.openedPasswords->current() : nullptr;
    // What this list opened, to be remembered for the next one: only the profiles listed now.
    auto next = std::make_shared<OpenedPasswords::Table>();
    bool changed = false;
    const Status visited = m_store.visitProfilesOf(session.userId, [&](const StoredProfileView &view) {
        texts.beginRow(view.id);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (fields[k].member != &ConnectionProfile::DB_USER_PASSWORD) {
                texts.append(view.texts[k]);
                continue;
            }
            if (const std::string *known =
                    OpenedPasswords::find(opened.get(), view.id, view.sealedPassword)) {
                texts.append(*known);
                next->emplace(std::piecewise_construct, std::forward_as_tuple(view.id),
                              std::forward_as_tuple(view.sealedPassword, *known));
                continue;
            }
            char *out = texts.reserve(view.sealedPassword.size());
            const std::ptrdiff_t length =
                Vault::openInto(*session.dataKey, view.sealedPassword, session.userId, view.id, out);
            if (length < 0) {
                const std::string_view name = view.texts[nameField()];
                return Status{Error{ErrorKind::Crypto,
                                    QStringLiteral("The saved password of the connection profile %1 "
                                                   "cannot be opened.")
                                        .arg(QString::fromUtf8(name.data(), qsizetype(name.size())))}};
            }
            texts.commit(std::size_t(length));
            if (length > 0) {
                next->emplace(
                    std::piecewise_construct, std::forward_as_tuple(view.id),
                    std::forward_as_tuple(view.sealedPassword, std::string_view(out, std::size_t(length))));
                changed = true;
            }
        }
        return Status{};
    });
    if (!visited.ok())
        return visited.error();
    if (session.openedPasswords && (changed || (opened && opened->size() != next->size())))
        session.openedPasswords->publish(std::move(next));
    return texts;
}

Result<ConnectionProfile> ProfileService::get(const SessionInfo &session, qint64 connectionId) const
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current.error();
    const Result<StoredProfile> stored = m_store.profile(connectionId, session.userId);
    if (!stored.ok())
        return stored.error();
    return opened(session, stored.value());
}

Result<qint64> ProfileService::save(const SessionInfo &session, const ConnectionProfile &profile)
{
    if (!session.dataKey)
        return noKey();
    if (profile.CONNECTION_ID < 0)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The connection id %1 is not valid.").arg(profile.CONNECTION_ID)};
    ConnectionProfile fields = profile;
    fields.USERGUID = session.userId;
    const QByteArray password = profile.DB_USER_PASSWORD.toUtf8();
    fields.DB_USER_PASSWORD.clear();

    if (profile.CONNECTION_ID == 0) {
        return m_store.insertProfile(session.userId, session.keyCheck, fields, [&](qint64 id) {
            return Vault::seal(*session.dataKey, password, session.userId, id);
        });
    }
    const Result<QByteArray> sealed =
        Vault::seal(*session.dataKey, password, session.userId, profile.CONNECTION_ID);
    if (!sealed.ok())
        return sealed.error();
    const Status updated = m_store.updateProfile(session.userId, session.keyCheck, fields, sealed.value());
    if (!updated.ok())
        return updated.error();
    return profile.CONNECTION_ID;
}

Status ProfileService::remove(const SessionInfo &session, qint64 connectionId)
{
    if (const Status current = sessionIsCurrent(m_store, session); !current.ok())
        return current;
    if (connectionId <= 0)
        return Error{ErrorKind::NotFound, QStringLiteral("The connection profile does not exist.")};
    return m_store.deleteProfile(connectionId, session.userId);
}

} // namespace ornavel::gateway
