#include "operations/Operations.h"

#include "operations/ResultDocuments.h"

#include <Document.h>

#include <QHash>

namespace ornavel::gateway {

namespace {

using PublicHandler = OperationOutcome (*)(const soap::SoapCall &, const CallContext &);
using SessionHandler = OperationOutcome (*)(const soap::SoapCall &, const CallContext &, const SessionInfo &);

struct Handler
{
    PublicHandler open = nullptr;      ///< served without a session
    SessionHandler signedIn = nullptr; ///< served only for the session of the claimed user
    bool ownStoreOnly = false;         ///< works on the gateway's own store, never on a database
};

// Every operation of the contract has a handler; this answers a name that has none.
OperationOutcome notServed(const soap::SoapCall &call, const CallContext &, const SessionInfo &)
{
    OperationOutcome outcome;
    outcome.document =
        errorDocument(QStringLiteral("Operation %1 is not served by this gateway.").arg(call.operationName()),
                      codes::permissionDenied);
    return outcome;
}

const QHash<QString, Handler> &handlers()
{
    static const QHash<QString, Handler> table{
        {QStringLiteral("ValidateServerUrl"), {&operations::ValidateServerUrl, nullptr, true}},
        {QStringLiteral("validateLogin"), {&operations::validateLogin, nullptr, true}},
        {QStringLiteral("GetConnections"), {nullptr, &operations::GetConnections, true}},
        {QStringLiteral("CreateConnection"), {nullptr, &operations::CreateConnection, true}},
        {QStringLiteral("DeleteConnection"), {nullptr, &operations::DeleteConnection, true}},
        {QStringLiteral("SchemasName"), {nullptr, &operations::SchemasName}},
        {QStringLiteral("GetDatabaseData"), {nullptr, &operations::GetDatabaseData}},
        {QStringLiteral("GetDDL"), {nullptr, &operations::GetDDL}},
        {QStringLiteral("Get_Insert_Statemen"), {nullptr, &operations::Get_Insert_Statemen}},
        {QStringLiteral("Get_Detail_View"), {nullptr, &operations::Get_Detail_View}},
        {QStringLiteral("GetActions"), {nullptr, &operations::GetActions}},
        {QStringLiteral("GetActionsQuery"), {nullptr, &operations::GetActionsQuery}},
        {QStringLiteral("ExecuteActionsQueryResult"), {nullptr, &operations::ExecuteActionsQueryResult}},
        {QStringLiteral("SqlEditor"), {nullptr, &operations::SqlEditor}},
        {QStringLiteral("DBMonitor_Object"), {nullptr, &operations::DBMonitor_Object}},
        {QStringLiteral("DBMonitor"), {nullptr, &operations::DBMonitor}},
    };
    return table;
}

// The user a request says it acts for: the params' or the connection's USERGUID, or the user id.
qint64 claimedUser(const soap::SoapCall &call)
{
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
    return 0;
}

} // namespace

bool usesDatabase(const soap::SoapCall &call)
{
    if (!call.operation)
        return false;
    const auto found = handlers().constFind(call.operationName());
    return found == handlers().constEnd() || !found->ownStoreOnly;
}

OperationOutcome runOperation(const soap::SoapCall &call, const CallContext &context)
{
    if (!call.operation) {
        OperationOutcome outcome;
        outcome.document = errorDocument(QStringLiteral("No operation was named."), QStringLiteral("16"));
        return outcome;
    }
    const Handler handler = handlers().value(call.operationName(), Handler{nullptr, &notServed});
    if (handler.open)
        return handler.open(call, context);
    const Result<SessionInfo> session = requireSession(context, claimedUser(call));
    if (!session.ok()) {
        OperationOutcome outcome;
        outcome.document = errorDocument(session.message(), codes::session);
        return outcome;
    }
    // One operation name, two screens: the monitor's detail view names a monitor tab's type.
    if (handler.signedIn == &operations::Get_Detail_View && operations::isMonitorDetailView(call.params))
        return operations::MonitorDetailView(call, context, session.value());
    return handler.signedIn(call, context, session.value());
}

namespace operations {

OperationOutcome ValidateServerUrl(const soap::SoapCall &, const CallContext &)
{
    OperationOutcome outcome;
    outcome.boolean = true;
    return outcome;
}

OperationOutcome validateLogin(const soap::SoapCall &call, const CallContext &context)
{
    const QString userName = call.texts.value(QStringLiteral("userName")).trimmed();
    const QByteArray password = call.texts.value(QStringLiteral("password")).toUtf8();
    OperationOutcome outcome;
    if (userName.isEmpty() || password.isEmpty()) {
        outcome.document =
            errorDocument(QStringLiteral("User name and password are required."), codes::userAuthentication);
        return outcome;
    }
    const Result<LoginSuccess> login = context.services.authenticator().login(
        userName, password, context.clientAddress, context.deviceToken);
    if (!login.ok()) {
        outcome.document = errorDocument(login.message(), codes::userAuthentication);
        return outcome;
    }
    Document root = Document::createElement(QStringLiteral("Login"));
    Document user = root.appendElement(QStringLiteral("User"));
    user.setAttribute(QStringLiteral("UserId"), QString::number(login.value().userId));
    user.setAttribute(QStringLiteral("UserName"), login.value().userName);
    outcome.document = root.toXml();
    outcome.newSessionToken = login.value().token;
    outcome.newDeviceToken = login.value().deviceToken;
    return outcome;
}

} // namespace operations

} // namespace ornavel::gateway
