/*
 * Turns the bytes of a SOAP 1.1 request into a typed call, and a fault into the bytes of a reply.
 * readRequest() brings the body to UTF-8, scans it for forbidden characters and too many nodes,
 * parses it, and lets readParsed() check the envelope and fill the call from the tables of the
 * service contract. Elements are matched by local name, so a client may choose its own prefixes.
 * Helpers report a problem as an optional message, where an empty optional means success; the
 * first problem ends the reading and becomes the fault. The scan has to come before the parse,
 * since it bounds what the parser will build.
 */
#include "soap/SoapMessage.h"

#include "soap/ReplyWriter.h"

#include <Document.h>

#include <pugixml.hpp>

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>

namespace ornavel::gateway::soap {

namespace {

// Recognised only so that a SOAP 1.2 client gets a fault that says what is wrong.
constexpr const char *soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

// "soap:Body" gives "Body", and a name without a colon is returned whole. The result points into
// the node's own name, so it is valid only as long as the document.
const char *localName(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

QString prefixOf(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = std::strchr(name, ':');
    return colon ? QString::fromUtf8(name, int(colon - name)) : QString();
}

// The namespace URI of an element, from the xmlns declarations in scope.
QString namespaceOf(const pugi::xml_node &node)
{
    // An element without a prefix belongs to the default namespace, declared by plain "xmlns";
    // "soap:Envelope" looks for "xmlns:soap" instead.
    const QString prefix = prefixOf(node);
    const QByteArray attributeName = prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix.toUtf8();
    // Walks outwards from the element itself, so the nearest declaration wins, as XML scoping
    // demands. A prefix declared nowhere yields a null string.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (const pugi::xml_attribute a = n.attribute(attributeName.constData()))
            return QString::fromUtf8(a.value());
    }
    return QString();
}

// Looks at direct children only and returns the first match, so a repeated field or argument is
// ignored after its first occurrence. No match gives a null node, which tests false.
pugi::xml_node childByLocalName(const pugi::xml_node &parent, const char *name)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(localName(n), name) == 0)
            return n;
    }
    return {};
}

// Skips text, comments and other non-element nodes, so indentation before the first child does not
// matter.
pugi::xml_node firstElement(const pugi::xml_node &parent)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return n;
    }
    return {};
}

// Accepts the nil attribute under whatever prefix, without checking its namespace. The first such
// attribute decides, and only the exact values "true" and "1" count.
bool isNil(const pugi::xml_node &node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strrchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, "nil") == 0)
            return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
    }
    return false;
}

QString lowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

struct Scalar
{
    QString text;
    // Completes a sentence that readTyped() begins with the name of the argument or field; empty
    // when the value was read.
    QString error; ///< why the element is not a plain value
};

Scalar scalarOf(const pugi::xml_node &node)
{
    // Checked before nil, so an element that has child elements is an error even when it is marked
    // nil.
    if (firstElement(node))
        return {{}, QStringLiteral("holds elements where a value was expected")};
    if (isNil(node))
        return {};
    QString text;
    // A value may be split over several nodes: 12<![CDATA[34]]> reads as "1234".
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += QString::fromUtf8(n.value());
    }
    return {text, {}};
}

// Both bounds are inclusive. Surrounding whitespace is dropped, so " 42 " gives 42, while "4.0"
// and empty text give nothing.
std::optional<qint64> integerOf(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// CONNECTION_ID is a floating-point number on the client that only ever holds whole values.
std::optional<qint64> wholeNumberOf(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    constexpr double limit = 9007199254740992.0; // 2^53: beyond it doubles skip whole numbers
    // "17.0" and "1.7e1" both give 17; "17.5" fails because its floor is 17. The range check must
    // precede the cast, as converting a double that does not fit qint64 is undefined behaviour.
    if (!ok || !std::isfinite(value) || std::floor(value) != value || std::fabs(value) > limit)
        return std::nullopt;
    return static_cast<qint64>(value);
}

QString describeKind(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Int:
        return QStringLiteral("an integer");
    case ValueKind::Double:
        // wholeNumberOf() refuses fractions, so the message asks for a whole number although the
        // kind is Double.
        return QStringLiteral("a whole number");
    case ValueKind::Boolean:
        return QStringLiteral("a boolean");
    default:
        return QStringLiteral("text");
    }
}

// One typed value; the error names the argument (and field) so the user can see what was wrong.
std::optional<QString> readTyped(const pugi::xml_node &node, ValueKind kind, const QString &what,
                                 QString &text, qint64 &number)
{
    const Scalar scalar = scalarOf(node);
    if (!scalar.error.isEmpty())
        return QStringLiteral("%1 %2.").arg(what, scalar.error);
    // Set before the kind is looked at, because text arguments are complete at this point and the
    // error message below quotes it.
    text = scalar.text;
    if (kind == ValueKind::Text)
        return std::nullopt;
    // A nil number is accepted and leaves `number` as the caller set it; the callers here start it
    // at 0. An empty element that is not nil goes on and is refused.
    if (isNil(node))
        return std::nullopt;
    // A kind with no branch below, such as Boolean, leaves this empty and ends in the error.
    std::optional<qint64> value;
    if (kind == ValueKind::Int)
        value = integerOf(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    else if (kind == ValueKind::Double)
        value = wholeNumberOf(text);
    // Quotes at most 40 characters of the value, so a huge one does not come back in the fault.
    // All three markers are replaced in one call, so a "%1" inside the value stays as it is.
    if (!value)
        return QStringLiteral("%1 must be %2, not \"%3\".").arg(what, describeKind(kind), text.left(40));
    number = *value;
    return std::nullopt;
}

std::optional<QString> readConnection(const pugi::xml_node &node, const QString &what,
                                      ConnectionProfile &profile)
{
    // An element with neither children nor text passes as an empty record, and the profile keeps
    // what it had. Only loose text in place of fields is refused.
    if (!firstElement(node) && !scalarOf(node).text.trimmed().isEmpty())
        return QStringLiteral("%1 must be a ConnectionInfoVO record.").arg(what);
    // Driven by the contract, not by the request: unknown elements are ignored, absent fields
    // leave the profile's member untouched, and the order in the request does not matter.
    for (const FieldSpec &field : connectionInfoFields()) {
        const pugi::xml_node child = childByLocalName(node, field.name);
        if (!child)
            continue;
        QString text;
        qint64 number = 0;
        const QString fieldWhat =
            QStringLiteral("Field %1 of %2").arg(QLatin1String(field.name), lowerFirst(what));
        if (auto error = readTyped(child, field.kind, fieldWhat, text, number))
            return error;
        if (std::strcmp(field.name, "CONNECTION_ID") == 0) {
            profile.CONNECTION_ID = number;
        } else if (std::strcmp(field.name, "USERGUID") == 0) {
            profile.USERGUID = number;
        } else {
            // Finds the member that belongs to the wire name. The contract's text fields were
            // built from this same list, so each one has its match.
            for (const ProfileTextField &textField : profileTextFields()) {
                if (std::strcmp(textField.wireName, field.name) == 0)
                    profile.*textField.member = text;
            }
        }
    }
    // Ours beyond the contract's fields: only a client that was told a password is saved sends it.
    if (const pugi::xml_node forget = childByLocalName(node, "FORGET_PASSWORD")) {
        const QString value = scalarOf(forget).text.trimmed();
        // Only "yes" and "true" set the flag, in upper or lower case; other values, "1" included,
        // clear it.
        profile.forgetPassword = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
                                 value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return std::nullopt;
}

std::optional<QString> readParams(const pugi::xml_node &node, const QString &what, ParamsRecord &params)
{
    if (!firstElement(node) && !scalarOf(node).text.trimmed().isEmpty())
        return QStringLiteral("%1 must be a ParamsVO record.").arg(what);
    for (const FieldSpec &field : paramsFields()) {
        const QString name = QLatin1String(field.name);
        const pugi::xml_node child = childByLocalName(node, field.name);
        if (!child) {
            // Every text field gets an entry, a null string when it was not sent. Absent integers
            // keep the record's initial values.
            if (field.kind == ValueKind::Text)
                params.texts.insert(name, QString());
            continue;
        }
        QString text;
        qint64 number = 0;
        const QString fieldWhat = QStringLiteral("Field %1 of %2").arg(name, lowerFirst(what));
        if (auto error = readTyped(child, field.kind, fieldWhat, text, number))
            return error;
        // The integer branches can narrow to qint32 without loss, because readTyped() has already
        // held Int values to that range.
        if (field.kind == ValueKind::Text)
            params.texts.insert(name, text);
        else if (name == QLatin1String("CONNECTIONID"))
            params.CONNECTIONID = qint32(number);
        else if (name == QLatin1String("SCHEMA_INDEX"))
            params.SCHEMA_INDEX = qint32(number);
        else if (name == QLatin1String("USERGUID"))
            params.USERGUID = qint32(number);
    }
    return std::nullopt;
}

// The reading carries only the fault, and nothing of a half-filled call. The default code blames
// the request; a wrong envelope version passes its own code.
RequestReading faultOf(QString message, QString code = QStringLiteral("soap:Client"))
{
    RequestReading reading;
    reading.fault = SoapFault{std::move(code), std::move(message)};
    return reading;
}

// The Char range of XML 1.0: tab, line feed and carriage return are the only controls, and
// surrogates, U+FFFE and U+FFFF are out. prescan() uses it for incoming references and escapeXml()
// for outgoing text.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Inserts the content as it is, so the caller must have escaped every value in it. The reserve
// covers the fixed text; content outside ASCII may still make the buffer grow.
QByteArray envelope(const QString &bodyContent)
{
    QByteArray out;
    out.reserve(bodyContent.size() + 200);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    out += bodyContent.toUtf8();
    out += "</soap:Body></soap:Envelope>";
    return out;
}

// One pass before the parser: the parser would decode a reference such as &#0; into a NUL that
// silently cuts the value, and would spend about 64 bytes on each node before any count could
// be taken. Counts elements, attributes, comments, instructions, CDATA sections and text runs.
std::optional<QString> prescan(const QByteArray &body, int maxNodes)
{
    // Counts what the parser would build: <a x="1">hi</a> comes to 3, one for the start tag, one
    // for the '=' and one for the text, which is added when the end tag is met. Exactly maxNodes
    // is still accepted. Messages start in lower case and have no full stop, because readRequest()
    // sets them inside a sentence.
    const char *p = body.constData();
    const char *const end = p + body.size();
    qint64 nodes = 0;
    bool textPending = false;
    const auto notWellFormed = [&](const char *at, const QString &what) {
        return QStringLiteral("the document is not well-formed XML: %1 at byte %2")
            .arg(what)
            .arg(at - body.constData());
    };
    // A character reference at `p` (on '&'); advances past it.
    const auto reference = [&](const char *&at) -> std::optional<QString> {
        // Named references such as &amp; are left alone, with `at` still on the '&'; only numeric
        // ones can produce a forbidden character.
        if (end - at < 3 || at[1] != '#')
            return std::nullopt;
        const char *q = at + 2;
        const bool hex = q < end && *q == 'x';
        if (hex)
            ++q;
        char32_t value = 0;
        bool overflow = false;
        const char *digits = q;
        for (; q < end && *q != ';'; ++q) {
            int digit = -1;
            if (*q >= '0' && *q <= '9')
                digit = *q - '0';
            else if (hex && *q >= 'a' && *q <= 'f')
                digit = *q - 'a' + 10;
            else if (hex && *q >= 'A' && *q <= 'F')
                digit = *q - 'A' + 10;
            if (digit < 0)
                return std::nullopt; // not a reference the parser decodes
            value = value * (hex ? 16 : 10) + char32_t(digit);
            // The flag stays set once raised, because the 32-bit value can wrap round:
            // &#x100000041; would end as 0x41 and look like a plain "A".
            overflow = overflow || value > 0x10FFFF;
        }
        // No semicolon before the end, or no digits as in "&#;", is not a numeric reference.
        if (q == end || q == digits)
            return std::nullopt;
        // &#0; and &#xD800; are refused here, while &#9; passes. The message quotes at most 16
        // characters of the reference.
        if (overflow || !isXmlChar(value)) {
            return notWellFormed(
                at, QStringLiteral("a character reference to a character XML does not allow (%1)")
                        .arg(QString::fromLatin1(at, int(std::min<qsizetype>(q + 1 - at, 16)))));
        }
        // Stops on the ';' itself, since the calling loop's own ++p steps over it.
        at = q;
        return std::nullopt;
    };
    // Leaves `at` on the terminator's last character for the loop's ++p. If the terminator is
    // missing it stops on the last byte, which ends the scan without an error from here.
    const auto skipPast = [&](const char *&at, const char *terminator) {
        const char *found = std::search(at, end, terminator, terminator + std::strlen(terminator));
        at = found == end ? end - 1 : found + std::strlen(terminator) - 1;
    };
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '\0')
            return notWellFormed(p, QStringLiteral("a NUL character"));
        if (c == '&') {
            if (auto error = reference(p))
                return error;
            textPending = true;
            continue;
        }
        if (c != '<') {
            // Whitespace alone does not make a text run, so indentation between tags costs nothing
            // against the limit.
            textPending = textPending || (c != ' ' && c != '\t' && c != '\n' && c != '\r');
            continue;
        }
        const bool endTag = end - p >= 2 && p[1] == '/';
        // An end tag adds no node of its own, but the text that ran up to it is counted now.
        nodes += (textPending ? 1 : 0) + (endTag ? 0 : 1);
        textPending = false;
        if (nodes > maxNodes)
            return QStringLiteral("it holds more than %1 XML nodes").arg(maxNodes);
        const qsizetype rest = end - p;
        if (rest >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            // The content is skipped unread, because a '<' or '&' inside a comment, CDATA section
            // or instruction is not markup. The whole piece has already been counted as one node.
            skipPast(p, "-->");
        } else if (rest >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            skipPast(p, "]]>");
        } else if (rest >= 2 && p[1] == '?') {
            skipPast(p, "?>");
        } else {
            // A tag: attributes outside quotes, references inside them.
            char quote = 0;
            for (++p; p < end; ++p) {
                if (*p == '\0')
                    return notWellFormed(p, QStringLiteral("a NUL character"));
                // Inside quotes only the same quote character ends the value, so a '>' or '='
                // there neither closes the tag nor counts as an attribute.
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                    else if (*p == '&')
                        if (auto error = reference(p))
                            return error;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=') {
                    if (++nodes > maxNodes)
                        return QStringLiteral("it holds more than %1 XML nodes").arg(maxNodes);
                } else if (*p == '>') {
                    break;
                }
            }
            // The tag never closed. Leaving here keeps the outer ++p from moving the pointer
            // beyond the end.
            if (p == end)
                break;
        }
    }
    return std::nullopt;
}

// The parser reads UTF-16 and UTF-32 too; scanning bytes needs UTF-8.
QByteArray asUtf8(QByteArray body)
{
    // Detects the encoding from a byte order mark or from how the expected first '<' is stored: a
    // body starting 3C 00 3F 00 is UTF-16, little-endian. A body it cannot place is returned
    // unchanged.
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(body, u'<');
    if (!encoding || *encoding == QStringConverter::Utf8 || *encoding == QStringConverter::Latin1 ||
        *encoding == QStringConverter::System)
        return body;
    QStringDecoder decode(*encoding, QStringConverter::Flag::Stateless);
    QString text = decode(body);
    // A byte order mark left by the decoding would otherwise become the first character of the
    // UTF-8 text.
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text.toUtf8();
}

RequestReading readParsed(const Document &document);

} // namespace

RequestReading readRequest(QByteArray body, int maxNodes)
{
    body = asUtf8(std::move(body));
    if (const std::optional<QString> refused = prescan(body, maxNodes))
        return faultOf(QStringLiteral("The request cannot be read: %1.").arg(*refused));
    // Taken now because the body is moved into the parser below.
    const bool large = body.size() >= 256 * 1024;
    RequestReading reading;
    {
        // The block ends the tree's life before the trim below, which can only hand back memory
        // already freed. The reading outlives the tree because its strings are copies and its
        // operation points into the static table.
        const Document::ParseResult parsed = Document::parse(std::move(body));
        if (!parsed.ok())
            return faultOf(QStringLiteral("The request cannot be read: %1.").arg(parsed.error));
        reading = readParsed(parsed.document);
    }
    // The tree of a large request leaves free pages spread over the worker's arena; hand them
    // back, or the process keeps its peak for good.
    if (large)
        malloc_trim(0);
    return reading;
}

namespace {

// Checks from the outside inwards, so the fault names the outermost thing that is wrong.
RequestReading readParsed(const Document &document)
{
    const pugi::xml_node root(document.nodeHandle());

    if (std::strcmp(localName(root), "Envelope") != 0)
        return faultOf(QStringLiteral("The request is not a SOAP envelope (its root is %1).")
                           .arg(QString::fromUtf8(root.name()).left(60)));
    const QString ns = namespaceOf(root);
    // Tested before the general namespace check, which would also refuse SOAP 1.2 but with a less
    // helpful message.
    if (ns == QLatin1String(soap12Namespace))
        return faultOf(QStringLiteral("This service speaks SOAP 1.1; the request is a SOAP 1.2 envelope."),
                       QStringLiteral("soap:VersionMismatch"));
    if (ns != QLatin1String(envelopeNamespace))
        return faultOf(QStringLiteral("The envelope is not in the SOAP 1.1 namespace %1.")
                           .arg(QLatin1String(envelopeNamespace)),
                       QStringLiteral("soap:VersionMismatch"));

    const pugi::xml_node soapBody = childByLocalName(root, "Body");
    if (!soapBody)
        return faultOf(QStringLiteral("The envelope has no Body."));
    // The first element in the Body names the operation; elements after it are not looked at.
    const pugi::xml_node wrapper = firstElement(soapBody);
    if (!wrapper)
        return faultOf(QStringLiteral("The SOAP body names no operation."));
    const QString opName = QString::fromUtf8(localName(wrapper));
    const OperationSpec *operation = findOperation(opName);
    if (!operation)
        return faultOf(QStringLiteral("Unknown operation \"%1\".").arg(opName.left(80)));

    RequestReading reading;
    reading.call.operation = operation;
    // Every declared argument must be present, though it may be empty or nil. Arguments are found
    // by name, so their order is free and undeclared ones are ignored.
    for (const ArgumentSpec &argument : operation->arguments) {
        const QString argName = QLatin1String(argument.name);
        const pugi::xml_node node = childByLocalName(wrapper, argument.name);
        if (!node)
            return faultOf(QStringLiteral("Missing argument \"%1\" of operation %2.").arg(argName, opName));
        const QString what = QStringLiteral("Argument \"%1\" of operation %2").arg(argName, opName);
        std::optional<QString> error;
        switch (argument.kind) {
        case ValueKind::ConnectionInfoVO:
            error = readConnection(node, what, reading.call.connection);
            break;
        case ValueKind::ParamsVO:
            error = readParams(node, what, reading.call.params);
            break;
        default: {
            QString text;
            qint64 number = 0;
            // For GetConnections, <userId>7</userId> ends as 7 under "userId" in `integers`. The
            // value is stored before the error is checked, which does no harm: on an error the
            // whole reading is dropped for a new one.
            error = readTyped(node, argument.kind, what, text, number);
            if (argument.kind == ValueKind::Text)
                reading.call.texts.insert(argName, text);
            else
                reading.call.integers.insert(argName, number);
        }
        }
        if (error)
            return faultOf(*error);
    }
    return reading;
}

} // namespace

// The result fits element text and attributes in double quotes; an apostrophe is not escaped, so
// it does not fit single-quoted ones.
QString escapeXml(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            continue;
        case '<':
            out += QLatin1String("&lt;");
            continue;
        case '>':
            out += QLatin1String("&gt;");
            continue;
        case '"':
            out += QLatin1String("&quot;");
            continue;
        case '\r':
            out += QLatin1String("&#13;"); // survives end-of-line normalisation
            continue;
        default:
            break;
        }
        // A valid surrogate pair is copied as two units, and the ++i keeps its second half from
        // being seen again as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (!c.isSurrogate() && isXmlChar(u)) {
            out += c;
        } else {
            // Replaces what XML cannot carry, such as a lone surrogate or a control character, so
            // that the reply stays readable for a parser.
            out += QChar(0xFFFD);
        }
    }
    return out;
}

// Both values are escaped because messages quote text from the request. The codes' "soap:" prefix
// relies on the declaration that envelope() writes on the root.
QByteArray writeFault(const SoapFault &fault)
{
    return envelope(QStringLiteral("<soap:Fault><faultcode>%1</faultcode><faultstring>%2</faultstring>"
                                   "</soap:Fault>")
                        .arg(escapeXml(fault.code), escapeXml(fault.message)));
}

} // namespace ornavel::gateway::soap
