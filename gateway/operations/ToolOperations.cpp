/*
 * Answers the requests that list and build object actions, run the user's SQL text and fill the
 * database monitor. A handler opens the target named by CONNECTIONID, turns a failure into an
 * error document under its own code, and returns an outcome that holds the finished document or a
 * function that writes it later. The two handlers that run user text share one path, which either
 * streams while the SQL runs or runs it first and writes the stored result. The table at the end
 * publishes the handlers by name; the monitor detail functions are not in it and are visible to
 * other code by themselves.
 */
#include "operations/Operations.h"

#include "operations/ResultDocuments.h"
#include "operations/TargetAccess.h"
#include "targets/DatabaseMonitor.h"
#include "targets/ObjectActions.h"
#include "targets/SqlResult.h"
#include "targets/StatementWatchdog.h"

#include <Document.h>

#include <memory>

namespace ornavel::gateway::operations {

namespace {

/// Runs the user's text while its reply is written, for a client that reads the outcome at the
/// end: the connection is leased (and probed) now, so that failing is still an error document.
OperationOutcome streamedText(const ProfileTarget &target, const QString &text, const SqlLimits &limits,
                              std::shared_ptr<SqlResult> result, bool markExecuted)
{
    Result<TargetLease> lease = target.lease();
    if (!lease.ok())
        return errorOutcome(lease.error(), codes::actionExecute);
    // Written in the tail only when the run succeeds.
    if (markExecuted)
        result->setRootAttribute(QStringLiteral("ActionStatusFlag"), QStringLiteral("yes"));
    OperationOutcome outcome;
    outcome.streamed = true;
    // The closure runs after this function has returned, so it takes its own copies and shares
    // ownership of the result. The lease is held through a shared_ptr so that this non-mutable
    // lambda can still move out of it.
    outcome.writeDocument =
        [target, text, limits, result,
         held = std::make_shared<TargetLease>(std::move(lease).value())](soap::DocumentWriter &out) {
            // Tied to the writer before the SQL starts, so that the outcome can go out during the
            // run.
            result->streamInto(out);
            // Declared outside the block, because it is read after the lease has gone out of
            // scope.
            Status ran;
            {
                // Back in the pool before the tail is written, and whatever ends the run.
                TargetLease lease = std::move(*held);
                // Running a text again after a failure is never safe: its own failure is in the result.
                ran = target.runOn(lease, [&](TargetConnection &db) {
                    db.runUserSql(text, limits, StatementWatchdog::shared(), *result);
                    // Success whatever the SQL did, since the result carries that error. This
                    // leaves `ran` to report only that the text could not be run at all.
                    return Status{};
                });
            }
            if (!ran.ok()) {
                // Refused before it began (the request was cancelled): nothing is written yet.
                out.markup(errorOutcome(ran.error(), codes::actionExecute).document);
                // Leaves without finishStream(), so the error document is all that this reply
                // holds.
                return;
            }
            // Reached after failed SQL too, because such a failure leaves `ran` ok and is reported
            // through the result.
            result->finishStream();
        };
    return outcome;
}

/// Runs the user's text and streams its outcome into the reply.
OperationOutcome runText(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session,
                         bool markExecuted)
{
    // Trimming serves the emptiness check alone; the text is run exactly as it was sent, with its
    // leading and trailing blanks.
    const QString text = call.params.text("QUERY_STRING");
    if (text.trimmed().isEmpty())
        return documentOutcome(errorDocument(QStringLiteral("Enter the Query."), codes::actionExecute));
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::actionExecute);
    const SqlLimits &limits = context.services.sqlLimits();
    // Shared, because on both paths below the function that writes the document needs the result
    // after this call has ended.
    auto result = std::make_shared<SqlResult>(limits, codes::actionExecute, context.services.memory());
    // With tail documents the SQL has not run yet when this returns, so only a failed lease can
    // still become an ordinary error outcome. Otherwise the SQL runs to its end below, before the
    // reply is begun.
    if (context.tailDocuments)
        return streamedText(target.value(), text, limits, std::move(result), markExecuted);
    // Running a text again after a failure is never safe: its own failure is in the result.
    const Status ran = target.value().withConnection(Rerun::Never, [&](TargetConnection &db) {
        db.runUserSql(text, limits, StatementWatchdog::shared(), *result);
        return Status{};
    });
    // Covers a run that could not take place; an error in the SQL itself goes on to the code
    // below.
    if (!ran.ok())
        return errorOutcome(ran.error(), codes::actionExecute);
    // An error is written by the result too, so the outcomes before it reach the client.
    if (markExecuted && !result->failed())
        result->setRootAttribute(QStringLiteral("ActionStatusFlag"), QStringLiteral("yes"));
    OperationOutcome outcome;
    outcome.memory = result->takeMemory();
    // The SQL is already done here, so this flag only concerns how the reply is sent. An estimate
    // equal to streamedReplyBytes already counts as streamed.
    outcome.streamed = result->replyBytesEstimate() >= streamedReplyBytes;
    outcome.writeDocument = [result](soap::DocumentWriter &out) { result->write(out); };
    return outcome;
}

// Derives the list from the target's database type and the requested object type, without running
// a statement of its own. When there are no names for that pair, the reply is an Actions element
// with no children.
OperationOutcome GetActions(const soap::SoapCall &call, const CallContext &context,
                            const SessionInfo &session)
{
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::actionList);
    Document root = Document::createElement(QStringLiteral("Actions"));
    for (const QString &name : objectActions(target.value().type(), call.params.text("OBJECT_TYPE_NAME"))) {
        Document action = root.appendElement(QStringLiteral("Action"));
        action.setAttribute(QStringLiteral("Name"), name);
        action.setAttribute(QStringLiteral("Destructive"),
                            isDestructiveAction(name) ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return documentOutcome(root.toXml());
}

// Builds the statement for an action and returns it as text without running it. The database is
// used only to find the schema that the statement needs.
OperationOutcome GetActionsQuery(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session)
{
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::actionQuery);
    const QString objectType = call.params.text("OBJECT_TYPE_NAME");
    const Result<ActionStatement> statement =
        target.value().run(Rerun::IfConnectionLost, [&](TargetConnection &db) -> Result<ActionStatement> {
            // Copied inside the lambda, so that a rerun after a lost connection starts again from
            // the request's own parameters and not from a row changed by the first attempt.
            soap::ParamsRecord row = call.params;
            const Result<QString> schema = target.value().catalog().actionSchema(db, objectType, row);
            if (!schema.ok())
                return schema.error();
            // An empty schema is not an error: the row then keeps whatever SCHEMA_NAME the request
            // brought.
            if (!schema.value().isEmpty())
                row.texts.insert(QStringLiteral("SCHEMA_NAME"), schema.value());
            // Reads from the row, not from call.params, since only the row has the schema found
            // above.
            return actionStatement(target.value().type(), objectType, row.text("ACTION_NAME"), row);
        });
    if (!statement.ok())
        return errorOutcome(statement.error(), codes::actionQuery);
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("IsGrant"),
                      statement.value().isGrant ? QStringLiteral("yes") : QStringLiteral("no"));
    // Fixed at "no" because nothing was executed; runText() sets "yes" for an action that has run.
    root.setAttribute(QStringLiteral("ActionStatusFlag"), QStringLiteral("no"));
    root.setAttribute(QStringLiteral("ResultType"), QStringLiteral("string"));
    root.setText(statement.value().text);
    return documentOutcome(root.toXml());
}

// Runs the action's text through the same path as SqlEditor, but a successful run is marked with
// ActionStatusFlag "yes".
OperationOutcome ExecuteActionsQueryResult(const soap::SoapCall &call, const CallContext &context,
                                           const SessionInfo &session)
{
    return runText(call, context, session, true);
}

// Runs free text; the reply carries no ActionStatusFlag, whether the run succeeds or fails.
OperationOutcome SqlEditor(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session)
{
    return runText(call, context, session, false);
}

// Lists the monitor's screens from the target's database type alone, so no query is run here.
OperationOutcome DBMonitor_Object(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::monitorScreens);
    return documentOutcome(monitor::screens(target.value().type()));
}

OperationOutcome DBMonitor(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session)
{
    const QString screenId = call.params.text("SCREEN_ID");
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::monitorData);
    // Checked after the target is opened, so when both are wrong the client hears about the
    // connection and not about the tab.
    if (screenId.isEmpty())
        return documentOutcome(errorDocument(QStringLiteral("Choose a monitor tab."), codes::monitorData));
    // One rerun rule differs from runText(): a lost connection may be retried, since the text here
    // is the monitor's own and not the user's.
    const Result<QString> rows = target.value().run(
        Rerun::IfConnectionLost, [&](TargetConnection &db) { return monitor::data(db, screenId); });
    return rows.ok() ? documentOutcome(rows.value()) : errorOutcome(rows.error(), codes::monitorData);
}

} // namespace

// Decides by OBJECT_TYPE_NAME alone, so it can be asked before a target is opened.
bool isMonitorDetailView(const soap::ParamsRecord &params)
{
    return monitor::isMonitorObjectType(params.text("OBJECT_TYPE_NAME"));
}

// Serves two steps with one request type. Without SCREEN_ID it returns the screens for the object
// type, needing only the database type; with SCREEN_ID it queries that screen's data for the given
// SID.
OperationOutcome monitorDetailView(const soap::SoapCall &call, const CallContext &context,
                                   const SessionInfo &session)
{
    const QString objectType = call.params.text("OBJECT_TYPE_NAME");
    const QString screenId = call.params.text("SCREEN_ID");
    const Result<ProfileTarget> target = ProfileTarget::open(context, session, call.params.CONNECTIONID);
    if (!target.ok())
        return errorOutcome(target.error(), codes::detailView);
    const Result<QString> document =
        screenId.isEmpty()
            ? monitor::detailScreens(target.value().type(), objectType)
            : target.value().run(Rerun::IfConnectionLost, [&](TargetConnection &db) {
                  return monitor::detailData(db, objectType, screenId, call.params.text("SID"));
              });
    return document.ok() ? documentOutcome(document.value())
                         : errorOutcome(document.error(), codes::detailView);
}

// The handlers have internal linkage, so this table is how other code reaches them: a new handler
// needs a row here.
std::vector<OperationHandler> toolOperations()
{
    return {
        {"GetActions", nullptr, &GetActions},
        {"GetActionsQuery", nullptr, &GetActionsQuery},
        {"ExecuteActionsQueryResult", nullptr, &ExecuteActionsQueryResult},
        {"SqlEditor", nullptr, &SqlEditor},
        {"DBMonitor_Object", nullptr, &DBMonitor_Object},
        {"DBMonitor", nullptr, &DBMonitor},
    };
}

} // namespace ornavel::gateway::operations
