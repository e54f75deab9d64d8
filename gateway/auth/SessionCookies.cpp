/*
 * Builds the Set-Cookie values for both cookies through one helper, so they share every attribute
 * except name and lifetime.
 */
#include "auth/SessionCookies.h"

namespace ornavel::gateway::cookies {

namespace {

std::string cookie(const char *name, const QByteArray &token, const char *lifetime, bool secure)
{
    // A lifetime brings its own leading space and closing semicolon; an empty one leaves "Path=/;
    // HttpOnly".
    return std::string(name) + "=" + token.toStdString() + "; Path=/;" + lifetime +
           " HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

} // namespace

std::string sessionCookie(const QByteArray &token, bool secure)
{
    return cookie(sessionName, token, "", secure);
}

std::string deviceCookie(const QByteArray &token, bool secure)
{
    return cookie(deviceName, token, " Max-Age=31536000;", secure);
}

} // namespace ornavel::gateway::cookies
