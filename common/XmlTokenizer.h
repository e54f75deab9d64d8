#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel {

/// One attribute of a start tag, its value with references decoded. Views are valid only during
/// the callback that is given them.
struct XmlAttribute
{
    std::string_view name;
    std::string_view value;
};

/// What an XmlTokenizer finds, in document order. A callback returning false stops the parse; the
/// tokenizer then reports stoppedByHandler() and the handler says why.
class XmlHandler
{
public:
    virtual ~XmlHandler() = default;
    virtual bool startElement(std::string_view name, const std::vector<XmlAttribute> &attributes) = 0;
    virtual bool endElement() = 0;
    /// A piece of character content (text or CDATA), references decoded and line ends made "\n".
    /// One run of text between two tags may come in several pieces.
    virtual bool text(std::string_view piece) = 0;
};

/// Reads UTF-8 XML as it arrives, in pieces of any size, without a tree: a reply is parsed while it
/// is still being received, and each element is seen once. Rules as pugixml reads them (line ends
/// normalised, literal tabs and line breaks in attribute values read as spaces, unknown entity
/// references kept as text), and as strict as a reply deserves: a DOCTYPE, a second root, text
/// outside the root, a mismatched or missing end tag, a reference to a character XML forbids and
/// nesting deeper than maxDepth are errors. Comments and processing instructions are skipped.
class XmlTokenizer
{
public:
    explicit XmlTokenizer(XmlHandler &handler, int maxDepth = 256);

    /// Parses what it can of these bytes; false once the document is known to be bad.
    bool feed(std::string_view bytes);
    /// The input is complete: false unless it held exactly one whole root element.
    bool finish();

    [[nodiscard]] bool failed() const { return m_failed; }
    /// Why the parse failed, "" when it has not (or when the handler stopped it).
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool stoppedByHandler() const { return m_stopped; }
    /// Whether the root element has been closed.
    [[nodiscard]] bool complete() const { return m_rootClosed; }
    /// Bytes held for a token that has not fully arrived.
    [[nodiscard]] std::size_t bufferedBytes() const { return m_buffer.capacity(); }

private:
    enum class Scan { None, StartTag, EndTag, Comment, CData, Instruction };

    bool parse();
    bool fail(const QString &message);
    bool stop();
    [[nodiscard]] QString malformed(const char *what, std::size_t at) const;
    bool textRun(std::size_t end, bool final);
    bool startTag(std::size_t gt);
    bool endTag(std::size_t gt);
    bool decode(std::string_view raw, bool attribute, std::string &out);
    /// Character content: with references decoded (text) or as it stands (CDATA).
    bool emitText(std::string_view raw, bool references);
    static bool checkName(std::string_view name);

    XmlHandler &m_handler;
    int m_maxDepth;
    std::string m_buffer;    ///< what is left of the input when a token was cut at its end
    std::string_view m_data; ///< the bytes being parsed: the input itself, or the buffer
    std::size_t m_pos = 0;   ///< in m_data: the start of what is not yet parsed
    std::size_t m_base = 0;  ///< bytes of the input before m_data, for error positions
    Scan m_scan = Scan::None;
    std::size_t m_scanFrom = 0; ///< where the search for the open token's end goes on
    char m_quote = 0;           ///< the quote open inside a start tag at m_scanFrom
    std::string m_openNames;    ///< the open elements' names, one after the other
    std::vector<std::size_t> m_openStarts;
    std::vector<XmlAttribute> m_attributes;
    std::vector<std::string_view> m_names;
    std::vector<std::size_t> m_valueEnds;
    std::string m_values;
    std::string m_decoded;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    bool m_pendingCr = false; ///< text ended on a CR whose LF, if any, has not come yet
    bool m_failed = false;
    bool m_stopped = false;
    QString m_error;
};

} // namespace ornavel
