/*
 * Makes P-256 test identities by running openssl in a directory the caller names, then reading the
 * resulting PEM files back into Qt objects. The three makers share one path: fix the file names,
 * run openssl, load certificate and key. Failure travels as text in the identity's error field,
 * and later steps pass it on untouched, so a caller checks once at the end. An authority has to
 * exist before anything is signed by it, and its files must still be on disk then, because openssl
 * reads them by path.
 */
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace ornavel::test {

namespace {

// Blocks until openssl ends and returns an empty string on success, otherwise a message for the
// identity's error field. A start that takes over 10 seconds or a run over 60 counts as failure,
// like a crash or a non-zero exit code.
QString run(const QStringList &args)
{
    QProcess openssl;
    // openssl reports problems on stderr; merging the channels lets the single readAll below pick
    // them up for the message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    if (!openssl.waitForStarted(10000))
        return QStringLiteral("the openssl command cannot be started: ") + openssl.errorString();
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
    return QString();
}

// P-256 keys: quick to make, and every TLS stack takes them.
QStringList newKey()
{
    // -nodes leaves the key file unencrypted, so openssl asks for no passphrase and the key loads
    // without one.
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

TlsIdentity load(TlsIdentity identity)
{
    // An earlier openssl failure is kept, so its message is not replaced by a vaguer one about
    // unreadable files.
    if (!identity.error.isEmpty())
        return identity;
    QFile cert(identity.certificateFile);
    QFile key(identity.keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        identity.error = QStringLiteral("the files openssl made cannot be read");
        return identity;
    }
    identity.certificate = QSslCertificate(cert.readAll());
    // The algorithm has to match the key type newKey asks for; another type there needs a change
    // here too.
    identity.key = QSslKey(key.readAll(), QSsl::Ec);
    if (identity.certificate.isNull() || identity.key.isNull())
        identity.error = QStringLiteral("the certificate or key openssl made does not load");
    return identity;
}

// Only works out paths: "server" gives server.pem and server.key. Reusing a name in the same
// directory reuses the same files.
TlsIdentity files(const QString &dir, const QString &name)
{
    TlsIdentity identity;
    identity.certificateFile = QDir(dir).filePath(name + QStringLiteral(".pem"));
    identity.keyFile = QDir(dir).filePath(name + QStringLiteral(".key"));
    return identity;
}

QString extensionFile(const QString &dir, const QString &name, const QStringList &altNames)
{
    const QString path = QDir(dir).filePath(name + QStringLiteral(".ext"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    if (!altNames.isEmpty())
        file.write("subjectAltName=" + altNames.join(QLatin1Char(',')).toUtf8() + '\n');
    return path;
}

} // namespace

QSslConfiguration TlsIdentity::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // The server does not ask clients for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

TlsIdentity selfSigned(const QString &dir, const QString &name, const QString &commonName,
                       const QStringList &altNames)
{
    TlsIdentity identity = files(dir, name);
    QStringList args{QStringLiteral("req"), QStringLiteral("-x509")};
    args << newKey() << QStringList{QStringLiteral("-keyout"), identity.keyFile,
                                    QStringLiteral("-out"),    identity.certificateFile,
                                    QStringLiteral("-days"),   QStringLiteral("2"),
                                    QStringLiteral("-subj"),   QStringLiteral("/CN=") + commonName};
    if (!altNames.isEmpty())
        args << QStringLiteral("-addext")
             << QStringLiteral("subjectAltName=") + altNames.join(QLatin1Char(','));
    identity.error = run(args);
    return load(identity);
}

TlsIdentity authority(const QString &dir, const QString &name, const QString &commonName)
{
    TlsIdentity identity = files(dir, name);
    QStringList args{QStringLiteral("req"), QStringLiteral("-x509")};
    // CA:TRUE and keyCertSign are what let verifiers accept this certificate as the issuer of
    // others.
    args << newKey()
         << QStringList{QStringLiteral("-keyout"), identity.keyFile,
                        QStringLiteral("-out"),    identity.certificateFile,
                        QStringLiteral("-days"),   QStringLiteral("2"),
                        QStringLiteral("-subj"),   QStringLiteral("/CN=") + commonName,
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    identity.error = run(args);
    return load(identity);
}

TlsIdentity signedBy(const TlsIdentity &ca, const QString &dir, const QString &name,
                     const QString &commonName, const QStringList &altNames)
{
    TlsIdentity identity = files(dir, name);
    const QString request = QDir(dir).filePath(name + QStringLiteral(".csr"));
    QStringList args{QStringLiteral("req")};
    args << newKey() << QStringList{QStringLiteral("-keyout"), identity.keyFile,
                                    QStringLiteral("-out"),    request,
                                    QStringLiteral("-subj"),   QStringLiteral("/CN=") + commonName};
    identity.error = run(args);
    // Signing needs the request file, so a failed first step ends here.
    if (!identity.error.isEmpty())
        return identity;
    const QString extensions = extensionFile(dir, name, altNames);
    // The extensions come from a file at signing time, as the request carries no alternative
    // names. -CAcreateserial makes the authority's serial number file if there is none yet.
    identity.error =
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
             QStringLiteral("-CA"), ca.certificateFile, QStringLiteral("-CAkey"), ca.keyFile,
             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), identity.certificateFile,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions});
    return load(identity);
}

QString fingerprintOf(const QSslCertificate &certificate)
{
    // The 32 digest bytes become 64 upper-case hex digits with 31 colons, 95 characters in all;
    // bytes 0x0a, 0xff would read 0A:FF.
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
    return QString::fromLatin1(hex);
}

} // namespace ornavel::test
