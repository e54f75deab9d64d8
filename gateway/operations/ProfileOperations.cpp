#include "operations/Operations.h"

#include "operations/ResultDocuments.h"

#include <Document.h>

#include <array>
#include <cstdio>
#include <memory>

namespace ornavel::gateway::operations {

namespace {

// A session from before a password reset or a user removal asks for a new login.
QString failure(const Error &error, const QString &code)
{
    if (error.kind == ErrorKind::SessionExpired)
        return errorDocument(error.message, codes::session);
    return errorDocument(error.message, code);
}

QString profileMissing(qint64 id)
{
    return QStringLiteral("The connection profile %1 does not exist.").arg(id);
}

} // namespace

OperationOutcome GetConnections(const soap::SoapCall &, const CallContext &context,
                                const SessionInfo &session)
{
    OperationOutcome outcome;
    Result<ProfileTexts> profiles = context.services.profiles().listTexts(session);
    if (!profiles.ok()) {
        outcome.document = failure(profiles.error(), codes::getConnection);
        return outcome;
    }
    // Written straight into the reply: no tree, no QString of the whole document.
    outcome.writeDocument =
        [profiles = std::make_shared<ProfileTexts>(std::move(profiles).value())](soap::DocumentWriter &out) {
            std::array<std::string_view, ProfileTexts::fieldCount> names;
            for (std::size_t k = 0; k < names.size(); ++k)
                names[k] = profileTextFields()[k].childName;
            char id[24];
            out.startElement("Connections");
            for (std::size_t row = 0; row < profiles->size(); ++row) {
                out.startElement("Connection");
                const int length =
                    std::snprintf(id, sizeof id, "%lld", static_cast<long long>(profiles->id(row)));
                out.textElement("con_id", std::string_view(id, std::size_t(length)));
                for (std::size_t k = 0; k < names.size(); ++k)
                    out.textElement(names[k], profiles->text(row, k));
                out.endElement();
            }
            out.endElement();
        };
    return outcome;
}

OperationOutcome CreateConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    OperationOutcome outcome;
    const Result<qint64> saved = context.services.profiles().save(session, call.connection);
    if (!saved.ok()) {
        outcome.document =
            saved.kind() == ErrorKind::NotFound
                ? errorDocument(profileMissing(call.connection.CONNECTION_ID), codes::createConnection)
                : failure(saved.error(), codes::createConnection);
        return outcome;
    }
    // Idle connections made with the old settings are not wanted any more.
    context.services.targets().forget(session.userId, saved.value());
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("ConnectionId"), QString::number(saved.value()));
    outcome.document = root.toXml();
    return outcome;
}

OperationOutcome DeleteConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    OperationOutcome outcome;
    const Status removed = context.services.profiles().remove(session, call.connection.CONNECTION_ID);
    if (!removed.ok()) {
        outcome.document =
            removed.kind() == ErrorKind::NotFound
                ? errorDocument(profileMissing(call.connection.CONNECTION_ID), codes::deleteConnection)
                : failure(removed.error(), codes::deleteConnection);
        return outcome;
    }
    context.services.targets().forget(session.userId, call.connection.CONNECTION_ID);
    outcome.document = Document::createElement(QStringLiteral("Result")).toXml();
    return outcome;
}

} // namespace ornavel::gateway::operations
