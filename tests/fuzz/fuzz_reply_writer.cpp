// Any bytes a database hands back, written as names, attributes and texts of a result document:
// the reply envelope and the document inside it must both stay well-formed, with the structure
// the writer was asked for.
#include "soap/ReplyWriter.h"
#include "soap/ServiceContract.h"

#include <Document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace ornavel;
using namespace ornavel::gateway;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pieces separated by NUL: name, attribute name, attribute value, text, repeated.
    std::vector<std::string_view> pieces;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0') {
            pieces.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    for (const soap::DocumentForm form : {soap::DocumentForm::Escaped, soap::DocumentForm::Inline}) {
        soap::ByteArraySink sink;
        int rows = 0;
        {
            soap::ReplyWriter writer(*soap::findOperation(u"SqlEditor"), sink, form);
            soap::DocumentWriter &out = writer.document();
            out.startElement("Result");
            for (std::size_t i = 0; i + 3 < pieces.size(); i += 4) {
                out.startElement(pieces[i]);
                out.attribute(pieces[i + 1], pieces[i + 2]);
                const std::string utf16Name = std::string(pieces[i + 1]) + "_16";
                out.attribute(utf16Name,
                              QString::fromUtf8(pieces[i + 2].data(), qsizetype(pieces[i + 2].size())));
                out.text(pieces[i + 3]);
                out.endElement();
                ++rows;
            }
            writer.finish();
        }
        const auto envelope = Document::parse(sink.bytes);
        if (!envelope.ok())
            __builtin_trap();
        const Document response = envelope.document.childByLocalName(QStringLiteral("Body")).firstChild();
        const Document returned = response.childByLocalName(QStringLiteral("return"));
        Document document;
        if (form == soap::DocumentForm::Inline) {
            document = returned.firstChild();
        } else {
            const auto inner = Document::fromReplyText(returned.ownTextUtf8());
            if (inner.ok())
                document = inner.document;
        }
        if (!document.isElement() || document.childCount() != rows || document.nextSibling())
            __builtin_trap();

        // The whole input as an operation's markup: inline or, when not well-formed, as text, the
        // envelope around it stays well-formed.
        soap::ByteArraySink markupSink;
        {
            soap::ReplyWriter writer(*soap::findOperation(u"SqlEditor"), markupSink, form);
            writer.document().markup(QString::fromUtf8(input.data(), qsizetype(input.size())));
            writer.finish();
        }
        if (!Document::parse(markupSink.bytes).ok())
            __builtin_trap();
    }
    return 0;
}
