#pragma once

#include "auth/Vault.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ornavel::gateway {

/// The key every gateway of one service shares, from a file of 32 random bytes that only its owner
/// may read ([store] cluster_key, made by `store init-key`). It never goes into the store: a copy
/// of the store alone opens no session's data key and forges no device cookie.
///
/// Two keys are derived from it, one per use: the one that wraps a session's data key in the
/// store, and the one that signs device cookies.
class ClusterKey final
{
public:
    /// Writes a new key file; refused when the file exists (a key in use must not be replaced by
    /// accident: every session made with it would end).
    [[nodiscard]] static Status create(const QString &path);
    /// Reads a key file; refused when it is not 32 bytes or others than its owner may read it.
    [[nodiscard]] static Result<std::shared_ptr<const ClusterKey>> load(const QString &path);
    Q_DISABLE_COPY_MOVE(ClusterKey)

    /// A keyed hash that names the key (not the key): stored with each session it wrapped.
    [[nodiscard]] const QByteArray &id() const { return m_id; }
    [[nodiscard]] const QString &path() const { return m_path; }
    /// nonce || ciphertext of the data key, bound to the session's token hash and user.
    [[nodiscard]] QByteArray wrapSessionKey(const SecretKey &dataKey, const QByteArray &tokenHash,
                                            qint64 userId) const;
    [[nodiscard]] Result<SecretKey> unwrapSessionKey(const QByteArray &nonceAndCiphertext,
                                                     const QByteArray &tokenHash, qint64 userId) const;
    /// The device-cookie signing key of every gateway with this cluster key.
    [[nodiscard]] SecretKey deviceCookieKey() const;

private:
    ClusterKey(QString path, SecretKey sessionKey, SecretKey deviceKey, QByteArray id);

    QString m_path;
    SecretKey m_sessionKey;
    SecretKey m_deviceKey;
    QByteArray m_id;
};

} // namespace ornavel::gateway
