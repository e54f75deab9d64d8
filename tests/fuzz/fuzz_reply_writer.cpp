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
    soap::ByteArraySink sink;
    int rows = 0;
    {
        soap::ReplyWriter writer(*soap::findOperation(u"SqlEditor"), sink);
        soap::DocumentWriter &out = writer.document();
        out.startElement("Result");
        for (std::size_t i = 0; i + 3 < pieces.size(); i += 4) {
            out.startElement(pieces[i]);
            out.attribute(pieces[i + 1], pieces[i + 2]);
            const std::string utf16Name = std::string(pieces[i + 1]) + "_16";
            out.attribute(utf16Name, QString::fromUtf8(pieces[i + 2].data(), qsizetype(pieces[i + 2].size())));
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
    const QByteArray inner = response.childByLocalName(QStringLiteral("return")).ownTextUtf8();
    const auto document = Document::fromReplyText(inner);
    if (!document.ok() || !document.document.isElement() || document.document.childCount() != rows)
        __builtin_trap();
    return 0;
}
