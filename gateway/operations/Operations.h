#pragma once

#include "operations/GatewayServices.h"
#include "soap/ReplyWriter.h"
#include "soap/SoapMessage.h"
#include "targets/MemoryBudget.h"
#include "targets/RequestCancel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace ornavel::gateway {

/// What the HTTP layer knows about the caller.
struct CallContext
{
    GatewayServices &services;
    QByteArray sessionToken; ///< the session cookie's value; empty when none was sent
    QString clientAddress;
    QByteArray deviceToken; ///< the device cookie's value; empty when none was sent
    /// The request's cancel: its client went away, or the gateway stops. None: not cancellable.
    RequestCancel *cancel = nullptr;
    /// The client reads a SQL result with its summary at the end and the reply can go chunked: the
    /// text may run while its reply is written (soap::tailDocumentsValue).
    bool tailDocuments = false;
};

/// A result document of about this many bytes or more is sent while it is written.
inline constexpr qint64 streamedReplyBytes = 256 * 1024;

struct OperationOutcome
{
    QString document; ///< the result document, for operations that return one
    /// Instead of `document`, for big results: writes the document row by row into the reply as it
    /// is sent (see soap/ReplyWriter.h). Called once, after the handler has returned.
    std::function<void(soap::DocumentWriter &)> writeDocument;
    /// The document written by `writeDocument` is big enough to be sent while it is written
    /// (chunked, to a client that takes that) rather than whole with its length.
    bool streamed = false;
    bool boolean = false;       ///< the value, for operations that return xsd:boolean
    QByteArray newSessionToken; ///< set by a successful login: the cookie to hand out
    QByteArray newDeviceToken;  ///< set by a successful login: the long-lived device cookie to hand out
    /// What the reply takes from the memory budget; held until the reply has been sent.
    MemoryHold memory;
};

/// How one operation of the contract is served.
struct OperationHandler
{
    using Open = OperationOutcome (*)(const soap::SoapCall &, const CallContext &);
    using SignedIn = OperationOutcome (*)(const soap::SoapCall &, const CallContext &, const SessionInfo &);

    const char *name;
    Open open = nullptr;         ///< served without a session
    SignedIn signedIn = nullptr; ///< served only for the session of the user the request names
    bool ownStoreOnly = false;   ///< works on the gateway's own store, never on a database
};

/// Whether the operation works on one of the user's databases (and so may wait on it), rather
/// than on the gateway's own store only.
[[nodiscard]] bool usesDatabase(const soap::SoapCall &call);

/// Runs one operation. Failures the user should see are result documents with "@Error" and
/// "@ErrorCode"; nothing here throws or faults. The session of the user the request names is
/// checked here, once, before a signed-in handler runs.
[[nodiscard]] OperationOutcome runOperation(const soap::SoapCall &call, const CallContext &context);

namespace operations {

// Each handler file lists its operations beside their handlers; the dispatcher serves them all.
[[nodiscard]] std::vector<OperationHandler> sessionOperations();  ///< Operations.cpp
[[nodiscard]] std::vector<OperationHandler> profileOperations();  ///< ProfileOperations.cpp
[[nodiscard]] std::vector<OperationHandler> explorerOperations(); ///< DatabaseOperations.cpp
[[nodiscard]] std::vector<OperationHandler> toolOperations();     ///< ToolOperations.cpp

/// "Get_Detail_View" serves the monitor's detail view when OBJECT_TYPE_NAME is a monitor tab's.
[[nodiscard]] bool isMonitorDetailView(const soap::ParamsRecord &params);
OperationOutcome monitorDetailView(const soap::SoapCall &call, const CallContext &context,
                                   const SessionInfo &session);

} // namespace operations

} // namespace ornavel::gateway
