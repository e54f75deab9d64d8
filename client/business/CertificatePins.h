#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

/// Certificates the user has trusted by hand, one per server address (host and port). They live in
/// the device's settings store beside the server address, under "certificatepins/<host>:<port>",
/// as the SHA-256 fingerprint of the certificate. A pinned address accepts that certificate and no
/// other, whoever signed it.
class CertificatePins final
{
public:
    CertificatePins() = delete;

    static constexpr const char *SETTINGS_GROUP = "certificatepins";

    /// "host:port" of an https address, the port 443 when the address names none; "" for any other
    /// address.
    [[nodiscard]] static QString addressOf(const QUrl &url);
    /// The fingerprint pinned for that address; "" when none is.
    [[nodiscard]] static QString pinned(const QString &address);
    /// Trusts this certificate at that address from now on, replacing any earlier one. False when
    /// the settings store could not be written.
    [[nodiscard]] static bool pin(const QString &address, const QSslCertificate &certificate);

    /// The SHA-256 fingerprint as people compare it: upper-case hex pairs joined by colons.
    [[nodiscard]] static QString fingerprint(const QSslCertificate &certificate);
    /// The names the certificate was issued for: its DNS and IP alternative names, else its common
    /// name.
    [[nodiscard]] static QStringList issuedFor(const QSslCertificate &certificate);

    /// Whether these errors only say that nobody this device trusts vouches for the certificate, so
    /// that a pin may stand in for that voucher. A wrong host name, an expired or revoked
    /// certificate and every other fault stay faults.
    [[nodiscard]] static bool onlyUnvouched(const QList<QSslError> &errors);
};
