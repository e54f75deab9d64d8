#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace ornavel::gateway {

/// What went wrong, in terms a caller can map to a reply. Messages never hold a password or key.
enum class ErrorKind {
    None,
    Invalid,        ///< bad input from the caller (empty name, negative id, ...)
    NotFound,       ///< no such row for this owner; another user's row reads the same
    Conflict,       ///< a unique name is taken
    BadCredentials, ///< unknown user or wrong password, one answer for both
    Throttled,      ///< too many failed logins; try again later
    Storage,        ///< the store file could not be read or written
    Crypto,         ///< a sealed value failed to open (tampered, or the key is gone)
    SessionExpired, ///< the session's user was removed or got a new data key: log in again
    Database,       ///< a database target could not be reached, or refused or failed a statement
};

struct Error
{
    ErrorKind kind = ErrorKind::None;
    QString message;
};

/// A value or an error; errors are values here, nothing throws.
template <typename T> class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return m_value.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    /// Only when ok().
    [[nodiscard]] const T &value() const & { return *m_value; }
    [[nodiscard]] T &value() & { return *m_value; }
    [[nodiscard]] T &&value() && { return std::move(*m_value); }
    [[nodiscard]] const Error &error() const noexcept { return m_error; }
    [[nodiscard]] ErrorKind kind() const noexcept { return m_error.kind; }
    [[nodiscard]] const QString &message() const noexcept { return m_error.message; }

private:
    std::optional<T> m_value;
    Error m_error;
};

/// Success or an error, for calls that return nothing.
class Status
{
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return m_error.kind == ErrorKind::None; }
    explicit operator bool() const noexcept { return ok(); }
    [[nodiscard]] const Error &error() const noexcept { return m_error; }
    [[nodiscard]] ErrorKind kind() const noexcept { return m_error.kind; }
    [[nodiscard]] const QString &message() const noexcept { return m_error.message; }

private:
    Error m_error;
};

} // namespace ornavel::gateway
