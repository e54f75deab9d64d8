#include "soap/ReplyWriter.h"

#include <cstring>

namespace ornavel::gateway::soap {

namespace {

constexpr std::size_t flushBytes = 32 * 1024;
constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Bytes that need no escaping in any context: printable ASCII other than & < > " and line feed.
bool isPlainByte(unsigned char b)
{
    return (b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"') || b == '\n';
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
    if (i + std::size_t(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + std::size_t(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += std::size_t(length);
    return c;
}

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

DocumentWriter::DocumentWriter(ByteSink &sink) : m_sink(sink)
{
    m_buffer.reserve(flushBytes + 256);
}

DocumentWriter::~DocumentWriter() = default;

void DocumentWriter::put(std::string_view bytes)
{
    m_buffer.append(bytes.data(), bytes.size());
    if (m_buffer.size() >= flushBytes)
        flush();
}

void DocumentWriter::flush()
{
    if (!m_buffer.empty()) {
        m_sink.write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

void DocumentWriter::closeStartTag()
{
    if (m_startTagOpen) {
        put("&gt;");
        m_startTagOpen = false;
    }
}

void DocumentWriter::writeName(std::string_view name)
{
    std::string clean;
    clean.reserve(name.size() + 1);
    std::size_t i = 0;
    while (i < name.size()) {
        const char32_t c = decodeUtf8(name, i);
        const bool ok = clean.empty() ? isNameStart(c) : isNameChar(c);
        if (!ok && clean.empty() && isNameChar(c)) {
            clean += '_'; // a name may not start with a digit, '-' or '.'
            appendUtf8(clean, c);
        } else {
            appendUtf8(clean, ok ? c : U'_');
        }
    }
    if (clean.empty())
        clean = "_";
    put(clean);
    m_open.push_back(std::move(clean));
}

void DocumentWriter::startElement(std::string_view name)
{
    closeStartTag();
    put("&lt;");
    writeName(name);
    m_startTagOpen = true;
}

void DocumentWriter::attribute(std::string_view name, std::string_view utf8Value)
{
    if (!m_startTagOpen)
        return;
    put(" ");
    writeName(name);
    m_open.pop_back();
    put("=&quot;");
    writeUtf8(utf8Value, Context::Attribute);
    put("&quot;");
}

void DocumentWriter::attribute(std::string_view name, QStringView value)
{
    if (!m_startTagOpen)
        return;
    put(" ");
    writeName(name);
    m_open.pop_back();
    put("=&quot;");
    writeUtf16(value, Context::Attribute);
    put("&quot;");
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
    if (m_open.empty())
        return;
    if (m_startTagOpen) {
        put("/&gt;");
        m_startTagOpen = false;
    } else {
        put("&lt;/");
        put(m_open.back());
        put("&gt;");
    }
    m_open.pop_back();
}

void DocumentWriter::textElement(std::string_view name, std::string_view utf8)
{
    startElement(name);
    text(utf8);
    endElement();
}

void DocumentWriter::textElement(std::string_view name, QStringView text)
{
    startElement(name);
    this->text(text);
    endElement();
}

void DocumentWriter::markup(QStringView xml)
{
    closeStartTag();
    qsizetype first = 0;
    while (first < xml.size() && xml[first].isSpace())
        ++first;
    // A bare text value is read from the envelope as it stands, so it is escaped only once.
    writeUtf16(xml, first < xml.size() && xml[first] == QLatin1Char('<') ? Context::Markup : Context::Plain);
}

void DocumentWriter::plainText(std::string_view utf8)
{
    closeStartTag();
    writeUtf8(utf8, Context::Plain);
}

void DocumentWriter::writeCodePoint(char32_t c, Context context)
{
    if (!isXmlChar(c)) {
        put(replacement);
        return;
    }
    const bool inner = context == Context::Text || context == Context::Attribute;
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
        put(context == Context::Attribute ? std::string_view("&amp;quot;") : std::string_view("&quot;"));
        return;
    case '\r':
        put(context == Context::Plain ? std::string_view("&#13;") : std::string_view("&amp;#13;"));
        return;
    case '\t':
        put(context == Context::Attribute ? std::string_view("&amp;#9;") : std::string_view("\t"));
        return;
    case '\n':
        put(context == Context::Attribute ? std::string_view("&amp;#10;") : std::string_view("\n"));
        return;
    default:
        break;
    }
    if (m_buffer.size() >= flushBytes)
        flush();
    appendUtf8(m_buffer, c);
}

void DocumentWriter::writeUtf8(std::string_view utf8, Context context)
{
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && isPlainByte(static_cast<unsigned char>(utf8[run])) &&
               !(context == Context::Attribute && utf8[run] == '\n'))
            ++run;
        if (run > i) {
            put(utf8.substr(i, run - i));
            i = run;
            continue;
        }
        writeCodePoint(decodeUtf8(utf8, i), context);
    }
}

void DocumentWriter::writeUtf16(QStringView text, Context context)
{
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80 && isPlainByte(static_cast<unsigned char>(u)) &&
            !(context == Context::Attribute && u == '\n')) {
            m_buffer += char(u);
            continue;
        }
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate
        }
        writeCodePoint(c, context);
    }
    if (m_buffer.size() >= flushBytes)
        flush();
}

ReplyWriter::ReplyWriter(const OperationSpec &operation, ByteSink &sink)
    : m_operation(operation), m_document(sink)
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

void ReplyWriter::finish()
{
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
