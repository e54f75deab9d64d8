/*
 * Keeps one trusted certificate fingerprint per https server in QSettings and helps decide when
 * such a pin may count. addressOf() yields the address that pinned() and pin() take, and
 * fingerprint() yields the text that pin() stores, so a certificate matches when its fingerprint()
 * equals pinned(). An empty string stands for no address, no pin or a null certificate, so a
 * comparison must rule out empty values first.
 */
#include "business/CertificatePins.h"

#include <QCryptographicHash>
#include <QSettings>

namespace {

// The store of the server address: the same organisation and application.
const QString kOrganization = QStringLiteral("Ornavel");
const QString kApplication = QStringLiteral("Ornavel");

QString key(const QString &address)
{
    // Slashes would nest groups; an address has none, but a key must never climb out of the group.
    QString k = address;
    k.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QLatin1String(CertificatePins::SETTINGS_GROUP) + QLatin1Char('/') + k;
}

} // namespace

QString CertificatePins::addressOf(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return QString();
    const QString host = url.host().toLower();
    // An IPv6 host gets brackets to keep its colons apart from the port: ::1 without a port
    // becomes [::1]:443.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(url.port(443));
}

QString CertificatePins::pinned(const QString &address)
{
    if (address.isEmpty())
        return QString();
    const QSettings settings(kOrganization, kApplication);
    // Upper case without outer blanks is the form fingerprint() gives, so a plain string
    // comparison works.
    return settings.value(key(address)).toString().trimmed().toUpper();
}

bool CertificatePins::pin(const QString &address, const QSslCertificate &certificate)
{
    if (address.isEmpty() || certificate.isNull())
        return false;
    QSettings settings(kOrganization, kApplication);
    settings.setValue(key(address), fingerprint(certificate));
    // setValue() may change only memory, so the write is forced here for status() to report its
    // failure.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString CertificatePins::fingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return QString();
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QString out;
    // A SHA-256 digest has 32 bytes, hence 64 hex digits and 31 colons: 95 characters within the
    // 96 reserved.
    out.reserve(hex.size() * 3 / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        if (i > 0)
            out += QLatin1Char(':');
        out += QLatin1String(hex.mid(i, 2));
    }
    return out;
}

QStringList CertificatePins::issuedFor(const QSslCertificate &certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) && !names.contains(it.value()))
            names.append(it.value());
    }
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names;
}

// One error outside the list settles the answer as false; an empty list gives true.
bool CertificatePins::onlyUnvouched(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            break;
        default:
            return false;
        }
    }
    return true;
}
