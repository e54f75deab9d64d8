/*
 * Writes a SOAP request from an operation's description and reads the reply back into a document
 * or a fault text. write() checks the argument count, then builds the envelope through Writer,
 * with text passing through escapeText(); its body is set only at the very end, so an error never
 * comes with half a request. read() goes from the outside in: blank body, XML, envelope, fault,
 * HTTP status, return element, and last the value. It marks the outcome ok only where it also sets
 * a result.
 */
#include "business/SoapEnvelope.h"

#include <QCoreApplication>

#include <algorithm>

using ornavel::Document;

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The character range of XML 1.0. Characters outside it cannot be sent even as a reference, so
// escapeText() refuses them.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends elements to one byte buffer. The wrapper's namespace uses the prefix ns0, declared once
// on the wrapper; a different namespace uses ns1, declared anew on each element that needs it, so
// two such namespaces never clash. An empty namespace gives a bare name.
class Writer
{
public:
    explicit Writer(QString wrapperNamespace) : m_wrapperNs(std::move(wrapperNamespace)) {}

    void open(const QString &name, const QString &ns, bool declareWrapper = false)
    {
        m_out += '<';
        m_out += tag(name, ns);
        if (declareWrapper && !ns.isEmpty()) {
            m_out += " xmlns:ns0=\"";
            appendAttribute(ns);
            m_out += '"';
        } else if (!ns.isEmpty() && ns != m_wrapperNs) {
            m_out += " xmlns:ns1=\"";
            appendAttribute(ns);
            m_out += '"';
        }
        m_out += '>';
    }
    // Needs the same name and namespace as the matching open(), as nothing here tracks what is
    // open.
    void close(const QString &name, const QString &ns)
    {
        m_out += "</";
        m_out += tag(name, ns);
        m_out += '>';
    }
    void raw(const QByteArray &bytes) { m_out += bytes; }
    [[nodiscard]] QByteArray &out() { return m_out; }

private:
    [[nodiscard]] QByteArray tag(const QString &name, const QString &ns) const
    {
        if (ns.isEmpty()) {
            return name.toUtf8();
        }
        return (ns == m_wrapperNs ? QByteArrayLiteral("ns0:") : QByteArrayLiteral("ns1:")) + name.toUtf8();
    }
    void appendAttribute(const QString &value)
    {
        QByteArray escaped;
        static_cast<void>(SoapEnvelope::escapeText(value, escaped));
        // Quotes come after the general escaping; done before it, the ampersand of their
        // replacement would be escaped again.
        m_out += escaped.replace('"', "&quot;");
    }

    QString m_wrapperNs;
    QByteArray m_out;
};

QString tr(const char *text)
{
    return QCoreApplication::translate("SoapEnvelope", text);
}

QString httpFault(int status, const QString &reason)
{
    if (reason.isEmpty()) {
        return tr("The server answered with HTTP status %1 instead of a SOAP reply.").arg(status);
    }
    // The status goes in first: the reason is the server's text, and a percent mark with a digit
    // in it would be taken as a place by any later arg().
    return tr("The server answered with HTTP status %1 (%2) instead of a SOAP reply.")
        .arg(status)
        .arg(reason);
}

bool looksLikeHtml(const QByteArray &body)
{
    // Looks only at the first 512 bytes. The search inside them finds a page whose tag follows a
    // comment or an XML declaration.
    const QByteArray head = body.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html") || head.contains("<html");
}

} // namespace

namespace SoapEnvelope {

// Appends the text as UTF-8 in runs: plain characters are gathered and converted together, and a
// run ends where a replacement is needed. For "a&b" the run "a" is flushed at index 1, the
// replacement follows, and the next run starts at 2. On refusal the runs flushed so far stay in
// out, so the caller has to discard it.
bool escapeText(const QString &text, QByteArray &out, QString *badCharacter)
{
    out.reserve(out.size() + text.size() + 16);
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart) {
            out += QStringView(text).mid(runStart, end - runStart).toUtf8();
        }
    };
    auto refuse = [&](char32_t c) {
        // The code is padded to four hex digits: 0xB gives "U+000B".
        if (badCharacter) {
            *badCharacter =
                QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
        }
        return false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                // A valid pair stays within the run, so that both halves are converted together to
                // one character.
                ++i;
                continue;
            }
            return refuse(u);
        }
        if (QChar::isLowSurrogate(u) || !isXmlChar(u)) {
            return refuse(u);
        }
        const char *replacement = nullptr;
        switch (u) {
        case u'&':
            replacement = "&amp;";
            break;
        case u'<':
            replacement = "&lt;";
            break;
        case u'>':
            replacement = "&gt;";
            break;
        case u'\r':
            // A literal CR would be normalised away by the peer's parser.
            replacement = "&#13;";
            break;
        default:
            break;
        }
        if (replacement) {
            flush(i);
            out += replacement;
            runStart = i + 1;
        }
    }
    flush(n);
    return true;
}

Request write(const SoapOperation &operation, const QList<SoapArgument> &arguments)
{
    Request request;
    // Arguments are matched to the description by position, so equal counts also keep the lookup
    // by index below in range.
    if (arguments.size() != operation.arguments.size()) {
        request.error = tr("The operation \"%1\" takes %2 arguments, but %3 were given.")
                            .arg(operation.name)
                            .arg(operation.arguments.size())
                            .arg(arguments.size());
        return request;
    }
    Writer w(operation.wrapperNamespace);
    w.raw(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<soap:Envelope xmlns:soap=\"") +
          kEnvelopeNs + QByteArrayLiteral("\"><soap:Body>"));
    w.open(operation.wrapperName, operation.wrapperNamespace, true);
    for (int i = 0; i < arguments.size(); ++i) {
        const SoapArgument &arg = arguments.at(i);
        const SoapOperation::Argument &decl = operation.arguments.at(i);
        w.open(decl.name, decl.elementNamespace);
        QString bad;
        switch (arg.kind) {
        case SoapArgument::Kind::Text:
            if (!escapeText(arg.text, w.out(), &bad)) {
                // Both values go into one arg() call, which fills them in a single pass; a percent
                // mark in a name is not taken for a place.
                request.error =
                    tr("The text for \"%1\" holds a character that cannot be sent (%2).").arg(decl.name, bad);
                return request;
            }
            break;
        case SoapArgument::Kind::Integer:
            w.raw(QByteArray::number(arg.integer));
            break;
        case SoapArgument::Kind::Boolean:
            w.raw(arg.boolean ? "true" : "false");
            break;
        case SoapArgument::Kind::Record:
            for (const SoapField &field : arg.fields) {
                w.open(field.name, decl.fieldNamespace);
                if (!escapeText(field.text, w.out(), &bad)) {
                    request.error = tr("The field \"%1\" holds a character that cannot be sent (%2).")
                                        .arg(field.name, bad);
                    return request;
                }
                w.close(field.name, decl.fieldNamespace);
            }
            break;
        }
        w.close(decl.name, decl.elementNamespace);
    }
    w.close(operation.wrapperName, operation.wrapperNamespace);
    w.raw(QByteArrayLiteral("</soap:Body></soap:Envelope>"));
    request.body = std::move(w.out());
    return request;
}

Outcome read(QByteArray body, int httpStatus, const QString &httpReason, const SoapOperation &operation)
{
    Outcome outcome;
    const bool httpError = httpStatus >= 300;
    // Also true for a body of no bytes, since all_of holds on an empty range.
    if (std::all_of(body.cbegin(), body.cend(),
                    [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); })) {
        outcome.fault = httpError ? httpFault(httpStatus, httpReason) : tr("The server sent an empty reply.");
        return outcome;
    }
    // Asked before the body is parsed in place, which leaves it changed.
    const bool html = looksLikeHtml(body);
    // The body is parsed where it lies: a document inline in it is then its one copy.
    auto parsed = Document::parse(std::move(body));
    if (!parsed.ok()) {
        // The HTTP status explains an unreadable body better than the parse error does, so it goes
        // first.
        if (httpError) {
            outcome.fault = httpFault(httpStatus, httpReason);
        } else if (html) {
            outcome.fault =
                tr("The server sent a web page instead of a SOAP reply; check the server address.");
        } else {
            outcome.fault = tr("The server's reply is not readable XML: %1.").arg(parsed.error);
        }
        return outcome;
    }
    const Document envelope = parsed.document;
    // Matched by local name alone, so the prefix and the SOAP version of the peer do not matter.
    const Document soapBody = envelope.localName() == QLatin1String("Envelope")
                                  ? envelope.childByLocalName(QStringLiteral("Body"))
                                  : Document();
    // A well-formed web page gets this far, as it parses as XML; hence the second use of the HTML
    // test.
    if (!soapBody) {
        outcome.fault =
            httpError ? httpFault(httpStatus, httpReason)
            : html    ? tr("The server sent a web page instead of a SOAP reply; check the server address.")
                      : tr("The server's reply is not a SOAP envelope.");
        return outcome;
    }
    if (const Document fault = soapBody.childByLocalName(QStringLiteral("Fault"))) {
        QString text = fault.childByLocalName(QStringLiteral("faultstring")).ownText();
        if (text.isEmpty()) {
            // SOAP 1.2 peers put the text under Reason/Text.
            text = fault.childByLocalName(QStringLiteral("Reason"))
                       .childByLocalName(QStringLiteral("Text"))
                       .ownText();
        }
        outcome.fault =
            text.trimmed().isEmpty() ? tr("The service reported a fault without a message.") : text;
        return outcome;
    }
    // Checked only after the fault, because SOAP 1.1 sends faults with status 500 and their text
    // says more than the status.
    if (httpError) {
        outcome.fault = httpFault(httpStatus, httpReason);
        return outcome;
    }
    // The response element's own name is not checked; only the return element inside it is looked
    // up by name.
    const Document response = soapBody.firstChild();
    const QString returnName =
        operation.returnName.isEmpty() ? QStringLiteral("return") : operation.returnName;
    const Document returned = response ? response.childByLocalName(returnName) : Document();
    if (!returned) {
        outcome.fault =
            tr("The service's reply to \"%1\" holds no \"%2\" element.").arg(operation.name, returnName);
        return outcome;
    }

    if (returned.hasChildElements()) {
        // The document as markup (our gateway does so when asked, and some peers always do): read
        // in the one parse of the envelope, and kept in its tree rather than copied out.
        outcome.ok = true;
        outcome.result = returned.firstChild().adoptedAsRoot();
        return outcome;
    }
    // Surrounding spaces are ignored and 1 or 0 become the words, so " 1 " gives "true"; other
    // text is passed on just as it came, untrimmed.
    if (operation.returnType == QLatin1String("boolean")) {
        const QString text = returned.ownText();
        const QString t = text.trimmed();
        outcome.ok = true;
        if (t == QLatin1String("true") || t == QLatin1String("1")) {
            outcome.result = Document::createText(QStringLiteral("true"));
        } else if (t == QLatin1String("false") || t == QLatin1String("0")) {
            outcome.result = Document::createText(QStringLiteral("false"));
        } else {
            outcome.result = Document::createText(text);
        }
        return outcome;
    }
    // Escaped text goes from the envelope's bytes to the document's parse as UTF-8.
    auto value = Document::fromReplyText(returned.ownTextUtf8());
    if (!value.ok()) {
        outcome.fault = tr("The service's reply to \"%1\" is not a readable result document: %2.")
                            .arg(operation.name, value.error);
        return outcome;
    }
    outcome.ok = true;
    outcome.result = value.document;
    return outcome;
}

} // namespace SoapEnvelope
