// Any request body sent to the gateway: it becomes a call or a fault, never a crash.
#include "soap/SoapMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto reading = ornavel::gateway::soap::readRequest(body);
    if (!reading.fault && !reading.call.operation) {
        __builtin_trap(); // a request that is not refused must name its operation
    }
    if (reading.fault) {
        (void)ornavel::gateway::soap::writeFault(*reading.fault);
    }
    return 0;
}
