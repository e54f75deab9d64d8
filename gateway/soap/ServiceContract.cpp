/*
 * Holds the service's contract as constant tables: the operations with their arguments and result
 * kind, and the fields of the two record arguments. Each table is a function-local static, built
 * on the first call and unchanged afterwards, so references and pointers into it stay valid while
 * the program runs. Reading a request finds the operation by name, walks its arguments, and walks
 * a field table for each record argument.
 */
#include "soap/ServiceContract.h"

#include "store/ConnectionProfile.h"

namespace ornavel::gateway::soap {

const std::vector<OperationSpec> &operations()
{
    using K = ValueKind;
    // These are the exact strings on the wire. A spelling such as Get_Insert_Statemen is part of
    // the protocol: altering it here would make requests that use it unknown operations.
    static const std::vector<OperationSpec> table{
        {"ValidateServerUrl", {}, K::Boolean},
        {"validateLogin", {{"userName", K::Text}, {"password", K::Text}}, K::Text},
        {"GetConnections", {{"userId", K::Int}}, K::Text},
        {"CreateConnection", {{"connection", K::ConnectionInfoVO}}, K::Text},
        {"DeleteConnection", {{"connection", K::ConnectionInfoVO}}, K::Text},
        {"SchemasName", {{"connection", K::ConnectionInfoVO}}, K::Text},
        {"GetDatabaseData", {{"params", K::ParamsVO}}, K::Text},
        {"GetDDL", {{"params", K::ParamsVO}}, K::Text},
        {"Get_Insert_Statemen", {{"params", K::ParamsVO}}, K::Text},
        {"Get_Detail_View", {{"params", K::ParamsVO}}, K::Text},
        {"GetActions", {{"params", K::ParamsVO}}, K::Text},
        {"GetActionsQuery", {{"params", K::ParamsVO}}, K::Text},
        {"ExecuteActionsQueryResult", {{"params", K::ParamsVO}}, K::Text},
        {"SqlEditor", {{"params", K::ParamsVO}}, K::Text},
        {"DBMonitor_Object", {{"params", K::ParamsVO}}, K::Text},
        {"DBMonitor", {{"params", K::ParamsVO}}, K::Text},
        {"logout", {}, K::Text},
    };
    return table;
}

// Matches case-sensitively, so "ValidateLogin" does not find "validateLogin". The pointer leads
// into the static table and is not the caller's to delete; nullptr means no such operation.
const OperationSpec *findOperation(QStringView name)
{
    for (const OperationSpec &op : operations()) {
        if (name == QLatin1String(op.name))
            return &op;
    }
    return nullptr;
}

const std::vector<FieldSpec> &connectionInfoFields()
{
    static const std::vector<FieldSpec> fields = [] {
        std::vector<FieldSpec> list{{"CONNECTION_ID", ValueKind::Double}};
        // A field added to profileTextFields() appears here by itself. Only the pointer to its
        // name is copied, so wireName has to outlive this table.
        for (const ProfileTextField &field : profileTextFields())
            list.push_back({field.wireName, ValueKind::Text});
        list.push_back({"USERGUID", ValueKind::Int});
        return list;
    }();
    return fields;
}

const std::vector<FieldSpec> &paramsFields()
{
    using K = ValueKind;
    // A new Int field also needs its own branch in readParams(), which stores texts by name but
    // integers in separate members.
    static const std::vector<FieldSpec> fields{
        {"CONNECTIONID", K::Int},     {"ACTION_NAME", K::Text},
        {"OWNER", K::Text},           {"TABLE_NAME", K::Text},
        {"CONSTRAINT_NAME", K::Text}, {"INDEX_NAME", K::Text},
        {"TRIGGER_NAME", K::Text},    {"VIEW_NAME", K::Text},
        {"MVIEW_NAME", K::Text},      {"SEQUENCE_NAME", K::Text},
        {"TYPE_NAME", K::Text},       {"FUNCTION_NAME", K::Text},
        {"PROCEDURE_NAME", K::Text},  {"DATABASE_LINK_NAME", K::Text},
        {"USER_NAME", K::Text},       {"OBJECT_TYPE_NAME", K::Text},
        {"PACKAGE_NAME", K::Text},    {"PACKAGE_BODY_NAME", K::Text},
        {"QUERY_STRING", K::Text},    {"SCHEMA_NAME", K::Text},
        {"SYNONYM_NAME", K::Text},    {"SCHEMA_INDEX", K::Int},
        {"TABLE_SPACE", K::Text},     {"DIRECTORY_NAME", K::Text},
        {"PROFILE_NAME", K::Text},    {"ROLE_NAME", K::Text},
        {"SCREEN_ID", K::Text},       {"TYPE_BODY", K::Text},
        {"CONSTRAINT_TYPE", K::Text}, {"COLUMN_NAME", K::Text},
        {"GROUP_NO", K::Text},        {"SID", K::Text},
        {"USERGUID", K::Int},
    };
    return fields;
}

} // namespace ornavel::gateway::soap
