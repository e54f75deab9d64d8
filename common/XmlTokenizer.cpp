/*
 * Turns XML that arrives in pieces into handler calls. feed gives the bytes to parse, which works
 * out what kind of token starts at m_pos, looks for its end and passes it to textRun, startTag,
 * endTag or emitText; decode resolves references for text and attribute values alike. A token
 * whose end has not come stays in m_buffer, while m_scan, m_scanFrom and m_quote remember how far
 * the search got, so the next feed resumes there. An error or a refusal by the handler is final.
 * After the last feed, finish tells whether the document was whole.
 */
#include "XmlTokenizer.h"

#include <cstring>
#include <utility>

namespace ornavel {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Takes an unsigned char because plain char may be signed, and c >= 0x80 would then never hold.
// Accepting all such bytes lets multi-byte UTF-8 names through undecoded.
bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// U+20AC takes the three-byte branch and gives E2 82 AC. The caller must have checked c with
// isXmlChar, since surrogates and numbers past 0x10FFFF are not refused here.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// What follows a '&' at the end of what has come can still become a reference with more bytes:
// the start of one of the five names, or '#' and digits however many (a number too big for a
// character is an error whichever piece its ';' comes in).
bool mayBeReference(std::string_view tail)
{
    if (tail.empty())
        return true;
    if (tail[0] == '#') {
        // Only a small 'x' marks hex, as in decode. If the two disagreed, the same reference would
        // be read differently depending on where the input was cut.
        const bool hex = tail.size() > 1 && tail[1] == 'x';
        for (std::size_t k = hex ? 2 : 1; k < tail.size(); ++k) {
            const char d = tail[k];
            const bool digit =
                (d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')));
            if (!digit)
                return false;
        }
        return true;
    }
    for (const std::string_view name : {"lt;", "gt;", "amp;", "quot;", "apos;"}) {
        // Strictly shorter than the name, so "am" waits for the rest of "amp;", while a whole
        // "amp;" is ready for decode and is not held back.
        if (tail.size() < name.size() && name.substr(0, tail.size()) == tail)
            return true;
    }
    return false;
}

} // namespace

XmlTokenizer::XmlTokenizer(XmlHandler &handler, int maxDepth) : m_handler(handler), m_maxDepth(maxDepth) {}

bool XmlTokenizer::fail(const QString &message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
    }
    return false;
}

// Returns false, so that a handler call followed by || stop() passes true through and turns a
// refusal into a failed parse.
bool XmlTokenizer::stop()
{
    m_failed = true;
    m_stopped = true;
    return false;
}

bool XmlTokenizer::feed(std::string_view bytes)
{
    if (m_failed)
        return false;
    if (bytes.empty())
        return true;
    // Parsed where it lies when nothing is left over; only a token cut at the end is kept.
    const bool direct = m_buffer.empty();
    // The append comes before m_data is set, since growing the buffer can move its bytes and leave
    // an older view dangling.
    if (!direct)
        m_buffer.append(bytes.data(), bytes.size());
    m_data = direct ? bytes : std::string_view(m_buffer);
    m_pos = 0;
    const bool ok = parse();
    if (!ok)
        return false;
    const std::string_view rest = m_data.substr(m_pos);
    if (direct)
        m_buffer.assign(rest.data(), rest.size());
    else if (m_pos > 0)
        m_buffer.erase(0, m_pos);
    if (m_buffer.empty() && m_buffer.capacity() > 1024 * 1024)
        std::string().swap(m_buffer);
    // m_base takes in the consumed bytes before m_pos goes back to 0, or later error positions
    // would be too small. m_scanFrom is an offset into the same data and moves back with it: with
    // 30 bytes consumed, 45 becomes 15. With no token open it may be a leftover below m_pos, hence
    // the clamp to 0.
    m_base += m_pos;
    m_scanFrom -= std::min(m_scanFrom, m_pos);
    m_pos = 0;
    m_data = {};
    return true;
}

bool XmlTokenizer::finish()
{
    if (m_failed)
        return false;
    if (m_scan != Scan::None || !m_buffer.empty()) {
        // Only blanks may be left after the root.
        bool blank = m_scan == Scan::None;
        for (const char c : m_buffer)
            blank = blank && isSpace(c);
        if (!blank)
            return fail(QStringLiteral("the document ends in the middle of a tag or a reference"));
    }
    if (!m_rootSeen)
        return fail(QStringLiteral("the document holds no element"));
    if (!m_rootClosed)
        return fail(QStringLiteral("the document ends before its root element is closed"));
    return true;
}

// Positions count from 0 over the whole input: after 100 bytes consumed by earlier feeds, offset 5
// in m_data is reported as byte 105.
QString XmlTokenizer::malformed(const char *what, std::size_t at) const
{
    return QStringLiteral("the document is not well-formed XML: %1 at byte %2")
        .arg(QString::fromLatin1(what))
        .arg(qulonglong(m_base + at));
}

// Each round handles one token or one run of text. Returning true with m_pos short of the end
// means that what lies there is cut. If m_scan is still None, its kind is worked out afresh next
// time; otherwise the search resumes at m_scanFrom.
bool XmlTokenizer::parse()
{
    const std::string_view d = m_data;
    const std::size_t size = d.size();
    while (m_pos < size) {
        if (m_scan == Scan::None) {
            if (d[m_pos] != '<') {
                const void *lt = std::memchr(d.data() + m_pos, '<', size - m_pos);
                const std::size_t end = lt ? std::size_t(static_cast<const char *>(lt) - d.data()) : size;
                if (!textRun(end, lt != nullptr))
                    return false;
                if (!lt)
                    return true;
                continue;
            }
            if (size - m_pos < 2)
                return true;
            const char next = d[m_pos + 1];
            // A CR just before a tag was a whole line break by itself, so an LF after the tag must
            // not be dropped as its second half.
            m_pendingCr = false;
            if (next == '/') {
                m_scan = Scan::EndTag;
                m_scanFrom = m_pos + 2;
            } else if (next == '!') {
                // "<!-" may still become a comment, so four bytes are needed to tell. The other
                // two heads are nine bytes long, hence the second wait below.
                if (size - m_pos < 4)
                    return true;
                if (d.substr(m_pos, 4) == "<!--") {
                    m_scan = Scan::Comment;
                    m_scanFrom = m_pos + 4;
                } else {
                    if (size - m_pos < 9)
                        return true;
                    const std::string_view head = d.substr(m_pos, 9);
                    if (head == "<!DOCTYPE")
                        return fail(QStringLiteral("document type declarations are not accepted"));
                    if (head != "<![CDATA[")
                        return fail(malformed("an unknown markup declaration", m_pos));
                    if (m_openStarts.empty())
                        return fail(malformed("character data outside the root element", m_pos));
                    m_scan = Scan::CData;
                    m_scanFrom = m_pos + 9;
                }
            } else if (next == '?') {
                m_scan = Scan::Instruction;
                m_scanFrom = m_pos + 2;
            } else {
                m_scan = Scan::StartTag;
                m_scanFrom = m_pos + 1;
                m_quote = 0;
            }
        }
        switch (m_scan) {
        case Scan::StartTag: {
            // Looks for a '>' outside quotes: in b="x>y" it belongs to the value. Inside quotes
            // memchr jumps to the closing quote, so a '<' there is no error.
            std::size_t i = m_scanFrom;
            char quote = m_quote;
            for (; i < size; ++i) {
                const char c = d[i];
                if (quote) {
                    const void *close = std::memchr(d.data() + i, quote, size - i);
                    if (!close) {
                        i = size;
                        break;
                    }
                    i = std::size_t(static_cast<const char *>(close) - d.data());
                    quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                } else if (c == '<') {
                    return fail(malformed("a '<' inside a tag", i));
                }
            }
            if (i >= size) {
                // Both are saved so that the next feed neither rescans these bytes nor takes a '>'
                // inside a still open value for the tag's end.
                m_scanFrom = size;
                m_quote = quote;
                return true;
            }
            if (!startTag(i))
                return false;
            m_pos = i + 1;
            break;
        }
        case Scan::EndTag: {
            const void *gt = std::memchr(d.data() + m_scanFrom, '>', size - m_scanFrom);
            if (!gt) {
                m_scanFrom = size;
                return true;
            }
            const std::size_t at = std::size_t(static_cast<const char *>(gt) - d.data());
            if (!endTag(at))
                return false;
            m_pos = at + 1;
            break;
        }
        case Scan::Comment:
        case Scan::Instruction: {
            const std::string_view close = m_scan == Scan::Comment ? "-->" : "?>";
            const std::size_t at = d.find(close, m_scanFrom);
            if (at == std::string_view::npos) {
                // The end mark may itself be cut, so the search backs up by one byte less than its
                // length: with 10 bytes and "-->" it resumes at 8, where a trailing "--" would
                // start. The max keeps it out of the opening, whose dashes must not count towards
                // the end.
                m_scanFrom = std::max(m_scanFrom, size > close.size() ? size - close.size() + 1 : 0);
                return true;
            }
            m_pos = at + close.size();
            break;
        }
        case Scan::CData: {
            const std::size_t at = d.find("]]>", m_scanFrom);
            // A long section is handed on as it comes, all but what may be the start of its end.
            const std::size_t until = at != std::string_view::npos ? at : (size >= 2 ? size - 2 : 0);
            if (until > m_scanFrom) {
                if (!emitText(d.substr(m_scanFrom, until - m_scanFrom), false))
                    return false;
                // m_pos stays at the start of the section until its end is found, so without this
                // step the next feed would emit the same text again.
                m_scanFrom = until;
            }
            if (at == std::string_view::npos)
                return true;
            m_pos = at + 3;
            break;
        }
        case Scan::None:
            break;
        }
        m_scan = Scan::None;
    }
    return true;
}

// final means that a '<' follows at end. m_pos moves only over what was used, so a reference held
// back is seen again by the next feed: "a &am" emits "a " and keeps "&am".
bool XmlTokenizer::textRun(std::size_t end, bool final)
{
    std::string_view raw = m_data.substr(m_pos, end - m_pos);
    if (!final) {
        // A reference cut at the end waits for the rest of it.
        const std::size_t amp = raw.rfind('&');
        // Only the last '&' matters: an earlier one is followed by another '&', which no reference
        // can contain.
        if (amp != std::string_view::npos && mayBeReference(raw.substr(amp + 1)))
            raw = raw.substr(0, amp);
    }
    if (m_openStarts.empty()) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (!isSpace(raw[i]))
                return fail(
                    malformed(m_rootClosed ? "text after the root element" : "text before the root element",
                              m_pos + i));
        }
    } else if (!raw.empty() && !emitText(raw, true)) {
        return false;
    }
    m_pos += raw.size();
    return true;
}

bool XmlTokenizer::emitText(std::string_view raw, bool references)
{
    // Most text has neither references nor carriage returns: handed on where it lies.
    std::size_t skip = 0;
    // The last piece ended on a CR already emitted as a line feed, so an LF here is its second
    // half: "a\r" then "\nb" gives "a\n" and "b".
    if (m_pendingCr && !raw.empty() && raw[0] == '\n')
        skip = 1;
    m_pendingCr = false;
    raw.remove_prefix(skip);
    if (raw.empty())
        return true;
    const bool plain = (!references || std::memchr(raw.data(), '&', raw.size()) == nullptr) &&
                       std::memchr(raw.data(), '\r', raw.size()) == nullptr;
    if (plain)
        return m_handler.text(raw) || stop();
    m_decoded.clear();
    if (references) {
        if (!decode(raw, false, m_decoded))
            return false;
    } else {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\r') {
                m_decoded += raw[i];
                continue;
            }
            m_decoded += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        }
    }
    // Looks at the raw bytes, not the decoded ones: &#13; ends in ';' and yields a real CR, which
    // must not swallow an LF that follows.
    m_pendingCr = raw.back() == '\r';
    return m_handler.text(m_decoded) || stop();
}

// Appends to out, because startTag gathers all values of a tag in one string. The result is not
// scanned again, so &amp;lt; becomes &lt; and not '<'. Only literal line breaks are normalised:
// &#10; in an attribute value stays a line feed.
bool XmlTokenizer::decode(std::string_view raw, bool attribute, std::string &out)
{
    out.reserve(out.size() + raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\r') {
            out += attribute ? ' ' : '\n';
            i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
            ++i;
            continue;
        }
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        // As pugixml reads them: one of the five names or a character number, each ended by ';';
        // anything else after '&' leaves the '&' as text.
        const std::string_view rest = raw.substr(i + 1);
        if (!rest.empty() && rest[0] == '#') {
            const bool hex = rest.size() > 1 && rest[1] == 'x';
            std::size_t k = hex ? 2 : 1;
            char32_t code = 0;
            bool tooBig = false;
            const std::size_t digitsFrom = k;
            for (; k < rest.size(); ++k) {
                const char d = rest[k];
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                if (v < 0)
                    break;
                // Tested before multiplying, so that a long row of digits cannot wrap round to an
                // allowed character. Starting from at most 0x10FFFF, one more digit still fits in
                // 32 bits, and isXmlChar catches a last digit that passes the limit.
                tooBig = tooBig || code > 0x10FFFF;
                if (!tooBig)
                    code = code * (hex ? 16 : 10) + char32_t(v);
            }
            if (k == digitsFrom || k >= rest.size() || rest[k] != ';') {
                out += c;
                ++i;
                continue;
            }
            if (tooBig || !isXmlChar(code))
                return fail(QStringLiteral("the document is not well-formed XML: a reference to a character "
                                           "XML does not allow"));
            appendUtf8(out, code);
            // Skips the '&', the k bytes of '#' and digits, and the ';': for &#65; k is 3 and i
            // moves on by 5.
            i += 1 + k + 1;
            continue;
        }
        static constexpr std::pair<std::string_view, char> names[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        bool named = false;
        for (const auto &[name, decoded] : names) {
            if (rest.substr(0, name.size()) == name) {
                out += decoded;
                i += 1 + name.size();
                named = true;
                break;
            }
        }
        if (!named) {
            out += c;
            ++i;
        }
    }
    return true;
}

bool XmlTokenizer::checkName(std::string_view name)
{
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name) {
        if (!isNameChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// gt is the '>' that parse found outside quotes. The handler is called only after the whole tag
// has been checked, so a bad attribute never leaves a started element behind.
bool XmlTokenizer::startTag(std::size_t gt)
{
    std::string_view tag = m_data.substr(m_pos + 1, gt - m_pos - 1);
    const bool selfClosing = !tag.empty() && tag.back() == '/';
    if (selfClosing)
        tag.remove_suffix(1);
    std::size_t i = 0;
    while (i < tag.size() && !isSpace(tag[i]))
        ++i;
    const std::string_view name = tag.substr(0, i);
    if (!checkName(name))
        return fail(malformed("an element name that is not an XML name", m_pos + 1));
    if (m_rootClosed)
        return fail(QStringLiteral("the document has more than one root element"));
    // Counts the elements already open: with a limit of 2 a third level is refused, even a
    // self-closing one.
    if (int(m_openStarts.size()) >= m_maxDepth)
        return fail(QStringLiteral("the document is nested deeper than %1 levels").arg(m_maxDepth));
    m_values.clear();
    m_valueEnds.clear();
    m_attributes.clear();
    // Names are views into m_data, while decoded values are gathered in m_values. Views of the
    // values are made only after the loop, because m_values can move while it grows.
    std::vector<std::string_view> &names = m_names;
    names.clear();
    while (true) {
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size())
            break;
        const std::size_t nameStart = i;
        while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=')
            ++i;
        const std::string_view attributeName = tag.substr(nameStart, i - nameStart);
        if (!checkName(attributeName))
            return fail(malformed("an attribute name that is not an XML name", m_pos + 1 + nameStart));
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            return fail(malformed("an attribute without a value", m_pos + 1 + nameStart));
        ++i;
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            return fail(malformed("an attribute value without quotes", m_pos + 1 + i));
        const char quote = tag[i];
        const std::size_t close = tag.find(quote, i + 1);
        if (close == std::string_view::npos)
            return fail(malformed("an attribute value without its closing quote", m_pos + 1 + i));
        if (!decode(tag.substr(i + 1, close - i - 1), true, m_values))
            return false;
        m_valueEnds.push_back(m_values.size());
        names.push_back(attributeName);
        i = close + 1;
    }
    std::size_t start = 0;
    // Each value starts where the one before it ends: for "ab" and "c" m_values is "abc", the ends
    // are 2 and 3, and the views cover [0, 2) and [2, 3).
    for (std::size_t k = 0; k < names.size(); ++k) {
        m_attributes.push_back({names[k], std::string_view(m_values).substr(start, m_valueEnds[k] - start)});
        start = m_valueEnds[k];
    }
    m_rootSeen = true;
    if (!m_handler.startElement(name, m_attributes))
        return stop();
    if (selfClosing) {
        if (m_openStarts.empty())
            m_rootClosed = true;
        return m_handler.endElement() || stop();
    }
    // The offset marks where this name starts: with a and item open, m_openNames is "aitem" and
    // m_openStarts holds 0 and 1.
    m_openStarts.push_back(m_openNames.size());
    m_openNames.append(name.data(), name.size());
    return true;
}

bool XmlTokenizer::endTag(std::size_t gt)
{
    std::string_view name = m_data.substr(m_pos + 2, gt - m_pos - 2);
    while (!name.empty() && isSpace(name.back()))
        name.remove_suffix(1);
    if (m_openStarts.empty())
        return fail(malformed("an end tag without its start tag", m_pos));
    const std::size_t start = m_openStarts.back();
    // The innermost open name is everything from start on, so the whole tail must match. An empty
    // name in the end tag never does.
    if (std::string_view(m_openNames).substr(start) != name)
        return fail(malformed("an end tag that does not match its start tag", m_pos));
    m_openNames.resize(start);
    m_openStarts.pop_back();
    if (m_openStarts.empty())
        m_rootClosed = true;
    return m_handler.endElement() || stop();
}

} // namespace ornavel
