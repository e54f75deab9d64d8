#pragma once

#include "soap/ServiceContract.h"

#include <QByteArray>
#include <QStringView>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel::gateway::soap {

/// Where the bytes of a reply go: a buffer, a compressor, a socket.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void write(const char *data, std::size_t size) = 0;
    /// Hands on at once what was written so far (a compressor's held bytes too).
    virtual void flush() {}
};

/// Collects a reply in memory.
class ByteArraySink final : public ByteSink
{
public:
    void write(const char *data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

/// How the result document sits inside `return`: as the escaped text the service description
/// declares (every client can read it), or as markup, escaped once, for a client that asked for it
/// with the request header `inlineDocumentsHeader`.
enum class DocumentForm { Escaped, Inline };

/// The request header by which our client says it reads documents inline, and its value.
inline constexpr char inlineDocumentsHeader[] = "X-Ornavel-Documents";
inline constexpr char inlineDocumentsValue[] = "inline";
/// A second token of that header ("inline, tail"): the client also reads a SQL result with its
/// summary at the end, so the gateway can send the rows while the database still delivers them.
///
/// The tail shape, for a text whose statements return rows:
///
///     <Result ResultType="xml" ColumnNames="a,b" Statement="1">   the first table's columns
///       <Row>...</Row> ...                                          its rows, as they come
///       <NextTable ColumnNames="c" Statement="3"/>                  a later table starts
///       <Row>...</Row> ...
///       <Outcome Outcomes="..." Table1="..." Truncated="..." Message="..."/>
///     </Result>
///
/// `Outcome` carries every attribute the root of the ordinary document would carry at the end of
/// the run, with the same values: "Outcomes", "Table<n>", "Truncated", "Message",
/// "ActionStatusFlag", or on failure "Error" and "ErrorCode" (the rows sent before are then not
/// part of the outcome, as the ordinary error document has none). `Statement` counts from 1; on
/// the root it also tells a reader that the document has this shape. A text that returns no rows
/// gets the ordinary document.
inline constexpr char tailDocumentsValue[] = "tail";

/// Whether a comma-separated header value holds `token` (case-insensitive).
[[nodiscard]] bool headerHasToken(std::string_view value, std::string_view token);

/// Writes a result document straight into the `return` element of a reply envelope, in one pass:
/// each name, attribute and text is escaped for the document and, in the escaped form, again for
/// the envelope as it is written, so no tree, no QString of the whole document and no second copy
/// is ever built.
///
/// How an operation streams a big result (rows as they come from the database):
///
///     outcome.writeDocument = [rows = std::move(cursor)](soap::DocumentWriter &out) mutable {
///         out.startElement("Result");
///         out.attribute("ResultType", "xml");
///         while (rows.next()) {
///             out.startElement("Row");
///             for (int c = 0; c < rows.columnCount(); ++c)
///                 out.textElement(rows.columnName(c), rows.utf8Value(c));
///             out.endElement();
///         }
///         out.endElement();
///     };
///
/// The HTTP layer calls `writeDocument` once, on the worker thread, after the handler has returned,
/// and compresses the bytes as they come; a big document (OperationOutcome::streamed) goes to an
/// HTTP/1.1 client chunked while it is written, through a bounded buffer. Check everything that can fail (the
/// session, the query's first step) in the handler and answer with an error `document` there: once writing
/// has begun the reply is committed. An error found midway is best written as a last row the client can show.
///
/// Text and attribute values are UTF-8 (`std::string_view`) or UTF-16 (`QStringView`). Invalid
/// UTF-8 and characters XML 1.0 cannot carry become U+FFFD. A carriage return in text, and a tab,
/// line feed or carriage return in an attribute, is written as a character reference inside the
/// document, so it survives the end-of-line and attribute-value normalisation of XML parsers.
/// Element and attribute names that are not XML names have their offending characters replaced
/// by '_', so a column name from a database can never change the document's structure.
class DocumentWriter
{
public:
    DocumentWriter(const DocumentWriter &) = delete;
    DocumentWriter &operator=(const DocumentWriter &) = delete;

    void startElement(std::string_view name);
    /// Only between startElement() and the element's first text or child.
    void attribute(std::string_view name, std::string_view utf8Value);
    void attribute(std::string_view name, QStringView value);
    void text(std::string_view utf8);
    void text(QStringView text);
    /// Closes the innermost open element.
    void endElement();
    /// `<name>text</name>`.
    void textElement(std::string_view name, std::string_view utf8);
    void textElement(std::string_view name, QStringView text);

    /// A whole document already written as markup (an operation's QString `document`), escaped
    /// once for the envelope. Carriage returns are written as in text(): as `&#13;`. Inline, it is
    /// read and written again element by element, so the envelope stays well-formed whatever the
    /// text holds; markup that is not well-formed goes as escaped text, which the client also reads.
    void markup(QStringView xml);
    /// A bare text value (the boolean replies' "true" / "false", or a non-markup result).
    void plainText(std::string_view utf8);

    /// Sends what is written so far on at once, rather than once a piece is full: for rows that
    /// come slowly.
    void flushToSink()
    {
        flush();
        m_sink.flush();
    }

    /// Open elements; the reply closes any that are left open.
    [[nodiscard]] std::size_t depth() const { return m_openStarts.size(); }

    /// The bytes `write` writes for a whole document in `form`, to be written again with copy()
    /// into later replies of that form (a document that many replies repeat).
    [[nodiscard]] static std::string recorded(DocumentForm form,
                                              const std::function<void(DocumentWriter &)> &write);
    /// A whole document's bytes from recorded() in this writer's form, as they are.
    void copy(std::string_view recorded);
    [[nodiscard]] DocumentForm form() const
    {
        return m_inline ? DocumentForm::Inline : DocumentForm::Escaped;
    }

private:
    friend class ReplyWriter;
    DocumentWriter(ByteSink &sink, DocumentForm form);
    ~DocumentWriter();

    enum class Context { Text, Attribute, Markup, Plain };
    void closeStartTag();
    std::string_view writeName(std::string_view name);
    /// Writes `<name>`; returns the name as written (valid until the next name is written).
    std::string_view openTextElement(std::string_view name);
    void closeTextElement(std::string_view writtenName);
    void writeUtf8(std::string_view utf8, Context context);
    void writeUtf16(QStringView text, Context context);
    void writeCodePoint(char32_t c, Context context);
    /// Inline: writes parsed markup again through startElement(), attribute() and text().
    [[nodiscard]] bool rewriteMarkup(QStringView xml);
    static constexpr std::size_t bufferBytes = 32 * 1024;
    // Most pieces are a few bytes: copied inline into the buffer, which goes to the sink when full.
    void put(std::string_view bytes)
    {
        if (bufferBytes - m_used < bytes.size())
            return putSlow(bytes);
        std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
    }
    void putSlow(std::string_view bytes);
    void flush();

    ByteSink &m_sink;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::string m_openNames; ///< the open elements' names, one after the other
    std::vector<std::size_t> m_openStarts;
    std::string m_scratch;
    bool m_startTagOpen = false;
    bool m_inline = false;
    // The document's own markup characters, as the form writes them.
    std::string_view m_lt, m_gt, m_quot;
};

/// One reply envelope: the head is written on construction, the document through document(),
/// the tail by finish().
class ReplyWriter
{
public:
    ReplyWriter(const OperationSpec &operation, ByteSink &sink, DocumentForm form = DocumentForm::Escaped);
    ~ReplyWriter();
    ReplyWriter(const ReplyWriter &) = delete;
    ReplyWriter &operator=(const ReplyWriter &) = delete;

    [[nodiscard]] DocumentWriter &document() { return m_document; }
    /// Closes open elements and the envelope and hands every byte to the sink.
    void finish();

private:
    const OperationSpec &m_operation;
    DocumentWriter m_document;
    bool m_finished = false;
};

} // namespace ornavel::gateway::soap
