/*
 * Writes a SOAP reply and the XML document inside it to a byte sink through a fixed-size buffer.
 * ReplyWriter puts the envelope's head when constructed and its tail in finish(); the document in
 * between goes through its DocumentWriter. Inline, the document is real markup in the envelope;
 * otherwise its tags are escaped as text, and its own references are escaped twice. Calls depend
 * on shared state: a start tag stays open for attributes until content or an end follows, the open
 * names form a stack, and buffered bytes reach the sink only when room runs out or flush() is
 * called.
 */
#include "soap/ReplyWriter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace ornavel::gateway::soap {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The characters that XML 1.0 allows. Anything else cannot appear even as a reference, so
// writeCodePoint() replaces it with U+FFFD.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Bytes copied as they stand: printable ASCII other than & < > " (and line feed, outside
// attribute values, where it is written as a reference).
struct ByteTables
{
    bool text[256];
    bool attribute[256];
    bool nameStart[256]; ///< ASCII letters and '_'
    bool name[256];      ///< and digits, '-' and '.'
    constexpr ByteTables() : text(), attribute(), nameStart(), name()
    {
        for (unsigned c = 0; c < 256; ++c) {
            // Tab, carriage return and bytes from 0x80 up are left out, which sends them through
            // the slower path that decodes and escapes.
            const bool printable = c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
            text[c] = printable || c == '\n';
            attribute[c] = printable;
            nameStart[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            name[c] = nameStart[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr ByteTables tables;

inline bool isPlainByte(unsigned c)
{
    // The range test must come first: callers pass UTF-16 units, which can lie far beyond the 256
    // entries.
    return c < 256 && tables.text[c];
}

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD for a bad sequence)
// and advances i past what was consumed.
char32_t decodeUtf8(std::string_view text, std::size_t &i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed U+10FFFF,
    // so both fall to the last branch with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The text ends inside the sequence. Only the lead byte is consumed, so the remaining bytes
    // are judged one by one.
    if (i + std::size_t(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + std::size_t(k)]);
        // The offending byte is not consumed, since it may begin a valid character: E2 41 gives
        // U+FFFD and then "A".
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        // Skips one byte only, so the continuation bytes left over become replacements too: E0 80
        // 80 yields three.
        ++i;
        return 0xFFFD;
    }
    i += std::size_t(length);
    return c;
}

// Writes one to four bytes without a terminator, so `out` needs room for four. It does not check
// the code point; writeCodePoint() filters with isXmlChar() beforehand.
std::size_t encodeUtf8(char *out, char32_t c)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

void appendUtf8(std::string &out, char32_t c)
{
    char bytes[4];
    out.append(bytes, encodeUtf8(bytes, c));
}

// A colon is not accepted, so a prefixed name such as "a:b" is written as "a_b".
bool isNameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0xFFFE && !(c >= 0xD800 && c <= 0xDFFF));
}

bool isNameChar(char32_t c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

} // namespace

bool headerHasToken(std::string_view value, std::string_view token)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::size_t at = 0;
    // Runs once more when `at` equals the size, which handles an empty value or a trailing comma.
    // After the last item `at` is size + 1 and the loop ends.
    while (at <= value.size()) {
        std::size_t end = value.find(',', at);
        if (end == std::string_view::npos)
            end = value.size();
        std::string_view item = value.substr(at, end - at);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        // The whole item must match, ignoring ASCII case: "gzip, Deflate" has the token "deflate",
        // but "gzip;q=1" does not have "gzip", as parameters are not cut off.
        if (item.size() == token.size() && std::equal(item.begin(), item.end(), token.begin(),
                                                      [&](char a, char b) { return lower(a) == lower(b); }))
            return true;
        at = end + 1;
    }
    return false;
}

// The form is settled here once: the tag delimiters are either real characters or references, and
// the other methods put them without asking which.
DocumentWriter::DocumentWriter(ByteSink &sink, DocumentForm form)
    : m_sink(sink), m_buffer(new char[bufferBytes]), m_inline(form == DocumentForm::Inline),
      m_lt(m_inline ? "<" : "&lt;"), m_gt(m_inline ? ">" : "&gt;"), m_quot(m_inline ? "\"" : "&quot;")
{
}

// Writes nothing: bytes still in the buffer are lost unless flush() was called before.
DocumentWriter::~DocumentWriter() = default;

void DocumentWriter::flush()
{
    if (m_used > 0) {
        m_sink.write(m_buffer.get(), m_used);
        m_used = 0;
    }
}

void DocumentWriter::putSlow(std::string_view bytes)
{
    // Earlier bytes must go out first to keep the order. After that the buffer is empty, so a
    // shorter piece fits, and a piece of bufferBytes or more goes straight to the sink.
    flush();
    if (bytes.size() >= bufferBytes) {
        m_sink.write(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(m_buffer.get(), bytes.data(), bytes.size());
    m_used = bytes.size();
}

// Runs `write` against a writer that collects into a string, and ends the elements it left open.
// The result is balanced and can be put into another document with copy().
std::string DocumentWriter::recorded(DocumentForm form, const std::function<void(DocumentWriter &)> &write)
{
    struct StringSink final : ByteSink
    {
        void write(const char *data, std::size_t size) override { bytes.append(data, size); }
        std::string bytes;
    } sink;
    {
        DocumentWriter out(sink, form);
        write(out);
        while (out.depth() > 0)
            out.endElement();
        out.closeStartTag();
        // The string has the complete text only after this flush, so it must come before the move
        // below.
        out.flush();
    }
    return std::move(sink.bytes);
}

// The bytes are not escaped again, so they must have been recorded in the same form as this
// writer's.
void DocumentWriter::copy(std::string_view recorded)
{
    closeStartTag();
    put(recorded);
}

void DocumentWriter::closeStartTag()
{
    if (m_startTagOpen) {
        put(m_gt);
        m_startTagOpen = false;
    }
}

// Returns the name as written, which the end tag must repeat. The view points either to the
// caller's text or to m_scratch, so it holds only until another name has to be cleaned.
std::string_view DocumentWriter::writeName(std::string_view name)
{
    // Almost every name is a plain ASCII name of ours: one table look-up per byte.
    bool plain = !name.empty() && tables.nameStart[static_cast<unsigned char>(name[0])];
    for (std::size_t i = 1; plain && i < name.size(); ++i)
        plain = tables.name[static_cast<unsigned char>(name[i])];
    if (plain) {
        put(name);
        return name;
    }
    std::string &clean = m_scratch;
    clean.clear();
    std::size_t i = 0;
    while (i < name.size()) {
        const char32_t c = decodeUtf8(name, i);
        // Characters that do not fit become "_", and a leading digit gets one in front: "1st col"
        // is written as "_1st_col".
        const bool ok = clean.empty() ? isNameStart(c) : isNameChar(c);
        if (!ok && clean.empty() && isNameChar(c)) {
            clean += '_'; // a name may not start with a digit, '-' or '.'
            appendUtf8(clean, c);
        } else {
            appendUtf8(clean, ok ? c : U'_');
        }
    }
    // Only an empty name gets here, since each decoded character adds something.
    if (clean.empty())
        clean = "_";
    put(clean);
    return clean;
}

void DocumentWriter::startElement(std::string_view name)
{
    closeStartTag();
    put(m_lt);
    const std::string_view written = writeName(name);
    // Open names lie end to end in one string, with their offsets on a stack: "Result" and then
    // "Row" give "ResultRow" with offsets 0 and 6. Copying the name here also frees m_scratch for
    // attribute names.
    m_openStarts.push_back(m_openNames.size());
    m_openNames.append(written.data(), written.size());
    m_startTagOpen = true;
}

void DocumentWriter::attribute(std::string_view name, std::string_view utf8Value)
{
    // Once the start tag is closed an attribute has no place, so the call is ignored.
    if (!m_startTagOpen)
        return;
    put(" ");
    (void)writeName(name);
    put("=");
    put(m_quot);
    writeUtf8(utf8Value, Context::Attribute);
    put(m_quot);
}

void DocumentWriter::attribute(std::string_view name, QStringView value)
{
    if (!m_startTagOpen)
        return;
    put(" ");
    (void)writeName(name);
    put("=");
    put(m_quot);
    writeUtf16(value, Context::Attribute);
    put(m_quot);
}

void DocumentWriter::text(std::string_view utf8)
{
    closeStartTag();
    writeUtf8(utf8, Context::Text);
}

void DocumentWriter::text(QStringView text)
{
    closeStartTag();
    writeUtf16(text, Context::Text);
}

void DocumentWriter::endElement()
{
    // A call too many does nothing, so the output cannot get an end tag without a start.
    if (m_openStarts.empty())
        return;
    const std::size_t start = m_openStarts.back();
    // Nothing was written since the start tag, so the element is closed as an empty one.
    if (m_startTagOpen) {
        put("/");
        put(m_gt);
        m_startTagOpen = false;
    } else {
        put(m_lt);
        put("/");
        put(std::string_view(m_openNames).substr(start));
        put(m_gt);
    }
    // Cuts the ended name off, so that the parent's name is again the tail of the string.
    m_openNames.resize(start);
    m_openStarts.pop_back();
}

// textElement() is startElement(), text() and endElement() without the open-element stack.
std::string_view DocumentWriter::openTextElement(std::string_view name)
{
    // The start tag is closed at once, so an empty value gives a start and an end tag and not the
    // short empty form.
    closeStartTag();
    put(m_lt);
    const std::string_view written = writeName(name);
    put(m_gt);
    return written;
}

void DocumentWriter::closeTextElement(std::string_view writtenName)
{
    put(m_lt);
    put("/");
    put(writtenName);
    put(m_gt);
}

void DocumentWriter::textElement(std::string_view name, std::string_view utf8)
{
    const std::string_view written = openTextElement(name);
    // Writing the value does not touch m_scratch, so `written` is still valid for the end tag.
    writeUtf8(utf8, Context::Text);
    closeTextElement(written);
}

void DocumentWriter::textElement(std::string_view name, QStringView text)
{
    const std::string_view written = openTextElement(name);
    writeUtf16(text, Context::Text);
    closeTextElement(written);
}

void DocumentWriter::markup(QStringView xml)
{
    closeStartTag();
    qsizetype first = 0;
    while (first < xml.size() && xml[first].isSpace())
        ++first;
    // A bare text value is read from the envelope as it stands, so it is escaped only once.
    const bool isMarkup = first < xml.size() && xml[first] == QLatin1Char('<');
    // rewriteMarkup() can return false only before its first output, so falling through never
    // writes the document twice.
    if (isMarkup && m_inline && rewriteMarkup(xml))
        return;
    // Markup and Plain both escape once. They differ for a carriage return in escaped form: Markup
    // writes a reference that survives into the inner document, Plain one that the envelope's
    // reader resolves.
    writeUtf16(xml, isMarkup ? Context::Markup : Context::Plain);
}

// Parses the text and writes it again through the normal element calls, so its names are cleaned
// and its values escaped like any other content. Returns false, having written nothing, when the
// text does not parse, has a DOCTYPE, or does not have exactly one root element.
bool DocumentWriter::rewriteMarkup(QStringView xml)
{
    pugi::xml_document tree;
    const QByteArray utf8 = xml.toUtf8();
    // As the escaped form would bring it: a literal CR is a character (written as a reference), and
    // a DOCTYPE is seen, to be refused.
    const unsigned options = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_doctype;
    if (!tree.load_buffer(utf8.constData(), std::size_t(utf8.size()), options, pugi::encoding_utf8))
        return false;
    pugi::xml_node root;
    for (pugi::xml_node n = tree.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype || (n.type() == pugi::node_element && root))
            return false; // the client refuses these; as escaped text it says so
        if (n.type() == pugi::node_element)
            root = n;
    }
    if (!root)
        return false;
    // Depth first without recursion: a node's children, then its siblings, then up.
    const std::size_t base = depth();
    // The walk holds one node and uses the writer's own stack for the end tags, so deeply nested
    // input does not use up the call stack.
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element) {
            startElement(node.name());
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                attribute(a.name(), std::string_view(a.value()));
            if (node.first_child()) {
                node = node.first_child();
                // The element stays open here; its end tag is written when the walk climbs back to
                // it.
                continue;
            }
            endElement();
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            // CDATA comes out as ordinary escaped text. Comments and text of blanks alone between
            // tags are not kept by these parse options.
            text(std::string_view(node.value()));
        }
        // Ends each parent whose last child is done. For <a><b/><c>x</c></a>, after "x" this ends
        // c and then a, and stops because a is the root.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            endElement();
        }
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
    while (depth() > base)
        endElement();
    return true;
}

// For a value that is text of the envelope itself and not of an inner document, so it is escaped
// once in both forms.
void DocumentWriter::plainText(std::string_view utf8)
{
    closeStartTag();
    writeUtf8(utf8, Context::Plain);
}

void DocumentWriter::writeCodePoint(char32_t c, Context context)
{
    // Tested before any escaping; the replacement needs none and is written as it stands.
    if (!isXmlChar(c)) {
        put(replacement);
        return;
    }
    // Escaped, the document's own references are escaped again for the envelope; inline, once.
    const bool inner = !m_inline && (context == Context::Text || context == Context::Attribute);
    // In escaped form "&" in a text becomes "&amp;amp;": the envelope's reader turns it into
    // "&amp;", and the inner document's reader into "&".
    switch (c) {
    case '&':
        put(inner ? std::string_view("&amp;amp;") : std::string_view("&amp;"));
        return;
    case '<':
        put(inner ? std::string_view("&amp;lt;") : std::string_view("&lt;"));
        return;
    case '>':
        put(inner ? std::string_view("&amp;gt;") : std::string_view("&gt;"));
        return;
    case '"':
        // Only inside an escaped attribute value must the quote stay a reference after the
        // envelope is read, or it would end the value early.
        put(context == Context::Attribute && !m_inline ? std::string_view("&amp;quot;")
                                                       : std::string_view("&quot;"));
        return;
    case '\r':
        // A raw carriage return would be turned into a line feed by an XML parser, so it is a
        // reference in all contexts.
        put(context == Context::Plain || m_inline ? std::string_view("&#13;")
                                                  : std::string_view("&amp;#13;"));
        return;
    case '\t':
        // In an attribute value a parser turns a raw tab or line feed into a space, so both are
        // references there and plain characters elsewhere.
        put(context != Context::Attribute ? std::string_view("\t")
            : m_inline                    ? std::string_view("&#9;")
                                          : std::string_view("&amp;#9;"));
        return;
    case '\n':
        put(context != Context::Attribute ? std::string_view("\n")
            : m_inline                    ? std::string_view("&#10;")
                                          : std::string_view("&amp;#10;"));
        return;
    default:
        break;
    }
    char bytes[4];
    put(std::string_view(bytes, encodeUtf8(bytes, c)));
}

void DocumentWriter::writeUtf8(std::string_view utf8, Context context)
{
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    const bool *plain = context == Context::Attribute ? tables.attribute : tables.text;
    while (i < n) {
        std::size_t run = i;
        while (run < n && plain[static_cast<unsigned char>(utf8[run])])
            ++run;
        if (run > i) {
            put(utf8.substr(i, run - i));
            i = run;
            continue;
        }
        // Decoding moves `i` on by at least one byte even for bad input, so the loop ends.
        writeCodePoint(decodeUtf8(utf8, i), context);
    }
}

void DocumentWriter::writeUtf16(QStringView text, Context context)
{
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    const bool attribute = context == Context::Attribute;
    qsizetype i = 0;
    while (i < n) {
        // Runs of plain ASCII are copied in one go, one byte per character.
        qsizetype run = i;
        // The shared table lets line feeds through, so they are excluded here for attribute
        // values.
        while (run < n && isPlainByte(s[run]) && !(attribute && s[run] == '\n'))
            ++run;
        if (run > i) {
            // In pieces no larger than the buffer, one byte per character.
            const std::size_t count = std::min(std::size_t(run - i), bufferBytes);
            // Fills the buffer directly and not through put(). Since count is at most bufferBytes,
            // the piece fits after a flush; the rest of a longer run is taken in the next turn of
            // the loop.
            if (bufferBytes - m_used < count)
                flush();
            char *out = m_buffer.get() + m_used;
            for (std::size_t k = 0; k < count; ++k)
                out[k] = char(s[i + qsizetype(k)]);
            m_used += count;
            i += qsizetype(count);
            continue;
        }
        const char16_t u = s[i++];
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate
        }
        writeCodePoint(c, context);
    }
}

// Puts the envelope up to the opened return element, so the document can be written right after
// construction. Operation name and namespace are put unescaped and must be valid XML as they are.
ReplyWriter::ReplyWriter(const OperationSpec &operation, ByteSink &sink, DocumentForm form)
    : m_operation(operation), m_document(sink, form)
{
    DocumentWriter &d = m_document;
    d.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><tns:");
    d.put(operation.name);
    d.put("Response xmlns:tns=\"");
    d.put(targetNamespace);
    d.put("\"><tns:return>");
}

ReplyWriter::~ReplyWriter() = default;

// Ends what the document left open, writes the envelope's tail and flushes. It must be called for
// the reply to be complete, as the destructor does not do it.
void ReplyWriter::finish()
{
    // A second call does nothing, so the tail cannot be written twice.
    if (m_finished)
        return;
    m_finished = true;
    DocumentWriter &d = m_document;
    while (d.depth() > 0)
        d.endElement();
    d.closeStartTag();
    d.put("</tns:return></tns:");
    d.put(m_operation.name);
    d.put("Response></soap:Body></soap:Envelope>");
    d.flush();
}

} // namespace ornavel::gateway::soap
