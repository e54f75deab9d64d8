#include "store/Store.h"

#include "store/UserNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ornavel::gateway {

// The statements prepared on a store's connections. Whichever ends first, the thread or the
// store, finalizes them before Qt SQL closes the connection: a connection that still has a
// statement does not close, and is lost.
struct StoreStatements
{
    std::mutex mutex;
    std::vector<sqlite3_stmt *> statements;

    void add(sqlite3_stmt *statement)
    {
        const std::lock_guard lock(mutex);
        statements.push_back(statement);
    }
    void finalize(sqlite3_stmt *statement)
    {
        const std::lock_guard lock(mutex);
        const auto it = std::find(statements.begin(), statements.end(), statement);
        if (it == statements.end())
            return;
        sqlite3_finalize(statement);
        statements.erase(it);
    }
    void finalizeAll()
    {
        const std::lock_guard lock(mutex);
        for (sqlite3_stmt *statement : statements)
            sqlite3_finalize(statement);
        statements.clear();
    }
};

namespace {

// The reads made on every request, run through SQLite itself on statements prepared once per
// connection: preparing costs more than running them, and Qt SQL's per-cell variants cost more
// than the rest of the read.
enum class RawQuery { Credentials, KeyCheck, Profiles };
QString rawQueryText(RawQuery query);

struct RawStatementEntry
{
    quint64 storeSerial;
    RawQuery query;
    sqlite3_stmt *statement;
    std::weak_ptr<StoreStatements> owner;
};

// This thread's SQLite handle for a store, found without Qt SQL's global connection registry.
struct HandleEntry
{
    quint64 storeSerial;
    sqlite3 *handle;
};

// Qt SQL connections belong to the thread that made them: each thread removes its own on exit.
struct ThreadConnections
{
    std::vector<QString> names;
    std::vector<RawStatementEntry> rawStatements;
    std::vector<HandleEntry> handles;
    ~ThreadConnections()
    {
        for (const RawStatementEntry &entry : rawStatements) {
            if (const std::shared_ptr<StoreStatements> owner = entry.owner.lock())
                owner->finalize(entry.statement);
        }
        for (const QString &name : names)
            QSqlDatabase::removeDatabase(name);
    }
};
thread_local ThreadConnections t_connections;

// The SQLite handle under a Qt SQL connection.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A statement of the hot reads on this thread's connection to a store, prepared on first use.
// Keyed by the store's serial, which no other store ever has. Callers reset it when done.
sqlite3_stmt *rawStatement(sqlite3 *handle, quint64 storeSerial,
                           const std::shared_ptr<StoreStatements> &owner, RawQuery query)
{
    if (!handle)
        return nullptr;
    for (const RawStatementEntry &entry : t_connections.rawStatements) {
        if (entry.storeSerial == storeSerial && entry.query == query)
            return entry.statement;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = rawQueryText(query).toUtf8();
    if (sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    owner->add(statement);
    t_connections.rawStatements.push_back({storeSerial, query, statement, owner});
    return statement;
}

// Resets a raw statement when the read is over, however it ends: a statement left stepping
// would hold its read snapshot into the next request.
struct StatementReset
{
    sqlite3_stmt *statement;
    ~StatementReset()
    {
        if (statement) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
};

std::string_view blobColumn(sqlite3_stmt *statement, int column)
{
    const void *data = sqlite3_column_blob(statement, column);
    return data ? std::string_view(static_cast<const char *>(data),
                                   std::size_t(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

std::string_view utf8Column(sqlite3_stmt *statement, int column)
{
    const unsigned char *text = sqlite3_column_text(statement, column);
    return text ? std::string_view(reinterpret_cast<const char *>(text),
                                   std::size_t(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

std::atomic<quint64> g_storeSerial{0};

Error storageError(const QString &what, const QSqlError &error)
{
    // Driver texts name tables and constraints, never bound values, so no secret leaks here.
    return Error{ErrorKind::Storage, what + QStringLiteral(": ") + error.text()};
}

QString columnOf(const ProfileTextField &field)
{
    return QString::fromLatin1(field.wireName).toLower();
}

QString profileColumns()
{
    QStringList columns;
    for (const ProfileTextField &field : profileTextFields()) {
        if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
            columns << columnOf(field);
    }
    return columns.join(QStringLiteral(", "));
}

// The schema, one step per version. A step runs once, in the transaction that records it.
const QStringList &migrationSteps()
{
    static const QStringList steps = [] {
        QStringList textColumns;
        for (const ProfileTextField &field : profileTextFields()) {
            if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
                textColumns << columnOf(field) + QStringLiteral(" TEXT NOT NULL DEFAULT ''");
        }
        return QStringList{
            QStringLiteral("CREATE TABLE users ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " name TEXT NOT NULL UNIQUE,"
                           " password_hash TEXT NOT NULL,"
                           " key_salt BLOB NOT NULL, key_nonce BLOB NOT NULL, key_wrapped BLOB NOT NULL,"
                           " key_opslimit INTEGER NOT NULL, key_memlimit INTEGER NOT NULL,"
                           " key_check BLOB NOT NULL,"
                           " created_at INTEGER NOT NULL);"
                           "CREATE TABLE profiles ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,") +
                textColumns.join(QStringLiteral(", ")) +
                QStringLiteral(", password_sealed BLOB,"
                               " updated_at INTEGER NOT NULL);"
                               "CREATE INDEX profiles_by_owner ON profiles(owner_id, id)"),
        };
    }();
    return steps;
}

Status execAll(QSqlDatabase &db, const QString &script)
{
    for (const QString &statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement))
            return storageError(QStringLiteral("Creating the store's tables failed"), query.lastError());
    }
    return {};
}

// One IMMEDIATE transaction: the write lock is taken up front, so two writers queue on the busy
// time-out instead of one failing when it tries to upgrade a read lock.
template <typename Body> auto inWriteTransaction(QSqlDatabase &db, Body &&body) -> decltype(body())
{
    {
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return storageError(QStringLiteral("The store is busy"), begin.lastError());
    }
    auto result = body();
    QSqlQuery end(db);
    if (!result.ok()) {
        (void)end.exec(QStringLiteral("ROLLBACK"));
        return result;
    }
    if (!end.exec(QStringLiteral("COMMIT"))) {
        const QSqlError error = end.lastError();
        QSqlQuery rollback(db);
        (void)rollback.exec(QStringLiteral("ROLLBACK"));
        return storageError(QStringLiteral("Saving to the store failed"), error);
    }
    return result;
}

UserRecord userFrom(const QSqlQuery &query)
{
    UserRecord user;
    user.id = query.value(0).toLongLong();
    user.name = query.value(1).toString();
    user.passwordHash = query.value(2).toString().toUtf8();
    user.key.salt = query.value(3).toByteArray();
    user.key.nonce = query.value(4).toByteArray();
    user.key.ciphertext = query.value(5).toByteArray();
    user.key.opsLimit = query.value(6).toULongLong();
    user.key.memLimit = query.value(7).toULongLong();
    user.key.check = query.value(8).toByteArray();
    user.createdAt = query.value(9).toLongLong();
    return user;
}

const QString userSelect = QStringLiteral("SELECT id, name, password_hash, key_salt, key_nonce, key_wrapped,"
                                          " key_opslimit, key_memlimit, key_check, created_at FROM users ");

StoredProfile profileFrom(const QSqlQuery &query)
{
    StoredProfile stored;
    stored.fields.CONNECTION_ID = query.value(0).toLongLong();
    stored.fields.USERGUID = query.value(1).toLongLong();
    int column = 2;
    for (const ProfileTextField &field : profileTextFields()) {
        if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
            stored.fields.*field.member = query.value(column++).toString();
    }
    stored.sealedPassword = query.value(column).toByteArray();
    return stored;
}

QString profileSelect()
{
    return QStringLiteral("SELECT id, owner_id, ") + profileColumns() +
           QStringLiteral(", password_sealed FROM profiles ");
}

QString rawQueryText(RawQuery query)
{
    switch (query) {
    case RawQuery::Credentials:
        return QStringLiteral("SELECT password_hash, key_check FROM users WHERE id = ?");
    case RawQuery::KeyCheck:
        return QStringLiteral("SELECT key_check FROM users WHERE id = ?");
    case RawQuery::Profiles:
        break;
    }
    return profileSelect() + QStringLiteral("WHERE owner_id = ? ORDER BY id");
}

// Binds a text as a value that is never NULL, since the columns are NOT NULL.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

QVariant blobValue(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(bytes);
}

// Whether the owner exists and still has the data key the caller sealed with.
Result<bool> keyIsCurrent(QSqlDatabase &db, qint64 ownerId, const QByteArray &keyCheck)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT key_check FROM users WHERE id = ?"));
    query.addBindValue(ownerId);
    if (!query.exec())
        return storageError(QStringLiteral("Reading the user failed"), query.lastError());
    return query.next() && query.value(0).toByteArray() == keyCheck;
}

Error sessionExpired()
{
    return Error{ErrorKind::SessionExpired,
                 QStringLiteral("Your session is no longer valid. Please log in again.")};
}

Error profileNotFound()
{
    return Error{ErrorKind::NotFound, QStringLiteral("The connection profile does not exist.")};
}

} // namespace

Store::Store(QString filePath, int busyTimeoutMs)
    : m_filePath(std::move(filePath)), m_serial(g_storeSerial.fetch_add(1) + 1),
      m_statements(std::make_shared<StoreStatements>()),
      m_connectionPrefix(QStringLiteral("ornavel-store-%1-").arg(m_serial)), m_busyTimeoutMs(busyTimeoutMs)
{
}

Store::~Store()
{
    m_statements->finalizeAll();
    QMutexLocker locker(&m_namesMutex);
    for (const QString &name : std::as_const(m_connectionNames))
        QSqlDatabase::removeDatabase(name);
}

int Store::currentSchemaVersion()
{
    return int(migrationSteps().size());
}

Result<std::shared_ptr<Store>> Store::open(const StoreOptions &options)
{
    if (options.dataDir.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("No data folder is configured.")};
    QDir dir(options.dataDir);
    if (!QFileInfo::exists(options.dataDir)) {
        if (!QDir().mkpath(options.dataDir))
            return Error{ErrorKind::Storage,
                         QStringLiteral("Cannot create the data folder %1.").arg(options.dataDir)};
        QFile::setPermissions(options.dataDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!QFileInfo(options.dataDir).isDir())
        return Error{ErrorKind::Storage, QStringLiteral("%1 is not a folder.").arg(options.dataDir)};
    const QString path = dir.absoluteFilePath(options.fileName);
    if (!QFileInfo::exists(path)) {
        // Owner-only from the first byte; SQLite gives its -wal and -shm files the same mode.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (!QFileInfo::exists(path))
                return Error{ErrorKind::Storage,
                             QStringLiteral("Cannot create the store file %1.").arg(path)};
        }
    }
    std::shared_ptr<Store> store(new Store(path, options.busyTimeoutMs));
    const Result<QSqlDatabase> db = store->connection();
    if (!db.ok())
        return db.error();
    if (const Status migrated = store->migrate(); !migrated.ok())
        return migrated.error();
    return store;
}

Result<QSqlDatabase> Store::connection() const
{
    const QString name =
        m_connectionPrefix +
        QString::number(qulonglong(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid())
        return Error{ErrorKind::Storage, QStringLiteral("The SQLite driver of Qt SQL is not available.")};
    db.setDatabaseName(m_filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    if (!db.open())
        return storageError(QStringLiteral("Cannot open the store file"), db.lastError());
    {
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
            return storageError(QStringLiteral("Cannot set up the store file"), pragma.lastError());
        // WAL lets readers go on while one writer writes; it is a property of the file.
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return storageError(QStringLiteral("Cannot set up the store file"), pragma.lastError());
    }
    {
        QMutexLocker locker(&m_namesMutex);
        if (!m_connectionNames.contains(name))
            m_connectionNames << name;
    }
    if (std::find(t_connections.names.begin(), t_connections.names.end(), name) == t_connections.names.end())
        t_connections.names.push_back(name);
    return db;
}

template <typename Body> auto Store::write(Body &&body) const
{
    using Outcome = decltype(body(std::declval<QSqlDatabase &>()));
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return Outcome(connected.error());
    QSqlDatabase db = connected.value();
    return inWriteTransaction(db, [&] { return body(db); });
}

Status Store::migrate()
{
    return write([&](QSqlDatabase &db) -> Status {
        QSqlQuery query(db);
        if (!query.exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
            return storageError(QStringLiteral("Cannot read the store's version"), query.lastError());
        int version = 0;
        if (!query.exec(QStringLiteral("SELECT version FROM schema_version")))
            return storageError(QStringLiteral("Cannot read the store's version"), query.lastError());
        bool haveRow = false;
        if (query.next()) {
            version = query.value(0).toInt();
            haveRow = true;
        }
        query.finish();
        const QStringList &steps = migrationSteps();
        if (version > steps.size()) {
            return Error{
                ErrorKind::Storage,
                QStringLiteral("The store file was written by a newer gateway (schema %1; this one knows up "
                               "to %2).")
                    .arg(version)
                    .arg(steps.size())};
        }
        for (int step = version; step < steps.size(); ++step) {
            if (const Status done = execAll(db, steps.at(step)); !done.ok())
                return done;
        }
        if (version == steps.size() && haveRow)
            return {};
        QSqlQuery record(db);
        if (!record.exec(
                haveRow
                    ? QStringLiteral("UPDATE schema_version SET version = %1").arg(steps.size())
                    : QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(steps.size())))
            return storageError(QStringLiteral("Cannot record the store's version"), record.lastError());
        return {};
    });
}

int Store::schemaVersion() const
{
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return -1;
    QSqlQuery query(connected.value());
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

Status Store::check() const
{
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(m_filePath);
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, std::min(m_busyTimeoutMs, 2000));
        sqlite3_stmt *statement = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_finalize(statement);
    }
    const QString reason =
        rc == SQLITE_OK ? QString() : QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return Error{ErrorKind::Storage, QStringLiteral("The store file cannot be read: %1").arg(reason)};
    return {};
}

Result<qint64> Store::insertUser(const UserRecord &user,
                                 const std::function<Result<WrappedKeyRecord>(qint64 id)> &wrapKey)
{
    return write([&](QSqlDatabase &db) -> Result<qint64> {
        // Unique without regard to case or normal form; the IMMEDIATE transaction keeps a second
        // writer from slipping in between this check and the insert.
        const QString wanted = UserNames::foldKey(user.name);
        QSqlQuery exists(db);
        exists.setForwardOnly(true);
        if (!exists.exec(QStringLiteral("SELECT name FROM users")))
            return storageError(QStringLiteral("Reading the users failed"), exists.lastError());
        while (exists.next()) {
            const QString taken = exists.value(0).toString();
            if (UserNames::foldKey(taken) == wanted)
                return Error{ErrorKind::Conflict,
                             QStringLiteral("A user named %1 already exists.").arg(taken)};
        }
        exists.finish();

        QSqlQuery insert(db);
        // The key columns get placeholders until the key is wrapped with the new id.
        insert.prepare(
            QStringLiteral("INSERT INTO users (name, password_hash, key_salt, key_nonce, key_wrapped,"
                           " key_opslimit, key_memlimit, key_check, created_at)"
                           " VALUES (?, ?, x'', x'', x'', 0, 0, x'', ?)"));
        insert.addBindValue(user.name);
        insert.addBindValue(QString::fromUtf8(user.passwordHash));
        insert.addBindValue(user.createdAt != 0 ? user.createdAt : QDateTime::currentSecsSinceEpoch());
        if (!insert.exec())
            return storageError(QStringLiteral("Adding the user failed"), insert.lastError());
        const qint64 id = insert.lastInsertId().toLongLong();
        Result<WrappedKeyRecord> key = wrapKey(id);
        if (!key.ok())
            return key.error();
        QSqlQuery update(db);
        update.prepare(
            QStringLiteral("UPDATE users SET key_salt = ?, key_nonce = ?, key_wrapped = ?, key_opslimit = ?,"
                           " key_memlimit = ?, key_check = ? WHERE id = ?"));
        update.addBindValue(key.value().salt);
        update.addBindValue(key.value().nonce);
        update.addBindValue(key.value().ciphertext);
        update.addBindValue(qint64(key.value().opsLimit));
        update.addBindValue(qint64(key.value().memLimit));
        update.addBindValue(key.value().check);
        update.addBindValue(id);
        if (!update.exec())
            return storageError(QStringLiteral("Adding the user failed"), update.lastError());
        return id;
    });
}

Result<UserRecord> Store::userByName(const QString &typedName) const
{
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return connected.error();
    const QString name = UserNames::canonical(typedName);
    // A name stored before names were kept in NFC is still found in the form it was typed in.
    QStringList forms{name};
    if (typedName.trimmed() != name)
        forms << typedName.trimmed();
    for (const QString &form : std::as_const(forms)) {
        QSqlQuery query(connected.value());
        query.setForwardOnly(true);
        query.prepare(userSelect + QStringLiteral("WHERE name = ?"));
        query.addBindValue(form);
        if (!query.exec())
            return storageError(QStringLiteral("Reading the user failed"), query.lastError());
        if (query.next())
            return userFrom(query);
    }
    return Error{ErrorKind::NotFound, QStringLiteral("There is no user named %1.").arg(name)};
}

Result<UserRecord> Store::userById(qint64 id) const
{
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return connected.error();
    QSqlQuery query(connected.value());
    query.setForwardOnly(true);
    query.prepare(userSelect + QStringLiteral("WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        return storageError(QStringLiteral("Reading the user failed"), query.lastError());
    if (!query.next())
        return Error{ErrorKind::NotFound, QStringLiteral("There is no user with id %1.").arg(id)};
    return userFrom(query);
}

Result<QList<UserRecord>> Store::users() const
{
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return connected.error();
    QSqlQuery query(connected.value());
    query.setForwardOnly(true);
    if (!query.exec(userSelect + QStringLiteral("ORDER BY name")))
        return storageError(QStringLiteral("Reading the users failed"), query.lastError());
    QList<UserRecord> list;
    while (query.next())
        list << userFrom(query);
    return list;
}

Status Store::removeUser(qint64 id)
{
    return write([&](QSqlDatabase &db) -> Status {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM users WHERE id = ?"));
        query.addBindValue(id);
        if (!query.exec())
            return storageError(QStringLiteral("Removing the user failed"), query.lastError());
        if (query.numRowsAffected() != 1)
            return Error{ErrorKind::NotFound, QStringLiteral("There is no user with id %1.").arg(id)};
        return {};
    });
}

namespace {

Status writeSecrets(QSqlDatabase &db, qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("UPDATE users SET password_hash = ?, key_salt = ?, key_nonce = ?, key_wrapped = ?,"
                       " key_opslimit = ?, key_memlimit = ?, key_check = ? WHERE id = ?"));
    query.addBindValue(QString::fromUtf8(passwordHash));
    query.addBindValue(key.salt);
    query.addBindValue(key.nonce);
    query.addBindValue(key.ciphertext);
    query.addBindValue(qint64(key.opsLimit));
    query.addBindValue(qint64(key.memLimit));
    query.addBindValue(key.check);
    query.addBindValue(id);
    if (!query.exec())
        return storageError(QStringLiteral("Changing the password failed"), query.lastError());
    if (query.numRowsAffected() != 1)
        return Error{ErrorKind::NotFound, QStringLiteral("There is no user with id %1.").arg(id)};
    return {};
}

} // namespace

Status Store::updateUserSecrets(qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    return write([&](QSqlDatabase &db) -> Status { return writeSecrets(db, id, passwordHash, key); });
}

Result<int> Store::resetUserSecrets(qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    return write([&](QSqlDatabase &db) -> Result<int> {
        if (const Status written = writeSecrets(db, id, passwordHash, key); !written.ok())
            return written.error();
        QSqlQuery clear(db);
        clear.prepare(QStringLiteral("UPDATE profiles SET password_sealed = NULL, updated_at = ?"
                                     " WHERE owner_id = ? AND password_sealed IS NOT NULL"));
        clear.addBindValue(QDateTime::currentSecsSinceEpoch());
        clear.addBindValue(id);
        if (!clear.exec())
            return storageError(QStringLiteral("Clearing the saved passwords failed"), clear.lastError());
        return clear.numRowsAffected();
    });
}

sqlite3 *Store::handle() const
{
    std::vector<HandleEntry> &handles = t_connections.handles;
    for (const HandleEntry &entry : handles) {
        if (entry.storeSerial == m_serial)
            return entry.handle;
    }
    const Result<QSqlDatabase> connected = connection();
    sqlite3 *opened = connected.ok() ? handleOf(connected.value()) : nullptr;
    if (opened) {
        // Stores made and dropped one after another (tests) leave entries no one will ask for.
        if (handles.size() >= 8)
            handles.erase(handles.begin());
        handles.push_back({m_serial, opened});
    }
    return opened;
}

Error Store::rawReadError(const char *what) const
{
    sqlite3 *h = handle();
    return Error{ErrorKind::Storage,
                 QStringLiteral("%1 failed: %2")
                     .arg(QLatin1String(what), h ? QString::fromUtf8(sqlite3_errmsg(h))
                                                 : QStringLiteral("the store cannot be opened"))};
}

Status Store::visitProfilesOf(qint64 ownerId,
                              const std::function<Status(const StoredProfileView &)> &visit) const
{
    sqlite3_stmt *statement = rawStatement(handle(), m_serial, m_statements, RawQuery::Profiles);
    if (!statement)
        return rawReadError("Reading the connection profiles");
    const StatementReset reset{statement};
    sqlite3_bind_int64(statement, 1, ownerId);
    StoredProfileView view;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        view.id = sqlite3_column_int64(statement, 0);
        view.ownerId = sqlite3_column_int64(statement, 1);
        int column = 2;
        const auto &fields = profileTextFields();
        for (std::size_t k = 0; k < fields.size(); ++k) {
            view.texts[k] = fields[k].member == &ConnectionProfile::DB_USER_PASSWORD
                                ? std::string_view()
                                : utf8Column(statement, column++);
        }
        view.sealedPassword = blobColumn(statement, column);
        if (const Status visited = visit(view); !visited.ok())
            return visited;
    }
    if (status != SQLITE_DONE)
        return rawReadError("Reading the connection profiles");
    return {};
}

Result<SessionCredentials> Store::credentialsOf(qint64 userId) const
{
    sqlite3_stmt *statement = rawStatement(handle(), m_serial, m_statements, RawQuery::Credentials);
    if (!statement)
        return rawReadError("Reading the user");
    const StatementReset reset{statement};
    sqlite3_bind_int64(statement, 1, userId);
    const int status = sqlite3_step(statement);
    if (status == SQLITE_DONE)
        return Error{ErrorKind::NotFound, QStringLiteral("There is no user with id %1.").arg(userId)};
    if (status != SQLITE_ROW)
        return rawReadError("Reading the user");
    const std::string_view hash = utf8Column(statement, 0);
    const std::string_view check = blobColumn(statement, 1);
    return SessionCredentials{QByteArray(hash.data(), qsizetype(hash.size())),
                              QByteArray(check.data(), qsizetype(check.size()))};
}

Result<bool> Store::keyCheckIsCurrent(qint64 userId, const QByteArray &keyCheck) const
{
    sqlite3_stmt *statement = rawStatement(handle(), m_serial, m_statements, RawQuery::KeyCheck);
    if (!statement)
        return rawReadError("Reading the user");
    const StatementReset reset{statement};
    sqlite3_bind_int64(statement, 1, userId);
    const int status = sqlite3_step(statement);
    if (status == SQLITE_DONE)
        return false;
    if (status != SQLITE_ROW)
        return rawReadError("Reading the user");
    return blobColumn(statement, 0) == std::string_view(keyCheck.constData(), std::size_t(keyCheck.size()));
}

Result<StoredProfile> Store::profile(qint64 id, qint64 ownerId) const
{
    Result<QSqlDatabase> connected = connection();
    if (!connected.ok())
        return connected.error();
    QSqlQuery query(connected.value());
    query.setForwardOnly(true);
    query.prepare(profileSelect() + QStringLiteral("WHERE id = ? AND owner_id = ?"));
    query.addBindValue(id);
    query.addBindValue(ownerId);
    if (!query.exec())
        return storageError(QStringLiteral("Reading the connection profile failed"), query.lastError());
    if (!query.next())
        return profileNotFound();
    return profileFrom(query);
}

Result<qint64> Store::insertProfile(qint64 ownerId, const QByteArray &keyCheck,
                                    const ConnectionProfile &fields,
                                    const std::function<Result<QByteArray>(qint64 id)> &seal)
{
    return write([&](QSqlDatabase &db) -> Result<qint64> {
        const Result<bool> current = keyIsCurrent(db, ownerId, keyCheck);
        if (!current.ok())
            return current.error();
        if (!current.value())
            return sessionExpired();
        QStringList marks;
        for (int i = 0; i < int(profileTextFields().size()) - 1; ++i)
            marks << QStringLiteral("?");
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO profiles (owner_id, ") + profileColumns() +
                       QStringLiteral(", updated_at) VALUES (?, ") + marks.join(QStringLiteral(", ")) +
                       QStringLiteral(", ?)"));
        insert.addBindValue(ownerId);
        for (const ProfileTextField &field : profileTextFields()) {
            if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
                insert.addBindValue(textValue(fields.*field.member));
        }
        insert.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (!insert.exec())
            return storageError(QStringLiteral("Saving the connection profile failed"), insert.lastError());
        const qint64 id = insert.lastInsertId().toLongLong();
        const Result<QByteArray> sealed = seal(id);
        if (!sealed.ok())
            return sealed.error();
        if (!sealed.value().isEmpty()) {
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE profiles SET password_sealed = ? WHERE id = ?"));
            update.addBindValue(sealed.value());
            update.addBindValue(id);
            if (!update.exec())
                return storageError(QStringLiteral("Saving the connection profile failed"),
                                    update.lastError());
        }
        return id;
    });
}

Status Store::updateProfile(qint64 ownerId, const QByteArray &keyCheck, const ConnectionProfile &fields,
                            const std::optional<QByteArray> &sealedPassword)
{
    return write([&](QSqlDatabase &db) -> Status {
        const Result<bool> current = keyIsCurrent(db, ownerId, keyCheck);
        if (!current.ok())
            return current.error();
        if (!current.value())
            return sessionExpired();
        QStringList sets;
        for (const ProfileTextField &field : profileTextFields()) {
            if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
                sets << columnOf(field) + QStringLiteral(" = ?");
        }
        QSqlQuery update(db);
        if (sealedPassword)
            sets << QStringLiteral("password_sealed = ?");
        update.prepare(QStringLiteral("UPDATE profiles SET ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(", updated_at = ? WHERE id = ? AND owner_id = ?"));
        for (const ProfileTextField &field : profileTextFields()) {
            if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
                update.addBindValue(textValue(fields.*field.member));
        }
        if (sealedPassword)
            update.addBindValue(blobValue(*sealedPassword));
        update.addBindValue(QDateTime::currentSecsSinceEpoch());
        update.addBindValue(fields.CONNECTION_ID);
        update.addBindValue(ownerId);
        if (!update.exec())
            return storageError(QStringLiteral("Saving the connection profile failed"), update.lastError());
        if (update.numRowsAffected() != 1)
            return profileNotFound();
        return {};
    });
}

Status Store::deleteProfile(qint64 id, qint64 ownerId)
{
    return write([&](QSqlDatabase &db) -> Status {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM profiles WHERE id = ? AND owner_id = ?"));
        query.addBindValue(id);
        query.addBindValue(ownerId);
        if (!query.exec())
            return storageError(QStringLiteral("Deleting the connection profile failed"), query.lastError());
        if (query.numRowsAffected() != 1)
            return profileNotFound();
        return {};
    });
}

} // namespace ornavel::gateway
