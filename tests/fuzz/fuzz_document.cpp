// Any byte sequence as a returned value: parsing never crashes, and what parses can be read whole.
#include "Document.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = ornavel::Document::fromReplyText(bytes);
    if (!parsed.ok()) {
        return 0;
    }
    const ornavel::Document root = parsed.document;
    (void)root.text();
    (void)root.attribute("Error");
    (void)root.value("@ColumnNames");
    for (const ornavel::Document &row : root.children()) {
        (void)row.attributes();
        for (ornavel::Document cell = row.firstChild(); cell; cell = cell.nextSibling()) {
            (void)row.value(cell.nameUtf8().constData());
        }
    }
    (void)root.clone().toXml();
    return 0;
}
