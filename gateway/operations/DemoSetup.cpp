/*
 * Prepares a ready-to-use demo: a sample database file, a user with a random password, and a saved
 * connection profile for that user. The steps build on each other, since the profile can be saved
 * only through a session and a session needs the new user's login. The first failure returns its
 * error and leaves the finished steps in place; the next run removes the user again before adding
 * it.
 */
#include "operations/DemoSetup.h"

#include "targets/DemoDatabase.h"

#include <QDir>

#include <sodium.h>

namespace ornavel::gateway {

Result<DemoAccount> setUpDemo(GatewayServices &services, const QString &dataDir)
{
    DemoAccount demo;
    demo.userName = QStringLiteral("demo");
    demo.databaseFile = QDir(dataDir).filePath(QLatin1String(demoDatabaseFile));
    if (const Status written = createDemoDatabase(demo.databaseFile); !written.ok())
        return written.error();

    // 96 random bits, as 16 characters that survive any terminal and shell.
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    // Twelve bytes make four groups of three, and each group becomes four characters, hence 16
    // without padding. The URL alphabet has "-" and "_" in place of "+" and "/".
    demo.password = QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // sodium_memzero is not optimised away as a plain memset on a dying buffer can be.
    sodium_memzero(bytes, sizeof bytes);

    UserAdmin &users = services.users();
    const Status removed = users.remove(demo.userName);
    // NotFound is the normal case on a first run.
    if (!removed.ok() && removed.kind() != ErrorKind::NotFound)
        return removed.error();
    const Result<qint64> added = users.add(demo.userName, demo.password);
    if (!added.ok())
        return added.error();
    demo.userId = added.value();

    // The profile's password is sealed with the user's data key, which only a login opens.
    const Result<LoginSuccess> login =
        services.authenticator().login(demo.userName, demo.password, QStringLiteral("127.0.0.1"));
    if (!login.ok())
        return login.error();
    const std::optional<SessionInfo> session = services.sessions().touch(login.value().token);
    // Removed before the check below, so no demo session stays open on either path. The optional
    // keeps its own SessionInfo for save().
    services.sessions().remove(login.value().token);
    if (!session)
        return Error{ErrorKind::SessionExpired, QStringLiteral("The demo user's session ended at once.")};
    ConnectionProfile profile;
    profile.DB_TYPE_CD = QStringLiteral("SQLITE");
    profile.CONNECTION_NAME = QStringLiteral("Demo shop");
    profile.CONNECTION_DESCRIPTION = QStringLiteral("Sample SQLite database made by ornavel-gateway demo");
    // Only the file name is stored here; the full path goes to the caller in databaseFile.
    profile.DB_NAME = QLatin1String(demoDatabaseFile);
    profile.CONNECTION_GROUP_NAME = QStringLiteral("Demo");
    profile.CONNECTION_ENV_CD = QStringLiteral("DEV");
    const Result<qint64> saved = services.profiles().save(*session, profile);
    if (!saved.ok())
        return saved.error();
    demo.profileId = saved.value();
    return demo;
}

} // namespace ornavel::gateway
