/*
 * Builds the WSDL text for the gateway in one of three SOAP styles. A single table of operations
 * drives the output: gatewayWsdl() walks it once, grows the schema, message, port type and binding
 * sections side by side, and then joins them in the order a WSDL document needs. The two record
 * types come from ordered field lists, with a small function per record that picks the schema type
 * of a field.
 */
#include "GatewayWsdl.h"

#include <QList>
#include <QPair>

namespace ornavel::test {

namespace {

struct Arg
{
    const char *name;
    const char *type; // "xsd:..." or "tns:..."
};

// An aggregate filled by position, so reordering its fields would shift names and types in the
// initialisers. An empty args list stands for an operation without arguments.
struct Op
{
    const char *name;
    QList<Arg> args;
    const char *returnType;
};

// This order is the one gatewayOperations() returns and the one the WSDL lists, so moving an entry
// changes both.
QList<Op> operations()
{
    const Arg params{"params", "tns:ParamsVO"};
    const Arg connection{"connection", "tns:ConnectionInfoVO"};
    return {
        {"validateLogin", {{"userName", "xsd:string"}, {"password", "xsd:string"}}, "xsd:string"},
        {"GetConnections", {{"userId", "xsd:int"}}, "xsd:string"},
        {"CreateConnection", {connection}, "xsd:string"},
        {"DeleteConnection", {connection}, "xsd:string"},
        {"SchemasName", {connection}, "xsd:string"},
        {"GetDatabaseData", {params}, "xsd:string"},
        {"GetDDL", {params}, "xsd:string"},
        {"Get_Insert_Statemen", {params}, "xsd:string"},
        {"Get_Detail_View", {params}, "xsd:string"},
        {"GetActions", {params}, "xsd:string"},
        {"GetActionsQuery", {params}, "xsd:string"},
        {"ExecuteActionsQueryResult", {params}, "xsd:string"},
        {"SqlEditor", {params}, "xsd:string"},
        {"DBMonitor_Object", {params}, "xsd:string"},
        {"DBMonitor", {params}, "xsd:string"},
        {"ValidateServerUrl", {}, "xsd:boolean"},
    };
}

// Two fields differ from string: CONNECTION_ID is a long and USERGUID an int. A new field not
// named here falls through to xsd:string.
QString typeOfConnectionField(const QString &field)
{
    if (field == QLatin1String("CONNECTION_ID")) {
        return QStringLiteral("xsd:long");
    }
    return field == QLatin1String("USERGUID") ? QStringLiteral("xsd:int") : QStringLiteral("xsd:string");
}

// CONNECTIONID is an int in this record, while CONNECTION_ID in the other one is a long, so the
// two records keep separate type functions.
QString typeOfParamsField(const QString &field)
{
    static const QStringList integers{QStringLiteral("CONNECTIONID"), QStringLiteral("SCHEMA_INDEX"),
                                      QStringLiteral("USERGUID")};
    return integers.contains(field) ? QStringLiteral("xsd:int") : QStringLiteral("xsd:string");
}

// Takes the type chooser as a function pointer, so one loop serves both records. For USERGUID with
// typeOfParamsField it adds an element of type xsd:int.
QString complexType(const char *name, const QStringList &fields, QString (*typeOf)(const QString &))
{
    QString out = QStringLiteral("<xsd:complexType name=\"%1\"><xsd:sequence>").arg(QLatin1String(name));
    for (const QString &f : fields) {
        // Both values go into one arg() call, which substitutes them in a single pass, so a
        // percent marker inside the first is not taken for the place of the second.
        out += QStringLiteral("<xsd:element name=\"%1\" type=\"%2\"/>").arg(f, typeOf(f));
    }
    return out + QStringLiteral("</xsd:sequence></xsd:complexType>");
}

} // namespace

QStringList gatewayOperations()
{
    QStringList out;
    for (const Op &op : operations()) {
        out << QLatin1String(op.name);
    }
    return out;
}

QStringList connectionInfoFields()
{
    return {QStringLiteral("CONNECTION_ID"),     QStringLiteral("DB_TYPE_CD"),
            QStringLiteral("CONNECTION_NAME"),   QStringLiteral("CONNECTION_DESCRIPTION"),
            QStringLiteral("DB_HOST_NAME"),      QStringLiteral("DB_PORT_ID"),
            QStringLiteral("DB_NAME"),           QStringLiteral("DB_USER_NAME"),
            QStringLiteral("DB_USER_PASSWORD"),  QStringLiteral("CONNECTION_GROUP_NAME"),
            QStringLiteral("CONNECTION_ENV_CD"), QStringLiteral("DB_ACCESS_MODE_CD"),
            QStringLiteral("REPO_FILE_NAME"),    QStringLiteral("REPO_DATE_TIME"),
            QStringLiteral("DB_VERSION"),        QStringLiteral("USERGUID")};
}

QStringList paramsFields()
{
    // Adjacent literals join into one string before the split. Each line but the last must end in
    // a space, or its last name would fuse with the next one; a trailing space on the last would
    // add an empty name.
    return QStringLiteral(
               "CONNECTIONID ACTION_NAME OWNER TABLE_NAME CONSTRAINT_NAME INDEX_NAME TRIGGER_NAME "
               "VIEW_NAME MVIEW_NAME SEQUENCE_NAME TYPE_NAME FUNCTION_NAME PROCEDURE_NAME "
               "DATABASE_LINK_NAME USER_NAME OBJECT_TYPE_NAME PACKAGE_NAME PACKAGE_BODY_NAME "
               "QUERY_STRING SCHEMA_NAME SYNONYM_NAME SCHEMA_INDEX TABLE_SPACE DIRECTORY_NAME "
               "PROFILE_NAME ROLE_NAME SCREEN_ID TYPE_BODY CONSTRAINT_TYPE COLUMN_NAME GROUP_NO SID "
               "USERGUID")
        .split(QLatin1Char(' '));
}

QByteArray gatewayWsdl(const QString &endpoint, WsdlStyle style, bool withLogout)
{
    const bool rpc = style == WsdlStyle::Rpc;
    const QString form =
        style == WsdlStyle::DocumentQualified ? QStringLiteral("qualified") : QStringLiteral("unqualified");
    QString types = QStringLiteral("<types><xsd:schema targetNamespace=\"urn:ornavel:gateway\" "
                                   "elementFormDefault=\"%1\">")
                        .arg(form);
    types += complexType("ConnectionInfoVO", connectionInfoFields(), typeOfConnectionField);
    types += complexType("ParamsVO", paramsFields(), typeOfParamsField);

    QString messages;
    QString portType = QStringLiteral("<portType name=\"GatewayPortType\">");
    QString binding =
        QStringLiteral("<binding name=\"GatewayBinding\" type=\"tns:GatewayPortType\">"
                       "<soap:binding style=\"%1\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>")
            .arg(rpc ? QStringLiteral("rpc") : QStringLiteral("document"));
    // Works on a local list, so the extra operation shows up in this WSDL and not in
    // gatewayOperations().
    QList<Op> served = operations();
    if (withLogout)
        served.append({"logout", {}, "xsd:string"});
    for (const Op &op : std::as_const(served)) {
        const QString name = QLatin1String(op.name);
        if (rpc) {
            messages += QStringLiteral("<message name=\"%1Request\">").arg(name);
            for (const Arg &a : op.args) {
                messages += QStringLiteral("<part name=\"%1\" type=\"%2\"/>")
                                .arg(QLatin1String(a.name), QLatin1String(a.type));
            }
            messages += QStringLiteral("</message><message name=\"%1Response\"><part name=\"return\" "
                                       "type=\"%2\"/></message>")
                            .arg(name, QLatin1String(op.returnType));
        } else {
            // Document style wraps the arguments in a schema element named after the operation,
            // and the message has a single part pointing at it. ValidateServerUrl has no arguments
            // and gets an empty sequence.
            types += QStringLiteral("<xsd:element name=\"%1\"><xsd:complexType><xsd:sequence>").arg(name);
            for (const Arg &a : op.args) {
                types += QStringLiteral("<xsd:element name=\"%1\" type=\"%2\"/>")
                             .arg(QLatin1String(a.name), QLatin1String(a.type));
            }
            types += QStringLiteral("</xsd:sequence></xsd:complexType></xsd:element>"
                                    "<xsd:element name=\"%1Response\"><xsd:complexType><xsd:sequence>"
                                    "<xsd:element name=\"return\" type=\"%2\"/>"
                                    "</xsd:sequence></xsd:complexType></xsd:element>")
                         .arg(name, QLatin1String(op.returnType));
            // A marker that occurs several times is replaced at each place, so for SqlEditor this
            // one call writes SqlEditorRequest, tns:SqlEditor and both SqlEditorResponse names.
            messages +=
                QStringLiteral("<message name=\"%1Request\"><part name=\"parameters\" element=\"tns:%1\"/>"
                               "</message><message name=\"%1Response\"><part name=\"parameters\" "
                               "element=\"tns:%1Response\"/></message>")
                    .arg(name);
        }
        portType += QStringLiteral("<operation name=\"%1\"><input message=\"tns:%1Request\"/>"
                                   "<output message=\"tns:%1Response\"/></operation>")
                        .arg(name);
        // In rpc style the wrapper element is not in the schema, so its namespace has to be given
        // on soap:body; in document style the schema element carries it.
        const QString body =
            rpc ? QStringLiteral("<soap:body use=\"literal\" namespace=\"urn:ornavel:gateway\"/>")
                : QStringLiteral("<soap:body use=\"literal\"/>");
        binding += QStringLiteral("<operation name=\"%1\"><soap:operation soapAction=\"%1\"/>"
                                  "<input>%2</input><output>%2</output></operation>")
                       .arg(name, body);
    }
    // The schema can be closed only after the loop, because document style adds its wrapper
    // elements to it there.
    types += QStringLiteral("</xsd:schema></types>");
    portType += QStringLiteral("</portType>");
    binding += QStringLiteral("</binding>");

    // The address lands in an XML attribute, where a raw ampersand from a query string or a quote
    // would make the document ill-formed.
    QString endpointEscaped = endpoint.toHtmlEscaped();
    const QString wsdl =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
                       "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"urn:ornavel:gateway\" "
                       "name=\"OrnavelGateway\" targetNamespace=\"urn:ornavel:gateway\">") +
        types + messages + portType + binding +
        QStringLiteral(
            "<service name=\"GatewayService\"><port name=\"GatewayPort\" binding=\"tns:GatewayBinding\">"
            "<soap:address location=\"%1\"/></port></service></definitions>\n")
            .arg(endpointEscaped);
    return wsdl.toUtf8();
}

} // namespace ornavel::test
