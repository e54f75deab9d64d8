#pragma once

#include <QByteArray>
#include <QString>

namespace ornavel::gateway::soap {

/// The service description with its endpoint at `endpointUrl` (already checked, see endpointUrl()).
[[nodiscard]] QByteArray serviceDescription(const QString &endpointUrl);

/// Whether a Host header value is a plain host name, IPv4 or bracketed IPv6 literal with an
/// optional port: anything else could put markup or another address into the description.
[[nodiscard]] bool isAcceptableHost(const QString &host);

/// The endpoint a client should call: from the request's Host when it is acceptable, otherwise
/// from `fallbackHost` (the listening address).
[[nodiscard]] QString endpointUrl(const QString &requestHost, const QString &fallbackHost, bool tls);

} // namespace ornavel::gateway::soap
