#pragma once

#include "soap/ServiceContract.h"
#include "store/ConnectionProfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace ornavel::gateway::soap {

/// The ParamsVO argument: every text field ("" when not sent) and the three integers.
struct ParamsRecord
{
    QHash<QString, QString> texts;
    qint32 CONNECTIONID = 0;
    qint32 SCHEMA_INDEX = -1;
    qint32 USERGUID = 0;

    [[nodiscard]] QString text(const char *field) const { return texts.value(QLatin1String(field)); }
};

/// One operation call as read from a request envelope, its arguments checked against the contract.
struct SoapCall
{
    const OperationSpec *operation = nullptr;
    QHash<QString, QString> texts;   ///< Text arguments by name
    QHash<QString, qint64> integers; ///< Int arguments by name
    ConnectionProfile connection;    ///< the ConnectionInfoVO argument, when the operation has one
    ParamsRecord params;             ///< the ParamsVO argument, when the operation has one

    [[nodiscard]] QString operationName() const
    {
        return operation ? QString::fromLatin1(operation->name) : QString();
    }
};

struct SoapFault
{
    QString code = QStringLiteral("soap:Client"); ///< soap:Client, soap:Server or soap:VersionMismatch
    QString message;
};

struct RequestReading
{
    SoapCall call;
    std::optional<SoapFault> fault; ///< set when the request cannot be served
};

/// Parsed nodes a request may hold: a real one holds under a hundred.
constexpr int defaultMaxRequestNodes = 10000;

/// Reads a SOAP 1.1 request. No DTD is accepted, nesting is capped, element names are matched by
/// local name (clients qualify arguments or not), unknown record fields are ignored. A request of
/// more than maxNodes nodes (elements, attributes, text runs and the like) is refused before it is
/// parsed, and so is a character reference to a character XML 1.0 forbids, such as &#0;.
[[nodiscard]] RequestReading readRequest(QByteArray body, int maxNodes = defaultMaxRequestNodes);

[[nodiscard]] QByteArray writeFault(const SoapFault &fault);

/// Escapes text for element content or a quoted attribute. Characters XML 1.0 cannot carry
/// become U+FFFD, so a stray control byte from a database never breaks a reply.
[[nodiscard]] QString escapeXml(QStringView text);

} // namespace ornavel::gateway::soap
