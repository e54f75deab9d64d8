#pragma once

#include "core/Result.h"
#include "operations/ErrorCodes.h"
#include "operations/Operations.h"

#include <QString>

namespace ornavel::gateway {

/// A result document whose root carries "@Error" and "@ErrorCode".
[[nodiscard]] QString errorDocument(const QString &message, const QString &code);

/// The reply of an operation that returns one document.
[[nodiscard]] OperationOutcome documentOutcome(QString document);

/// An error as the reply of an operation whose failures carry `code`. An error of the session
/// (SessionExpired) is answered with code "1" instead, which sends the user back to the login.
[[nodiscard]] OperationOutcome errorOutcome(const Error &error, const QString &code);

} // namespace ornavel::gateway
