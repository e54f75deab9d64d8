#pragma once

#include <QString>

/// Whether the device's network lets a request out. The shell implements it and keeps the model's
/// IsInternetConnectionAvailable to it for the stored root; `Utilities` reaches it through a
/// pointer set once at start-up, like the navigator. Whether the server itself answers is for the
/// request to find out, then and there: a verdict kept from earlier would be stale.
class Reachability
{
public:
    virtual ~Reachability() = default;

    /// False only when the device has no network that reaches this root.
    [[nodiscard]] virtual bool networkReaches(const QString &root) const = 0;

protected:
    Reachability() = default;
    Reachability(const Reachability &) = default;
    Reachability &operator=(const Reachability &) = default;
};
