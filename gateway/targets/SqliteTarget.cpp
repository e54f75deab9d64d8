/*
 * Runs one user's SQL on one SQLite file and streams the rows out as text cells. resolveFile()
 * turns a profile's name into a real path inside the data folder, and open() installs the limits
 * and callbacks on the handle before a probe query goes through them. stream() then prepares,
 * binds and steps a single statement, while SQLite calls back into authorize(), checkProgress()
 * and waitWhileBusy(). Those callbacks share state with it through members: the deadline, the
 * refusal text and the flag that marks a running step.
 */
#include "targets/SqliteTarget.h"

#include "targets/MemoryBudget.h"
#include "targets/RealText.h"
#include "targets/SqliteMemory.h"
#include "targets/SqliteSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cstring>
#include <thread>

namespace ornavel::gateway {

namespace {

// The longest one lock is waited for, measured from the first busy callback and not from the start
// of the statement.
constexpr std::chrono::milliseconds busyTimeout{5000};
// A wait for another connection's lock looks at the request's cancel this often, at the longest.
constexpr std::chrono::milliseconds longestBusyPause{20};
constexpr int blobPreviewBytes = 64;
constexpr int progressSteps = 10000; // virtual machine steps between looks at the clock

Error databaseError(const QString &message, const char *what)
{
    return Error{ErrorKind::Database, QStringLiteral("%1: %2").arg(QLatin1String(what), message)};
}

// Tells whether the text after the first statement holds another one. The tail of "SELECT 1;;" is
// ";", which passes, while "SELECT 1; SELECT 2" leaves letters behind and fails. A null pointer
// counts as blank.
bool onlyBlanks(const char *text)
{
    for (; text && *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';')
            return false;
    }
    return true;
}

} // namespace

// Checks the name twice: first as text, so that plainly wrong names are refused without touching
// the disk, then as the canonical path, because a link inside the folder can still lead anywhere.
Result<QString> SqliteTarget::resolveFile(const QString &dataDir, const QString &name,
                                          const QString &storeFile)
{
    const QString trimmed = name.trimmed();
    const auto refused = [&name](const QString &why) {
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The SQLite database \"%1\" cannot be opened: %2").arg(name, why)};
    };
    if (trimmed.isEmpty())
        return refused(QStringLiteral("a file name inside the gateway's data folder is required."));
    if (trimmed.contains(QChar(0)) || trimmed.contains(QLatin1Char(':')) ||
        trimmed.contains(QLatin1Char('\\')) || QDir::isAbsolutePath(trimmed) ||
        trimmed.startsWith(QLatin1Char('~')))
        return refused(QStringLiteral("only a file name relative to the gateway's data folder is accepted."));
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return refused(QStringLiteral("the name may not hold \"..\", \".\" or empty parts."));
    }
    // Canonical as well, since the prefix comparison below only works when both sides have their
    // links resolved.
    const QString folder = QFileInfo(dataDir).canonicalFilePath();
    if (folder.isEmpty())
        return refused(QStringLiteral("the gateway's data folder does not exist."));
    const QFileInfo file(folder + QLatin1Char('/') + trimmed);
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return Error{ErrorKind::NotFound,
                     QStringLiteral("The SQLite database \"%1\" does not exist in the gateway's data folder.")
                         .arg(name)};
    // The slash matters: without it, a folder "/srv/data" would also match "/srv/database/x".
    if (!canonical.startsWith(folder + QLatin1Char('/')))
        return refused(QStringLiteral("it leads out of the gateway's data folder."));
    // The store's side files are refused along with it, since they hold its pages too. The empty
    // suffix stands for the store itself. When the store does not exist there is no path to
    // compare with.
    const QString store = QFileInfo(storeFile).canonicalFilePath();
    if (!store.isEmpty()) {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            if (canonical == store + QLatin1String(suffix))
                return refused(QStringLiteral("it is the gateway's own store."));
        }
    }
    return canonical;
}

Result<std::unique_ptr<TargetConnection>> SqliteTarget::open(const ConnectionProfile &profile,
                                                             const TargetOptions &options)
{
    const Result<QString> path = resolveFile(options.dataDir, profile.DB_NAME, options.storeFile);
    if (!path.ok())
        return path.error();
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database. NOFOLLOW
    // fits because the path is already canonical: a link found in it now was put there after the
    // check. NOMUTEX leaves it to the callers to keep two threads from running statements on this
    // handle at once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int opened = sqlite3_open_v2(path.value().toUtf8().constData(), &db, flags, nullptr);
    if (opened != SQLITE_OK) {
        Error error =
            databaseError(QString::fromUtf8(sqlite3_errmsg(db)), "The SQLite database cannot be opened");
        // SQLite usually hands out a handle even when opening fails, so it has to be closed here,
        // and only after its message has been copied.
        sqlite3_close_v2(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    // The target owns the handle from here on, and closes it on every way out.
    auto target =
        std::unique_ptr<SqliteTarget>(new SqliteTarget(db, options.statementTimeout, options.memory));
    // The callbacks keep this raw pointer. It stays valid when the unique_ptr is moved out at the
    // end, because the object itself does not move.
    sqlite3_busy_handler(db, &SqliteTarget::waitWhileBusy, target.get());
    if (const Status safe = sqlitesandbox::apply(db); !safe.ok())
        return safe.error();
    // No value larger than a row may be: SQLite builds a value whole before it hands it over.
    if (options.memory)
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH,
                      int(std::min<qint64>(options.memory->largestRow(), 1000000000)));
    // Set before the probe, so the probe's own count() and every later statement pass through the
    // same rules.
    sqlite3_set_authorizer(db, &SqliteTarget::authorize, target.get());
    // Both watch the request's cancel as well as the time-out: an interrupt that comes between two
    // statements, or while one waits for a lock, would be lost otherwise.
    sqlite3_progress_handler(db, progressSteps, &SqliteTarget::checkProgress, target.get());
    // A file that is not a database fails here rather than on the first real request.
    const Result<Table> probe = target->query(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    if (!probe.ok())
        return probe.error();
    return std::unique_ptr<TargetConnection>(std::move(target));
}

// Takes the mutex interrupt() takes, so the handle cannot be closed while another thread is inside
// sqlite3_interrupt().
SqliteTarget::~SqliteTarget()
{
    const QMutexLocker lock(&m_interruptMutex);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// A non-zero result makes SQLite end the running statement with SQLITE_INTERRUPT. A time-out of
// zero or less means no deadline, whatever m_deadline holds.
int SqliteTarget::checkProgress(void *target)
{
    const auto *self = static_cast<const SqliteTarget *>(target);
    if (self->request() && self->request()->cancelled())
        return 1;
    return self->m_statementTimeout.count() > 0 && std::chrono::steady_clock::now() > self->m_deadline ? 1
                                                                                                       : 0;
}

// Returning 0 gives up and lets the statement fail as busy; 1 makes SQLite try the lock again. The
// pauses run 1, 2, 4, 8 and 16 ms, then stay at 20, since 32 is cut to longestBusyPause. The last
// pause is cut to what remains: after 4990 ms it is at most 10 ms.
int SqliteTarget::waitWhileBusy(void *target, int attempts)
{
    auto *self = static_cast<SqliteTarget *>(target);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts attempts from 0 for each new wait, so this is where the clock starts again.
    if (attempts == 0)
        self->m_busySince = now;
    if (self->request() && self->request()->cancelled())
        return 0;
    const auto waited = now - self->m_busySince;
    if (waited >= busyTimeout)
        return 0;
    const std::chrono::milliseconds pause{1 << std::min(attempts, 5)};
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::min(pause, longestBusyPause), busyTimeout - waited));
    return 1;
}

// SQLite calls this while it compiles a statement. If that happens during step(), SQLite is
// preparing a statement of its own, which m_stepping passes on as "nested". SQLite keeps no reason
// for a denial, so the text is stored for errorText().
int SqliteTarget::authorize(void *target, int action, const char *first, const char *second, const char *,
                            const char *)
{
    auto *self = static_cast<SqliteTarget *>(target);
    QString refused = sqlitesandbox::refusal(action, first, second, self->m_stepping);
    if (refused.isEmpty())
        return SQLITE_OK;
    self->m_refusal = std::move(refused);
    return SQLITE_DENY;
}

// Clears the last refusal first, or an unrelated later error would be reported with its text.
// step() does not clear it, because a nested statement may be refused while stepping.
int SqliteTarget::prepare(const char *sql, int bytes, sqlite3_stmt **statement, const char **tail)
{
    m_refusal.clear();
    return sqlite3_prepare_v3(m_db, sql, bytes, 0, statement, tail);
}

int SqliteTarget::step(sqlite3_stmt *statement)
{
    m_stepping = true;
    const int rc = sqlite3_step(statement);
    m_stepping = false;
    return rc;
}

QString SqliteTarget::errorText() const
{
    // A refusal always fails its statement; SQLite reports it as "not authorized" or, for a
    // function, as a plain error.
    if (!m_refusal.isEmpty())
        return m_refusal;
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Gives the message for a memory or size limit, or an empty text so that the caller falls back to
// errorText(). It reads the handle's latest error code, so call it before anything else uses the
// handle.
QString SqliteTarget::limitMessage(const SqliteMemoryScope &scope) const
{
    if (scope.refused())
        return scope.message();
    if (sqlite3_errcode(m_db) == SQLITE_TOOBIG && m_memory) {
        const double mib = double(m_memory->largestRow()) / (1024.0 * 1024.0);
        return QStringLiteral("A value is larger than the %1 MiB the gateway can hold for one value, so "
                              "the statement was stopped. Select a part of it, for example "
                              "substr(column, 1, 100000).")
            .arg(mib, 0, 'g', 4);
    }
    return {};
}

Status SqliteTarget::stream(const QString &sql, const QStringList &params, const RowStream &out)
{
    if (const std::optional<Error> cancelled = requestCancelled())
        return *cancelled;
    // Opened before prepare(), so compiling counts too. It is declared ahead of the finalize guard
    // and therefore destroyed after it, which lets the statement's memory be booked back while the
    // scope is still open.
    const SqliteMemoryScope memory(m_memory);
    m_deadline = std::chrono::steady_clock::now() + m_statementTimeout;
    // Must outlive the tail check, since tail points into these bytes.
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    if (prepare(text.constData(), int(text.size()), &statement, &tail) != SQLITE_OK) {
        if (const QString limit = limitMessage(memory); !limit.isEmpty())
            return Error{ErrorKind::Database, limit};
        return databaseError(errorText(), "The statement was refused");
    }
    const auto finish = qScopeGuard([statement] { sqlite3_finalize(statement); });
    // Blank text or a lone comment compiles without error but yields no statement.
    if (!statement)
        return Error{ErrorKind::Invalid, QStringLiteral("The statement is empty.")};
    if (!onlyBlanks(tail))
        return Error{ErrorKind::Invalid, QStringLiteral("Only one statement can be run here.")};
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params.at(i).toUtf8();
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, which is
        // needed because value dies at the end of each pass.
        sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    const int count = sqlite3_column_count(statement);
    // Columns are announced before the first step, so a result without rows still has its header.
    // If the receiver returns false here, the statement is never run.
    if (out.onColumns) {
        std::vector<ColumnInfo> columns(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            columns[std::size_t(i)].name = QString::fromUtf8(sqlite3_column_name(statement, i));
            columns[std::size_t(i)].typeName = QString::fromUtf8(sqlite3_column_decltype(statement, i));
        }
        if (!out.onColumns(columns))
            return {};
    }
    // Reused for every row. Cells only point at their bytes, in these buffers or in SQLite's
    // memory, and the next step overwrites or frees them, so onRow must copy what it wants to
    // keep.
    std::vector<CellRef> cells(static_cast<std::size_t>(count));
    std::vector<QByteArray> blobs(static_cast<std::size_t>(count));
    std::vector<RealText> reals(static_cast<std::size_t>(count));
    for (;;) {
        const int step = this->step(statement);
        if (step == SQLITE_DONE)
            return {};
        // Cancelling shows up as an interrupt or a busy error, so it is looked at before the code
        // is read as anything else.
        if (step != SQLITE_ROW) {
            if (const std::optional<Error> cancelled = requestCancelled())
                return *cancelled;
        }
        // interrupt() produces the same code, so only one that comes after the deadline is called
        // a time-out.
        if (step == SQLITE_INTERRUPT && m_statementTimeout.count() > 0 &&
            std::chrono::steady_clock::now() > m_deadline)
            return Error{ErrorKind::Database,
                         QStringLiteral("The statement was stopped after %1 ms, the statement "
                                        "time-out.")
                             .arg(m_statementTimeout.count())};
        if (step != SQLITE_ROW) {
            if (const QString limit = limitMessage(memory); !limit.isEmpty())
                return Error{ErrorKind::Database, limit};
            return databaseError(errorText(), "The statement failed");
        }
        for (int i = 0; i < count; ++i) {
            CellRef &cell = cells[std::size_t(i)];
            // Read before the value is fetched: fetching a number as text may convert it, and the
            // type is undefined after that.
            const int kind = sqlite3_column_type(statement, i);
            cell.isNull = kind == SQLITE_NULL;
            if (kind == SQLITE_BLOB) {
                // Bytes are shown as a hex literal, shortened: they are rarely text.
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, i));
                const int size = sqlite3_column_bytes(statement, i);
                QByteArray &shown = blobs[std::size_t(i)];
                // A 100-byte blob shows its first 64 bytes as 128 hex digits, then the closing
                // quote and the dots.
                shown = "X'" + QByteArray(bytes, qMin(size, blobPreviewBytes)).toHex().toUpper() + "'";
                if (size > blobPreviewBytes)
                    shown += "...";
                cell.data = shown.constData();
                cell.size = shown.size();
            } else if (kind == SQLITE_FLOAT) {
                const std::string_view shown =
                    reals[std::size_t(i)].format(sqlite3_column_double(statement, i));
                cell.data = shown.data();
                cell.size = qsizetype(shown.size());
            } else {
                // Integers are converted to text by SQLite. The size is asked for after the text,
                // so that it is the length of the converted form. For NULL the pointer is null and
                // the size 0, and isNull tells it from an empty text.
                cell.data = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                cell.size = sqlite3_column_bytes(statement, i);
            }
        }
        if (out.onRow && !out.onRow(cells))
            return {};
    }
}

// Meant for a thread other than the one running the statement; the mutex is held only against
// closing, so a running statement does not block it.
void SqliteTarget::interrupt()
{
    const QMutexLocker lock(&m_interruptMutex);
    if (m_db)
        sqlite3_interrupt(m_db);
}

// A transaction left open would carry over to the next use, so it is rolled back first. Autocommit
// is read again afterwards, and false means the connection must not be used again.
bool SqliteTarget::reusable()
{
    if (sqlite3_get_autocommit(m_db))
        return true;
    return sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_get_autocommit(m_db);
}

QString SqliteTarget::serverVersion() const
{
    return QStringLiteral("SQLite %1").arg(QLatin1String(sqlite3_libversion()));
}

} // namespace ornavel::gateway
