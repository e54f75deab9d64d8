#pragma once

#include <QByteArray>

#include <string>

namespace ornavel::gateway::cookies {

/// The session cookie's name.
inline constexpr const char *sessionName = "ornavel_session";
/// The long-lived cookie that marks a device which has logged in before.
inline constexpr const char *deviceName = "ornavel_device";

/// The Set-Cookie value that hands out a session: script cannot read it, no other site sends it,
/// and under TLS it never travels in the clear. It ends with the browser's run.
[[nodiscard]] std::string sessionCookie(const QByteArray &token, bool secure);
/// The same for the device cookie, kept for a year.
[[nodiscard]] std::string deviceCookie(const QByteArray &token, bool secure);

} // namespace ornavel::gateway::cookies
