#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace ornavel::gateway {

/// Turns host names into addresses within a deadline. A system look-up cannot be interrupted, so
/// look-ups run on a few threads of this resolver: one that hangs costs one of them until it
/// ends, never a database worker, and whoever waits for it stops at its own deadline. A name
/// asked for while its look-up runs waits for that same look-up, and only so many names wait at
/// once, so a hanging name server piles up neither threads nor requests. Thread-safe.
class HostResolver final
{
public:
    /// The numeric addresses of a name, in the order to try them; an error when there are none.
    using Lookup = std::function<Result<QStringList>(const QString &host)>;

    /// `lookup` empty: the system's resolver (getaddrinfo).
    explicit HostResolver(int threads = 4, int maxWaitingNames = 64, Lookup lookup = {});
    /// Look-ups still running finish on their own threads, which then end.
    ~HostResolver();
    Q_DISABLE_COPY_MOVE(HostResolver)

    /// The process's resolver, for targets that are given none.
    [[nodiscard]] static std::shared_ptr<HostResolver> shared();

    /// The addresses of `host`; a numeric address is returned as it is, unlooked-up.
    [[nodiscard]] Result<QStringList> resolve(const QString &host,
                                              std::chrono::steady_clock::time_point deadline);

    /// getaddrinfo, as libpq itself would call it.
    [[nodiscard]] static Result<QStringList> systemLookup(const QString &host);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ornavel::gateway
