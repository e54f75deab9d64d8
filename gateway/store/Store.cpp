/*
 * Keeps users, wrapped keys, connection profiles, sessions and login counts in SQLite or
 * PostgreSQL. Store::open picks the backend and brings the schema up to date before it hands out
 * the Store. Requests then pass a body to read, or to write, which wraps it in a transaction,
 * rolls back when the body returns an error and repeats it after a transient failure. Bodies name
 * their statements through Sql and collect rows in visitors by column position, so the order of
 * values and columns must match the SQL. Profile lists are also cached by owner and version, under
 * m_listedMutex.
 */
#include "store/Store.h"

#include "store/StoreDatabase.h"
#include "store/StoreSql.h"
#include "store/UserNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace ornavel::gateway {

using storedb::Connection;
using storedb::Row;
using storedb::Sql;
using storedb::Value;

namespace {

Error storageError(const QString &what, const Status &failed)
{
    // Driver texts name tables and constraints, never bound values, so no secret leaks here.
    return Error{ErrorKind::Storage, what + QStringLiteral(": ") + failed.message()};
}

// Also the answer when the owner is gone or the key check no longer matches, since the caller then
// holds an outdated key and has to log in to get the current one.
Error sessionExpired()
{
    return Error{ErrorKind::SessionExpired,
                 QStringLiteral("Your session is no longer valid. Please log in again.")};
}

// Used where a statement given both a profile id and an owner id matches no row. The caller does
// not learn which of the two was wrong.
Error profileNotFound()
{
    return Error{ErrorKind::NotFound, QStringLiteral("The connection profile does not exist.")};
}

Error noSuchUser(qint64 id)
{
    return Error{ErrorKind::NotFound, QStringLiteral("There is no user with id %1.").arg(id)};
}

// Columns are read by position, so UserByName, UserById and Users must all select the same ten in
// this order.
UserRecord userFrom(const Row &row)
{
    UserRecord user;
    user.id = row.integer(0);
    user.name = row.text(1);
    user.passwordHash = row.byteArray(2);
    user.key.salt = row.byteArray(3);
    user.key.nonce = row.byteArray(4);
    user.key.ciphertext = row.byteArray(5);
    // The limits are unsigned in the record but stored as signed 64-bit numbers; the casts there
    // and back give the same value.
    user.key.opsLimit = quint64(row.integer(6));
    user.key.memLimit = quint64(row.integer(7));
    user.key.check = row.byteArray(8);
    user.createdAt = row.integer(9);
    return user;
}

// The text columns of a profile row, in profileTextFields() order, from column 2 on.
void viewFrom(const Row &row, StoredProfileView &view)
{
    // The texts in the view are borrowed from the row and not copied, so they are good only while
    // the row's visitor runs.
    view.id = row.integer(0);
    view.ownerId = row.integer(1);
    int column = 2;
    const auto &fields = profileTextFields();
    // The password has a slot in the view but no text column, so its slot is emptied and column
    // does not move on. With the fields A, password, B, the row holds A in column 2, B in column 3
    // and the sealed password in column 4.
    for (std::size_t k = 0; k < fields.size(); ++k) {
        view.texts[k] = fields[k].member == &ConnectionProfile::DB_USER_PASSWORD ? std::string_view()
                                                                                 : row.bytes(column++);
    }
    // The loop leaves column just past the last text, where the sealed password must stand.
    view.sealedPassword = row.bytes(column);
}

// Expects the same columns as viewFrom, but copies them, so the result may outlive the row. The
// password text is not filled in; the caller gets the sealed bytes.
StoredProfile profileFrom(const Row &row)
{
    StoredProfile stored;
    stored.fields.CONNECTION_ID = row.integer(0);
    stored.fields.USERGUID = row.integer(1);
    int column = 2;
    for (const ProfileTextField &field : profileTextFields()) {
        if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
            stored.fields.*field.member = row.text(column++);
    }
    stored.sealedPassword = row.byteArray(column);
    return stored;
}

// The profile's texts as UTF-8, in column order, for binding; kept alive while the statement runs.
QList<QByteArray> profileTexts(const ConnectionProfile &fields)
{
    QList<QByteArray> texts;
    for (const ProfileTextField &field : profileTextFields()) {
        // The password is not among the texts, which must match the statement's text columns one
        // for one. It goes to the database separately, as the sealed blob.
        if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
            texts << (fields.*field.member).toUtf8();
    }
    return texts;
}

// Whether the owner exists and still has the data key the caller sealed with, read with the
// owner's row held until the write ends.
Result<bool> keyIsCurrent(Connection &c, qint64 ownerId, const QByteArray &keyCheck)
{
    // Stays false when no row comes, so a missing owner and a changed key give the same answer.
    bool current = false;
    const Status read = c.run(Sql::HoldUserKeyCheck, {Value::of(ownerId)}, [&](const Row &row) {
        current = row.bytes(0) == std::string_view(keyCheck.constData(), std::size_t(keyCheck.size()));
        return Status{};
    });
    if (!read.ok())
        return storageError(QStringLiteral("Reading the user failed"), read);
    return current;
}

// Replaces the password hash and the wrapped key in one statement, so neither can be stored
// without the other. Callers run it inside write, which undoes everything when it returns an
// error.
Status writeSecrets(Connection &c, qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    qint64 changed = 0;
    const Status written = c.run(Sql::WriteSecrets,
                                 {Value::text(passwordHash), Value::blob(key.salt), Value::blob(key.nonce),
                                  Value::blob(key.ciphertext), Value::of(qint64(key.opsLimit)),
                                  Value::of(qint64(key.memLimit)), Value::blob(key.check), Value::of(id)},
                                 {}, &changed);
    if (!written.ok())
        return storageError(QStringLiteral("Changing the password failed"), written);
    // The id picks out one user, so a count other than 1 means that the user does not exist.
    if (changed != 1)
        return noSuchUser(id);
    return {};
}

// A statement over the profile's columns: the owner or id first, the texts, then the rest.
Status runWithTexts(Connection &c, Sql statement, std::initializer_list<Value> head,
                    const QList<QByteArray> &texts, std::initializer_list<Value> tail,
                    const storedb::RowVisitor &visit, qint64 *changed)
{
    // The order here is the order of the placeholders. For InsertProfile that is the owner, the
    // texts and then the time; the updates have no head and end with the profile's id and its
    // owner.
    std::vector<Value> all(head);
    for (const QByteArray &text : texts)
        all.push_back(Value::text(text));
    all.insert(all.end(), tail);
    // Compares only the number of values, and only in debug builds; two values in the wrong order
    // pass it.
    Q_ASSERT(int(all.size()) == storedb::parameterCount(statement));
    return c.runValues(statement, all.data(), all.size(), visit, changed);
}

// The first line of the store's password file; refused when others than its owner may read it.
Result<QString> readPasswordFile(const QString &path)
{
    // No file configured is not an error: the connection is then tried with an empty password.
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorKind::Storage,
                     QStringLiteral("Cannot read the store's password file %1.").arg(path)};
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // One shared bit is enough to refuse the file: mode 640 sets ReadGroup and fails, mode 600
    // passes.
    if (file.permissions() & others)
        return Error{ErrorKind::Storage,
                     QStringLiteral("The store's password file %1 may be read by others; make it readable by "
                                    "its owner only (chmod 600).")
                         .arg(path)};
    // Reads at most 4096 bytes and cuts only line ends, so blanks at the end remain part of the
    // password: "abc \r\n" gives "abc ".
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return Error{ErrorKind::Storage, QStringLiteral("The store's password file %1 is empty.").arg(path)};
    return QString::fromUtf8(line);
}

} // namespace

// Touches neither file nor schema; open calls migrate before it gives the object away. With
// PostgreSQL the file path is empty.
Store::Store(QString filePath, std::shared_ptr<storedb::Database> database)
    : m_filePath(std::move(filePath)), m_db(std::move(database))
{
}

Store::~Store() = default;

int Store::currentSchemaVersion()
{
    return storedb::schemaVersion();
}

Result<std::shared_ptr<Store>> Store::open(const StoreOptions &options)
{
    // The data folder is required and created even when a url puts the store itself into
    // PostgreSQL.
    if (options.dataDir.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("No data folder is configured.")};
    QDir dir(options.dataDir);
    if (!QFileInfo::exists(options.dataDir)) {
        if (!QDir().mkpath(options.dataDir))
            return Error{ErrorKind::Storage,
                         QStringLiteral("Cannot create the data folder %1.").arg(options.dataDir)};
        // Only a folder created here is narrowed to its owner; one that already existed keeps its
        // permissions.
        QFile::setPermissions(options.dataDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // exists() is also true for a plain file, so what stands at the path is tested separately.
    if (!QFileInfo(options.dataDir).isDir())
        return Error{ErrorKind::Storage, QStringLiteral("%1 is not a folder.").arg(options.dataDir)};
    std::shared_ptr<Store> store;
    // A configured url decides for PostgreSQL, and fileName and busyTimeoutMs are then not used.
    if (!options.url.isEmpty()) {
        Result<QString> password = readPasswordFile(options.passwordFile);
        if (!password.ok())
            return password.error();
        Result<std::shared_ptr<storedb::Database>> database =
            storedb::openPostgres(options.url, password.value());
        if (!database.ok())
            return database.error();
        store.reset(new Store(QString(), std::move(database).value()));
    } else {
        const QString path = dir.absoluteFilePath(options.fileName);
        // The SQLite connection is opened without the right to create a file, so the file has to
        // exist before migrate runs. An empty file is a valid empty database.
        if (!QFileInfo::exists(path)) {
            // Owner-only from the first byte; SQLite gives its -wal and -shm files the same mode.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                // NewOnly makes the open fail when another process has created the file since the
                // test above. That file is then used, and only a file that is still missing is an
                // error.
                if (!QFileInfo::exists(path))
                    return Error{ErrorKind::Storage,
                                 QStringLiteral("Cannot create the store file %1.").arg(path)};
            }
        }
        store.reset(new Store(path, storedb::openSqlite(path, options.busyTimeoutMs)));
    }
    // The store is handed out only with a current schema; on failure it is dropped here together
    // with its connections.
    if (const Status migrated = store->migrate(); !migrated.ok())
        return migrated.error();
    return store;
}

QString Store::location() const
{
    return m_db->location();
}

int Store::openConnections() const
{
    return m_db->openConnections();
}

// Runs body as one transaction and returns what it returned. The body may run up to three times,
// so it must set its own variables afresh on each run, and callbacks it calls must bear being
// called again. An error from the body means rollback; every other result, also one that says no,
// is committed.
template <typename Body> auto Store::write(Body &&body) const
{
    using Outcome = decltype(body(std::declval<Connection &>()));
    std::optional<Outcome> outcome;
    // Attempts 0, 1 and 2 are possible. Only a transient failure leads to the next one, and the
    // last outcome is returned whatever it is.
    for (int attempt = 0;; ++attempt) {
        bool transient = false;
        const Status ran = m_db->withConnection(
            [&](Connection &c) -> Status {
                // When the transaction cannot begin there is nothing to roll back, and transient
                // stays false, so this is not repeated.
                if (const Status begun = c.execute(storedb::beginWrite(m_db->dialect())); !begun.ok()) {
                    outcome.emplace(storageError(QStringLiteral("The store is busy"), begun));
                    return begun;
                }
                Outcome result = body(c);
                if (!result.ok()) {
                    // Has to be read before the ROLLBACK, since running another statement may set
                    // the connection's last failure anew.
                    transient = c.lastFailure() == storedb::Failure::Transient;
                    (void)c.execute(QByteArrayLiteral("ROLLBACK"));
                    outcome.emplace(std::move(result));
                    return outcome->error();
                }
                // The body's result is not yet the outcome: a failed commit replaces it with an
                // error, so no caller is told of a change that was not saved.
                if (const Status committed = c.execute(QByteArrayLiteral("COMMIT")); !committed.ok()) {
                    transient = c.lastFailure() == storedb::Failure::Transient;
                    (void)c.execute(QByteArrayLiteral("ROLLBACK"));
                    outcome.emplace(storageError(QStringLiteral("Saving to the store failed"), committed));
                    return committed;
                }
                outcome.emplace(std::move(result));
                return {};
            },
            false);
        // The lambda sets outcome on every path, so an empty one means that it was not called at
        // all.
        if (!outcome)
            outcome.emplace(ran.error()); // no connection
        if (!transient || attempt == 2)
            return std::move(*outcome);
        // Emptied so that the test for a missing connection also holds on the next attempt.
        outcome.reset();
    }
}

// Opens no transaction and repeats nothing. A body with several statements must not count on all
// of them seeing the same state of the database.
template <typename Body> auto Store::read(Body &&body) const
{
    using Outcome = decltype(body(std::declval<Connection &>()));
    std::optional<Outcome> outcome;
    const Status ran = m_db->withConnection(
        [&](Connection &c) -> Status {
            outcome.emplace(body(c));
            return outcome->ok() ? Status{} : Status(outcome->error());
        },
        true);
    // As in write, an empty outcome means that the body was not reached, and the error is the
    // connection's.
    if (!outcome)
        return Outcome(ran.error());
    return std::move(*outcome);
}

// Brings the tables up to the newest schema in one transaction, so a step that fails takes the
// earlier ones back with it and the recorded version stays true.
Status Store::migrate()
{
    return write([&](Connection &c) -> Status {
        const storedb::Dialect dialect = m_db->dialect();
        if (dialect == storedb::Dialect::Postgres) {
            // Must come before the version is read: a number read ahead of the lock could be out
            // of date by the time the steps run.
            if (const Status locked = c.execute(storedb::migrationLock()); !locked.ok())
                return storageError(QStringLiteral("Cannot read the store's version"), locked);
        }
        if (const Status made = c.execute(
                QByteArrayLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
            !made.ok())
            return storageError(QStringLiteral("Cannot read the store's version"), made);
        // A table just created has no row. The version then stays 0, all steps run, and haveRow
        // later chooses INSERT over UPDATE.
        int version = 0;
        bool haveRow = false;
        if (const Status read = c.run(Sql::SchemaVersion, {},
                                      [&](const Row &row) {
                                          version = int(row.integer(0));
                                          haveRow = true;
                                          return Status{};
                                      });
            !read.ok())
            return storageError(QStringLiteral("Cannot read the store's version"), read);
        const QList<QByteArray> steps = storedb::migrationSteps(dialect);
        // A store that is ahead of this program is refused before anything is changed, since its
        // tables may have a form the statements here do not know.
        if (version > steps.size()) {
            return Error{ErrorKind::Storage,
                         QStringLiteral(
                             "The store was written by a newer gateway (schema %1; this one knows up to %2).")
                             .arg(version)
                             .arg(steps.size())};
        }
        // The version is the number of steps already done, and so the index of the next one. A
        // store at 3 with five known steps runs indexes 3 and 4 and records 5. Steps may therefore
        // be added only at the end, never reordered or removed.
        for (qsizetype step = version; step < steps.size(); ++step) {
            if (const Status done = c.execute(steps.at(step)); !done.ok())
                return storageError(QStringLiteral("Creating the store's tables failed"), done);
        }
        // A store that was current already is not written to.
        if (version == steps.size() && haveRow)
            return {};
        const QByteArray record =
            haveRow
                ? "UPDATE schema_version SET version = " + QByteArray::number(steps.size())
                : "INSERT INTO schema_version (version) VALUES (" + QByteArray::number(steps.size()) + ")";
        if (const Status recorded = c.execute(record); !recorded.ok())
            return storageError(QStringLiteral("Cannot record the store's version"), recorded);
        return {};
    });
}

int Store::schemaVersion() const
{
    const Result<int> version = read([&](Connection &c) -> Result<int> {
        int found = -1;
        const Status ran = c.run(Sql::SchemaVersion, {}, [&](const Row &row) {
            found = int(row.integer(0));
            return Status{};
        });
        if (!ran.ok())
            return ran.error();
        return found;
    });
    // A failed read and a table without a row both give -1, so a caller cannot tell them apart.
    return version.ok() ? version.value() : -1;
}

Status Store::check() const
{
    return m_db->check();
}

// Adds the user first and its key second, because wrapKey needs the id that the database hands
// out. Both happen in one transaction, so an error from wrapKey also removes the new row. When
// write repeats the transaction, wrapKey is called again, possibly with another id.
Result<qint64> Store::insertUser(const UserRecord &user,
                                 const std::function<Result<WrappedKeyRecord>(qint64 id)> &wrapKey)
{
    return write([&](Connection &c) -> Result<qint64> {
        // Unique without regard to case or normal form; the write transaction (PostgreSQL: the
        // table lock) keeps a second writer from slipping in between this check and the insert.
        if (const Status locked = c.run(Sql::LockUsersForInsert, {}); !locked.ok())
            return storageError(QStringLiteral("Adding the user failed"), locked);
        // The folding is done by UserNames and not in SQL, so all stored names are read and folded
        // one by one for the comparison.
        const QString wanted = UserNames::foldKey(user.name);
        QString taken;
        const Status names = c.run(Sql::UserNames, {}, [&](const Row &row) {
            const QString name = row.text(0);
            // After the first match the remaining names are no longer folded; the stored spelling
            // is kept for the message.
            if (taken.isEmpty() && UserNames::foldKey(name) == wanted)
                taken = name;
            return Status{};
        });
        if (!names.ok())
            return storageError(QStringLiteral("Reading the users failed"), names);
        if (!taken.isEmpty())
            return Error{ErrorKind::Conflict, QStringLiteral("A user named %1 already exists.").arg(taken)};

        const QByteArray name = user.name.toUtf8();
        // Stands in for the salt, nonce, ciphertext and check, which SetUserKey fills in before
        // the transaction ends.
        const QByteArray empty;
        qint64 id = 0;
        // A createdAt of 0 means now; any other value is stored as given.
        const Status inserted =
            c.run(Sql::InsertUser,
                  {Value::text(name), Value::text(user.passwordHash), Value::blob(empty), Value::blob(empty),
                   Value::blob(empty), Value::blob(empty),
                   Value::of(user.createdAt != 0 ? user.createdAt : QDateTime::currentSecsSinceEpoch())},
                  [&](const Row &row) {
                      id = row.integer(0);
                      return Status{};
                  });
        if (!inserted.ok())
            return storageError(QStringLiteral("Adding the user failed"), inserted);
        // The new row is still uncommitted while this runs, and other writers may be waiting for
        // it, so wrapKey should not take long.
        Result<WrappedKeyRecord> key = wrapKey(id);
        if (!key.ok())
            return key.error();
        const WrappedKeyRecord &k = key.value();
        const Status keyed =
            c.run(Sql::SetUserKey, {Value::blob(k.salt), Value::blob(k.nonce), Value::blob(k.ciphertext),
                                    Value::of(qint64(k.opsLimit)), Value::of(qint64(k.memLimit)),
                                    Value::blob(k.check), Value::of(id)});
        if (!keyed.ok())
            return storageError(QStringLiteral("Adding the user failed"), keyed);
        return id;
    });
}

Result<UserRecord> Store::userByName(const QString &typedName) const
{
    // The canonical form is tried first and wins if both forms exist. The typed form is added only
    // when it differs, so the usual lookup takes a single query.
    const QString name = UserNames::canonical(typedName);
    // A name stored before names were kept in NFC is still found in the form it was typed in.
    QStringList forms{name};
    if (typedName.trimmed() != name)
        forms << typedName.trimmed();
    return read([&](Connection &c) -> Result<UserRecord> {
        for (const QString &form : std::as_const(forms)) {
            const QByteArray utf8 = form.toUtf8();
            // Tells a missing row from a user whose fields are empty; userFrom alone could not
            // show the difference.
            std::optional<UserRecord> found;
            const Status ran = c.run(Sql::UserByName, {Value::text(utf8)}, [&](const Row &row) {
                found = userFrom(row);
                return Status{};
            });
            if (!ran.ok())
                return storageError(QStringLiteral("Reading the user failed"), ran);
            if (found)
                return *found;
        }
        return Error{ErrorKind::NotFound, QStringLiteral("There is no user named %1.").arg(name)};
    });
}

Result<UserRecord> Store::userById(qint64 id) const
{
    return read([&](Connection &c) -> Result<UserRecord> {
        std::optional<UserRecord> found;
        const Status ran = c.run(Sql::UserById, {Value::of(id)}, [&](const Row &row) {
            found = userFrom(row);
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the user failed"), ran);
        // A query that finds nothing succeeds, so the missing user has to be turned into an error
        // here.
        if (!found)
            return noSuchUser(id);
        return *found;
    });
}

// Copies all users into the list, with their hashes and wrapped keys. A store without users gives
// an empty list and no error.
Result<QList<UserRecord>> Store::users() const
{
    return read([&](Connection &c) -> Result<QList<UserRecord>> {
        QList<UserRecord> list;
        const Status ran = c.run(Sql::Users, {}, [&](const Row &row) {
            list << userFrom(row);
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the users failed"), ran);
        return list;
    });
}

Status Store::removeUser(qint64 id)
{
    return write([&](Connection &c) -> Status {
        qint64 changed = 0;
        if (const Status removed = c.run(Sql::DeleteUser, {Value::of(id)}, {}, &changed); !removed.ok())
            return storageError(QStringLiteral("Removing the user failed"), removed);
        // A delete that matches nothing is no failure to the database, so the row count has to
        // show that the user was not there.
        if (changed != 1)
            return noSuchUser(id);
        return {};
    });
}

// Leaves the sealed profile passwords as they are, so it fits only a key record through which they
// can still be opened. Otherwise resetUserSecrets is the one to call.
Status Store::updateUserSecrets(qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    return write([&](Connection &c) -> Status { return writeSecrets(c, id, passwordHash, key); });
}

// Stores a new key and clears the passwords sealed under the old one. Both are in one transaction,
// so no sealed password is left beside a key that cannot open it. Returns how many profiles the
// clearing changed.
Result<int> Store::resetUserSecrets(qint64 id, const QByteArray &passwordHash, const WrappedKeyRecord &key)
{
    return write([&](Connection &c) -> Result<int> {
        if (const Status written = writeSecrets(c, id, passwordHash, key); !written.ok())
            return written.error();
        qint64 cleared = 0;
        const Status ran =
            c.run(Sql::ClearSealedPasswords, {Value::of(QDateTime::currentSecsSinceEpoch()), Value::of(id)},
                  {}, &cleared);
        if (!ran.ok())
            return storageError(QStringLiteral("Clearing the saved passwords failed"), ran);
        return int(cleared);
    });
}

// Calls visit for each profile while the query is still running. The view and its bytes are reused
// from row to row, so visit must copy what it wants to keep. An error from visit ends the rows
// there.
Status Store::visitProfilesOf(qint64 ownerId,
                              const std::function<Status(const StoredProfileView &)> &visit) const
{
    return read([&](Connection &c) -> Status {
        StoredProfileView view;
        bool visitorFailed = false;
        const Status ran = c.run(Sql::ProfilesOf, {Value::of(ownerId)}, [&](const Row &row) {
            viewFrom(row, view);
            Status visited = visit(view);
            visitorFailed = !visited.ok();
            return visited;
        });
        // The visitor's own error goes back as it is; only a failure of the database gets the
        // message about reading.
        if (!ran.ok() && !visitorFailed)
            return storageError(QStringLiteral("Reading the connection profiles failed"), ran);
        return ran;
    });
}

// Gives the owner's profile texts from the cache when the version still matches, and reads the
// rows otherwise. A caller that already has the version passes it as knownVersion and saves a
// query. The lists are shared and not changed once built, so one stays usable after the cache has
// dropped it.
Result<std::shared_ptr<const ProfileTexts>> Store::profileTextsOf(qint64 ownerId,
                                                                  std::optional<qint64> knownVersion) const
{
    // Lists kept for reuse: enough for every user of a busy gateway, and bounded in memory.
    constexpr std::size_t maxListedOwners = 4096;
    constexpr std::size_t maxListedBytes = 32 * 1024 * 1024;
    return read([&](Connection &c) -> Result<std::shared_ptr<const ProfileTexts>> {
        // The version first, the rows after: a list is never older than the version it is kept under.
        std::optional<qint64> version = knownVersion;
        // If the version moves on between the two reads, a newer list ends up under the older
        // number. The next call then misses it and reads once more, which costs time but gives no
        // outdated list.
        if (!version) {
            const Status versionRead = c.run(Sql::ProfilesVersion, {Value::of(ownerId)}, [&](const Row &row) {
                version = row.integer(0);
                return Status{};
            });
            if (!versionRead.ok())
                return storageError(QStringLiteral("Reading the connection profiles failed"), versionRead);
        }
        if (version) {
            // Held for the lookup only and not while rows are read. Two threads may thus read the
            // same list at once, and the later one replaces the entry of the earlier.
            const std::lock_guard lock(m_listedMutex);
            const auto it = m_listed.find(ownerId);
            if (it != m_listed.end() && it->second.version == *version)
                return it->second.texts;
        }
        auto texts = std::make_shared<ProfileTexts>();
        const auto &fields = profileTextFields();
        StoredProfileView view;
        const Status ran = c.run(Sql::ProfilesOf, {Value::of(ownerId)}, [&](const Row &row) {
            viewFrom(row, view);
            // Only whether a password is saved goes into the list; the sealed bytes are left out
            // of the cache.
            texts->beginRow(view.id, !view.sealedPassword.empty());
            // All fields are appended, the empty password slot included, because
            // ProfileTexts::text finds a row by multiplying with the fixed number of fields.
            for (std::size_t k = 0; k < fields.size(); ++k)
                texts->append(view.texts[k]);
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the connection profiles failed"), ran);
        // Without a version there is nothing to test a kept list against, so this one is returned
        // without being cached.
        if (!version)
            return std::shared_ptr<const ProfileTexts>(std::move(texts));
        const std::size_t bytes = texts->memoryBytes();
        const std::lock_guard lock(m_listedMutex);
        if (const auto old = m_listed.find(ownerId); old != m_listed.end()) {
            // A kept list no longer changes, so this takes off exactly what was added for it, and
            // m_listedBytes stays the sum over the entries.
            m_listedBytes -= old->second.texts->memoryBytes();
            m_listed.erase(old);
        }
        // An eighth of 32 MiB is 4 MiB. A larger list is returned but not kept, so a single owner
        // cannot fill much of the cache; the owner's old entry is gone either way.
        if (bytes <= maxListedBytes / 8) {
            // Full: it starts again, and lists are read anew.
            if (m_listed.size() >= maxListedOwners || m_listedBytes + bytes > maxListedBytes) {
                m_listed.clear();
                m_listedBytes = 0;
            }
            // The owner's earlier entry was erased above, so emplace does insert and the bytes are
            // counted once.
            m_listed.emplace(ownerId, ListedProfiles{*version, texts});
            m_listedBytes += bytes;
        }
        return std::shared_ptr<const ProfileTexts>(std::move(texts));
    });
}

Result<SessionCredentials> Store::credentialsOf(qint64 userId) const
{
    return read([&](Connection &c) -> Result<SessionCredentials> {
        std::optional<SessionCredentials> found;
        const Status ran = c.run(Sql::Credentials, {Value::of(userId)}, [&](const Row &row) {
            // NULL in the third column becomes nullopt and not 0, which integer would give and
            // which could be taken for a real value.
            found = SessionCredentials{row.byteArray(0), row.byteArray(1),
                                       row.isNull(2) ? std::nullopt : std::optional<qint64>(row.integer(2))};
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the user failed"), ran);
        if (!found)
            return noSuchUser(userId);
        return *found;
    });
}

// The same comparison as keyIsCurrent, but without holding the user's row. The key may change
// right after the answer, so writes that depend on it test again in their own transaction.
Result<bool> Store::keyCheckIsCurrent(qint64 userId, const QByteArray &keyCheck) const
{
    return read([&](Connection &c) -> Result<bool> {
        bool current = false;
        const Status ran = c.run(Sql::KeyCheck, {Value::of(userId)}, [&](const Row &row) {
            current = row.bytes(0) == std::string_view(keyCheck.constData(), std::size_t(keyCheck.size()));
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the user failed"), ran);
        return current;
    });
}

// Finds a profile only together with its owner's id. The password comes back sealed, and opening
// it is left to the caller.
Result<StoredProfile> Store::profile(qint64 id, qint64 ownerId) const
{
    return read([&](Connection &c) -> Result<StoredProfile> {
        std::optional<StoredProfile> found;
        const Status ran = c.run(Sql::ProfileById, {Value::of(id), Value::of(ownerId)}, [&](const Row &row) {
            found = profileFrom(row);
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the connection profile failed"), ran);
        if (!found)
            return profileNotFound();
        return std::move(*found);
    });
}

// Saves a profile in three steps within one transaction: test the key, insert the texts, then seal
// the password and store it. The seal comes last because it is given the new profile's id. If it
// fails, the inserted row is rolled back, and on a repeat it is called again with the new id.
Result<qint64> Store::insertProfile(qint64 ownerId, const QByteArray &keyCheck,
                                    const ConnectionProfile &fields,
                                    const std::function<Result<QByteArray>(qint64 id)> &seal)
{
    // Built outside the body, as the values bound later only point at these bytes. They must
    // outlive the statement and also serve a repeated attempt.
    const QList<QByteArray> texts = profileTexts(fields);
    return write([&](Connection &c) -> Result<qint64> {
        // Tested in the same transaction as the write. Done earlier, a password reset could come
        // in between and leave a password sealed with the old key.
        const Result<bool> current = keyIsCurrent(c, ownerId, keyCheck);
        if (!current.ok())
            return current.error();
        if (!current.value())
            return sessionExpired();
        qint64 id = 0;
        const Status inserted = runWithTexts(
            c, Sql::InsertProfile, {Value::of(ownerId)}, texts,
            {Value::of(QDateTime::currentSecsSinceEpoch())},
            [&](const Row &row) {
                id = row.integer(0);
                return Status{};
            },
            nullptr);
        if (!inserted.ok())
            return storageError(QStringLiteral("Saving the connection profile failed"), inserted);
        const Result<QByteArray> sealed = seal(id);
        if (!sealed.ok())
            return sealed.error();
        // An empty result means that there is no password to save, and the column keeps what the
        // insert gave it.
        if (!sealed.value().isEmpty()) {
            if (const Status stored =
                    c.run(Sql::SetSealedPassword, {Value::blob(sealed.value()), Value::of(id)});
                !stored.ok())
                return storageError(QStringLiteral("Saving the connection profile failed"), stored);
        }
        return id;
    });
}

// Without a sealedPassword the stored one is kept, by a statement that does not mention it;
// otherwise the given value takes its place. The key is tested in both cases, so an outdated
// session cannot change a profile at all.
Status Store::updateProfile(qint64 ownerId, const QByteArray &keyCheck, const ConnectionProfile &fields,
                            const std::optional<QByteArray> &sealedPassword)
{
    const QList<QByteArray> texts = profileTexts(fields);
    return write([&](Connection &c) -> Status {
        const Result<bool> current = keyIsCurrent(c, ownerId, keyCheck);
        if (!current.ok())
            return current.error();
        if (!current.value())
            return sessionExpired();
        // Both statements report through this count and end with the profile's id and owner, so
        // the test below serves either.
        qint64 changed = 0;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const Status updated =
            sealedPassword
                ? runWithTexts(c, Sql::UpdateProfile, {}, texts,
                               {Value::blobOrNull(*sealedPassword), Value::of(now),
                                Value::of(fields.CONNECTION_ID), Value::of(ownerId)},
                               {}, &changed)
                : runWithTexts(c, Sql::UpdateProfileKeepingPassword, {}, texts,
                               {Value::of(now), Value::of(fields.CONNECTION_ID), Value::of(ownerId)}, {},
                               &changed);
        if (!updated.ok())
            return storageError(QStringLiteral("Saving the connection profile failed"), updated);
        // A row that is set to the values it already had still counts as changed. A count of 0
        // therefore means that no profile matched, not that nothing was different.
        if (changed != 1)
            return profileNotFound();
        return {};
    });
}

// Needs no key check, unlike insert and update, because nothing sealed is written.
Status Store::deleteProfile(qint64 id, qint64 ownerId)
{
    return write([&](Connection &c) -> Status {
        qint64 changed = 0;
        if (const Status removed =
                c.run(Sql::DeleteProfile, {Value::of(id), Value::of(ownerId)}, {}, &changed);
            !removed.ok())
            return storageError(QStringLiteral("Deleting the connection profile failed"), removed);
        if (changed != 1)
            return profileNotFound();
        return {};
    });
}

// Adds a session and trims the user's sessions to the cap in one transaction. Returns false, not
// an error, when the user no longer exists; nothing has been written by then, so the commit
// changes nothing.
Result<bool> Store::insertSession(const SessionRow &session, int perUserCap)
{
    return write([&](Connection &c) -> Result<bool> {
        bool exists = false;
        // Holding the user's row first keeps the user from being removed between this test and the
        // insert.
        const Status held = c.run(Sql::HoldUser, {Value::of(session.userId)}, [&](const Row &) {
            exists = true;
            return Status{};
        });
        if (!held.ok())
            return storageError(QStringLiteral("Starting the session failed"), held);
        if (!exists)
            return false;
        const Status inserted =
            c.run(Sql::InsertSession,
                  {Value::blob(session.tokenHash), Value::of(session.userId), Value::blob(session.keyId),
                   Value::blob(session.keyNonce), Value::blob(session.keyWrapped),
                   Value::blob(session.credentialCheck), Value::of(session.createdAt),
                   Value::of(session.lastUsed), Value::of(session.createdAtMs)});
        if (!inserted.ok())
            return storageError(QStringLiteral("Starting the session failed"), inserted);
        // Runs after the insert so that the new session is counted too. A cap of 0 or below is
        // raised to 1, and the user id is bound twice because each placeholder takes its own
        // value.
        const Status trimmed =
            c.run(Sql::TrimSessionsOf, {Value::of(session.userId), Value::of(session.userId),
                                        Value::of(qint64(std::max(1, perUserCap)))});
        if (!trimmed.ok())
            return storageError(QStringLiteral("Starting the session failed"), trimmed);
        return true;
    });
}

// An unknown hash gives an empty optional, not an error, so the caller can tell a missing session
// from a failed read. Its age is not judged here; createdAt and lastUsed are returned for that.
Result<std::optional<SessionRow>> Store::sessionByHash(const QByteArray &tokenHash) const
{
    return read([&](Connection &c) -> Result<std::optional<SessionRow>> {
        std::optional<SessionRow> found;
        const Status ran = c.run(Sql::SessionByHash, {Value::blob(tokenHash)}, [&](const Row &row) {
            SessionRow session;
            // The hash is not among the selected columns; it is the one that was searched for.
            session.tokenHash = tokenHash;
            session.userId = row.integer(0);
            session.userName = row.text(1);
            session.keyId = row.byteArray(2);
            session.keyNonce = row.byteArray(3);
            session.keyWrapped = row.byteArray(4);
            session.credentialCheck = row.byteArray(5);
            session.createdAt = row.integer(6);
            session.lastUsed = row.integer(7);
            // The user's credentials come in the same row, from column 8 on and in the order
            // credentialsOf reads them, which saves a second query for each request.
            session.user =
                SessionCredentials{row.byteArray(8), row.byteArray(9),
                                   row.isNull(10) ? std::nullopt : std::optional<qint64>(row.integer(10))};
            found = std::move(session);
            return Status{};
        });
        if (!ran.ok())
            return storageError(QStringLiteral("Reading the session failed"), ran);
        return found;
    });
}

// The number of changed rows is not looked at, so a session that has meanwhile ended is no error.
Status Store::refreshSession(const QByteArray &tokenHash, qint64 now, qint64 before)
{
    return write([&](Connection &c) -> Status {
        const Status ran =
            c.run(Sql::RefreshSession, {Value::of(now), Value::blob(tokenHash), Value::of(before)});
        return ran.ok() ? ran : storageError(QStringLiteral("Refreshing the session failed"), ran);
    });
}

// Ending a session that is already gone succeeds as well, so a repeated logout does no harm.
Status Store::deleteSession(const QByteArray &tokenHash)
{
    return write([&](Connection &c) -> Status {
        const Status ran = c.run(Sql::DeleteSession, {Value::blob(tokenHash)});
        return ran.ok() ? ran : storageError(QStringLiteral("Ending the session failed"), ran);
    });
}

Status Store::deleteSessionsOf(qint64 userId)
{
    return write([&](Connection &c) -> Status {
        const Status ran = c.run(Sql::DeleteSessionsOf, {Value::of(userId)});
        return ran.ok() ? ran : storageError(QStringLiteral("Ending the sessions failed"), ran);
    });
}

// The store reads no clock here: both cutoffs are bound just as the caller gives them, the idle
// one first.
Status Store::purgeSessions(qint64 idleCutoff, qint64 lifeCutoff)
{
    return write([&](Connection &c) -> Status {
        const Status ran = c.run(Sql::PurgeSessions, {Value::of(idleCutoff), Value::of(lifeCutoff)});
        return ran.ok() ? ran : storageError(QStringLiteral("Removing expired sessions failed"), ran);
    });
}

Result<int> Store::countSessions(qint64 idleCutoff, qint64 lifeCutoff, const QByteArray &otherThanKeyId) const
{
    return read([&](Connection &c) -> Result<int> {
        int count = 0;
        const auto counted = [&](const Row &row) {
            count = int(row.integer(0));
            return Status{};
        };
        // An empty key id counts the sessions of all keys. Any other value picks the statement
        // that takes the id as a third parameter, to count those under different keys.
        const Status ran =
            otherThanKeyId.isEmpty()
                ? c.run(Sql::CountSessions, {Value::of(idleCutoff), Value::of(lifeCutoff)}, counted)
                : c.run(Sql::CountForeignSessions,
                        {Value::of(idleCutoff), Value::of(lifeCutoff), Value::blob(otherThanKeyId)}, counted);
        if (!ran.ok())
            return storageError(QStringLiteral("Counting the sessions failed"), ran);
        return count;
    });
}

namespace {

// The kind is stored as its enum number, so renumbering the enum would detach the rows already in
// the database.
Value kindOf(const LoginKey &key)
{
    return Value::of(qint64(key.kind));
}

} // namespace

// Asks for an attempt under every key and admits the login only if all of them agree. For example,
// A admits, B is blocked until 5000 and C until 9000: the outcome is Blocked until 9000, and A's
// attempt is withdrawn. The transaction keeps other logins from seeing A's attempt in between.
Result<LoginAdmission> Store::admitLoginAttempt(const QList<LoginKey> &keys, qint64 nowMs, qint64 leaseMs)
{
    return write([&](Connection &c) -> Result<LoginAdmission> {
        LoginAdmission outcome;
        // Points into keys, which the caller keeps alive for the whole call.
        QList<const LoginKey *> admitted;
        for (const LoginKey &key : keys) {
            // With nowMs 100000 and leaseMs 30000 the cut is 70000; anything earlier lies more
            // than a lease back. forgetCut is built the same way from the key's own span.
            const qint64 leaseCut = nowMs - leaseMs;
            const qint64 forgetCut = nowMs - key.forgetAfterMs;
            const qint64 free = key.freeFailures;
            int verdict = 0;
            qint64 blockedUntil = 0;
            // Each placeholder takes its own value, so the cuts and the limit appear several
            // times. The list must follow the statement's text exactly.
            const Status ran =
                c.run(Sql::AdmitLoginAttempt,
                      {kindOf(key), Value::blob(key.hash), Value::of(nowMs), Value::of(nowMs + leaseMs),
                       Value::of(leaseCut), Value::of(leaseCut), Value::of(forgetCut), Value::of(free),
                       Value::of(leaseCut), Value::of(forgetCut), Value::of(free), Value::of(leaseCut),
                       Value::of(forgetCut), Value::of(free)},
                      [&](const Row &row) {
                          verdict = int(row.integer(0));
                          blockedUntil = row.integer(1);
                          return Status{};
                      });
            if (!ran.ok())
                return storageError(QStringLiteral("Counting the login failed"), ran);
            // The statement answers 0 for admitted and 2 for blocked; any other number means wait.
            // The loop goes on after a refusal, so that the latest end of a block among all keys
            // is found.
            if (verdict == 0) {
                admitted << &key;
            } else if (verdict == 2) {
                outcome.verdict = LoginAdmission::Verdict::Blocked;
                outcome.blockedUntilMs = std::max(outcome.blockedUntilMs, blockedUntil);
            } else if (outcome.verdict == LoginAdmission::Verdict::Admitted) {
                outcome.verdict = LoginAdmission::Verdict::Wait;
            }
        }
        // All or none: the keys that admitted take their pending attempt back.
        if (outcome.verdict != LoginAdmission::Verdict::Admitted) {
            // A refusal is an ordinary result and so gets committed. Without this, the attempts
            // just counted would stay pending although no login follows.
            for (const LoginKey *key : std::as_const(admitted)) {
                if (const Status ran =
                        c.run(Sql::WithdrawLoginAttempt, {kindOf(*key), Value::blob(key->hash)});
                    !ran.ok())
                    return storageError(QStringLiteral("Counting the login failed"), ran);
            }
        }
        return outcome;
    });
}

// Counts one failure under each key and lets rule decide what follows from the new count. The rule
// runs inside the transaction and may be called again on a repeat, so its answer should depend on
// its arguments alone.
Status Store::countLoginFailure(const QList<LoginKey> &keys, qint64 nowMs, const LoginBlockRule &rule)
{
    return write([&](Connection &c) -> Status {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const LoginKey &key = keys.at(i);
            int failures = 0;
            qint64 blockedUntil = 0;
            const Status counted =
                c.run(Sql::CountLoginFailure,
                      {kindOf(key), Value::blob(key.hash), Value::of(nowMs),
                       Value::of(nowMs + key.forgetAfterMs), Value::of(nowMs - key.forgetAfterMs)},
                      [&](const Row &row) {
                          failures = int(row.integer(0));
                          blockedUntil = row.integer(1);
                          return Status{};
                      });
            if (!counted.ok())
                return storageError(QStringLiteral("Counting the login failed"), counted);
            // The rule gets the key's position in the list, the count and the current end of the
            // block, and returns the count to keep and the new end. Given 5 and 0 it may return 0
            // and a later time; returning 5 and 0 leaves the row alone.
            const auto [keep, until] = rule(std::size_t(i), failures, blockedUntil);
            // An unchanged answer saves the second write.
            if (keep == failures && until == blockedUntil)
                continue;
            if (const Status blocked =
                    c.run(Sql::BlockLoginKey, {Value::of(keep), Value::of(until), Value::of(until),
                                               kindOf(key), Value::blob(key.hash)});
                !blocked.ok())
                return storageError(QStringLiteral("Counting the login failed"), blocked);
        }
        return Status{};
    });
}

// Settles the attempt under every key after a login that worked. The failures are to be cleared
// only for keys marked clearedBySuccess; the flag is bound as 1 or 0, once for each of the two
// placeholders that use it.
Status Store::settleLoginSuccess(const QList<LoginKey> &keys, qint64 nowMs)
{
    return write([&](Connection &c) -> Status {
        for (const LoginKey &key : keys) {
            const qint64 clear = key.clearedBySuccess ? 1 : 0;
            if (const Status ran = c.run(Sql::SettleLoginSuccess, {Value::of(clear), Value::of(clear),
                                                                   kindOf(key), Value::blob(key.hash)});
                !ran.ok())
                return storageError(QStringLiteral("Counting the login failed"), ran);
            // Comes second because it judges the row as the first statement has left it; the other
            // way round, a row that has just become clear would stay.
            if (const Status ran =
                    c.run(Sql::DropClearLoginKey, {kindOf(key), Value::blob(key.hash), Value::of(nowMs)});
                !ran.ok())
                return storageError(QStringLiteral("Counting the login failed"), ran);
        }
        return Status{};
    });
}

// Gives the latest end of a block among the keys, or 0 when none has a row with a later one. It
// knows no current time, so the result may lie in the past and the caller has to compare. Nothing
// is counted, unlike in admitLoginAttempt.
Result<qint64> Store::loginBlockedUntil(const QList<LoginKey> &keys) const
{
    return read([&](Connection &c) -> Result<qint64> {
        qint64 latest = 0;
        for (const LoginKey &key : keys) {
            const Status ran =
                c.run(Sql::LoginKeyBlockedUntil, {kindOf(key), Value::blob(key.hash)}, [&](const Row &row) {
                    latest = std::max(latest, row.integer(0));
                    return Status{};
                });
            if (!ran.ok())
                return storageError(QStringLiteral("Reading the login counts failed"), ran);
        }
        return latest;
    });
}

// The time comes from the caller, as in admitLoginAttempt, so rows are written and purged by the
// same clock. Finding nothing to remove is a success.
Status Store::purgeLoginKeys(qint64 nowMs)
{
    return write([&](Connection &c) -> Status {
        const Status ran = c.run(Sql::PurgeLoginKeys, {Value::of(nowMs)});
        return ran.ok() ? ran : storageError(QStringLiteral("Removing old login counts failed"), ran);
    });
}

} // namespace ornavel::gateway
