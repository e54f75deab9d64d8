#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace ornavel::test {

/// A certificate and its key, made at test time with the openssl command; never a committed key.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
    QString certificateFile; ///< PEM, for a server that reads files (the gateway)
    QString keyFile;
    QString error; ///< why it could not be made; empty when it was

    [[nodiscard]] bool isValid() const { return error.isEmpty() && !certificate.isNull() && !key.isNull(); }
    /// A server side configuration presenting this identity.
    [[nodiscard]] QSslConfiguration serverConfiguration() const;
};

/// A self-signed certificate in dir, files named after name; altNames as openssl spells them
/// ("IP:127.0.0.1", "DNS:localhost").
[[nodiscard]] TlsIdentity selfSigned(const QString &dir, const QString &name, const QString &commonName,
                                     const QStringList &altNames);
/// A certificate authority of its own.
[[nodiscard]] TlsIdentity authority(const QString &dir, const QString &name, const QString &commonName);
/// A certificate signed by that authority.
[[nodiscard]] TlsIdentity signedBy(const TlsIdentity &ca, const QString &dir, const QString &name,
                                   const QString &commonName, const QStringList &altNames);

/// The SHA-256 fingerprint as the app shows it, worked out here on its own.
[[nodiscard]] QString fingerprintOf(const QSslCertificate &certificate);

} // namespace ornavel::test
