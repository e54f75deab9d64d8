#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ornavel::test {

/// The gateway's published contract, written out as WSDL: sixteen operations, target namespace
/// urn:ornavel:gateway, SOAPAction = the operation name.
enum class WsdlStyle {
    DocumentQualified,   ///< document/literal wrapped, elementFormDefault="qualified" (the gateway)
    DocumentUnqualified, ///< document/literal wrapped, local elements unqualified
    Rpc,                 ///< rpc/literal, one part per argument
};

/// withLogout adds "logout()": a server that ends the session its cookie names when asked.
[[nodiscard]] QByteArray gatewayWsdl(const QString &endpoint, WsdlStyle style = WsdlStyle::DocumentQualified,
                                     bool withLogout = false);

/// The sixteen operation names, in the order the contract lists them.
[[nodiscard]] QStringList gatewayOperations();
/// The field names of the two record arguments, in field order.
[[nodiscard]] QStringList connectionInfoFields();
[[nodiscard]] QStringList paramsFields();

inline constexpr char kGatewayNamespace[] = "urn:ornavel:gateway";
inline constexpr char kAppPath[] = "/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl";
inline constexpr char kEndpointPath[] = "/VAZEdaZor/DOVEdivizEduZidIduredev";

} // namespace ornavel::test
