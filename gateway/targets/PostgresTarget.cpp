/*
 * Connects to a PostgreSQL server through libpq and runs statements on that one session, handing
 * rows to the caller one at a time. open builds the target; stream then sends a statement and
 * pulls its results through nextResult, which waits in short polls so that it can pass on a cancel
 * and hold a growing row against the memory budget. Before sending, stream puts the session on the
 * catalogue search path unless m_onCatalogPath says it is already there. A read that had to be
 * given up leaves m_readError behind, which ends further reading and makes reusable answer no. A
 * kept connection goes through reusable and probe, while interrupt shares only the cancel handle
 * with the reader, under a mutex.
 */
#include "targets/PostgresTarget.h"

#include "targets/HostResolver.h"

#include <QScopeGuard>

#include <libpq-fe.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <linux/tcp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace ornavel::gateway {

namespace {

// libpq's own minimum: shorter values are raised to 2 seconds.
constexpr qint64 minimumConnectSeconds = 2;
// A connection whose input buffer grew past this for a large row is closed after its request:
// libpq keeps the buffer at its largest size for the connection's life.
constexpr qint64 largeBufferBytes = 4 * 1024 * 1024;
// How often a wait for results looks at the request's cancel, and how often it sends the cancel
// again while the results do not end.
constexpr int pollMs = 250;
constexpr std::chrono::milliseconds cancelRepeat{1000};

// libpq ends its messages with a line break, which would otherwise land in the middle of the
// sentences built around them.
QString trimmedMessage(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

// The message belongs to the connection, so this has to run before PQfinish and before another
// libpq call replaces the text.
Error lost(pg_conn *conn)
{
    return Error{ErrorKind::Database, QStringLiteral("The connection to the database was lost: %1")
                                          .arg(trimmedMessage(PQerrorMessage(conn)))};
}

// Maps the oids of built-in types, which are the same on every server, so naming a column needs no
// query while a result is still being read. Another oid, such as that of an array or a type
// created by a user, gives a null string.
QString typeNameOf(Oid type)
{
    switch (type) {
    case 16:
        return QStringLiteral("boolean");
    case 17:
        return QStringLiteral("bytea");
    case 20:
        return QStringLiteral("bigint");
    case 21:
        return QStringLiteral("smallint");
    case 23:
        return QStringLiteral("integer");
    case 25:
        return QStringLiteral("text");
    case 700:
        return QStringLiteral("real");
    case 701:
        return QStringLiteral("double precision");
    case 1042:
        return QStringLiteral("character");
    case 1043:
        return QStringLiteral("character varying");
    case 1082:
        return QStringLiteral("date");
    case 1114:
        return QStringLiteral("timestamp without time zone");
    case 1184:
        return QStringLiteral("timestamp with time zone");
    case 1700:
        return QStringLiteral("numeric");
    case 2950:
        return QStringLiteral("uuid");
    case 3802:
        return QStringLiteral("jsonb");
    default:
        return {};
    }
}

} // namespace

// Checks the profile, resolves the name, then tries the addresses in turn until one accepts the
// login. One deadline covers the look-up and the attempts together. A failed attempt is closed
// before the next, and only the last message is reported.
Result<std::unique_ptr<TargetConnection>> PostgresTarget::open(const ConnectionProfile &profile,
                                                               const TargetOptions &options)
{
    QString host = profile.DB_HOST_NAME.trimmed();
    // A socket path would log in as the gateway's own system user (peer authentication).
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')) ||
        host.contains(QLatin1Char(',')))
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The host must be one host name or address; socket paths "
                                    "and host lists are not accepted.")};
    // With no host at all libpq would choose a local socket by itself, the very thing refused
    // above, so an empty field becomes a TCP name.
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QString port = profile.DB_PORT_ID.trimmed();
    if (port.isEmpty())
        port = QStringLiteral("5432");
    // The whole trimmed text must be a number: "5432x" and "0" are both refused here rather than
    // by libpq. The message quotes the field as it was entered.
    bool numeric = false;
    const int portNumber = port.toInt(&numeric);
    if (!numeric || portNumber < 1 || portNumber > 65535)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The port \"%1\" is not a port number.").arg(profile.DB_PORT_ID)};
    if (profile.DB_NAME.trimmed().isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("A database name is required.")};

    // The connect time-out covers the look-up of the name as well: libpq's own look-up would
    // block for as long as the name server takes.
    const auto deadline = std::chrono::steady_clock::now() + options.connectTimeout;
    const std::shared_ptr<HostResolver> resolver =
        options.resolver ? options.resolver : HostResolver::shared();
    const Result<QStringList> addresses = resolver->resolve(host, deadline);
    if (!addresses.ok())
        return Error{ErrorKind::Database,
                     QStringLiteral("The database cannot be reached: %1").arg(addresses.message())};

    // The order must match the values below, since libpq pairs the two arrays by position up to
    // the null keyword. With hostaddr given, libpq connects to that address without a look-up of
    // its own; host still serves for checking the server's certificate name.
    static constexpr const char *keywordList[] = {"host",
                                                  "hostaddr",
                                                  "port",
                                                  "dbname",
                                                  "user",
                                                  "password",
                                                  "connect_timeout",
                                                  "application_name",
                                                  "client_encoding",
                                                  "passfile",
                                                  "options",
                                                  nullptr};
    QString lastError;
    for (const QString &address : addresses.value()) {
        // The first address is tried even when the look-up used up the time, so that there is a
        // real message to report. Later ones are skipped once the deadline has passed.
        const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && !lastError.isEmpty())
            break;
        // libpq takes whole seconds, so the rest is rounded up: 3.2 seconds left gives 4, and 0.4
        // gives 1, which is raised to 2. The last attempt can therefore end a little after the
        // deadline.
        const auto seconds = std::max<qint64>(minimumConnectSeconds, qint64(std::ceil(left)));
        const QByteArray values[] = {
            host.toUtf8(),
            address.toLatin1(),
            port.toUtf8(),
            profile.DB_NAME.trimmed().toUtf8(),
            profile.DB_USER_NAME.trimmed().toUtf8(),
            profile.DB_USER_PASSWORD.toUtf8(),
            QByteArray::number(seconds),
            QByteArrayLiteral("ornavel-gateway"),
            QByteArrayLiteral("UTF8"),
            // The gateway's own password file must never log a gateway user in.
            QByteArrayLiteral("/dev/null"),
            // Our own values, never profile text. Floats print with every digit even where the
            // role or the database sets extra_float_digits lower.
            "-c statement_timeout=" + QByteArray::number(qint64(options.statementTimeout.count())) +
                " -c extra_float_digits=3",
        };
        static_assert(std::size(values) + 1 == std::size(keywordList), "one value per keyword");
        const char *valuePointers[std::size(values) + 1];
        // The pointers borrow from values, which stays alive through the connect call. An empty
        // value is passed as null, which libpq takes as not given, so its own default applies.
        for (std::size_t i = 0; i < std::size(values); ++i)
            valuePointers[i] = values[i].isEmpty() ? nullptr : values[i].constData();
        valuePointers[std::size(values)] = nullptr;

        // The final 0 keeps libpq from expanding dbname: a database name that looks like a
        // connection string or URI stays a plain name and cannot override the other keywords.
        pg_conn *conn = PQconnectdbParams(keywordList, valuePointers, 0);
        if (!conn)
            return Error{ErrorKind::Database,
                         QStringLiteral("Out of memory while connecting to the database.")};
        // On success the target owns the connection and its destructor closes it. The notice
        // receiver keeps the bare pointer, which stays valid because moving the unique_ptr does
        // not move the object.
        if (PQstatus(conn) == CONNECTION_OK) {
            auto target =
                std::unique_ptr<PostgresTarget>(new PostgresTarget(conn, PQgetCancel(conn), options.memory));
            // Notices are not shown to anyone; the receiver only marks where the reader is.
            PQsetNoticeReceiver(conn, &PostgresTarget::noticeReceived, target.get());
            return std::unique_ptr<TargetConnection>(std::move(target));
        }
        // Copied before PQfinish, which frees the message; a connection that failed must still be
        // finished.
        lastError = trimmedMessage(PQerrorMessage(conn));
        PQfinish(conn);
    }
    return Error{ErrorKind::Database, QStringLiteral("The database cannot be reached: %1").arg(lastError)};
}

// Works on the text of a failed open, in any letter case. For example "FATAL: sorry, too many
// clients already" matches the first phrase.
bool PostgresTarget::serverIsFull(const QString &message)
{
    // The server's words (SQLSTATE 53300); libpq gives no code for a refused connect.
    return message.contains(QLatin1String("too many clients"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("too many connections"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("remaining connection slots are reserved"), Qt::CaseInsensitive);
}

// The budget is copied into m_memory and then moved into m_readHold. Members are initialised in
// the order of their declaration, so m_memory must stay declared ahead of m_readHold, or it would
// copy a pointer already emptied.
PostgresTarget::PostgresTarget(pg_conn *conn, pg_cancel *cancel, std::shared_ptr<MemoryBudget> memory)
    : m_conn(conn), m_cancel(cancel), m_memory(memory), m_readHold(std::move(memory))
{
}

// libpq calls this while it parses input, including inside PQisBusy. The flag makes nextResult
// take a fresh mark, so that a long run of notices is not counted as one huge row.
void PostgresTarget::noticeReceived(void *self, const PGresult *)
{
    static_cast<PostgresTarget *>(self)->m_noticeSeen = true;
}

// Counts what libpq has taken from the socket so far: the bytes TCP has received less those still
// waiting in the kernel. With 10000 received and 4000 unread the answer is 6000. On a TLS
// connection these are encrypted bytes, slightly more than the data. Returns -1 when the count
// cannot be had, for example when the kernel fills in a shorter tcp_info without this field.
qint64 PostgresTarget::bytesRead() const
{
    const int socket = PQsocket(m_conn);
    tcp_info info{};
    socklen_t size = sizeof info;
    if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    int unread = 0;
    if (ioctl(socket, FIONREAD, &unread) != 0)
        unread = 0;
    return qint64(info.tcpi_bytes_received) - unread;
}

// Gives up a result that cannot be held. The null returned ends the caller's loop as a normal end
// would, so the caller has to look at m_readError afterwards. The connection is finished for good:
// nothing is drained, and reusable refuses it.
PGresult *PostgresTarget::stopReading(Error error)
{
    m_readError = std::move(error);
    // The cancel travels on a connection of its own and goes first, so the server is told to stop
    // the statement instead of finding out only when it next writes to a closed socket.
    interrupt();
    // Closing our end drops what is still on its way; libpq reports the connection lost.
    ::shutdown(PQsocket(m_conn), SHUT_RDWR);
    m_readHold.release();
    return nullptr;
}

// Stands in for a bare PQgetResult, which would block with no chance to cancel and would let
// libpq's buffer grow without limit. Each pass checks the cancel, waits up to pollMs for data,
// reads it and measures the message being assembled. Null means either the end of the statement or
// a read given up with m_readError set. The caller clears each result.
PGresult *PostgresTarget::nextResult()
{
    if (m_readError)
        return nullptr;
    // Bytes libpq has read since this wait began: the (part of the) message it assembles.
    qint64 mark = -1;
    // The clock's zero point lies far enough back that the first cancel goes out at once; later
    // ones wait for cancelRepeat.
    std::chrono::steady_clock::time_point cancelSent{};
    while (PQisBusy(m_conn)) {
        // The request's cancel reaches the server before the statement did now and then, and the
        // server drops it then: it is sent again while the results still do not end.
        if (request() && request()->cancelled()) {
            const auto now = std::chrono::steady_clock::now();
            if (now - cancelSent >= cancelRepeat) {
                cancelSent = now;
                interrupt();
            }
        }
        // The mark is taken once per wait, and again after a notice, whose bytes are already dealt
        // with. Without a budget it stays at -1, which switches off the size checks below and
        // keeps m_memory from being used while null.
        if (m_memory && (mark < 0 || m_noticeSeen)) {
            mark = bytesRead();
            m_noticeSeen = false;
        }
        // OpenSSL may already hold decrypted bytes that the socket no longer shows as readable.
        // Polling then could wait for data that is already here, so the poll is skipped.
        auto *tls = static_cast<SSL *>(PQsslStruct(m_conn, "OpenSSL"));
        if (!tls || SSL_pending(tls) == 0) {
            pollfd readable{PQsocket(m_conn), POLLIN, 0};
            if (readable.fd < 0)
                break;
            const int ready = ::poll(&readable, 1, pollMs);
            if (ready < 0 && errno != EINTR)
                break;
            // A time-out or a signal only leads back to the top of the loop, where the cancel is
            // looked at again.
            if (ready <= 0)
                continue;
        }
        if (!PQconsumeInput(m_conn))
            break; // PQgetResult reports the loss
        // The gateway listens to no channel; a text's own LISTEN must not pile up notifications.
        while (PGnotify *notification = PQnotifies(m_conn))
            PQfreemem(notification);
        if (mark < 0)
            continue;
        const qint64 now = bytesRead();
        if (now < 0)
            continue;
        // Bytes read in this wait while the message is still not whole. With 5 MiB pending,
        // m_grewLarge is set, so the connection is not reused, and the budget is asked for 10 MiB.
        // The row limit is checked first because its message tells the user what to change.
        const qint64 pending = now - mark;
        if (pending > largeBufferBytes)
            m_grewLarge = true;
        if (pending > m_memory->largestRow()) {
            const double mib = double(m_memory->largestRow()) / (1024.0 * 1024.0);
            return stopReading(Error{ErrorKind::Database,
                                     QStringLiteral("A row of the result is larger than the %1 MiB the "
                                                    "gateway can hold for one row, so the statement was "
                                                    "stopped. Select a part of the large values, for "
                                                    "example left(column, 100000).")
                                         .arg(mib, 0, 'g', 4)});
        }
        // The row is held twice once it is whole: in libpq's buffer and in the result it makes.
        if (!m_readHold.growTo(2 * pending))
            return stopReading(Error{ErrorKind::Database, MemoryBudget::busyMessage()});
    }
    PGresult *result = PQgetResult(m_conn);
    // Null ends the statement. Until then the hold is kept, since libpq's buffer does not shrink
    // between rows.
    if (!result)
        m_readHold.release();
    return result;
}

// The mutex makes the destructor wait for an interrupt still using the cancel handle. The handle
// is separate from the connection and needs its own release.
PostgresTarget::~PostgresTarget()
{
    const QMutexLocker lock(&m_cancelMutex);
    if (m_cancel)
        PQfreeCancel(m_cancel);
    m_cancel = nullptr;
    PQfinish(m_conn);
    m_conn = nullptr;
}

// Runs one statement and reports columns once, then rows as they arrive, so a large result is
// never held whole. Rows may already have been delivered when a failure is returned. A reader that
// stops by answering false gets success, not the error its own cancel causes. The extended
// protocol used here accepts a single statement per call.
Status PostgresTarget::stream(const QString &sql, const QStringList &params, const RowStream &out)
{
    if (const std::optional<Error> cancelled = requestCancelled())
        return *cancelled;
    if (PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    if (!m_onCatalogPath) {
        const Status path = useCatalogSearchPath();
        if (!path.ok())
            return path;
    }
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    values.reserve(std::size_t(params.size()));
    // The pointers borrow from values until the send returns. A null QString arrives at the server
    // as empty text, not as SQL NULL, because constData does not return a null pointer.
    for (const QString &param : params) {
        values.push_back(param.toUtf8());
        pointers.push_back(values.back().constData());
    }
    // No parameter types are given, so the server infers them from the statement; the final 0 asks
    // for results as text.
    if (!PQsendQueryParams(m_conn, sql.toUtf8().constData(), int(pointers.size()), nullptr, pointers.data(),
                           nullptr, nullptr, 0))
        return lost(m_conn);
    // Has to follow the send directly, before the first result is fetched; otherwise libpq would
    // collect the whole result in memory.
    PQsetSingleRowMode(m_conn);

    std::optional<Error> failure;
    bool columnsSent = false;
    bool stopped = false;
    std::vector<CellRef> cells;
    while (PGresult *result = nextResult()) {
        const auto clear = qScopeGuard([result] { PQclear(result); });
        // Results must be fetched up to the final null before libpq accepts another command, so a
        // stopped stream keeps reading and discards, including the error from the cancel.
        if (stopped)
            continue; // drain what was under way when the reader stopped
        const ExecStatusType status = PQresultStatus(result);
        // In single-row mode each row is a result of its own, and a closing PGRES_TUPLES_OK
        // without rows follows. A query that finds nothing has only that closing result, and the
        // columns are still reported from it.
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            const int count = PQnfields(result);
            if (!columnsSent) {
                columnsSent = true;
                if (out.onColumns) {
                    std::vector<ColumnInfo> columns(static_cast<std::size_t>(count));
                    for (int i = 0; i < count; ++i) {
                        columns[std::size_t(i)].name = QString::fromUtf8(PQfname(result, i));
                        columns[std::size_t(i)].typeName = typeNameOf(PQftype(result, i));
                    }
                    if (!out.onColumns(columns)) {
                        stopped = true;
                        interrupt();
                        continue;
                    }
                }
                cells.resize(std::size_t(count));
            }
            if (status == PGRES_SINGLE_TUPLE && out.onRow) {
                for (int i = 0; i < count; ++i) {
                    // The cells point into the result, which is cleared at the end of this pass:
                    // onRow must copy what it wants to keep.
                    CellRef &cell = cells[std::size_t(i)];
                    cell.isNull = PQgetisnull(result, 0, i);
                    cell.data = PQgetvalue(result, 0, i);
                    cell.size = PQgetlength(result, 0, i);
                }
                if (!out.onRow(cells)) {
                    stopped = true;
                    interrupt();
                }
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && !failure) {
            failure = Error{ErrorKind::Database, trimmedMessage(PQresultErrorMessage(result))};
        }
    }
    // Comes first because libpq may not have noticed the shutdown yet; the status check alone
    // could then let a cut-off result pass as complete.
    if (m_readError)
        return *m_readError;
    if (PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    if (failure && !stopped) {
        // When the request was cancelled, the server's error is only the effect of that, so the
        // cancel is reported instead.
        if (const std::optional<Error> cancelled = requestCancelled())
            return *cancelled;
        return *failure;
    }
    return {};
}

// Pins name look-up to pg_catalog, so that unqualified names in catalogue queries cannot meet
// objects of the same name in a user's schema. Naming pg_temp last matters: left out, PostgreSQL
// would search it first for tables and types. The login's own schema is kept in m_loginSchema,
// null if it has none.
Status PostgresTarget::useCatalogSearchPath()
{
    // Set outside a transaction, so no later ROLLBACK can take the setting back unnoticed.
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return Error{ErrorKind::Database,
                     QStringLiteral("The database session is inside a transaction; it cannot be reused.")};
    // One round trip: the login's schema is read while its own search_path still holds.
    if (!PQsendQuery(m_conn, "SELECT pg_catalog.current_schema(); SET search_path = pg_catalog, pg_temp"))
        return lost(m_conn);
    std::optional<Error> failure;
    QString schema;
    bool set = false;
    while (PGresult *result = PQgetResult(m_conn)) {
        const auto clear = qScopeGuard([result] { PQclear(result); });
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) == 1)
            schema = PQgetisnull(result, 0, 0) ? QString() : QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (status == PGRES_COMMAND_OK)
            set = true;
        else if (!failure)
            failure = Error{ErrorKind::Database, trimmedMessage(PQresultErrorMessage(result))};
    }
    if (PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    if (failure)
        return *failure;
    // The flag is set only by the SET's own completion, so a reply with just the schema does not
    // count as success.
    if (!set || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return Error{ErrorKind::Database, QStringLiteral("The database session could not be prepared.")};
    m_loginSchema = schema;
    m_onCatalogPath = true;
    return {};
}

// Puts back the search path the login started with. It holds until the next stream, which sees the
// cleared flag and switches to the catalogue path again.
Status PostgresTarget::useLoginSearchPath()
{
    if (!m_onCatalogPath)
        return {};
    // Cleared before the command runs: if the reset fails, the path is treated as unknown and the
    // next stream sets it anew.
    m_onCatalogPath = false;
    PGresult *result = PQexec(m_conn, "RESET search_path");
    const bool reset = PQresultStatus(result) == PGRES_COMMAND_OK;
    const QString message = trimmedMessage(PQresultErrorMessage(result));
    PQclear(result);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    if (!reset)
        return Error{ErrorKind::Database, message};
    return {};
}

// Asks the server to stop the running statement, over a separate short connection, without
// touching m_conn. It is a request only: the reader still has to fetch results to their end, and a
// cancel that arrives when nothing runs has no effect.
void PostgresTarget::interrupt()
{
    const QMutexLocker lock(&m_cancelMutex);
    if (!m_cancel)
        return;
    char message[256];
    PQcancel(m_cancel, message, int(sizeof message));
}

// Decides whether the session can serve another request, and may change it: an open or failed
// transaction is rolled back, and only a session idle afterwards qualifies. One with a statement
// still under way is refused.
bool PostgresTarget::reusable()
{
    if (m_readError || m_grewLarge || PQstatus(m_conn) != CONNECTION_OK)
        return false;
    switch (PQtransactionStatus(m_conn)) {
    case PQTRANS_IDLE:
        return true;
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR: {
        PGresult *rollback = PQexec(m_conn, "ROLLBACK");
        PQclear(rollback);
        return PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }
    default:
        return false;
    }
}

// Checks a connection that has been lying idle. If something is waiting to be read, an empty query
// tells the cases apart: after a mere notice it is answered with PGRES_EMPTY_QUERY, after a closed
// connection it fails.
Status PostgresTarget::probe()
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    // Between requests the server sends nothing unless it ends the connection (or a notice):
    // a quiet socket spares the round trip.
    pollfd idle{PQsocket(m_conn), POLLIN, 0};
    if (::poll(&idle, 1, 0) == 0)
        return {};
    PGresult *result = PQexec(m_conn, "");
    const bool answered = PQresultStatus(result) == PGRES_EMPTY_QUERY;
    PQclear(result);
    if (!answered || PQstatus(m_conn) != CONNECTION_OK)
        return lost(m_conn);
    return {};
}

// The server reports this setting while connecting and libpq keeps it, so no query is sent.
QString PostgresTarget::serverVersion() const
{
    return QStringLiteral("PostgreSQL %1")
        .arg(QString::fromUtf8(PQparameterStatus(m_conn, "server_version")));
}

} // namespace ornavel::gateway
