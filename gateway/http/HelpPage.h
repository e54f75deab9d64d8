#pragma once

#include <QString>

namespace ornavel::gateway {

/// The page at "/": how to connect the app to this gateway at `root` ("http://host:port/"), and
/// where the service description and the health check are.
[[nodiscard]] QString helpPage(const QString &root);

} // namespace ornavel::gateway
