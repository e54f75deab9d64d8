/*
 * Turns a user's saved profile into a live PostgreSQL or SQLite connection. open() gets the
 * profile from the profile service, which checks the session and opens the password, and then
 * branches on the database type. The connection object exists before the database is contacted and
 * takes the raw handle at once, so its destructor releases the handle on success and on failure
 * alike. A SQLite path must resolve to an existing file below the folder of the gateway's own
 * store.
 */
#include "operations/UserConnection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace ornavel::gateway {

namespace {

// A SQLite target is one file and nothing else: no ATTACH to reach another one.
int refuseAttach(void *, int action, const char *, const char *, const char *, const char *)
{
    // SQLite asks this while it compiles a statement; SQLITE_DENY makes the compile fail with an
    // error, so the statement never starts.
    return (action == SQLITE_ATTACH || action == SQLITE_DETACH) ? SQLITE_DENY : SQLITE_OK;
}

Error connectError(const QString &message)
{
    return Error{ErrorKind::Invalid, message};
}

} // namespace

UserConnection::~UserConnection()
{
    if (m_pg)
        PQfinish(m_pg);
    // The v2 close accepts a handle that still has unfinalized statements and frees it once the
    // last of them is finalized.
    if (m_sqlite)
        sqlite3_close_v2(m_sqlite);
}

Result<std::unique_ptr<UserConnection>> UserConnection::open(GatewayServices &services,
                                                             const SessionInfo &session, qint64 connectionId)
{
    Result<ConnectionProfile> profile = services.profiles().get(session, connectionId);
    if (!profile.ok())
        return profile.error();
    std::unique_ptr<UserConnection> connection(new UserConnection);
    connection->m_profile = std::move(profile).value();
    // Refers into the heap object, so it stays valid while the unique_ptr is moved.
    const ConnectionProfile &p = connection->m_profile;
    // Stored values such as " pg " match as "PG".
    const QString type = p.DB_TYPE_CD.trimmed().toUpper();
    if (type == QLatin1String("PG")) {
        connection->m_kind = Kind::Postgres;
        // These byte arrays must live until the connect call returns, since `values` holds bare
        // pointers into them.
        const QByteArray host = p.DB_HOST_NAME.trimmed().toUtf8();
        const QByteArray port = p.DB_PORT_ID.trimmed().toUtf8();
        const QByteArray name = p.DB_NAME.trimmed().toUtf8();
        const QByteArray user = p.DB_USER_NAME.trimmed().toUtf8();
        // Not trimmed like the others, because blanks can be part of a password.
        const QByteArray password = p.DB_USER_PASSWORD.toUtf8();
        // Keyword/value arrays: no user text is ever parsed as connect options.
        std::vector<const char *> keys{"host",
                                       "port",
                                       "dbname",
                                       "user",
                                       "password",
                                       "connect_timeout",
                                       "client_encoding",
                                       "application_name"};
        std::vector<const char *> values{host.constData(), port.constData(),     name.constData(),
                                         user.constData(), password.constData(), "10",
                                         "UTF8",           "ornavel-gateway"};
        // libpq finds the end of the arrays by the null keyword.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // The final 0 keeps libpq from expanding a dbname that looks like a connection string.
        connection->m_pg = PQconnectdbParams(keys.data(), values.data(), 0);
        // A failed connect still yields a handle, which holds the message. The text is copied out
        // before the connection object is destroyed on return.
        if (PQstatus(connection->m_pg) != CONNECTION_OK) {
            return connectError(QStringLiteral("Cannot connect to the database: %1")
                                    .arg(QString::fromUtf8(PQerrorMessage(connection->m_pg)).trimmed()));
        }
        return connection;
    }
    if (type == QLatin1String("SQLITE")) {
        connection->m_kind = Kind::Sqlite;
        const QDir dataDir = QFileInfo(services.store().filePath()).absoluteDir();
        const QString relative = p.DB_NAME.trimmed();
        const QString path = QDir::cleanPath(dataDir.absoluteFilePath(relative));
        // Resolves symbolic links and gives an empty string when the file does not exist.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // The slash stops prefix matches on sibling folders: with root "/srv/data/", the file
        // "/srv/data2/a.db" is refused.
        const QString root = dataDir.canonicalPath() + QLatin1Char('/');
        // The last condition keeps a profile from naming the gateway's own store file, which lies
        // in the same folder.
        if (relative.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root) ||
            canonical == QFileInfo(services.store().filePath()).canonicalFilePath()) {
            return connectError(
                QStringLiteral("The SQLite database \"%1\" is not a file in the gateway's data folder.")
                    .arg(relative));
        }
        sqlite3 *db = nullptr;
        // Without SQLITE_OPEN_CREATE no new file is made. NOMUTEX means that the handle must not
        // be used by two threads at once.
        const int rc = sqlite3_open_v2(canonical.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // Stored before the check, because SQLite usually returns a handle on failure as well, and
        // it has to be closed.
        connection->m_sqlite = db;
        if (rc != SQLITE_OK) {
            return connectError(QStringLiteral("Cannot open the SQLite database: %1")
                                    .arg(QString::fromUtf8(sqlite3_errmsg(db))));
        }
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_set_authorizer(db, &refuseAttach, nullptr);
        // Waits up to five seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db, 5000);
        return connection;
    }
    return connectError(
        QStringLiteral("The database type \"%1\" is not supported; use SQLITE or PG.").arg(p.DB_TYPE_CD));
}

} // namespace ornavel::gateway
