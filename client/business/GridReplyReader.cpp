/*
 * Turns a compressed SOAP reply into grid batches as its bytes arrive. feed() passes raw bytes to
 * the decoder, decoded() passes each decoded piece to the tokenizer, and the tokenizer calls back
 * startElement(), text() and endElement(), which track the depth and fill the row builder. Until
 * the result table begins the body is also kept, so a reply of another shape can still be read
 * whole. The caller feeds all bytes, calls finish() once, and may collect the head and the batches
 * in between.
 */
#include "business/GridReplyReader.h"

#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <utility>

namespace {

// The depths of a reply's elements: Envelope, Body, the response, return, the document's root,
// its rows, their cells.
constexpr int kEnvelope = 1;
constexpr int kBody = 2;
constexpr int kResponse = 3;
constexpr int kReturn = 4;
constexpr int kRoot = 5;
constexpr int kRow = 6;
constexpr int kCell = 7;

// Drops a namespace prefix: "soap:Body" gives "Body", and a name without a colon comes back
// unchanged.
std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Setting bit 0x20 folds ASCII upper case to lower, so "YES" and "Yes" match without a copy.
bool isYes(std::string_view value)
{
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

// Null means the attribute is absent, which differs from present but empty. The pointer is good
// only while the vector lives unchanged.
const ornavel::XmlAttribute *find(const std::vector<ornavel::XmlAttribute> &attributes, std::string_view name)
{
    for (const ornavel::XmlAttribute &attribute : attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

// An absent attribute and an empty one look alike here; where presence itself matters, find() is
// used.
std::string_view valueOf(const std::vector<ornavel::XmlAttribute> &attributes, std::string_view name)
{
    const ornavel::XmlAttribute *attribute = find(attributes, name);
    return attribute ? attribute->value : std::string_view();
}

void copyAttributes(ornavel::Document &element, const std::vector<ornavel::XmlAttribute> &attributes)
{
    for (const ornavel::XmlAttribute &attribute : attributes)
        element.setAttribute(qs(attribute.name), qs(attribute.value));
}

// Only XML's four white space characters count, and an empty piece is blank too.
bool blank(std::string_view text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

} // namespace

GridReplyReader::GridReplyReader(ReplyDecoder::Encoding encoding, QString returnName, qint64 budget)
    : m_decoder(encoding), m_tokenizer(*this), m_returnName(std::move(returnName)), m_budget(budget)
{
    if (m_returnName.isEmpty())
        m_returnName = QStringLiteral("return");
}

GridReplyReader::~GridReplyReader() = default;

void GridReplyReader::feed(std::string_view raw)
{
    if (m_state == State::Failed || m_overBudget)
        return;
    const ReplyDecoder::Status status =
        m_decoder.feed(raw, [this](std::string_view piece) { return decoded(piece); });
    // A decoder stopped by decoded() returning false is not damaged: the cause is already recorded
    // as a failure or as the budget being passed.
    if (status != ReplyDecoder::Status::Ok && !m_decoder.stopped()) {
        m_state = State::Failed;
        m_failure = Failure::Damaged;
        return;
    }
    // Rows are handed on whole: a row under way stays with the next batch.
    if (m_state == State::Streaming && !m_inRow)
        batch(false);
}

bool GridReplyReader::decoded(std::string_view piece)
{
    if (m_state == State::Buffered || m_state == State::Undecided) {
        // Checked before appending, so the body never grows past the budget: with 90 bytes held
        // and a budget of 100, a piece of 11 fails and a piece of 10 fits.
        if (m_body.size() + qint64(piece.size()) > m_budget) {
            m_state = State::Failed;
            m_failure = Failure::TooLarge;
            m_body = QByteArray();
            return false;
        }
        m_body.append(piece.data(), qsizetype(piece.size()));
        // Once buffered, the tokenizer has given up and must not be fed again; bytes are only
        // collected.
        if (m_state == State::Buffered)
            return true;
    }
    if (m_tokenizer.feed(piece))
        return true;
    // Returning false stops the decoder, but the state stays Streaming, so the rows read so far
    // remain usable.
    if (m_overBudget)
        return false;
    // Refused before the document began, or given up by the handler: read whole later.
    if (m_state == State::Buffered || m_state == State::Undecided) {
        m_state = State::Buffered;
        return true;
    }
    // While streaming no body is kept, so there is nothing to fall back on and the error is final.
    m_state = State::Failed;
    m_failure = Failure::Malformed;
    m_error = m_tokenizer.error();
    return false;
}

// The false it returns is passed on by the tokenizer callbacks to halt tokenizing; decoded() then
// sees the Buffered state and keeps the decoder going.
bool GridReplyReader::buffer()
{
    // What the usual read says of it (a fault, a bad envelope) is said the usual way.
    m_state = State::Buffered;
    return false;
}

void GridReplyReader::finish()
{
    // Past the budget the input was cut short on purpose, so the decoder and tokenizer are not
    // asked whether it ended properly; only the waiting rows are handed on.
    if (m_state == State::Failed || m_overBudget) {
        if (m_overBudget)
            batch(true);
        return;
    }
    if (m_decoder.finish() != ReplyDecoder::Status::Ok) {
        m_state = State::Failed;
        m_failure = Failure::Damaged;
        return;
    }
    // The body ended before a result table began, so the kept bytes are left for takeBody().
    if (m_state == State::Undecided) {
        m_state = State::Buffered;
        return;
    }
    if (m_state != State::Streaming)
        return;
    if (!m_tokenizer.finish()) {
        m_state = State::Failed;
        m_failure = Failure::Malformed;
        m_error = m_tokenizer.error();
        return;
    }
    batch(true);
}

// Succeeds once per table: nextTable() clears both flags, and the next table's head can then be
// taken. The clone keeps the caller's head apart from later changes to m_head.
bool GridReplyReader::takeHead(ornavel::Document &head, GridColumnList &columns)
{
    if (!m_headReady || m_headTaken)
        return false;
    m_headTaken = true;
    head = m_head.clone();
    columns = m_columns;
    return true;
}

std::vector<GridStore::Batch> GridReplyReader::takeBatches()
{
    return std::exchange(m_ready, {});
}

ornavel::Document GridReplyReader::tail() const
{
    return m_head.clone();
}

bool GridReplyReader::startElement(std::string_view name,
                                   const std::vector<ornavel::XmlAttribute> &attributes)
{
    // Counted before the skip test, because endElement() also counts down inside skipped elements
    // and the two must balance.
    const int depth = ++m_depth;
    if (m_skipUntil > 0)
        return true;
    if (m_state == State::Undecided) {
        const std::string_view local = localName(name);
        switch (depth) {
        case kEnvelope:
            return local == "Envelope" || buffer();
        case kBody:
            // The Header shares its depth with Body; skipping its whole content keeps its children
            // from being taken for the response.
            if (local == "Header")
                m_skipUntil = depth;
            return local == "Header" || local == "Body" || buffer();
        case kResponse:
            return local != "Fault" || buffer();
        case kReturn:
            // Siblings of the wanted element are skipped whole, so a table inside one of them is
            // never read.
            m_inReturn = qs(local) == m_returnName;
            if (!m_inReturn)
                m_skipUntil = depth;
            return true;
        case kRoot: {
            // The leading ! applies before == 0, so the last condition holds when ResultType is
            // anything but "xml", including when it is absent.
            if (!m_inReturn || find(attributes, "Error") ||
                !qs(valueOf(attributes, "ResultType")).compare(QLatin1String("xml"), Qt::CaseInsensitive) ==
                    0)
                return buffer();
            m_head = ornavel::Document::createElement(qs(name));
            m_tailShape = find(attributes, "Statement") != nullptr;
            // The table's head as the ordinary document has it: the statement number is the shape's.
            for (const ornavel::XmlAttribute &attribute : attributes) {
                if (!m_tailShape || attribute.name != "Statement")
                    m_head.setAttribute(qs(attribute.name), qs(attribute.value));
            }
            m_state = State::Streaming;
            // The envelope's start is all that was kept; from here on nothing is.
            m_body = QByteArray();
            // Started with the table, so the wait for the first row counts towards the time limit
            // too.
            m_sinceBatch.start();
            return true;
        }
        default:
            return buffer();
        }
    }
    // Streaming: the root's children, and theirs.
    if (depth == kRow && m_tailShape && !m_inRow && m_other.empty()) {
        // These names are markers only directly under the root and between rows; elsewhere they
        // are ordinary elements.
        if (name == "NextTable" || name == "Outcome") {
            m_skipUntil = depth;
            if (name == "NextTable")
                nextTable(attributes);
            else
                outcome(attributes);
            return true;
        }
    }
    if (depth == kRow) {
        // The first child of the root without "Error" fixes the row name. It is kept across
        // nextTable(), so a following table's rows are recognised by the same name.
        if (m_rowName.empty() && !find(attributes, "Error"))
            m_rowName.assign(name.data(), name.size());
        if (name == m_rowName)
            return rowStarted(name, attributes);
    }
    if (depth >= kRow && !m_inRow) {
        // Something that is not a row: kept beside the table, as it came.
        if (m_other.empty()) {
            m_other.push_back(ornavel::Document::createElement(qs(name)));
        } else {
            // m_other works as a stack: its first entry is the element under the root, its last
            // the one now open, and m_otherText runs parallel to it.
            m_other.push_back(m_other.back().appendElement(qs(name)));
        }
        copyAttributes(m_other.back(), attributes);
        m_otherText.emplace_back();
        return true;
    }
    if (depth == kCell && m_inRow) {
        const bool isNull = isYes(valueOf(attributes, "IsNull"));
        const std::string_view color = valueOf(attributes, "TextColor");
        if (m_builder) {
            const int column = m_builder->cellColumn(name);
            // -1 marks a cell without a column or one the builder declined; text() then ignores
            // its content.
            m_cell = column >= 0 && m_builder->beginCell(column, isNull, color) ? column : -1;
        } else {
            m_firstRowCell = m_firstRow->appendElement(qs(name));
            copyAttributes(m_firstRowCell, attributes);
            m_cellText.clear();
            // No columns exist yet, so 0 is no column number here: it only lets text() collect.
            m_cell = 0;
        }
    }
    // Deeper in a cell: its own text is all that counts.
    return true;
}

// Without a builder this is the table's first row, kept as an element until firstRowEnded() can
// derive the columns from it. Later rows go straight to the builder.
bool GridReplyReader::rowStarted(std::string_view name, const std::vector<ornavel::XmlAttribute> &attributes)
{
    m_inRow = true;
    if (!m_builder) {
        m_firstRow = ornavel::Document::createElement(qs(name));
        copyAttributes(*m_firstRow, attributes);
        return true;
    }
    const bool imageRow = isYes(valueOf(attributes, "ValueIsImage"));
    // An image row is started without its background colour.
    m_builder->beginRow(imageRow, imageRow ? std::string_view() : valueOf(attributes, "BackColor"));
    if (m_builder->hasAttributeColumns()) {
        // Some columns take their value from the row's own attributes, so these are written as
        // cells, never null and without a text colour.
        for (const ornavel::XmlAttribute &attribute : attributes) {
            const int column = m_builder->attributeColumn(attribute.name);
            if (column >= 0 && m_builder->beginCell(column, false, {}))
                m_builder->cellText(column, attribute.value);
        }
    }
    return true;
}

void GridReplyReader::nextTable(const std::vector<ornavel::XmlAttribute> &attributes)
{
    // The grid shows the last table: what is not handed on yet of this one never will be.
    m_ready.clear();
    // The budget counts per table, so the dropped table's bytes no longer weigh on the new one.
    m_stored = 0;
    m_builder.reset();
    m_firstRow.reset();
    m_firstRowCell = ornavel::Document();
    const QString root = m_head.name();
    // The new head keeps the root's name but none of the old attributes, so nothing of the earlier
    // table shows in it.
    m_head = ornavel::Document::createElement(root);
    m_head.setAttribute(QStringLiteral("ResultType"), QStringLiteral("xml"));
    m_head.setAttribute(QStringLiteral("ColumnNames"), qs(valueOf(attributes, "ColumnNames")));
    m_headReady = false;
    m_headTaken = false;
    m_sentBatch = false;
    m_sinceBatch.restart();
}

void GridReplyReader::outcome(const std::vector<ornavel::XmlAttribute> &attributes)
{
    if (find(attributes, "Error")) {
        // The run failed: as its error document, without the table and its rows.
        m_rowsDropped = true;
        // Only batches still waiting here can be dropped; for those already taken, rowsDropped()
        // tells the caller.
        m_ready.clear();
        m_builder.reset();
        m_firstRow.reset();
        m_head = ornavel::Document::createElement(m_head.name());
        m_headReady = false;
        copyAttributes(m_head, attributes);
        return;
    }
    // The columns are derived before the outcome's attributes join the head, so these play no part
    // in it.
    if (!m_builder)
        firstRowEnded(); // a table without rows
    copyAttributes(m_head, attributes);
}

void GridReplyReader::firstRowEnded()
{
    // The first row names the columns, as it does for a table read whole.
    ornavel::Document probe = m_head.clone();
    if (m_firstRow)
        probe.appendCopy(*m_firstRow);
    m_columns = Utilities::CreateGridCollumnsFromData(probe);
    m_builder.emplace(m_columns);
    // The row held back until now goes into the new builder first, which keeps the rows in order.
    if (m_firstRow) {
        std::vector<ornavel::Document::CellView> cells;
        m_builder->addRow(*m_firstRow, cells);
        m_firstRow.reset();
        m_firstRowCell = ornavel::Document();
    }
    m_headReady = true;
}

bool GridReplyReader::text(std::string_view piece)
{
    if (m_skipUntil > 0)
        return true;
    if (m_state == State::Undecided) {
        // Text in return is the document escaped: read whole, the usual way.
        return (m_inReturn && m_depth == kReturn && !blank(piece)) ? buffer() : true;
    }
    // Text may arrive in several pieces, so each is appended. The depth test leaves out text of
    // elements nested in the cell.
    if (m_inRow && m_depth == kCell && m_cell >= 0) {
        if (m_builder)
            m_builder->cellText(m_cell, piece);
        else
            m_cellText.append(piece);
    } else if (!m_other.empty() && m_depth == kRow + static_cast<int>(m_other.size()) - 1) {
        // Only the innermost open element gets the text: with one entry that is depth 6, with a
        // child open depth 7.
        m_otherText.back().append(piece);
    }
    return true;
}

bool GridReplyReader::endElement()
{
    // The depth before counting down is the one startElement() saw for this same element.
    const int depth = m_depth--;
    if (m_skipUntil > 0) {
        // The skipped element itself closes here; its descendants end at greater depths and leave
        // the skip in force.
        if (depth == m_skipUntil)
            m_skipUntil = 0;
        return true;
    }
    if (m_state == State::Undecided) {
        if (depth == kReturn)
            m_inReturn = false;
        return true;
    }
    if (m_inRow) {
        if (depth == kCell) {
            // The first row's cell text is set only now, when all its pieces are in.
            if (!m_builder && m_cell >= 0)
                m_firstRowCell.setText(QString::fromStdString(m_cellText));
            m_cell = -1;
        } else if (depth == kRow) {
            m_inRow = false;
            if (m_builder)
                m_builder->endRow();
            else
                firstRowEnded();
            // firstRowEnded() has made the builder by now if it was missing. A full batch or 40 ms
            // since the last one sends the rows on, even in the middle of a large piece.
            if (m_builder->pendingRows() >= kBatchRows || m_sinceBatch.elapsed() >= kBatchMs)
                batch(true);
            // Checked after the row is complete, so the row that passes the budget is kept whole;
            // false stops the reading.
            return withinBudget();
        }
        return true;
    }
    if (!m_other.empty() && depth >= kRow) {
        if (!m_otherText.back().empty())
            m_other.back().setText(QString::fromStdString(m_otherText.back()));
        m_otherText.pop_back();
        if (m_other.size() > 1) {
            // The child was attached to its parent when it opened, so only its stack entry goes.
            m_other.pop_back();
            return true;
        }
        const ornavel::Document element = m_other.back();
        m_other.clear();
        if (element.hasAttribute("Error")) {
            // A later statement failed after the rows were sent: the table says so as an error
            // document would.
            for (const auto &[attribute, value] : element.attributes())
                m_head.setAttribute(attribute, value);
        } else {
            m_head.appendCopy(element);
        }
        return true;
    }
    // Skipped after a failed outcome, which must stay without columns, and when an earlier row or
    // outcome has already made the builder.
    if (depth == kRoot && !m_builder && !m_rowsDropped)
        firstRowEnded(); // a table without rows
    return true;
}

void GridReplyReader::batch(bool force)
{
    if (!m_builder || m_builder->pendingRows() == 0)
        return;
    // The first batch of a table goes out at once, so rows show early. After that, 10 rows waiting
    // for 15 ms stay, and leave once 40 ms have passed.
    if (!force && m_sentBatch && m_builder->pendingRows() < kBatchRows && m_sinceBatch.elapsed() < kBatchMs)
        return;
    GridStore::Batch next = m_builder->take();
    // Taking batches does not lower this sum: the budget covers all rows of the table, not just
    // those waiting.
    m_stored += next.memory();
    m_ready.push_back(std::move(next));
    m_sentBatch = true;
    m_sinceBatch.restart();
}

bool GridReplyReader::withinBudget()
{
    // Counts handed-on batches, rows still in the builder and bytes the tokenizer holds; a sum
    // equal to the budget still passes.
    const std::size_t used = m_stored + m_builder->pendingMemory() + m_tokenizer.bufferedBytes();
    if (qint64(used) <= m_budget)
        return true;
    m_overBudget = true;
    return false;
}
