#include "targets/PostgresTarget.h"
#include "targets/StatementWatchdog.h"
#include "targets/UserSql.h"

#include <libpq-fe.h>

#include <memory>

namespace ornavel::gateway {

namespace {

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

QString databaseMessage(const PGresult *result, PGconn *connection)
{
    const char *text = result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    return QString::fromUtf8(text).trimmed();
}

QString commandOutcome(const PGresult *result)
{
    const char *tuples = PQcmdTuples(const_cast<PGresult *>(result));
    if (tuples && *tuples)
        return SqlResult::rowsAffected(QByteArray(tuples).toLongLong());
    return QString::fromUtf8(PQcmdStatus(const_cast<PGresult *>(result)));
}

// A statement that ends, opens or splits a transaction: with one of these in the text, what ran
// before an error is not simply undone.
bool controlsTransaction(const PGresult *result)
{
    const QByteArray tag(PQcmdStatus(const_cast<PGresult *>(result)));
    for (const char *control : {"BEGIN", "START TRANSACTION", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE",
                                "PREPARE TRANSACTION"}) {
        if (tag.startsWith(control))
            return true;
    }
    return false;
}

std::vector<std::string> columnNames(const PGresult *result)
{
    std::vector<std::string> names;
    const int count = PQnfields(result);
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        names.emplace_back(PQfname(result, i));
    return names;
}

// Ends a COPY the client cannot take part in; the server answers with an error result.
void refuseCopy(PGconn *connection, ExecStatusType status)
{
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
        PQputCopyEnd(connection, "COPY from the client is not supported by the SQL editor.");
        return;
    }
    char *buffer = nullptr;
    while (PQgetCopyData(connection, &buffer, 0) > 0)
        PQfreemem(buffer);
}

// What the text set (SET, SET ROLE, temporary tables, an open transaction) ends with the request,
// so the next request on this pooled connection starts clean; the gateway's own next statement
// sets its search_path again whatever happens here.
void resetSession(PGconn *connection)
{
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)
        PQclear(PQexec(connection, "ROLLBACK"));
    if (PQtransactionStatus(connection) == PQTRANS_IDLE)
        PQclear(PQexec(connection, "DISCARD ALL"));
}

void runText(PostgresTarget &target, const QString &text, const SqlLimits &limits,
             StatementWatchdog &watchdog, SqlResult &result)
{
    PGconn *connection = target.handle();
    // The text runs as psql would run it: on the login's own search_path, not the gateway's.
    if (const Status reset = target.useLoginSearchPath(); !reset.ok()) {
        result.fail(reset.message());
        return;
    }
    if (const std::optional<Error> cancelled = target.requestCancelled()) {
        result.fail(cancelled->message);
        return;
    }
    StatementWatchdog::Guard guard(watchdog, limits.statementTimeout, [&target] { target.interrupt(); });
    const QByteArray sql = text.toUtf8();
    if (!PQsendQuery(connection, sql.constData())) {
        result.fail(databaseMessage(nullptr, connection));
        return;
    }
    PQsetSingleRowMode(connection);

    QString error;
    int failedStatement = 0;
    bool inTable = false;
    bool cancelled = false;
    bool transactionControl = false;
    std::vector<SqlCell> cells;
    while (PGresult *raw = target.nextResult()) {
        const ResultPtr current(raw);
        const ExecStatusType status = PQresultStatus(raw);
        switch (status) {
        case PGRES_SINGLE_TUPLE: {
            if (!inTable) {
                result.beginTable(columnNames(raw));
                inTable = true;
            }
            // A failed run (no memory for results, its reply no longer written) stops the
            // statement: the rest of the text would be refused anyway.
            if (result.failed()) {
                if (!cancelled) {
                    cancelled = true;
                    target.interrupt();
                }
                break;
            }
            // Past a cap the rows are still read and dropped: cancelling instead would roll
            // back the statements of the text that follow.
            if (result.truncated())
                break;
            const int count = PQnfields(raw);
            cells.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                cells[static_cast<std::size_t>(i)] =
                    PQgetisnull(raw, 0, i)
                        ? SqlCell{{}, true}
                        : SqlCell{std::string_view(PQgetvalue(raw, 0, i),
                                                   static_cast<std::size_t>(PQgetlength(raw, 0, i))),
                                  false};
            }
            result.addRow(cells);
            // Out of memory for results: the rest of the text would be refused anyway.
            if (result.failed() && !cancelled) {
                cancelled = true;
                target.interrupt();
            }
            break;
        }
        case PGRES_TUPLES_OK:
            if (!inTable)
                result.beginTable(columnNames(raw));
            result.endTable();
            inTable = false;
            break;
        case PGRES_COMMAND_OK:
            transactionControl = transactionControl || controlsTransaction(raw);
            result.addCommand(commandOutcome(raw));
            break;
        case PGRES_EMPTY_QUERY:
        case PGRES_NONFATAL_ERROR:
            break;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
            refuseCopy(connection, status);
            if (error.isEmpty()) {
                error = QStringLiteral("COPY to or from the client is not supported by the SQL editor.");
                failedStatement = result.statementCount() + 1;
            }
            break;
        default:
            // The first error stops the text; the server sends no results after it.
            if (error.isEmpty()) {
                error = databaseMessage(raw, connection);
                failedStatement = result.statementCount() + (inTable ? 0 : 1);
            }
            inTable = false;
            break;
        }
    }
    if (const std::optional<Error> &lost = target.readError()) {
        result.fail(lost->message);
        return;
    }
    if (result.failed() || error.isEmpty())
        return; // a cancel that came after the last result changed nothing
    if (const std::optional<Error> cancelled = target.requestCancelled())
        error = cancelled->message;
    else if (guard.fired())
        error = statementTimeoutMessage(limits);
    result.fail(error, failedStatement);
    // Statements sent together run as one transaction unless the text says otherwise.
    if (!transactionControl)
        result.markRolledBack();
}

} // namespace

QString statementTimeoutMessage(const SqlLimits &limits)
{
    const double seconds = static_cast<double>(limits.statementTimeout.count()) / 1000.0;
    return QStringLiteral("The statement ran longer than the time-out of %1 s and was cancelled.")
        .arg(seconds, 0, 'g', 6);
}

void PostgresTarget::runUserSql(const QString &text, const SqlLimits &limits, StatementWatchdog &watchdog,
                                SqlResult &result)
{
    runText(*this, text, limits, watchdog, result);
    resetSession(m_conn);
}

} // namespace ornavel::gateway
