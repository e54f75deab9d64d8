// Any reply body for a call: reading it ends in a result or a fault, never a crash.
#include "business/SoapEnvelope.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SoapOperation operation;
    operation.name = QStringLiteral("GetConnections");
    operation.soapAction = QStringLiteral("GetConnections");
    operation.wrapperName = QStringLiteral("GetConnections");
    operation.wrapperNamespace = QStringLiteral("urn:ornavel:gateway");
    operation.returnName = QStringLiteral("return");
    operation.returnType = QStringLiteral("string");
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const int status : {200, 500}) {
        const SoapEnvelope::Outcome outcome = SoapEnvelope::read(body, status, QStringLiteral("reason"), operation);
        if (outcome.ok) {
            (void)outcome.result.text();
        } else if (outcome.fault.isEmpty()) {
            __builtin_trap(); // a fault must always say what went wrong
        }
    }
    return 0;
}
