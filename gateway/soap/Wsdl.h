#pragma once

#include <QByteArray>
#include <QString>

namespace ornavel::gateway::soap {

/// The service description with its endpoint at `endpointUrl`, whose host was checked (see
/// isAcceptableHost()).
[[nodiscard]] QByteArray serviceDescription(const QString &endpointUrl);

/// Whether a Host header value is a plain host name, IPv4 or bracketed IPv6 literal with an
/// optional port: anything else could put markup or another address into the description.
[[nodiscard]] bool isAcceptableHost(const QString &host);

} // namespace ornavel::gateway::soap
