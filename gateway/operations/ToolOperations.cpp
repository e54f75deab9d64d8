#include "operations/Operations.h"

#include "operations/ResultDocuments.h"
#include "targets/DatabaseMonitor.h"
#include "targets/ObjectActions.h"
#include "targets/StatementWatchdog.h"
#include "targets/UserSql.h"

#include <Document.h>

#include <memory>
#include <variant>

namespace ornavel::gateway::operations {

namespace {

namespace toolCodes {
const QString actionList = QStringLiteral("8");
const QString actionQuery = QStringLiteral("9");
const QString actionExecute = QStringLiteral("10");
const QString monitorScreens = QStringLiteral("12");
const QString monitorData = QStringLiteral("13");
} // namespace toolCodes

OperationOutcome documentOutcome(QString document)
{
    OperationOutcome outcome;
    outcome.document = std::move(document);
    return outcome;
}

// A profile that is not the session user's (or no longer exists) reads the same: log in again.
QString profileFailure(const Error &error, const QString &code)
{
    if (error.kind == ErrorKind::NotFound || error.kind == ErrorKind::SessionExpired) {
        return errorDocument(QStringLiteral("The connection profile is not one of yours or no longer exists. "
                                            "Please log in again."),
                             codes::session);
    }
    return errorDocument(error.message, code);
}

/// The database type of the request's profile, or the error reply.
std::variant<TargetType, QString> profileKind(const soap::SoapCall &call, const CallContext &context,
                                              const SessionInfo &session, const QString &code)
{
    const Result<ConnectionProfile> profile =
        context.services.profiles().get(session, call.params.CONNECTIONID);
    if (!profile.ok())
        return profileFailure(profile.error(), code);
    const Result<TargetType> type = targetTypeOf(profile.value().DB_TYPE_CD);
    if (!type.ok())
        return errorDocument(type.message(), code);
    return type.value();
}

/// A pooled connection of the session user's own profile, or the error reply.
std::variant<TargetLease, QString> openConnection(const soap::SoapCall &call, const CallContext &context,
                                                  const SessionInfo &user, const QString &code)
{
    const Result<ConnectionProfile> profile = context.services.profiles().get(user, call.params.CONNECTIONID);
    if (!profile.ok())
        return profileFailure(profile.error(), code);
    for (int attempt = 0;; ++attempt) {
        Result<TargetLease> lease = context.services.targets().acquire(user.userId, profile.value());
        if (!lease.ok())
            return errorDocument(lease.message(), code);
        // A pooled connection the server has closed since is replaced before the user's text runs,
        // since running a text again after a failure is never safe.
        if (attempt == 0 && lease.value().reused() && !lease.value()->ping().ok()) {
            lease.value().discard();
            continue;
        }
        return std::move(lease).value();
    }
}

/// Runs the user's text and streams its outcome into the reply.
OperationOutcome runText(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session,
                         bool markExecuted)
{
    const QString text = call.params.text("QUERY_STRING");
    if (text.trimmed().isEmpty())
        return documentOutcome(errorDocument(QStringLiteral("Enter the Query."), toolCodes::actionExecute));
    auto opened = openConnection(call, context, session, toolCodes::actionExecute);
    if (auto *error = std::get_if<QString>(&opened))
        return documentOutcome(*error);
    TargetLease &lease = std::get<TargetLease>(opened);
    const SqlLimits &limits = context.services.sqlLimits();
    auto result = std::make_shared<SqlResult>(limits, toolCodes::actionExecute, context.services.memory());
    runUserSql(lease.connection(), text, limits, StatementWatchdog::shared(), *result);
    // An error is written by the result too, so the outcomes before it reach the client.
    if (markExecuted && !result->failed())
        result->setRootAttribute(QStringLiteral("ActionStatusFlag"), QStringLiteral("yes"));
    OperationOutcome outcome;
    outcome.memory = result->takeMemory();
    outcome.writeDocument = [result](soap::DocumentWriter &out) { result->write(out); };
    return outcome;
}

} // namespace

OperationOutcome GetActions(const soap::SoapCall &call, const CallContext &context,
                            const SessionInfo &session)
{
    const auto kind = profileKind(call, context, session, toolCodes::actionList);
    if (auto *error = std::get_if<QString>(&kind))
        return documentOutcome(*error);
    Document root = Document::createElement(QStringLiteral("Actions"));
    for (const QString &name :
         objectActions(std::get<TargetType>(kind), call.params.text("OBJECT_TYPE_NAME")))
        root.appendElement(QStringLiteral("Action")).setAttribute(QStringLiteral("Name"), name);
    return documentOutcome(root.toXml());
}

OperationOutcome GetActionsQuery(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session)
{
    const auto kind = profileKind(call, context, session, toolCodes::actionQuery);
    if (auto *error = std::get_if<QString>(&kind))
        return documentOutcome(*error);
    soap::ParamsRecord row = call.params;
    const QString objectType = row.text("OBJECT_TYPE_NAME");
    if (std::get<TargetType>(kind) == TargetType::Postgres && row.text("OWNER").isEmpty() &&
        row.text("SCHEMA_NAME").isEmpty() && !objectActions(TargetType::Postgres, objectType).isEmpty()) {
        auto opened = openConnection(call, context, session, toolCodes::actionQuery);
        if (auto *error = std::get_if<QString>(&opened))
            return documentOutcome(*error);
        const Result<QString> schema =
            findObjectSchema(std::get<TargetLease>(opened).connection(), objectType, row);
        if (!schema.ok())
            return documentOutcome(errorDocument(schema.message(), toolCodes::actionQuery));
        row.texts.insert(QStringLiteral("SCHEMA_NAME"), schema.value());
    }
    const Result<ActionStatement> statement =
        actionStatement(std::get<TargetType>(kind), objectType, row.text("ACTION_NAME"), row);
    if (!statement.ok())
        return documentOutcome(errorDocument(statement.message(), toolCodes::actionQuery));
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("IsGrant"),
                      statement.value().isGrant ? QStringLiteral("yes") : QStringLiteral("no"));
    root.setAttribute(QStringLiteral("ActionStatusFlag"), QStringLiteral("no"));
    root.setAttribute(QStringLiteral("ResultType"), QStringLiteral("string"));
    root.setText(statement.value().text);
    return documentOutcome(root.toXml());
}

OperationOutcome ExecuteActionsQueryResult(const soap::SoapCall &call, const CallContext &context,
                                           const SessionInfo &session)
{
    return runText(call, context, session, true);
}

OperationOutcome SqlEditor(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session)
{
    return runText(call, context, session, false);
}

OperationOutcome DBMonitor_Object(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    const auto kind = profileKind(call, context, session, toolCodes::monitorScreens);
    if (auto *error = std::get_if<QString>(&kind))
        return documentOutcome(*error);
    return documentOutcome(monitor::screens(std::get<TargetType>(kind)));
}

OperationOutcome DBMonitor(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session)
{
    const QString screenId = call.params.text("SCREEN_ID");
    auto opened = openConnection(call, context, session, toolCodes::monitorData);
    if (auto *error = std::get_if<QString>(&opened))
        return documentOutcome(*error);
    if (screenId.isEmpty())
        return documentOutcome(
            errorDocument(QStringLiteral("Choose a monitor tab."), toolCodes::monitorData));
    const Result<QString> rows = monitor::data(std::get<TargetLease>(opened).connection(), screenId);
    return documentOutcome(rows.ok() ? rows.value() : errorDocument(rows.message(), toolCodes::monitorData));
}

bool isMonitorDetailView(const soap::ParamsRecord &params)
{
    return monitor::isMonitorObjectType(params.text("OBJECT_TYPE_NAME"));
}

OperationOutcome MonitorDetailView(const soap::SoapCall &call, const CallContext &context,
                                   const SessionInfo &session)
{
    const QString objectType = call.params.text("OBJECT_TYPE_NAME");
    const QString screenId = call.params.text("SCREEN_ID");
    if (screenId.isEmpty()) {
        const auto kind = profileKind(call, context, session, codes::detailView);
        if (auto *error = std::get_if<QString>(&kind))
            return documentOutcome(*error);
        const Result<QString> tabs = monitor::detailScreens(std::get<TargetType>(kind), objectType);
        return documentOutcome(tabs.ok() ? tabs.value() : errorDocument(tabs.message(), codes::detailView));
    }
    auto opened = openConnection(call, context, session, codes::detailView);
    if (auto *error = std::get_if<QString>(&opened))
        return documentOutcome(*error);
    const Result<QString> rows = monitor::detailData(std::get<TargetLease>(opened).connection(), objectType,
                                                     screenId, call.params.text("SID"));
    return documentOutcome(rows.ok() ? rows.value() : errorDocument(rows.message(), codes::detailView));
}

} // namespace ornavel::gateway::operations
