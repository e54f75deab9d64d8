// Any service description: reading it gives operations or an error, never a crash.
#include "business/WsdlReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray wsdl(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)WsdlReader::read(wsdl);
    return 0;
}
