#include "targets/RealText.h"
#include "targets/SqliteMemory.h"
#include "targets/SqliteTarget.h"
#include "targets/StatementWatchdog.h"
#include "targets/UserSql.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include <memory>

namespace ornavel::gateway {

namespace {

struct StatementDeleter
{
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// SQLite has no command tags; name the statement the way PostgreSQL does ("CREATE TABLE").
QString commandTag(sqlite3_stmt *statement, sqlite3 *connection, sqlite3_int64 changesBefore)
{
    static const QRegularExpression comments(QStringLiteral(R"((?:\s+|--[^\n]*\n?|/\*.*?\*/)*)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString sql = QString::fromUtf8(sqlite3_sql(statement));
    const QRegularExpressionMatch lead = comments.match(sql, 0, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (lead.hasMatch())
        sql = sql.mid(lead.capturedLength());
    const QStringList words =
        sql.section(QLatin1Char('('), 0, 0).simplified().toUpper().split(QLatin1Char(' '));
    const QString first = words.value(0);
    if (first == QLatin1String("INSERT") || first == QLatin1String("UPDATE") ||
        first == QLatin1String("DELETE") || first == QLatin1String("REPLACE") ||
        first == QLatin1String("WITH"))
        return SqlResult::rowsAffected(sqlite3_total_changes64(connection) - changesBefore);
    if (first == QLatin1String("CREATE") || first == QLatin1String("DROP") ||
        first == QLatin1String("ALTER")) {
        QString object = words.value(1);
        // CREATE UNIQUE INDEX, CREATE TEMP TABLE, CREATE VIRTUAL TABLE
        if (words.size() > 2 && (object == QLatin1String("UNIQUE") || object == QLatin1String("TEMP") ||
                                 object == QLatin1String("TEMPORARY") || object == QLatin1String("VIRTUAL")))
            object = words.value(2);
        return first + QLatin1Char(' ') + object;
    }
    return first.isEmpty() ? QStringLiteral("OK") : first;
}

// Bytes as a hex literal; past the value cap only the first bytes, so a large blob is never
// copied whole.
std::string blobText(const void *data, int size, qint64 maxValueBytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // A cut blob keeps room for its note within the cap, so the cell is not cut once more.
    const bool whole = 2 * qint64(size) + 3 <= maxValueBytes;
    const int shown = whole ? size : int(std::max<qint64>(0, (maxValueBytes - 3 - 80) / 2));
    std::string text = "X'";
    text.reserve(std::size_t(shown) * 2 + 3);
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; i < shown; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    text += '\'';
    if (shown < size)
        text += valueCutNote(shown, size);
    return text;
}

} // namespace

void SqliteTarget::runUserSql(const QString &text, const SqlLimits &limits, StatementWatchdog &watchdog,
                              SqlResult &result)
{
    sqlite3 *connection = m_db;
    const SqliteMemoryScope memory(m_memory);
    StatementWatchdog::Guard guard(watchdog, limits.statementTimeout, [this] { interrupt(); });
    const QByteArray sql = text.toUtf8();
    const char *next = sql.constData();
    const char *const end = sql.constData() + sql.size();
    int statementNumber = 0;
    const auto fail = [&](const QString &message) {
        // Interrupted by our watchdog, or by the target's own time-out, which may come first.
        QString shown =
            sqlite3_errcode(connection) == SQLITE_INTERRUPT ? statementTimeoutMessage(limits) : message;
        if (const QString limit = limitMessage(memory); !limit.isEmpty())
            shown = limit;
        if (const std::optional<Error> cancelled = requestCancelled())
            shown = cancelled->message;
        result.fail(shown, statementNumber);
    };
    std::vector<SqlCell> cells;
    std::vector<std::string> blobs;
    std::vector<RealText> reals;
    while (next < end) {
        // An interrupt between two statements is lost, so the deadline is checked here too.
        if (guard.fired()) {
            result.fail(statementTimeoutMessage(limits), statementNumber + 1);
            return;
        }
        if (const std::optional<Error> cancelled = requestCancelled()) {
            result.fail(cancelled->message, statementNumber + 1);
            return;
        }
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        // NUL-terminated, so the length limit applies to each statement rather than to the rest.
        if (prepare(next, -1, &raw, &tail) != SQLITE_OK) {
            ++statementNumber;
            fail(errorText());
            return;
        }
        const StatementPtr statement(raw);
        next = tail;
        if (!statement) {
            if (*next == '\0')
                break; // the end, or a NUL inside the text, which SQLite reads as the end
            continue;  // only blanks or a comment
        }
        ++statementNumber;
        const int columns = sqlite3_column_count(raw);
        const sqlite3_int64 changesBefore = sqlite3_total_changes64(connection);
        if (columns > 0) {
            std::vector<std::string> names;
            for (int i = 0; i < columns; ++i) {
                const char *name = sqlite3_column_name(raw, i);
                names.emplace_back(name ? name : "");
            }
            result.beginTable(names);
        }
        // Past a cap a read-only query stops; one that writes (RETURNING) still runs to its end.
        const bool readOnly = sqlite3_stmt_readonly(raw) != 0;
        reals.resize(static_cast<std::size_t>(columns));
        int rc = SQLITE_ROW;
        while ((rc = step(raw)) == SQLITE_ROW) {
            if (result.truncated() || result.failed()) {
                if (readOnly)
                    break;
                continue;
            }
            cells.resize(static_cast<std::size_t>(columns));
            blobs.clear();
            blobs.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                SqlCell &cell = cells[static_cast<std::size_t>(i)];
                switch (sqlite3_column_type(raw, i)) {
                case SQLITE_NULL:
                    cell = {{}, true};
                    break;
                case SQLITE_BLOB: {
                    const void *data = sqlite3_column_blob(raw, i);
                    blobs.push_back(blobText(data, sqlite3_column_bytes(raw, i), limits.maxValueBytes));
                    cell = {blobs.back(), false};
                    break;
                }
                case SQLITE_FLOAT:
                    cell = {reals[static_cast<std::size_t>(i)].format(sqlite3_column_double(raw, i)), false};
                    break;
                default: {
                    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(raw, i));
                    cell = {std::string_view(data ? data : "",
                                             static_cast<std::size_t>(sqlite3_column_bytes(raw, i))),
                            false};
                    break;
                }
                }
            }
            result.addRow(cells);
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            fail(errorText());
            return;
        }
        if (result.failed())
            return; // out of memory for results: the statements after it do not run
        if (columns > 0)
            result.endTable();
        if (columns == 0)
            result.addCommand(commandTag(raw, connection, changesBefore));
    }
}

} // namespace ornavel::gateway
