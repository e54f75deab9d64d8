#pragma once

#include "targets/MemoryBudget.h"
#include "targets/SqlLimits.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel::gateway {

namespace soap {
class DocumentWriter;
}

/// One cell as the database hands it over: UTF-8 bytes, or SQL NULL.
struct SqlCell
{
    std::string_view text;
    bool isNull = false;
};

/// The outcome of running one SQL text, built while the database delivers it: the rows of the
/// last statement that returned rows, held once in a compact form, the first rows of earlier
/// tables, the outcome of every statement in order, or the error. The reply is written only after
/// the whole text has run, so that an error of a later statement can still head it.
///
/// Reply shapes: a table is `<Result ResultType="xml" ColumnNames="...">` with one `Row` per row
/// and one element per cell; SQL NULL is a cell with `IsNull="yes"`, grey text and the text NULL,
/// an empty string is an empty cell. A value longer than maxValueBytes shows its first bytes and
/// valueCutNote(). Other statements give `ResultType="string"` with one line each. A cut result
/// carries `Truncated`. An error is "@Error" with "@ErrorCode".
///
/// On top, in attributes only, so that a reader that knows none of them sees the shapes above:
/// - `Outcomes`: one line per statement, in order, each `kind TAB text [TAB note]` with the kinds
///   `command` (its tag or count), `rows` (the row count; the note says where it was cut) and
///   `error` (the database's message); backslash, tab, line feed and carriage return inside a
///   field are written as `\\`, `\t`, `\n` and `\r`.
/// - `Table<n>`: for a table of statement n other than the last one, its first rows as a table
///   document of the shape above, written out as XML text.
///
/// Streamed (streamInto()), for a client that reads the tail shape of soap/ReplyWriter.h: each
/// table's rows go into the reply as they are added, and only an earlier table's first rows are
/// kept; the attributes above come last, in the tail element.
///
/// The spooled rows are taken from the memory budget as they grow; when it cannot give more
/// within a brief wait, the run fails with MemoryBudget::busyMessage(). Past memorySpoolBytes the
/// spool moves on to an unnamed temporary file, so a result's memory stays bounded whatever its
/// size; the file goes with the result.
class SqlResult final
{
public:
    /// Earlier tables of a text keep this many rows; the last one is kept up to the caps.
    static constexpr qint64 earlierTableRows = 1000;
    /// The spool's bytes kept in memory; the rest waits in a temporary file.
    static constexpr std::size_t memorySpoolBytes = 4 * 1024 * 1024;

    SqlResult(SqlLimits limits, QString errorCode, std::shared_ptr<MemoryBudget> memory = {});
    ~SqlResult();
    SqlResult(const SqlResult &) = delete;
    SqlResult &operator=(const SqlResult &) = delete;

    /// A statement that returns rows starts; an earlier table keeps its first rows.
    void beginTable(const std::vector<std::string> &columnNames);
    /// False once a cap is reached: the row is not kept, and no later row of this table will be.
    bool addRow(const std::vector<SqlCell> &cells);
    /// The table's statement has delivered all its rows.
    void endTable();
    /// A statement that returns no rows: "CREATE TABLE", "3 rows affected".
    void addCommand(const QString &outcome);
    /// The run stops with this error, at statement `statement` (from 1; 0 for the text as a whole,
    /// before any statement ran). The outcomes before it stay; the failing table's rows go.
    void fail(const QString &message, int statement = 0);
    /// The database undid what the statements before the error did (a text run as one
    /// transaction): their outcomes say so.
    void markRolledBack();

    [[nodiscard]] bool failed() const { return !m_error.isEmpty(); }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool truncated() const { return !m_truncated.isEmpty(); }
    /// About what the document takes in the reply, escaped: whether it is worth streaming.
    [[nodiscard]] qint64 replyBytesEstimate() const { return m_earlierWireBytes + m_wireBytes; }
    /// Statements reported so far (tables and commands), to name the failing one.
    [[nodiscard]] int statementCount() const { return static_cast<int>(m_outcomes.size()); }

    /// The reader stopped the last table short (a page of a larger table): `note` is its
    /// "@Truncated", unless a cap already cut it.
    void markCut(const QString &note)
    {
        if (m_truncated.isEmpty())
            m_truncated = note;
    }

    /// Extra attributes on the root (e.g. "ActionStatusFlag"), written before the content.
    void setRootAttribute(const QString &name, const QString &value);

    /// Writes the document once; the spool, and its file, are released once written.
    void write(soap::DocumentWriter &out);
    /// From now on the document is written into `out` while it is built, in the tail shape. A
    /// failure to write (the client gone) fails the run, so the database stops; finishStream()
    /// then throws it on, and the reply is cut.
    void streamInto(soap::DocumentWriter &out);
    /// Streaming, once the text has run: the tail, or the whole document when no table began.
    void finishStream();
    /// What the spool took from the budget, for the reply to hold until it is sent: the reply
    /// is about as large as the spool it is written from.
    [[nodiscard]] MemoryHold takeMemory() { return std::move(m_memory); }

    /// "1 row affected", "3 rows affected".
    [[nodiscard]] static QString rowsAffected(qint64 count);

private:
    struct Outcome
    {
        enum class Kind { Command, Rows, Error };
        Kind kind = Kind::Command;
        QString text;
        qint64 rows = 0;
        QString truncated;
        /// An earlier table's first rows as a table document; empty for the last table.
        QString tableXml;
    };

    /// Spooled rows: each chunk holds whole rows, each cell a marker byte, then for text a 4-byte
    /// length and the bytes.
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };
    char *reserveRow(std::size_t bytes);
    /// The chunks in memory go to the spool file; false (and the run failed) when it cannot take them.
    bool spill();
    /// Calls `chunk(data, used)` for each chunk in order, the spilled ones first, until it returns
    /// false. Throws when the spool file cannot be read back: the reply cannot be completed then.
    template <typename Chunk> void forEachChunk(Chunk &&chunk);
    void dropSpool();
    /// The table being kept in full becomes an earlier one: its first rows as XML, its spool freed.
    void archiveTable();
    [[nodiscard]] QString outcomesText() const;
    /// The attributes of the document's end of run: the root's, or the tail's.
    void writeSummary(soap::DocumentWriter &out);
    /// Streaming: the table's start (the root, or a NextTable marker) once it has a row or ends.
    void announceTable();
    /// Streaming: runs `write` on the reply unless writing failed before; a failure fails the run.
    template <typename Write> void toReply(Write &&write);

    SqlLimits m_limits;
    MemoryHold m_memory;
    std::size_t m_spooled = 0;        ///< bytes of all chunks
    std::vector<std::size_t> m_keep;  ///< per cell of the row being added: the bytes kept
    std::vector<std::string> m_notes; ///< and the note of a cut value
    QString m_errorCode;
    QString m_error;
    QStringList m_commands;
    std::vector<Outcome> m_outcomes;
    /// The position in m_outcomes of the table kept in full; -1 without one.
    int m_tableOutcome = -1;
    bool m_tableOpen = false;
    /// What the earlier tables take in the reply.
    qint64 m_earlierWireBytes = 0;
    QList<QPair<QString, QString>> m_rootAttributes;
    std::vector<std::string> m_cellNames;
    QString m_columnNames;
    std::vector<Chunk> m_chunks;
    int m_spoolFile = -1;               ///< the spilled chunks, one after the other; -1: none yet
    std::vector<std::size_t> m_spilled; ///< the spilled chunks' used bytes, in order
    std::size_t m_largestSpilled = 0;
    qint64 m_rows = 0;
    qint64 m_wireBytes = 0;
    QString m_truncated;
    soap::DocumentWriter *m_out = nullptr; ///< streaming: the reply
    bool m_rootWritten = false;
    bool m_tableAnnounced = false;
    std::exception_ptr m_writeFailure;
    std::chrono::steady_clock::time_point m_flushed; ///< streaming: rows were last sent on then
};

/// The length of the longest start of `text` that holds whole UTF-8 characters and at most
/// `maxBytes` bytes.
[[nodiscard]] std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);
/// What a cut value shows after its first bytes: " … [value cut to its first 1,048,576 of
/// 5,000,000 bytes]".
[[nodiscard]] std::string valueCutNote(qint64 shownBytes, qint64 totalBytes);

/// Cell element names for result columns: each a valid XML name close to the column's own name,
/// all distinct, so every column of the grid reads its own cell.
[[nodiscard]] std::vector<std::string> cellElementNames(const std::vector<std::string> &columnNames);

} // namespace ornavel::gateway
