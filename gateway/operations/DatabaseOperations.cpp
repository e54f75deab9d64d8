/*
 * Answers the explorer's requests: the schemas and object types of a database, the objects of one
 * type, and one object's DDL, INSERT statement or detail tabs. Each handler gives onTarget a
 * lambda that works with the connection and the catalog and returns either an XML text or an
 * error. The lambdas that concern one object type look it up first, check what it allows, and only
 * then ask the catalog. The detail view's data page takes another path: its rows are spooled while
 * the connection is in use, and a callback in the outcome writes them into the reply later.
 */
#include "operations/ExplorerDocuments.h"
#include "operations/Operations.h"
#include "operations/ResultDocuments.h"
#include "operations/TargetAccess.h"

#include <Document.h>

namespace ornavel::gateway::operations {

namespace {

// Finds the type by OBJECT_TYPE_NAME before a handler asks the catalog for anything about it. The
// result holds a pointer and not a copy, so use it only while the catalog is alive.
Result<const ObjectType *> objectType(const Catalog &catalog, const soap::ParamsRecord &params)
{
    const QString name = params.text("OBJECT_TYPE_NAME");
    if (const ObjectType *type = catalog.findType(name))
        return type;
    // The error lists the type names of all categories, so a wrong request shows what this
    // database would have accepted.
    QStringList known;
    for (const ObjectCategory &category : catalog.categories()) {
        for (const ObjectType &type : category.types)
            known << type.objectTypeName;
    }
    // Both texts go into one arg() call, which replaces the markers in a single pass. With two
    // chained calls, a "%2" inside the requested name would be replaced by the list of types.
    return Error{ErrorKind::Invalid, QStringLiteral("The object type \"%1\" is not known for this database. "
                                                    "Known types: %2.")
                                         .arg(name, known.join(QStringLiteral(", ")))};
}

// The object a request names: the row's OWNER is its schema, else the chosen schema.
ObjectRef objectRef(const ObjectType &type, const soap::ParamsRecord &params)
{
    ObjectRef ref;
    ref.schema = params.text("OWNER");
    // OWNER wins here because a row can belong to another schema than the chosen one.
    // GetDatabaseData reads the same two parameters in the opposite order, since it lists a schema
    // and does not name a row's object.
    if (ref.schema.isEmpty())
        ref.schema = params.text("SCHEMA_NAME");
    // The parameter that carries the object's name differs by type, and nameField says which one
    // to read.
    ref.name = params.text(type.nameField);
    // Read whatever the type is. For a type whose nameField is "TABLE_NAME", name and table come
    // out the same.
    ref.table = params.text("TABLE_NAME");
    return ref;
}

// Builds two lists under one root: the schemas found in the database, and the catalog's categories
// with their object types. The second list does not depend on the first, so it is complete even
// when there are no schemas.
QString schemasDocument(const QStringList &schemas, const Catalog &catalog)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    Document root = Document::createElement(QStringLiteral("Schemas"));
    Document list = root.appendElement(QStringLiteral("Schemaslist"));
    list.setAttribute(QStringLiteral("Name"), QStringLiteral("Schemaslist"));
    for (int i = 0; i < schemas.size(); ++i) {
        Document schema = list.appendElement(QStringLiteral("Schema"));
        schema.setAttribute(QStringLiteral("Name"), schemas.at(i));
        // Value is the position in the list, counted from 0: for the schemas A and B, A gets 0 and
        // B gets 1. It changes when the list changes, so it is no lasting key for a schema.
        schema.setAttribute(QStringLiteral("Value"), QString::number(i));
    }
    Document defaults = root.appendElement(QStringLiteral("DefaultSchemas"));
    defaults.setAttribute(QStringLiteral("Name"), QStringLiteral("DefaultSchemas"));
    int categoryIndex = 0;
    for (const ObjectCategory &category : catalog.categories()) {
        Document element = defaults.appendElement(QStringLiteral("Category"));
        element.setAttribute(QStringLiteral("Name"), category.caption);
        element.setAttribute(QStringLiteral("Value"), QString::number(categoryIndex++));
        // Starts again in each category. Categories of three and two types number them 0, 1, 2 and
        // then 0, 1, so a type's Value is unique only together with its category's.
        int typeIndex = 0;
        for (const ObjectType &type : category.types) {
            Document entry = element.appendElement(QStringLiteral("ObjectType"));
            entry.setAttribute(QStringLiteral("Name"), type.caption);
            entry.setAttribute(QStringLiteral("Value"), QString::number(typeIndex++));
            entry.setAttribute(QStringLiteral("ObjectTypeName"), type.objectTypeName);
            // These three flags come from the same ObjectType the handlers use. GetDDL and
            // Get_Insert_Statemen check ddl and insert again, so a request that ignores the flags
            // is still refused.
            entry.setAttribute(QStringLiteral("IsDeatilViewEnabled"), flag(type.detailView));
            entry.setAttribute(QStringLiteral("IsShowDDLEnabled"), flag(type.ddl));
            entry.setAttribute(QStringLiteral("IsGenerateInst"), flag(type.insert));
        }
    }
    return root.toXml();
}

QString tabsDocument(const std::vector<DetailTab> &tabs)
{
    Document root = Document::createElement(QStringLiteral("Tabs"));
    for (const DetailTab &tab : tabs) {
        Document element = root.appendElement(QStringLiteral("Tab"));
        // ScreenId is what a later Get_Detail_View request sends as SCREEN_ID to open this tab;
        // Name is only its caption.
        element.setAttribute(QStringLiteral("ScreenId"), tab.screenId);
        element.setAttribute(QStringLiteral("Name"), tab.caption);
    }
    return root.toXml();
}

OperationOutcome SchemasName(const soap::SoapCall &call, const CallContext &context,
                             const SessionInfo &session)
{
    // The connection id comes from the call's connection record here, while the other handlers
    // read CONNECTIONID from the params record.
    return onTarget(context, session, call.connection.CONNECTION_ID, codes::getSchema,
                    Rerun::IfConnectionLost,
                    [](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<QStringList> schemas = catalog.schemas(db);
                        if (!schemas.ok())
                            return schemas.error();
                        // The catalog is needed a second time because the document lists its
                        // object types beside the schemas.
                        return schemasDocument(schemas.value(), catalog);
                    });
}

OperationOutcome GetDatabaseData(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session)
{
    const soap::ParamsRecord &params = call.params;
    // The lambda holds params by reference, which works because it belongs to the call and the
    // call outlives onTarget.
    return onTarget(context, session, params.CONNECTIONID, codes::dataExplorer, Rerun::IfConnectionLost,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
                        QString schema = params.text("SCHEMA_NAME");
                        if (schema.isEmpty())
                            schema = params.text("OWNER");
                        // Only types kept per schema need a default. For the others an empty
                        // schema is passed on as it is, which saves the query for the schema list.
                        if (schema.isEmpty() && type.value()->perSchema) {
                            const Result<QStringList> schemas = catalog.schemas(db);
                            if (!schemas.ok())
                                return schemas.error();
                            // value(0) gives the first schema, or an empty string when the list is
                            // empty, where at(0) would be out of range.
                            schema = schemas.value().value(0);
                        }
                        const Result<Grid> grid = catalog.objects(db, schema, *type.value());
                        if (!grid.ok())
                            return grid.error();
                        return gridDocument(grid.value());
                    });
}

OperationOutcome GetDDL(const soap::SoapCall &call, const CallContext &context, const SessionInfo &session)
{
    const soap::ParamsRecord &params = call.params;
    return onTarget(context, session, params.CONNECTIONID, codes::getDdl, Rerun::IfConnectionLost,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
                        // Refused before the catalog is asked, so no DDL query runs for a type
                        // that has none.
                        if (!type.value()->ddl)
                            return Error{ErrorKind::Invalid,
                                         QStringLiteral("%1 have no DDL.").arg(type.value()->caption)};
                        const Result<QString> text =
                            catalog.ddl(db, *type.value(), objectRef(*type.value(), params));
                        // The error can be returned as the whole result because both are
                        // Result<QString>. The object type lookup above has another value type, so
                        // only its error() is passed on.
                        if (!text.ok())
                            return text;
                        return textDocument(text.value());
                    });
}

OperationOutcome Get_Insert_Statemen(const soap::SoapCall &call, const CallContext &context,
                                     const SessionInfo &session)
{
    const soap::ParamsRecord &params = call.params;
    return onTarget(context, session, params.CONNECTIONID, codes::insertStatement, Rerun::IfConnectionLost,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
                        // The type's insert flag decides this, not its name. The caption is put in
                        // lower case because it stands in the middle of the sentence.
                        if (!type.value()->insert)
                            return Error{ErrorKind::Invalid,
                                         QStringLiteral("An INSERT statement is generated for tables only, "
                                                        "not for %1.")
                                             .arg(type.value()->caption.toLower())};
                        const Result<QString> text =
                            catalog.insertStatement(db, objectRef(*type.value(), params));
                        if (!text.ok())
                            return text;
                        return textDocument(text.value());
                    });
}

OperationOutcome Get_Detail_View(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session)
{
    // One operation name, two screens: the monitor's detail view names a monitor tab's type.
    if (isMonitorDetailView(call.params))
        return monitorDetailView(call, context, session);
    const soap::ParamsRecord &params = call.params;
    const int pageRows = context.services.targets().options().pageRows;
    const SqlLimits &limits = context.services.sqlLimits();
    const std::shared_ptr<MemoryBudget> &memory = context.services.memory();
    // The data page is written into the reply after the handler: here it is only read.
    std::shared_ptr<StreamedGrid> page;
    OperationOutcome outcome = onTarget(
        context, session, params.CONNECTIONID, codes::detailView, Rerun::IfConnectionLost,
        [&](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
            const Result<const ObjectType *> type = objectType(catalog, params);
            if (!type.ok())
                return type.error();
            // The tabs are fetched before SCREEN_ID is read because they serve twice: as the reply
            // when no screen is named, and as the list of allowed screens when one is.
            const std::vector<DetailTab> tabs = catalog.detailTabs(*type.value());
            const QString screen = params.text("SCREEN_ID");
            if (screen.isEmpty())
                return tabsDocument(tabs);
            // An exact comparison with the tabs of this very type. A screen that exists only for
            // another type is refused before any query is made for it.
            const bool known = std::any_of(
                tabs.begin(), tabs.end(), [&screen](const DetailTab &tab) { return tab.screenId == screen; });
            if (!known)
                return Error{
                    ErrorKind::Invalid,
                    QStringLiteral("%1 have no detail tab \"%2\".").arg(type.value()->caption, screen)};
            const ObjectRef object = objectRef(*type.value(), params);
            // The DDL and data screens have their own paths; each other tab goes to
            // catalog.detail() at the end and comes back as a grid.
            if (screen == ddlScreen) {
                const Result<QString> text = catalog.ddl(db, *type.value(), object);
                return text.ok() ? Result<QString>(textDocument(text.value())) : text;
            }
            if (screen == dataScreen) {
                // One row past the page says whether the table goes on.
                const Result<QString> query = catalog.dataQuery(db, *type.value(), object, pageRows + 1);
                if (!query.ok())
                    return query;
                // The lambda may run again after a lost connection, so each run starts without the
                // page of an earlier one.
                page.reset();
                auto read = std::make_shared<StreamedGrid>(limits, codes::detailView, memory);
                // With pageRows at 200 the query asks for 201 rows. The grid keeps 200, and the
                // 201st only sets moreRows(). The cap must be set before the stream starts.
                read->capRows(pageRows);
                const Status streamed = db.stream(query.value(), {}, read->rowStream());
                // Checked before the stream's own status, because a page stopped by the memory
                // budget has its reason here and the status need not tell it.
                if (!read->error().isEmpty())
                    return Error{ErrorKind::Database, read->error()};
                if (!streamed.ok())
                    return streamed.error();
                // How far it goes, for "first 200 of about 100,000 rows".
                if (read->moreRows()) {
                    const Result<RowEstimate> estimate = catalog.rowEstimate(db, *type.value(), object);
                    if (!estimate.ok())
                        return estimate.error();
                    // Must follow the stream, since the text it makes counts the rows kept so far.
                    read->markCut(estimate.value());
                }
                page = std::move(read);
                // The empty text together with a set page tells the code after onTarget that the
                // document is still to be written.
                return QString();
            }
            const Result<Grid> grid = catalog.detail(db, *type.value(), object, screen);
            if (!grid.ok())
                return grid.error();
            return gridDocument(grid.value());
        });
    if (page && outcome.document.isEmpty()) {
        // The budget's hold moves to the outcome, so the memory stays accounted for while the
        // reply is pending.
        outcome.memory = page->takeMemory();
        outcome.streamed = page->replyBytesEstimate() >= streamedReplyBytes;
        // The callback holds its own shared_ptr, which keeps the page alive after this function
        // has returned.
        outcome.writeDocument = [page](soap::DocumentWriter &out) { page->write(out); };
    }
    return outcome;
}

} // namespace

// The handlers are local to this file, so this table is the way to reach them. A new operation
// needs an entry here.
std::vector<OperationHandler> explorerOperations()
{
    return {
        {"SchemasName", nullptr, &SchemasName},
        {"GetDatabaseData", nullptr, &GetDatabaseData},
        {"GetDDL", nullptr, &GetDDL},
        {"Get_Insert_Statemen", nullptr, &Get_Insert_Statemen},
        {"Get_Detail_View", nullptr, &Get_Detail_View},
    };
}

} // namespace ornavel::gateway::operations
