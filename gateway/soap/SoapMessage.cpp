#include "soap/SoapMessage.h"

#include "soap/ReplyWriter.h"

#include <Document.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstring>

namespace ornavel::gateway::soap {

namespace {

constexpr const char *soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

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
    const QString prefix = prefixOf(node);
    const QByteArray attributeName = prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix.toUtf8();
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (const pugi::xml_attribute a = n.attribute(attributeName.constData()))
            return QString::fromUtf8(a.value());
    }
    return QString();
}

pugi::xml_node childByLocalName(const pugi::xml_node &parent, const char *name)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(localName(n), name) == 0)
            return n;
    }
    return {};
}

pugi::xml_node firstElement(const pugi::xml_node &parent)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return n;
    }
    return {};
}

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
    QString error; ///< why the element is not a plain value
};

Scalar scalarOf(const pugi::xml_node &node)
{
    if (firstElement(node))
        return {{}, QStringLiteral("holds elements where a value was expected")};
    if (isNil(node))
        return {};
    QString text;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += QString::fromUtf8(n.value());
    }
    return {text, {}};
}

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
    text = scalar.text;
    if (kind == ValueKind::Text)
        return std::nullopt;
    if (isNil(node))
        return std::nullopt;
    std::optional<qint64> value;
    if (kind == ValueKind::Int)
        value = integerOf(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    else if (kind == ValueKind::Double)
        value = wholeNumberOf(text);
    if (!value)
        return QStringLiteral("%1 must be %2, not \"%3\".").arg(what, describeKind(kind), text.left(40));
    number = *value;
    return std::nullopt;
}

std::optional<QString> readConnection(const pugi::xml_node &node, const QString &what,
                                      ConnectionProfile &profile)
{
    if (!firstElement(node) && !scalarOf(node).text.trimmed().isEmpty())
        return QStringLiteral("%1 must be a ConnectionInfoVO record.").arg(what);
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
            for (const ProfileTextField &textField : profileTextFields()) {
                if (std::strcmp(textField.wireName, field.name) == 0)
                    profile.*textField.member = text;
            }
        }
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
            if (field.kind == ValueKind::Text)
                params.texts.insert(name, QString());
            continue;
        }
        QString text;
        qint64 number = 0;
        const QString fieldWhat = QStringLiteral("Field %1 of %2").arg(name, lowerFirst(what));
        if (auto error = readTyped(child, field.kind, fieldWhat, text, number))
            return error;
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

RequestReading faultOf(QString message, QString code = QStringLiteral("soap:Client"))
{
    RequestReading reading;
    reading.fault = SoapFault{std::move(code), std::move(message)};
    return reading;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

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

} // namespace

RequestReading readRequest(QByteArray body)
{
    const Document::ParseResult parsed = Document::parse(std::move(body));
    if (!parsed.ok())
        return faultOf(QStringLiteral("The request cannot be read: %1.").arg(parsed.error));
    const pugi::xml_node root(parsed.document.nodeHandle());

    if (std::strcmp(localName(root), "Envelope") != 0)
        return faultOf(QStringLiteral("The request is not a SOAP envelope (its root is %1).")
                           .arg(QString::fromUtf8(root.name()).left(60)));
    const QString ns = namespaceOf(root);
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
    const pugi::xml_node wrapper = firstElement(soapBody);
    if (!wrapper)
        return faultOf(QStringLiteral("The SOAP body names no operation."));
    const QString opName = QString::fromUtf8(localName(wrapper));
    const OperationSpec *operation = findOperation(opName);
    if (!operation)
        return faultOf(QStringLiteral("Unknown operation \"%1\".").arg(opName.left(80)));

    RequestReading reading;
    reading.call.operation = operation;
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
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (!c.isSurrogate() && isXmlChar(u)) {
            out += c;
        } else {
            out += QChar(0xFFFD);
        }
    }
    return out;
}

QByteArray writeReply(const OperationSpec &operation, const QString &resultText)
{
    ByteArraySink sink;
    sink.bytes.reserve(resultText.size() + resultText.size() / 4 + 256);
    ReplyWriter writer(operation, sink);
    writer.document().markup(resultText);
    writer.finish();
    return std::move(sink.bytes);
}

QByteArray writeBooleanReply(const OperationSpec &operation, bool value)
{
    ByteArraySink sink;
    ReplyWriter writer(operation, sink);
    writer.document().plainText(value ? "true" : "false");
    writer.finish();
    return std::move(sink.bytes);
}

QByteArray writeFault(const SoapFault &fault)
{
    return envelope(QStringLiteral("<soap:Fault><faultcode>%1</faultcode><faultstring>%2</faultstring>"
                                   "</soap:Fault>")
                        .arg(escapeXml(fault.code), escapeXml(fault.message)));
}

} // namespace ornavel::gateway::soap
