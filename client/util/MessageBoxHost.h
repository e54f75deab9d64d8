#pragma once

#include <QString>

#include <functional>

/// The one modal message box of the application, in its two forms. The shell implements it over
/// the real pop-up; `Utilities` reaches it through a pointer set once at start-up, so commands and
/// shortcuts can be driven in a test against any implementation.
class MessageBoxHost
{
public:
    /// Runs only when the user presses OK, after the box is gone; the close button skips it.
    using OkHandler = std::function<void()>;

    virtual ~MessageBoxHost() = default;

    /// A new box titled "ERROR" with the alert icon; returns before the user answers.
    virtual void showError(const QString &message, OkHandler okHandler = {}) = 0;
    /// A new box titled "INFORMATION" with the information icon; returns before the user answers.
    virtual void showInfo(const QString &message, OkHandler okHandler = {}) = 0;
    /// A new box titled "CONFIRMATION" that asks before something that cannot be undone: its
    /// confirm button reads confirmText and runs onConfirm; Cancel, the close button and Escape
    /// run nothing.
    virtual void showQuestion(const QString &message, const QString &confirmText, OkHandler onConfirm) = 0;

protected:
    MessageBoxHost() = default;
    MessageBoxHost(const MessageBoxHost &) = default;
    MessageBoxHost &operator=(const MessageBoxHost &) = default;
};
