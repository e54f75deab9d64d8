#include "operations/Operations.h"

#include "operations/ResultDocuments.h"
#include "targets/Target.h"

#include <Document.h>

#include <array>
#include <cstdio>
#include <memory>

namespace ornavel::gateway::operations {

namespace {

// Here a profile of another user reads as missing, not as a session of the wrong user.
OperationOutcome profileFailure(const Error &error, qint64 id, const QString &code)
{
    if (error.kind == ErrorKind::NotFound)
        return documentOutcome(
            errorDocument(QStringLiteral("The connection profile %1 does not exist.").arg(id), code));
    return errorOutcome(error, code);
}

OperationOutcome GetConnections(const soap::SoapCall &, const CallContext &context,
                                const SessionInfo &session)
{
    Result<std::shared_ptr<const ProfileTexts>> profiles = context.services.profiles().listTexts(session);
    if (!profiles.ok())
        return errorOutcome(profiles.error(), codes::getConnection);
    OperationOutcome outcome;
    // Written straight into the reply: no tree, no QString of the whole document. No password
    // goes out; "@PasswordSaved" says whether one is kept here, "@DatabaseTypes" what a profile
    // may be.
    outcome.writeDocument = [profiles = std::move(profiles).value()](soap::DocumentWriter &out) {
        std::array<std::string_view, ProfileTexts::fieldCount> names;
        for (std::size_t k = 0; k < names.size(); ++k)
            names[k] = profileTextFields()[k].childName;
        char id[24];
        out.startElement("Connections");
        out.attribute("DatabaseTypes", std::string_view(servedDatabaseTypes()));
        for (std::size_t row = 0; row < profiles->size(); ++row) {
            out.startElement("Connection");
            out.attribute("PasswordSaved", std::string_view(profiles->passwordSaved(row) ? "yes" : "no"));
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
    const Result<qint64> saved = context.services.profiles().save(session, call.connection);
    if (!saved.ok())
        return profileFailure(saved.error(), call.connection.CONNECTION_ID, codes::createConnection);
    // Idle connections made with the old settings are not wanted any more.
    context.services.targets().forget(session.userId, saved.value());
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("ConnectionId"), QString::number(saved.value()));
    return documentOutcome(root.toXml());
}

OperationOutcome DeleteConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    const Status removed = context.services.profiles().remove(session, call.connection.CONNECTION_ID);
    if (!removed.ok())
        return profileFailure(removed.error(), call.connection.CONNECTION_ID, codes::deleteConnection);
    context.services.targets().forget(session.userId, call.connection.CONNECTION_ID);
    return documentOutcome(Document::createElement(QStringLiteral("Result")).toXml());
}

} // namespace

std::vector<OperationHandler> profileOperations()
{
    return {
        {"GetConnections", nullptr, &GetConnections, true},
        {"CreateConnection", nullptr, &CreateConnection, true},
        {"DeleteConnection", nullptr, &DeleteConnection, true},
    };
}

} // namespace ornavel::gateway::operations
