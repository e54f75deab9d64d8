/*
 * Builds the SQL that the store runs, in SQLite's and PostgreSQL's wording, from one description
 * of each statement. textsOf() gives a statement's text with `?` marks, and statements() turns all
 * of them once into tables indexed by Sql, from which statementText() and parameterCount() answer.
 * The profile columns come from profileTextFields(), so the SELECT, INSERT, UPDATE and CREATE
 * TABLE texts agree on names and order. Schema steps go a separate way: migrationSteps() joins a
 * shared text with the dialect's own and fills in the column types. Nothing here runs SQL; locks
 * and multi-statement sequences rely on the caller's transaction.
 */
#include "store/StoreSql.h"

#include "store/ConnectionProfile.h"

#include <QStringList>

#include <array>

namespace ornavel::gateway::storedb {

namespace {

// A column is named by the field's wire name in lower case, so renaming a wire name also renames
// the column in every profile statement, while tables that exist already keep the old name.
QByteArray columnOf(const ProfileTextField &field)
{
    return QByteArray(field.wireName).toLower();
}

// The profile's text columns in profileTextFields() order, without the password (it is sealed).
QList<QByteArray> profileTextColumns()
{
    QList<QByteArray> columns;
    for (const ProfileTextField &field : profileTextFields()) {
        if (field.member != &ConnectionProfile::DB_USER_PASSWORD)
            columns << columnOf(field);
    }
    return columns;
}

// The suffix goes on each part, ahead of the separator: {"a", "b"} with " = ?" gives "a = ?, b =
// ?", the SET list of an update. An empty list gives an empty text.
QByteArray joined(const QList<QByteArray> &parts, const QByteArray &suffix = {})
{
    QByteArray text;
    for (const QByteArray &part : parts) {
        if (!text.isEmpty())
            text += ", ";
        text += part + suffix;
    }
    return text;
}

// A count of 3 gives "?, ?, ?".
QByteArray marks(qsizetype count)
{
    return joined(QList<QByteArray>(count, QByteArrayLiteral("?")));
}

// Readers of a row go by column number, here 0 for id up to 9 for created_at, so a new column
// belongs at the end. The trailing space lets a WHERE or ORDER BY follow directly.
const QByteArray userSelect =
    QByteArrayLiteral("SELECT id, name, password_hash, key_salt, key_nonce, key_wrapped,"
                      " key_opslimit, key_memlimit, key_check, created_at FROM users ");

// id is column 0 and owner_id column 1; the text columns start at 2 in profileTextFields() order
// without the password, and password_sealed comes after the last of them.
QByteArray profileSelect()
{
    return "SELECT id, owner_id, " + joined(profileTextColumns()) + ", password_sealed FROM profiles ";
}

// The fields combine in two ways. For a statement, a dialect's own text replaces the common one;
// for a schema step, it is appended to it.
struct Texts
{
    QByteArray common;   ///< both dialects, unless a variant below is set
    // An empty text already means "use the common one", so a statement that SQLite does without
    // needs the separate mark "-".
    QByteArray sqlite;   ///< SQLite's own text; "-" for none
    QByteArray postgres; ///< PostgreSQL's own text
};

// One text with {max} for the larger of two values: SQLite's scalar max(), PostgreSQL's GREATEST.
Texts inBothDialects(const QByteArray &text)
{
    return {{}, QByteArray(text).replace("{max}", "max"), QByteArray(text).replace("{max}", "GREATEST")};
}

// The alias t names the stored row in ON CONFLICT, where `excluded` is the row that was offered.
// Both statements built on this must supply nine values in this column order.
const QByteArray throttleInsert =
    QByteArrayLiteral("INSERT INTO login_throttle AS t (kind, key_hash, failures, pending, last_failure,"
                      " blocked_until, pending_since, verdict, expires_at)");

// Parameters are bound by position, so the order of the `?` marks in a text is part of its
// contract with the caller. The switch has no default, which lets a compiler warn about an
// enumerator without a text.
Texts textsOf(Sql statement)
{
    const QList<QByteArray> columns = profileTextColumns();
    switch (statement) {
    case Sql::SchemaVersion:
        return {"SELECT version FROM schema_version", {}, {}};
    case Sql::UserByName:
        return {userSelect + "WHERE name = ?", {}, {}};
    case Sql::UserById:
        return {userSelect + "WHERE id = ?", {}, {}};
    // PostgreSQL would otherwise sort by the database's collation, which may put "anna" before
    // "Zoe"; byte order puts "Zoe" first.
    case Sql::Users:
        // Byte order in both, as SQLite's default collation sorts.
        return {{}, userSelect + "ORDER BY name", userSelect + "ORDER BY name COLLATE \"C\""};
    case Sql::UserNames:
        return {"SELECT name FROM users", {}, {}};
    // This lock mode conflicts with itself and with writes to the table, but not with plain reads.
    // It lasts until the transaction ends, so a check against the existing names holds only if
    // they are read after it, in the same transaction as the insert.
    case Sql::LockUsersForInsert:
        // Names are unique after folding, which no index checks: inserts of users take turns.
        return {{}, "-", "LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE"};
    // The key columns are NOT NULL, so the placeholders have to be empty blobs rather than NULL.
    // The returned id is what SetUserKey then needs.
    case Sql::InsertUser:
        // The key columns get empty values until the key is wrapped with the new id.
        return {"INSERT INTO users (name, password_hash, key_salt, key_nonce, key_wrapped,"
                " key_opslimit, key_memlimit, key_check, created_at)"
                " VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?) RETURNING id",
                {},
                {}};
    case Sql::SetUserKey:
        return {"UPDATE users SET key_salt = ?, key_nonce = ?, key_wrapped = ?, key_opslimit = ?,"
                " key_memlimit = ?, key_check = ? WHERE id = ?",
                {},
                {}};
    case Sql::DeleteUser:
        return {"DELETE FROM users WHERE id = ?", {}, {}};
    // The password hash and the wrapped key change in one statement, so no reader sees the new one
    // beside the old other.
    case Sql::WriteSecrets:
        return {"UPDATE users SET password_hash = ?, key_salt = ?, key_nonce = ?, key_wrapped = ?,"
                " key_opslimit = ?, key_memlimit = ?, key_check = ? WHERE id = ?",
                {},
                {}};
    // The IS NOT NULL test leaves profiles without a password alone: their updated_at stays, and
    // the count of changed rows is the number of passwords dropped.
    case Sql::ClearSealedPasswords:
        return {"UPDATE profiles SET password_sealed = NULL, updated_at = ?"
                " WHERE owner_id = ? AND password_sealed IS NOT NULL",
                {},
                {}};
    // The LEFT JOIN still returns the user when there is no version row; version is then NULL.
    case Sql::Credentials:
        return {"SELECT u.password_hash, u.key_check, v.version FROM users u"
                " LEFT JOIN profile_versions v ON v.owner_id = u.id WHERE u.id = ?",
                {},
                {}};
    case Sql::KeyCheck:
        return {"SELECT key_check FROM users WHERE id = ?", {}, {}};
    // FOR SHARE lets several profile writes of one user hold the row together, while an update of
    // that row, such as WriteSecrets, waits for them to finish.
    case Sql::HoldUserKeyCheck:
        // SQLite's write transaction holds the whole file already.
        return {{},
                "SELECT key_check FROM users WHERE id = ?",
                "SELECT key_check FROM users WHERE id = ? FOR SHARE"};
    case Sql::ProfilesOf:
        return {profileSelect() + "WHERE owner_id = ? ORDER BY id", {}, {}};
    // Read the version before the list it is to stand for, unless both come from one snapshot. A
    // write between the two then leaves an old version on a newer list, which costs one more read;
    // the other order would keep an old list under the new version.
    case Sql::ProfilesVersion:
        return {"SELECT version FROM profile_versions WHERE owner_id = ?", {}, {}};
    // The owner is part of the condition, so another user's profile id gives no row, just like an
    // id that does not exist.
    case Sql::ProfileById:
        return {profileSelect() + "WHERE id = ? AND owner_id = ?", {}, {}};
    // Parameters: owner, the text columns in order, updated_at. password_sealed is not listed and
    // starts as NULL; SetSealedPassword can fill it once the returned id is known.
    case Sql::InsertProfile:
        return {"INSERT INTO profiles (owner_id, " + joined(columns) + ", updated_at) VALUES (?, " +
                    marks(columns.size()) + ", ?) RETURNING id",
                {},
                {}};
    case Sql::SetSealedPassword:
        return {"UPDATE profiles SET password_sealed = ? WHERE id = ?", {}, {}};
    // Parameters: the text columns, the sealed password, updated_at, id, owner. A NULL sealed
    // password removes the stored one; to leave it as it is, use UpdateProfileKeepingPassword,
    // which takes one parameter fewer.
    case Sql::UpdateProfile:
        return {"UPDATE profiles SET " + joined(columns, " = ?") +
                    ", password_sealed = ?, updated_at = ? WHERE id = ? AND owner_id = ?",
                {},
                {}};
    case Sql::UpdateProfileKeepingPassword:
        return {"UPDATE profiles SET " + joined(columns, " = ?") +
                    ", updated_at = ? WHERE id = ? AND owner_id = ?",
                {},
                {}};
    case Sql::DeleteProfile:
        return {"DELETE FROM profiles WHERE id = ? AND owner_id = ?", {}, {}};
    // FOR UPDATE excludes a second holder, which the session cap needs. With a cap of 5 and 4
    // sessions stored, two logins that insert and trim at once would each see only 5 and leave 6;
    // with the row held, the second sees 6 and drops one.
    case Sql::HoldUser:
        return {{}, "SELECT id FROM users WHERE id = ?", "SELECT id FROM users WHERE id = ? FOR UPDATE"};
    case Sql::InsertSession:
        return {"INSERT INTO sessions (token_hash, user_id, key_id, key_nonce, key_wrapped, credential_check,"
                " created_at, last_used, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {},
                {}};
    // Parameters: user, the same user again, number to keep. The outer user_id test matters, since
    // NOT IN alone would match every other user's sessions. Ending the sort on token_hash, the
    // primary key, makes the order total, so equal times still give a definite choice.
    case Sql::TrimSessionsOf:
        return {
            "DELETE FROM sessions WHERE user_id = ? AND token_hash NOT IN (SELECT token_hash FROM sessions"
            " WHERE user_id = ? ORDER BY created_at DESC, created_ms DESC, token_hash DESC LIMIT ?)",
            {},
            {}};
    case Sql::SessionByHash:
        return {"SELECT s.user_id, u.name, s.key_id, s.key_nonce, s.key_wrapped, s.credential_check, "
                "s.created_at,"
                " s.last_used, u.password_hash, u.key_check, v.version FROM sessions s"
                " JOIN users u ON u.id = s.user_id LEFT JOIN profile_versions v ON v.owner_id = u.id"
                " WHERE s.token_hash = ?",
                {},
                {}};
    // Parameters: new time, token hash, threshold. The last test saves writes: with a threshold of
    // 940, a session last used at 950 is left alone. No changed row therefore means either
    // recently refreshed or gone.
    case Sql::RefreshSession:
        return {"UPDATE sessions SET last_used = ? WHERE token_hash = ? AND last_used < ?", {}, {}};
    case Sql::DeleteSession:
        return {"DELETE FROM sessions WHERE token_hash = ?", {}, {}};
    case Sql::DeleteSessionsOf:
        return {"DELETE FROM sessions WHERE user_id = ?", {}, {}};
    case Sql::PurgeSessions:
        return {"DELETE FROM sessions WHERE last_used < ? OR created_at < ?", {}, {}};
    // The exact complement of PurgeSessions: given the same two cuts, a session is either counted
    // here or deleted there.
    case Sql::CountSessions:
        return {"SELECT count(*) FROM sessions WHERE last_used >= ? AND created_at >= ?", {}, {}};
    case Sql::CountForeignSessions:
        return {
            "SELECT count(*) FROM sessions WHERE last_used >= ? AND created_at >= ? AND key_id <> ?", {}, {}};
    // A blocked key gives 2. Otherwise, failures plus pending above the free count gives 1: with 3
    // free and 2 failures, one pending attempt still admits another (2 + 1 is not above 3), but
    // two make the next wait (2 + 2 is). With nothing pending, an unblocked key is admitted
    // whatever its failures, so past the free count attempts go one at a time.
    case Sql::AdmitLoginAttempt: {
        // Parameters: kind, key, now, now + lease, lease cut, then the verdict's three (lease cut,
        // forget cut, free failures) once for each of its three uses. Every expression of the SET
        // sees the row as it was, so the verdict is written out where it is needed.
        const QByteArray verdict = "(CASE WHEN excluded.pending_since < t.blocked_until THEN 2"
                                   " WHEN t.pending > 0 AND t.pending_since > ?"
                                   " AND (CASE WHEN t.last_failure <= ? THEN 0 ELSE t.failures END) + "
                                   "t.pending > ? THEN 1 ELSE 0 END)";
        // A new row starts with one pending attempt and verdict 0. On an existing row, admissions
        // older than the lease are dropped before the new one is added, so an attempt that was
        // never settled cannot hold the key for good. pending_since moves only on admission, so
        // refused attempts do not prolong the lease.
        return inBothDialects(
            throttleInsert +
            " VALUES (?, ?, 0, 1, 0, 0, ?, 0, ?)"
            " ON CONFLICT (kind, key_hash) DO UPDATE SET"
            " pending = (CASE WHEN t.pending_since <= ? THEN 0 ELSE t.pending END)"
            " + (CASE WHEN " +
            verdict + " = 0 THEN 1 ELSE 0 END), pending_since = CASE WHEN " + verdict +
            " = 0 THEN excluded.pending_since ELSE t.pending_since END, verdict = " + verdict +
            ", expires_at = {max}(t.expires_at, excluded.expires_at)"
            " RETURNING verdict, blocked_until");
    }
    // The pending > 0 test keeps the count from going negative when the lease has already cleared
    // the admission.
    case Sql::WithdrawLoginAttempt:
        return {
            "UPDATE login_throttle SET pending = pending - 1 WHERE kind = ? AND key_hash = ? AND pending > 0",
            {},
            {}};
    // Failures restart at 1 once the last one is at or before the forget cut: with a cut of 5000,
    // 6 failures ending at 4000 become 1, and ending at 6000 become 7. The upsert keeps the row
    // locked until the transaction ends, so BlockLoginKey can act on the returned values in that
    // same transaction.
    case Sql::CountLoginFailure:
        // Parameters: kind, key, now, now + forget time, forget cut.
        return inBothDialects(throttleInsert +
                              " VALUES (?, ?, 1, 0, ?, 0, 0, 0, ?)"
                              " ON CONFLICT (kind, key_hash) DO UPDATE SET"
                              " failures = CASE WHEN t.last_failure <= ? THEN 1 ELSE t.failures + 1 END,"
                              " pending = CASE WHEN t.pending > 0 THEN t.pending - 1 ELSE 0 END,"
                              " last_failure = excluded.last_failure,"
                              " expires_at = {max}(t.expires_at, excluded.expires_at)"
                              " RETURNING failures, blocked_until");
    // Parameters: failures, blocked_until, expiry, kind, key. The expiry should reach at least to
    // the end of the block, or PurgeLoginKeys could delete the row and the block with it.
    case Sql::BlockLoginKey:
        return inBothDialects("UPDATE login_throttle SET failures = ?, blocked_until = ?,"
                              " expires_at = {max}(expires_at, ?) WHERE kind = ? AND key_hash = ?");
    // The first two parameters are the same kind of flag, 1 to clear and anything else to keep,
    // one for failures and one for blocked_until. The pending attempt is settled either way.
    case Sql::SettleLoginSuccess:
        return {
            "UPDATE login_throttle SET pending = CASE WHEN pending > 0 THEN pending - 1 ELSE 0 END,"
            " failures = CASE WHEN ? = 1 THEN 0 ELSE failures END,"
            " blocked_until = CASE WHEN ? = 1 THEN 0 ELSE blocked_until END WHERE kind = ? AND key_hash = ?",
            {},
            {}};
    // The last parameter is the current time. Dropping such a row loses nothing, because
    // AdmitLoginAttempt treats an absent key as one with no failures and no block.
    case Sql::DropClearLoginKey:
        return {"DELETE FROM login_throttle WHERE kind = ? AND key_hash = ? AND pending = 0 AND failures = 0"
                " AND blocked_until <= ?",
                {},
                {}};
    case Sql::LoginKeyBlockedUntil:
        return {"SELECT blocked_until FROM login_throttle WHERE kind = ? AND key_hash = ?", {}, {}};
    case Sql::PurgeLoginKeys:
        return {"DELETE FROM login_throttle WHERE expires_at < ?", {}, {}};
    case Sql::Count:
        break;
    }
    return {};
}

// `?` to `$1`, `$2`, ...: no statement of the store has a `?` inside a literal.
QByteArray numbered(const QByteArray &text)
{
    QByteArray out;
    int next = 1;
    for (const char c : text) {
        if (c == '?')
            out += '$' + QByteArray::number(next++);
        else
            out += c;
    }
    return out;
}

// Each array is indexed by the Sql value, which needs the enumerators to run from 0 without gaps
// and Count to stay last.
struct Statements
{
    std::array<QByteArray, statementCount> sqlite;
    std::array<QByteArray, statementCount> postgres;
    std::array<int, statementCount> parameters{};
};

// Built on the first call and unchanged afterwards; C++ makes that initialisation safe between
// threads, and the references handed out stay valid for the rest of the program. The first call
// must come after this source's constants are initialised, since the texts copy them.
const Statements &statements()
{
    static const Statements all = [] {
        Statements s;
        for (int i = 0; i < statementCount; ++i) {
            const Texts texts = textsOf(Sql(i));
            const QByteArray sqlite = texts.sqlite.isEmpty() ? texts.common : texts.sqlite;
            const QByteArray postgres = texts.postgres.isEmpty() ? texts.common : texts.postgres;
            s.sqlite[std::size_t(i)] = sqlite == "-" ? QByteArray() : sqlite;
            s.postgres[std::size_t(i)] = numbered(postgres);
            // Counted before numbering, while the marks are still `?`. The one count serves both
            // dialects, so two variants of a statement must take the same parameters.
            s.parameters[std::size_t(i)] = int(postgres.count('?'));
        }
        return s;
    }();
    return all;
}

// A step's text with the column types of the dialect: the steps are written once for both.
QByteArray inDialect(QByteArray step, Dialect dialect)
{
    // PostgreSQL's INTEGER has 32 bits, too few for times in milliseconds, hence BIGINT; SQLite's
    // INTEGER holds 64. AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new one.
    const bool sqlite = dialect == Dialect::Sqlite;
    step.replace("{id}", sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    step.replace("{integer}", sqlite ? "INTEGER" : "BIGINT");
    step.replace("{blob}", sqlite ? "BLOB" : "BYTEA");
    // Both give 0 up to 10^15 - 1, far from the 64-bit limit that later increments could reach. In
    // SQLite the remainder is taken before abs(), which fails with an overflow on the smallest
    // 64-bit integer.
    step.replace("{random}", sqlite ? "abs(random() % 1000000000000000)" : "floor(random() * 1e15)::bigint");
    return step;
}

} // namespace

// The statement indexes the table directly, so Count must not be passed.
const QByteArray &statementText(Sql statement, Dialect dialect)
{
    const Statements &all = statements();
    return dialect == Dialect::Sqlite ? all.sqlite[std::size_t(statement)]
                                      : all.postgres[std::size_t(statement)];
}

int parameterCount(Sql statement)
{
    return statements().parameters[std::size_t(statement)];
}

// PostgreSQL's plain BEGIN locks nothing by itself; writes that must exclude each other there take
// LockUsersForInsert, HoldUser or HoldUserKeyCheck inside the transaction.
QByteArray beginWrite(Dialect dialect)
{
    return dialect == Dialect::Sqlite ? QByteArrayLiteral("BEGIN IMMEDIATE") : QByteArrayLiteral("BEGIN");
}

// Order matters, as later steps alter what earlier ones create: the third adds a column to the
// second's sessions table. A store that has run a step does not run it again, so schema changes go
// in a new step at the end.
QList<QByteArray> migrationSteps(Dialect dialect)
{
    static const QList<Texts> steps = [] {
        // The list follows profileTextFields() as it is now, so changing those fields alters this
        // step for a new store and does nothing to one that has already run it.
        const QByteArray textColumns = joined(profileTextColumns(), " TEXT NOT NULL DEFAULT ''");
        return QList<Texts>{
            {"CREATE TABLE users ("
             " id {id},"
             " name TEXT NOT NULL UNIQUE,"
             " password_hash TEXT NOT NULL,"
             " key_salt {blob} NOT NULL, key_nonce {blob} NOT NULL, key_wrapped {blob} NOT NULL,"
             " key_opslimit {integer} NOT NULL, key_memlimit {integer} NOT NULL,"
             " key_check {blob} NOT NULL,"
             " created_at {integer} NOT NULL);"
             "CREATE TABLE profiles ("
             " id {id},"
             " owner_id {integer} NOT NULL REFERENCES users(id) ON DELETE CASCADE, " +
                 textColumns +
                 ", password_sealed {blob},"
                 " updated_at {integer} NOT NULL);"
                 "CREATE INDEX profiles_by_owner ON profiles(owner_id, id)",
             {},
             {}},
            // Sessions that any gateway of the service can serve: the token only as its hash, the
            // user's data key only wrapped under the cluster key, which the store never holds.
            {"CREATE TABLE sessions ("
             " token_hash {blob} PRIMARY KEY,"
             " user_id {integer} NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " key_id {blob} NOT NULL, key_nonce {blob} NOT NULL, key_wrapped {blob} NOT NULL,"
             " credential_check {blob} NOT NULL,"
             " created_at {integer} NOT NULL, last_used {integer} NOT NULL);"
             "CREATE INDEX sessions_by_user ON sessions(user_id, created_at)",
             {},
             {}},
            // Failed logins counted for every gateway of the store. Times in milliseconds since
            // the epoch; a key is a hash, so the store keeps no typed name or address. verdict is
            // the last admission's outcome (0 admitted, 1 wait, 2 blocked), for RETURNING.
            {"CREATE TABLE login_throttle ("
             " kind {integer} NOT NULL, key_hash {blob} NOT NULL,"
             " failures {integer} NOT NULL, pending {integer} NOT NULL,"
             " last_failure {integer} NOT NULL, blocked_until {integer} NOT NULL,"
             " pending_since {integer} NOT NULL, verdict {integer} NOT NULL,"
             " expires_at {integer} NOT NULL,"
             " PRIMARY KEY (kind, key_hash));"
             "CREATE INDEX login_throttle_by_expiry ON login_throttle(expires_at);"
             // Sessions begun in one second: the cap ends the oldest, not one of them at random.
             "ALTER TABLE sessions ADD COLUMN created_ms {integer} NOT NULL DEFAULT 0",
             {},
             {}},
            // Each user's profile list has a version that every write to it changes, whoever
            // writes (any gateway, the user commands, SQL by hand): a gateway may serve a list it
            // read before while the version is the same. It starts at random, so a store put back
            // from a copy does not repeat the versions a running gateway has seen.
            {"CREATE TABLE profile_versions ("
             " owner_id {integer} PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
             " version {integer} NOT NULL);"
             "INSERT INTO profile_versions (owner_id, version) SELECT id, {random} FROM users;",
             "CREATE TRIGGER user_profile_version AFTER INSERT ON users BEGIN"
             " INSERT INTO profile_versions (owner_id, version) VALUES (NEW.id, {random}); END;"
             "CREATE TRIGGER profile_inserted AFTER INSERT ON profiles BEGIN"
             " UPDATE profile_versions SET version = version + 1 WHERE owner_id = NEW.owner_id; END;"
             "CREATE TRIGGER profile_updated AFTER UPDATE ON profiles BEGIN"
             " UPDATE profile_versions SET version = version + 1"
             " WHERE owner_id IN (OLD.owner_id, NEW.owner_id); END;"
             "CREATE TRIGGER profile_deleted AFTER DELETE ON profiles BEGIN"
             " UPDATE profile_versions SET version = version + 1 WHERE owner_id = OLD.owner_id; END",
             "CREATE OR REPLACE FUNCTION ornavel_user_added() RETURNS trigger LANGUAGE plpgsql AS $$"
             " BEGIN INSERT INTO profile_versions (owner_id, version) VALUES (NEW.id, {random});"
             " RETURN NULL; END $$;"
             "CREATE TRIGGER user_profile_version AFTER INSERT ON users"
             " FOR EACH ROW EXECUTE FUNCTION ornavel_user_added();"
             "CREATE OR REPLACE FUNCTION ornavel_profile_written() RETURNS trigger LANGUAGE plpgsql AS $$"
             " BEGIN"
             " IF TG_OP <> 'INSERT' THEN"
             "  UPDATE profile_versions SET version = version + 1 WHERE owner_id = OLD.owner_id;"
             " END IF;"
             " IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.owner_id <> OLD.owner_id) THEN"
             "  UPDATE profile_versions SET version = version + 1 WHERE owner_id = NEW.owner_id;"
             " END IF;"
             " RETURN NULL; END $$;"
             "CREATE TRIGGER profile_written AFTER INSERT OR UPDATE OR DELETE ON profiles"
             " FOR EACH ROW EXECUTE FUNCTION ornavel_profile_written()"},
        };
    }();
    QList<QByteArray> out;
    for (const Texts &step : steps) {
        const QByteArray &own = dialect == Dialect::Sqlite ? step.sqlite : step.postgres;
        // The two texts are joined with nothing between them, so a common text followed by a
        // dialect's own must end in a semicolon, as the last step's does.
        out << inDialect(step.common + own, dialect);
    }
    return out;
}

// Four steps make version 4. Either dialect would do, since both take one entry from each step.
int schemaVersion()
{
    return int(migrationSteps(Dialect::Sqlite).size());
}

// The lock is released when the transaction commits or rolls back. Whoever waited for it should
// read the schema version only afterwards, since the previous holder may have run the steps
// already.
QByteArray migrationLock()
{
    // Any number the store's transactions agree on; it only ever guards the schema.
    return QByteArrayLiteral("SELECT pg_advisory_xact_lock(7283915501)");
}

} // namespace ornavel::gateway::storedb
