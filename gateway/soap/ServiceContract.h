#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace ornavel::gateway::soap {

inline constexpr const char *targetNamespace = "urn:ornavel:gateway";
inline constexpr const char *envelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char *endpointPath = "/VAZEdaZor/DOVEdivizEduZidIduredev";

/// How one value travels: a scalar, or one of the two records sent as elements named like their fields.
enum class ValueKind { Text, Int, Double, Boolean, ConnectionInfoVO, ParamsVO };

struct FieldSpec
{
    const char *name;
    ValueKind kind; ///< Text, Int or Double
};

struct ArgumentSpec
{
    const char *name;
    ValueKind kind;
};

struct OperationSpec
{
    const char *name;
    std::vector<ArgumentSpec> arguments;
    ValueKind returns; ///< Text (a result document) or Boolean
};

/// The operations in the order the service publishes them; WSDL and request reading both
/// follow this one table, so what is declared is what is accepted.
[[nodiscard]] const std::vector<OperationSpec> &operations();
[[nodiscard]] const OperationSpec *findOperation(QStringView name);

/// The fields of the two argument records, in their wire order.
[[nodiscard]] const std::vector<FieldSpec> &connectionInfoFields();
[[nodiscard]] const std::vector<FieldSpec> &paramsFields();

} // namespace ornavel::gateway::soap
