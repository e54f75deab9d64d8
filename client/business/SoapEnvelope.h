#pragma once

#include "business/SoapTypes.h"

#include <Document.h>

#include <QByteArray>
#include <QString>

/// Writing SOAP 1.1 requests and reading their replies. Pure and thread-safe, so large replies can
/// be read off the user-interface thread.
namespace SoapEnvelope {

struct Request
{
    QByteArray body;
    QString error; ///< empty when the request could be written
};

/// The envelope for one call, element names qualified as the description says.
[[nodiscard]] Request write(const SoapOperation &operation, const QList<SoapArgument> &arguments);

struct Outcome
{
    bool ok = false;
    ornavel::Document result; ///< the return value read as a document
    QString fault;            ///< the message to show when !ok
};

/// Reads a reply body: a fault's text, the returned value, or a clear fault for anything else
/// (an HTTP error page, a body that is not XML, a reply without the return element).
[[nodiscard]] Outcome read(QByteArray body, int httpStatus, const QString &httpReason,
                           const SoapOperation &operation);

/// Text escaped for element content; false when it holds a character XML 1.0 cannot carry.
[[nodiscard]] bool escapeText(const QString &text, QByteArray &out, QString *badCharacter = nullptr);

} // namespace SoapEnvelope
