#pragma once

#include "operations/GatewayServices.h"
#include "soap/ReplyWriter.h"
#include "soap/SoapMessage.h"
#include "targets/MemoryBudget.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace ornavel::gateway {

/// What the HTTP layer knows about the caller.
struct CallContext
{
    GatewayServices &services;
    QByteArray sessionToken; ///< the session cookie's value; empty when none was sent
    QString clientAddress;
    QByteArray deviceToken; ///< the device cookie's value; empty when none was sent
};

struct OperationOutcome
{
    QString document; ///< the result document, for operations that return one
    /// Instead of `document`, for big results: writes the document row by row into the reply as it
    /// is sent (see soap/ReplyWriter.h). Called once, after the handler has returned.
    std::function<void(soap::DocumentWriter &)> writeDocument;
    bool boolean = false;       ///< the value, for operations that return xsd:boolean
    QByteArray newSessionToken; ///< set by a successful login: the cookie to hand out
    QByteArray newDeviceToken;  ///< set by a successful login: the long-lived device cookie to hand out
    /// What the reply takes from the memory budget; held until the reply has been sent.
    MemoryHold memory;
};

/// Whether the operation works on one of the user's databases (and so may wait on it), rather
/// than on the gateway's own store only.
[[nodiscard]] bool usesDatabase(const soap::SoapCall &call);

/// Runs one operation. Failures the user should see are result documents with "@Error" and
/// "@ErrorCode"; nothing here throws or faults.
[[nodiscard]] OperationOutcome runOperation(const soap::SoapCall &call, const CallContext &context);

namespace operations {

// Before login: no session.
OperationOutcome ValidateServerUrl(const soap::SoapCall &call, const CallContext &context);
OperationOutcome validateLogin(const soap::SoapCall &call, const CallContext &context);

// The rest run only for a valid session of the user the request names; the dispatcher checks it
// once and hands it over.
OperationOutcome GetConnections(const soap::SoapCall &call, const CallContext &context,
                                const SessionInfo &session);
OperationOutcome CreateConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session);
OperationOutcome DeleteConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session);
OperationOutcome SchemasName(const soap::SoapCall &call, const CallContext &context,
                             const SessionInfo &session);
OperationOutcome GetDatabaseData(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session);
OperationOutcome GetDDL(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session);
OperationOutcome Get_Insert_Statemen(const soap::SoapCall &call, const CallContext &context,
                                     const SessionInfo &session);
OperationOutcome Get_Detail_View(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session);
OperationOutcome GetActions(const soap::SoapCall &call, const CallContext &context,
                            const SessionInfo &session);
OperationOutcome GetActionsQuery(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session);
OperationOutcome ExecuteActionsQueryResult(const soap::SoapCall &call, const CallContext &context,
                                           const SessionInfo &session);
OperationOutcome SqlEditor(const soap::SoapCall &call, const CallContext &context,
                           const SessionInfo &session);
OperationOutcome DBMonitor_Object(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session);
OperationOutcome DBMonitor(const soap::SoapCall &call, const CallContext &context,
                           const SessionInfo &session);
/// "Get_Detail_View" serves the monitor's detail view when OBJECT_TYPE_NAME is a monitor tab's.
[[nodiscard]] bool isMonitorDetailView(const soap::ParamsRecord &params);
OperationOutcome MonitorDetailView(const soap::SoapCall &call, const CallContext &context,
                                   const SessionInfo &session);

} // namespace operations

} // namespace ornavel::gateway
