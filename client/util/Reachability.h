#pragma once

#include <QString>

#include <functional>

/// Keeps IsInternetConnectionAvailable about the server the user works with. The shell implements
/// it; `Utilities` reaches it through a pointer set once at start-up, like the navigator.
class Reachability
{
public:
    using Verdict = std::function<void(bool available)>;

    virtual ~Reachability() = default;

    /// Probes the server again now, so a refusal on a stale verdict is not repeated.
    virtual void recheck() = 0;
    /// Probes this root (an address being confirmed, not yet stored) and reports the verdict once
    /// it is in the model's flag.
    virtual void checkRoot(const QString &root, Verdict done) = 0;

protected:
    Reachability() = default;
    Reachability(const Reachability &) = default;
    Reachability &operator=(const Reachability &) = default;
};
