/*
 * Routes a named operation to its handler and decides whether a session must be checked first.
 * Four handler lists are merged once into a table keyed by name; runOperation() calls an open
 * handler directly, while for a signed-in one requireSession() first compares the session with the
 * user that claimedUser() reads from the request. usesDatabase() consults the same table without
 * running anything. The handlers defined here need no prior session: login returns new tokens in
 * its outcome, and logout removes the session the cookie names.
 */
#include "operations/Operations.h"

#include "operations/ResultDocuments.h"
#include "operations/SessionCheck.h"

#include <Document.h>

#include <QHash>

namespace ornavel::gateway {

namespace {

const QHash<QString, OperationHandler> &handlers()
{
    // Built on the first call and constant afterwards, so concurrent requests can look names up
    // without a lock.
    static const QHash<QString, OperationHandler> table = [] {
        QHash<QString, OperationHandler> all;
        for (const std::vector<OperationHandler> &file :
             {operations::sessionOperations(), operations::profileOperations(),
              operations::explorerOperations(), operations::toolOperations()}) {
            // insert() replaces an equal key: if two lists name the same operation, the later
            // list's handler is the one served.
            for (const OperationHandler &handler : file)
                all.insert(QLatin1String(handler.name), handler);
        }
        return all;
    }();
    return table;
}

// The user a request says it acts for: the params' or the connection's USERGUID, or the user id.
qint64 claimedUser(const soap::SoapCall &call)
{
    // The first argument of one of these three kinds decides; others are skipped. With a text
    // argument followed by two Ints, the first Int is taken as the user id, so the contract must
    // list the user id before any other Int.
    for (const soap::ArgumentSpec &argument : call.operation->arguments) {
        switch (argument.kind) {
        case soap::ValueKind::ConnectionInfoVO:
            return call.connection.USERGUID;
        case soap::ValueKind::ParamsVO:
            return call.params.USERGUID;
        case soap::ValueKind::Int:
            return call.integers.value(QLatin1String(argument.name));
        default:
            break;
        }
    }
    // No argument names a user. requireSession() then compares 0 with the session's user id and
    // refuses unless they are equal.
    return 0;
}

// Answers true to every call; neither the request nor the context is read.
OperationOutcome ValidateServerUrl(const soap::SoapCall &, const CallContext &)
{
    OperationOutcome outcome;
    outcome.boolean = true;
    return outcome;
}

OperationOutcome validateLogin(const soap::SoapCall &call, const CallContext &context)
{
    // Only the name is trimmed: " ann " logs in as "ann", while spaces in the password count. A
    // name made of spaces is therefore empty below and refused before the authenticator is asked.
    const QString userName = call.texts.value(QStringLiteral("userName")).trimmed();
    const QByteArray password = call.texts.value(QStringLiteral("password")).toUtf8();
    if (userName.isEmpty() || password.isEmpty()) {
        return documentOutcome(
            errorDocument(QStringLiteral("User name and password are required."), codes::userAuthentication));
    }
    const Result<LoginSuccess> login = context.services.authenticator().login(
        userName, password, context.clientAddress, context.deviceToken);
    if (!login.ok())
        return documentOutcome(errorDocument(login.message(), codes::userAuthentication));
    Document root = Document::createElement(QStringLiteral("Login"));
    Document user = root.appendElement(QStringLiteral("User"));
    user.setAttribute(QStringLiteral("UserId"), QString::number(login.value().userId));
    user.setAttribute(QStringLiteral("UserName"), login.value().userName);
    OperationOutcome outcome = documentOutcome(root.toXml());
    outcome.newSessionToken = login.value().token;
    outcome.newDeviceToken = login.value().deviceToken;
    return outcome;
}

// Ends the session the cookie names, if it still lives; without one there is nothing to end.
OperationOutcome logout(const soap::SoapCall &, const CallContext &context)
{
    // The reply is the same whether or not a token was sent, so a repeated logout does not read as
    // a failure.
    if (!context.sessionToken.isEmpty())
        context.services.sessions().remove(context.sessionToken);
    return documentOutcome(Document::createElement(QStringLiteral("Result")).toXml());
}

} // namespace

bool usesDatabase(const soap::SoapCall &call)
{
    if (!call.operation)
        return false;
    const auto found = handlers().constFind(call.operationName());
    // A name without a handler counts as database work, although runOperation() answers it with an
    // error document.
    return found == handlers().constEnd() || !found->ownStoreOnly;
}

OperationOutcome runOperation(const soap::SoapCall &call, const CallContext &context)
{
    // Must come first: claimedUser() reads call.operation without a null test.
    if (!call.operation)
        return documentOutcome(
            errorDocument(QStringLiteral("No operation was named."), codes::permissionDenied));
    const auto found = handlers().constFind(call.operationName());
    // Every operation of the contract has a handler; this answers a name that has none.
    if (found == handlers().constEnd()) {
        return documentOutcome(errorDocument(
            QStringLiteral("Operation %1 is not served by this gateway.").arg(call.operationName()),
            codes::permissionDenied));
    }
    // An entry that sets both handlers is served by the open one, without a session check.
    if (found->open)
        return found->open(call, context);
    const Result<SessionInfo> session = requireSession(context, claimedUser(call));
    if (!session.ok())
        return errorOutcome(session.error(), codes::session);
    // Called without a null test, so an entry whose open is null must set signedIn.
    return found->signedIn(call, context, session.value());
}

namespace operations {

std::vector<OperationHandler> sessionOperations()
{
    // The fields are positional: open is set, signedIn is null, and the final true is
    // ownStoreOnly, which makes usesDatabase() false for these operations.
    return {
        {"ValidateServerUrl", &ValidateServerUrl, nullptr, true},
        {"validateLogin", &validateLogin, nullptr, true},
        {"logout", &logout, nullptr, true},
    };
}

} // namespace operations

} // namespace ornavel::gateway
