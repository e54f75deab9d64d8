#include "operations/Operations.h"

#include "operations/ResultDocuments.h"

#include <Document.h>

#include <QHash>

namespace ornavel::gateway {

namespace {

using Handler = OperationOutcome (*)(const soap::SoapCall &, const CallContext &);

// The error code a client shows for each operation this gateway does not serve yet.
const QHash<QString, QString> &pendingOperationCodes()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("SchemasName"), QStringLiteral("6")},
        {QStringLiteral("GetDatabaseData"), QStringLiteral("7")},
        {QStringLiteral("GetDDL"), QStringLiteral("11")},
        {QStringLiteral("Get_Detail_View"), QStringLiteral("14")},
        {QStringLiteral("Get_Insert_Statemen"), QStringLiteral("15")},
    };
    return table;
}

// Honest about what is missing: the session is still checked, then a clear error, never a fake result.
OperationOutcome notAvailableYet(const soap::SoapCall &call, const CallContext &context)
{
    const bool takesConnection = !call.operation->arguments.empty() &&
                                 call.operation->arguments.front().kind == soap::ValueKind::ConnectionInfoVO;
    const qint64 claimedUser = takesConnection ? call.connection.USERGUID : call.params.USERGUID;
    OperationOutcome outcome;
    auto session = requireSession(context, claimedUser);
    if (auto *error = std::get_if<QString>(&session)) {
        outcome.document = *error;
        return outcome;
    }
    const QString name = call.operationName();
    outcome.document =
        errorDocument(QStringLiteral("Operation %1 is not available on this gateway yet.").arg(name),
                      pendingOperationCodes().value(name, QStringLiteral("16")));
    return outcome;
}

const QHash<QString, Handler> &handlers()
{
    static const QHash<QString, Handler> table{
        {QStringLiteral("ValidateServerUrl"), &operations::ValidateServerUrl},
        {QStringLiteral("validateLogin"), &operations::validateLogin},
        {QStringLiteral("GetConnections"), &operations::GetConnections},
        {QStringLiteral("CreateConnection"), &operations::CreateConnection},
        {QStringLiteral("DeleteConnection"), &operations::DeleteConnection},
        {QStringLiteral("GetActions"), &operations::GetActions},
        {QStringLiteral("GetActionsQuery"), &operations::GetActionsQuery},
        {QStringLiteral("ExecuteActionsQueryResult"), &operations::ExecuteActionsQueryResult},
        {QStringLiteral("SqlEditor"), &operations::SqlEditor},
        {QStringLiteral("DBMonitor_Object"), &operations::DBMonitor_Object},
        {QStringLiteral("DBMonitor"), &operations::DBMonitor},
    };
    return table;
}

} // namespace

OperationOutcome runOperation(const soap::SoapCall &call, const CallContext &context)
{
    if (!call.operation) {
        OperationOutcome outcome;
        outcome.document = errorDocument(QStringLiteral("No operation was named."), QStringLiteral("16"));
        return outcome;
    }
    if (call.operationName() == QLatin1String("Get_Detail_View") &&
        operations::isMonitorDetailView(call.params))
        return operations::MonitorDetailView(call, context);
    const Handler handler = handlers().value(call.operationName(), &notAvailableYet);
    return handler(call, context);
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
    const Result<LoginSuccess> login =
        context.services.authenticator().login(userName, password, context.clientAddress);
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
    return outcome;
}

} // namespace operations

} // namespace ornavel::gateway
