/*
 * Wraps result texts and errors in an OperationOutcome, so that a failure travels to the client as
 * an ordinary document.
 */
#include "operations/ResultDocuments.h"

#include <Document.h>

namespace ornavel::gateway {

QString errorDocument(const QString &message, const QString &code)
{
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("Error"), message);
    root.setAttribute(QStringLiteral("ErrorCode"), code);
    return root.toXml();
}

OperationOutcome documentOutcome(QString document)
{
    // The other fields keep their defaults; a caller that needs them, such as validateLogin() with
    // its tokens, sets them afterwards.
    OperationOutcome outcome;
    outcome.document = std::move(document);
    return outcome;
}

OperationOutcome errorOutcome(const Error &error, const QString &code)
{
    return documentOutcome(
        errorDocument(error.message, error.kind == ErrorKind::SessionExpired ? codes::session : code));
}

} // namespace ornavel::gateway
