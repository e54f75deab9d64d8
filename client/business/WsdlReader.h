#pragma once

#include "business/SoapTypes.h"

#include <QByteArray>
#include <QString>

/// Reads a WSDL 1.1 description: its SOAP 1.1 port, and for each operation the soapAction, the
/// binding style and the arguments in order (document/literal wrapped: the wrapper element's
/// sequence; rpc/literal: the message parts). Pure and thread-safe.
namespace WsdlReader {

struct Result
{
    SoapServiceDescription description;
    QString error; ///< empty on success; a sentence a user can read
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

[[nodiscard]] Result read(const QByteArray &wsdl);

} // namespace WsdlReader
