/*
 * Builds the gateway's static HTML help page as one string literal, with the server's root address
 * as its only variable part.
 */
#include "http/HelpPage.h"

#include "soap/SoapMessage.h"

namespace ornavel::gateway {

// The paths are appended to `root` with no separator, so it must end in a slash: "host:80/" gives
// "host:80/health", while "host:80" would give "host:80health".
QString helpPage(const QString &root)
{
    // Escaped before insertion because the value lands both in element text and inside
    // double-quoted href attributes.
    const QString r = soap::escapeXml(root);
    // One arg() call replaces every %1, so all the addresses on the page agree. A digit placed
    // right after %1 would be read as part of the marker's number (%10), and a new %2 would stay
    // in the page unreplaced.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>Ornavel gateway</title>"
               "<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;padding:0 "
               "1em;line-height:1.5}"
               "code{background:#eee;padding:0 .2em}</style></head><body>"
               "<h1>Ornavel gateway</h1>"
               "<p>This server hosts the SOAP service of the Ornavel database client.</p>"
               "<h2>Connecting the app</h2>"
               "<ol><li>In the app's server settings, enter <code>%1</code> and save.</li>"
               "<li>Log in with a gateway user. An administrator creates one on this machine with "
               "<code>ornavel-gateway user add NAME</code> (the password is read from standard input).</li>"
               "<li>Add a connection profile for each database you want to reach.</li></ol>"
               "<h2>For developers</h2>"
               "<p>Service description (WSDL, SOAP 1.1, document/literal): "
               "<a "
               "href=\"%1VAZEdaZor/DOVEdivizEduZidIduredev?wsdl\">%1VAZEdaZor/DOVEdivizEduZidIduredev?wsdl</"
               "a>. "
               "Requests are POSTed to <code>%1VAZEdaZor/DOVEdivizEduZidIduredev</code> with the content "
               "type "
               "<code>text/xml</code> and a <code>SOAPAction</code> header.</p>"
               "<h2>For operators</h2>"
               "<p>Health check for load balancers and monitoring: <a href=\"%1health\">%1health</a> "
               "answers 200 with <code>{\"status\":\"ok\"}</code> while the gateway can read its store, "
               "and 503 when it cannot.</p>"
               "</body></html>\n")
        .arg(r);
}

} // namespace ornavel::gateway
