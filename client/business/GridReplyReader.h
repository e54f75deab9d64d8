#pragma once

#include "business/ReplyDecoder.h"
#include "vo/GridStore.h"

#include <Document.h>
#include <XmlTokenizer.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

/// Reads the reply of an operation shown as a grid while its bytes arrive: decompressed as they
/// come, tokenized without a tree, the table's rows written straight into GridStore batches. Only
/// a reply that carries its result document inline as a table is read that way; for anything else
/// (the escaped form, a SOAP fault, an error document, a text result) it keeps the decoded body, to
/// be read the usual way once complete. One thread feeds it; it is not locked.
class GridReplyReader final : private ornavel::XmlHandler
{
public:
    enum class State {
        Undecided, ///< the result document has not begun yet
        Streaming, ///< rows go into batches
        Buffered,  ///< not a table inline: the body is kept whole (body())
        Failed     ///< see failure()
    };
    enum class Failure { None, Damaged, Malformed, TooLarge };

    /// Rows per batch at most, and the longest a batch waits once it has rows.
    static constexpr int kBatchRows = 4096;
    static constexpr int kBatchMs = 40;

    /// `returnName`: the local name of the element that holds the result ("return"); `budget`: what
    /// the rows may take in memory, past which the reader stops and keeps what it has.
    GridReplyReader(ReplyDecoder::Encoding encoding, QString returnName, qint64 budget);
    ~GridReplyReader() override;
    GridReplyReader(const GridReplyReader &) = delete;
    GridReplyReader &operator=(const GridReplyReader &) = delete;

    /// The next bytes as received (still compressed). Nothing once failed or past the budget.
    void feed(std::string_view raw);
    /// The body has ended: the last rows are batched, and a body that ends early is a failure.
    void finish();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] Failure failure() const { return m_failure; }
    /// Why the markup was refused (for Malformed), in English.
    [[nodiscard]] QString error() const { return m_error; }
    /// The rows passed the budget: those before are kept, the rest was not read.
    [[nodiscard]] bool overBudget() const { return m_overBudget; }
    [[nodiscard]] qint64 rowsRead() const { return m_builder ? m_builder->totalRows() : 0; }

    /// Once the first row (or the table's end) is in: the table without rows and its columns;
    /// false before that and after it was taken.
    [[nodiscard]] bool takeHead(ornavel::Document &head, GridColumnList &columns);
    /// The batches of rows ready to be shown, in order.
    [[nodiscard]] std::vector<GridStore::Batch> takeBatches();
    /// After finish(), streaming: the table without rows, with what followed the rows; a trailing
    /// element with "Error" gives the table its attributes (the error of a later statement).
    ///
    /// A SQL result with its summary at the end (its root carries "Statement"): a `NextTable`
    /// marker starts another table, whose head takeHead() gives again (the rows of the one before
    /// are not shown); the trailing `Outcome` gives the table all its attributes, and when it
    /// carries "Error", the result is only those, as an error document: the rows read are dropped.
    [[nodiscard]] ornavel::Document tail() const;
    /// The tail said the result has no rows after all (see tail()).
    [[nodiscard]] bool rowsDropped() const { return m_rowsDropped; }
    /// Buffered: the whole decoded body.
    [[nodiscard]] QByteArray takeBody() { return std::exchange(m_body, {}); }

private:
    bool startElement(std::string_view name, const std::vector<ornavel::XmlAttribute> &attributes) override;
    bool endElement() override;
    bool text(std::string_view piece) override;

    bool decoded(std::string_view piece);
    /// Gives up streaming before the document began: the body is read as a whole later.
    bool buffer();
    bool rowStarted(std::string_view name, const std::vector<ornavel::XmlAttribute> &attributes);
    /// A summary-at-the-end result's marker between rows: another table, or the outcome.
    void nextTable(const std::vector<ornavel::XmlAttribute> &attributes);
    void outcome(const std::vector<ornavel::XmlAttribute> &attributes);
    void firstRowEnded();
    void batch(bool force);
    [[nodiscard]] bool withinBudget();

    ReplyDecoder::Stream m_decoder;
    ornavel::XmlTokenizer m_tokenizer;
    QString m_returnName;
    qint64 m_budget;
    State m_state = State::Undecided;
    Failure m_failure = Failure::None;
    QString m_error;
    bool m_overBudget = false;
    QByteArray m_body; // undecided or buffered: the decoded body so far

    int m_depth = 0;     // elements open
    int m_skipUntil = 0; // > 0: inside an element of no interest, until the depth falls below it
    bool m_inReturn = false;
    bool m_headTaken = false;
    bool m_headReady = false;
    bool m_tailShape = false;   // the root carries "Statement": NextTable and Outcome are markers
    bool m_rowsDropped = false; // the Outcome carried "Error"
    ornavel::Document m_head;
    GridColumnList m_columns = GridColumnList::createEmpty();
    std::string m_rowName;
    bool m_inRow = false;
    int m_cell = -1;                             // the column the cell under way fills
    std::optional<ornavel::Document> m_firstRow; // the first row, as an element: it names the columns
    ornavel::Document m_firstRowCell;
    std::string m_cellText;
    std::vector<ornavel::Document> m_other; // an element after the rows that is not a row, and its children
    std::vector<std::string> m_otherText;
    std::optional<GridStore::Builder> m_builder;
    std::vector<GridStore::Batch> m_ready;
    std::size_t m_stored = 0; // bytes of the batches handed on
    bool m_sentBatch = false;
    QElapsedTimer m_sinceBatch;
};
