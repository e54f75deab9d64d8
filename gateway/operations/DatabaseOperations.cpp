#include "operations/ExplorerDocuments.h"
#include "operations/Operations.h"
#include "operations/ResultDocuments.h"

#include <Document.h>

#include <functional>

namespace ornavel::gateway::operations {

namespace {

using Work = std::function<Result<QString>(TargetConnection &db, const Catalog &catalog)>;

OperationOutcome reply(QString document)
{
    OperationOutcome outcome;
    outcome.document = std::move(document);
    return outcome;
}

// An error of the session or of the profile's ownership sends the user back to the login.
OperationOutcome failure(const Error &error, const QString &code)
{
    if (error.kind == ErrorKind::SessionExpired || error.kind == ErrorKind::NotFound)
        return reply(errorDocument(error.message, codes::session));
    return reply(errorDocument(error.message, code));
}

// Runs work on a pooled connection of the session user's own profile. A pooled connection the
// server has since closed is replaced once; the work is read-only, so running it again is safe.
OperationOutcome onTarget(const CallContext &context, const SessionInfo &session, qint64 profileId,
                          const QString &code, const Work &work)
{
    Result<ConnectionProfile> profile = context.services.profiles().get(session, profileId);
    if (!profile.ok()) {
        if (profile.kind() == ErrorKind::NotFound) {
            return failure(Error{ErrorKind::NotFound,
                                 QStringLiteral("The connection profile %1 is not one of this session's. "
                                                "Please log in again.")
                                     .arg(profileId)},
                           code);
        }
        return failure(profile.error(), code);
    }
    const Result<TargetType> type = targetTypeOf(profile.value().DB_TYPE_CD);
    if (!type.ok())
        return reply(errorDocument(type.message(), code));
    const Catalog &catalog = catalogFor(type.value());
    TargetPool &pool = context.services.targets();
    for (int attempt = 0;; ++attempt) {
        Result<TargetLease> lease = pool.acquire(session.userId, profile.value());
        if (!lease.ok())
            return reply(errorDocument(lease.message(), code));
        const Result<QString> done = work(lease.value().connection(), catalog);
        if (done.ok())
            return reply(done.value());
        if (attempt == 0 && lease.value().reused() && !lease.value()->reusable()) {
            lease.value().discard();
            continue;
        }
        return reply(errorDocument(done.message(), code));
    }
}

Result<const ObjectType *> objectType(const Catalog &catalog, const soap::ParamsRecord &params)
{
    const QString name = params.text("OBJECT_TYPE_NAME");
    if (const ObjectType *type = catalog.findType(name))
        return type;
    QStringList known;
    for (const ObjectCategory &category : catalog.categories()) {
        for (const ObjectType &type : category.types)
            known << type.objectTypeName;
    }
    return Error{ErrorKind::Invalid, QStringLiteral("The object type \"%1\" is not known for this database. "
                                                    "Known types: %2.")
                                         .arg(name, known.join(QStringLiteral(", ")))};
}

// The object a request names: the row's OWNER is its schema, else the chosen schema.
ObjectRef objectRef(const ObjectType &type, const soap::ParamsRecord &params)
{
    ObjectRef ref;
    ref.schema = params.text("OWNER");
    if (ref.schema.isEmpty())
        ref.schema = params.text("SCHEMA_NAME");
    ref.name = params.text(type.nameField);
    ref.table = params.text("TABLE_NAME");
    return ref;
}

QString schemasDocument(const QStringList &schemas, const Catalog &catalog)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    Document root = Document::createElement(QStringLiteral("Schemas"));
    Document list = root.appendElement(QStringLiteral("Schemaslist"));
    list.setAttribute(QStringLiteral("Name"), QStringLiteral("Schemaslist"));
    for (int i = 0; i < schemas.size(); ++i) {
        Document schema = list.appendElement(QStringLiteral("Schema"));
        schema.setAttribute(QStringLiteral("Name"), schemas.at(i));
        schema.setAttribute(QStringLiteral("Value"), QString::number(i));
    }
    Document defaults = root.appendElement(QStringLiteral("DefaultSchemas"));
    defaults.setAttribute(QStringLiteral("Name"), QStringLiteral("DefaultSchemas"));
    int categoryIndex = 0;
    for (const ObjectCategory &category : catalog.categories()) {
        Document element = defaults.appendElement(QStringLiteral("Category"));
        element.setAttribute(QStringLiteral("Name"), category.caption);
        element.setAttribute(QStringLiteral("Value"), QString::number(categoryIndex++));
        int typeIndex = 0;
        for (const ObjectType &type : category.types) {
            Document entry = element.appendElement(QStringLiteral("ObjectType"));
            entry.setAttribute(QStringLiteral("Name"), type.caption);
            entry.setAttribute(QStringLiteral("Value"), QString::number(typeIndex++));
            entry.setAttribute(QStringLiteral("ObjectTypeName"), type.objectTypeName);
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
        element.setAttribute(QStringLiteral("ScreenId"), tab.screenId);
        element.setAttribute(QStringLiteral("Name"), tab.caption);
    }
    return root.toXml();
}

} // namespace

OperationOutcome SchemasName(const soap::SoapCall &call, const CallContext &context,
                             const SessionInfo &session)
{
    return onTarget(context, session, call.connection.CONNECTION_ID, codes::getSchema,
                    [](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<QStringList> schemas = catalog.schemas(db);
                        if (!schemas.ok())
                            return schemas.error();
                        return schemasDocument(schemas.value(), catalog);
                    });
}

OperationOutcome GetDatabaseData(const soap::SoapCall &call, const CallContext &context,
                                 const SessionInfo &session)
{
    const soap::ParamsRecord &params = call.params;
    return onTarget(context, session, params.CONNECTIONID, codes::dataExplorer,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
                        QString schema = params.text("SCHEMA_NAME");
                        if (schema.isEmpty())
                            schema = params.text("OWNER");
                        if (schema.isEmpty() && type.value()->perSchema) {
                            const Result<QStringList> schemas = catalog.schemas(db);
                            if (!schemas.ok())
                                return schemas.error();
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
    return onTarget(context, session, params.CONNECTIONID, codes::getDdl,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
                        if (!type.value()->ddl)
                            return Error{ErrorKind::Invalid,
                                         QStringLiteral("%1 have no DDL.").arg(type.value()->caption)};
                        const Result<QString> text =
                            catalog.ddl(db, *type.value(), objectRef(*type.value(), params));
                        if (!text.ok())
                            return text;
                        return textDocument(text.value());
                    });
}

OperationOutcome Get_Insert_Statemen(const soap::SoapCall &call, const CallContext &context,
                                     const SessionInfo &session)
{
    const soap::ParamsRecord &params = call.params;
    return onTarget(context, session, params.CONNECTIONID, codes::insertStatement,
                    [&params](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
                        const Result<const ObjectType *> type = objectType(catalog, params);
                        if (!type.ok())
                            return type.error();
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
    const soap::ParamsRecord &params = call.params;
    const int pageRows = context.services.targets().options().pageRows;
    return onTarget(
        context, session, params.CONNECTIONID, codes::detailView,
        [&params, pageRows](TargetConnection &db, const Catalog &catalog) -> Result<QString> {
            const Result<const ObjectType *> type = objectType(catalog, params);
            if (!type.ok())
                return type.error();
            const std::vector<DetailTab> tabs = catalog.detailTabs(*type.value());
            const QString screen = params.text("SCREEN_ID");
            if (screen.isEmpty())
                return tabsDocument(tabs);
            const bool known = std::any_of(
                tabs.begin(), tabs.end(), [&screen](const DetailTab &tab) { return tab.screenId == screen; });
            if (!known)
                return Error{
                    ErrorKind::Invalid,
                    QStringLiteral("%1 have no detail tab \"%2\".").arg(type.value()->caption, screen)};
            const ObjectRef object = objectRef(*type.value(), params);
            if (screen == ddlScreen) {
                const Result<QString> text = catalog.ddl(db, *type.value(), object);
                return text.ok() ? Result<QString>(textDocument(text.value())) : text;
            }
            if (screen == dataScreen) {
                const Result<QString> query = catalog.dataQuery(db, *type.value(), object, pageRows);
                if (!query.ok())
                    return query;
                StreamedGrid page;
                const Status streamed = db.stream(query.value(), {}, page.rowStream());
                if (!streamed.ok())
                    return streamed.error();
                return page.document();
            }
            const Result<Grid> grid = catalog.detail(db, *type.value(), object, screen);
            if (!grid.ok())
                return grid.error();
            return gridDocument(grid.value());
        });
}

} // namespace ornavel::gateway::operations
