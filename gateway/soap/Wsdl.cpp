#include "soap/Wsdl.h"

#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <QRegularExpression>

namespace ornavel::gateway::soap {

namespace {

QLatin1String xsdType(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Int:
        return QLatin1String("xsd:int");
    case ValueKind::Double:
        return QLatin1String("xsd:double");
    case ValueKind::Boolean:
        return QLatin1String("xsd:boolean");
    case ValueKind::ConnectionInfoVO:
        return QLatin1String("tns:ConnectionInfoVO");
    case ValueKind::ParamsVO:
        return QLatin1String("tns:ParamsVO");
    case ValueKind::Text:
        break;
    }
    return QLatin1String("xsd:string");
}

// Record fields may be left out by a client; a missing field reads as its initial value.
void appendRecordType(QString &out, const char *name, const std::vector<FieldSpec> &fields)
{
    out += QStringLiteral("      <xsd:complexType name=\"%1\">\n        <xsd:sequence>\n")
               .arg(QLatin1String(name));
    for (const FieldSpec &field : fields) {
        out += QStringLiteral("          <xsd:element name=\"%1\" type=\"%2\" minOccurs=\"0\"/>\n")
                   .arg(QLatin1String(field.name), xsdType(field.kind));
    }
    out += QLatin1String("        </xsd:sequence>\n      </xsd:complexType>\n");
}

void appendWrapper(QString &out, const QString &name, const std::vector<ArgumentSpec> &arguments)
{
    out += QStringLiteral("      <xsd:element name=\"%1\">\n        <xsd:complexType>\n").arg(name);
    if (arguments.empty()) {
        out += QLatin1String("          <xsd:sequence/>\n");
    } else {
        out += QLatin1String("          <xsd:sequence>\n");
        for (const ArgumentSpec &argument : arguments) {
            out += QStringLiteral("            <xsd:element name=\"%1\" type=\"%2\"/>\n")
                       .arg(QLatin1String(argument.name), xsdType(argument.kind));
        }
        out += QLatin1String("          </xsd:sequence>\n");
    }
    out += QLatin1String("        </xsd:complexType>\n      </xsd:element>\n");
}

} // namespace

QByteArray serviceDescription(const QString &endpointUrl)
{
    QString out;
    out.reserve(24000);
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<wsdl:definitions name=\"OrnavelGateway\" targetNamespace=\"%1\"\n"
                          "    xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"\n"
                          "    xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"\n"
                          "    xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
                          "    xmlns:tns=\"%1\">\n"
                          "  <wsdl:types>\n"
                          "    <xsd:schema targetNamespace=\"%1\" elementFormDefault=\"qualified\">\n")
               .arg(QLatin1String(targetNamespace));
    appendRecordType(out, "ConnectionInfoVO", connectionInfoFields());
    appendRecordType(out, "ParamsVO", paramsFields());
    for (const OperationSpec &op : operations()) {
        const QString name = QLatin1String(op.name);
        appendWrapper(out, name, op.arguments);
        appendWrapper(out, name + QLatin1String("Response"), {{"return", op.returns}});
    }
    out += QLatin1String("    </xsd:schema>\n  </wsdl:types>\n");

    for (const OperationSpec &op : operations()) {
        const QString name = QLatin1String(op.name);
        out += QStringLiteral("  <wsdl:message name=\"%1Request\">\n"
                              "    <wsdl:part name=\"parameters\" element=\"tns:%1\"/>\n"
                              "  </wsdl:message>\n"
                              "  <wsdl:message name=\"%1Response\">\n"
                              "    <wsdl:part name=\"parameters\" element=\"tns:%1Response\"/>\n"
                              "  </wsdl:message>\n")
                   .arg(name);
    }

    out += QLatin1String("  <wsdl:portType name=\"OrnavelGatewayPortType\">\n");
    for (const OperationSpec &op : operations()) {
        out += QStringLiteral("    <wsdl:operation name=\"%1\">\n"
                              "      <wsdl:input message=\"tns:%1Request\"/>\n"
                              "      <wsdl:output message=\"tns:%1Response\"/>\n"
                              "    </wsdl:operation>\n")
                   .arg(QLatin1String(op.name));
    }
    out += QLatin1String(
        "  </wsdl:portType>\n"
        "  <wsdl:binding name=\"OrnavelGatewayBinding\" type=\"tns:OrnavelGatewayPortType\">\n"
        "    <soap:binding style=\"document\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n");
    for (const OperationSpec &op : operations()) {
        out += QStringLiteral("    <wsdl:operation name=\"%1\">\n"
                              "      <soap:operation soapAction=\"%1\" style=\"document\"/>\n"
                              "      <wsdl:input><soap:body use=\"literal\"/></wsdl:input>\n"
                              "      <wsdl:output><soap:body use=\"literal\"/></wsdl:output>\n"
                              "    </wsdl:operation>\n")
                   .arg(QLatin1String(op.name));
    }
    out +=
        QStringLiteral("  </wsdl:binding>\n"
                       "  <wsdl:service name=\"OrnavelGateway\">\n"
                       "    <wsdl:port name=\"OrnavelGatewayPort\" binding=\"tns:OrnavelGatewayBinding\">\n"
                       "      <soap:address location=\"%1\"/>\n"
                       "    </wsdl:port>\n"
                       "  </wsdl:service>\n"
                       "</wsdl:definitions>\n")
            .arg(escapeXml(endpointUrl));
    return out.toUtf8();
}

bool isAcceptableHost(const QString &host)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]{2,45}\\])"
                       "(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = pattern.match(host);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(1);
    return port.isEmpty() || (port.toInt() > 0 && port.toInt() <= 65535);
}

} // namespace ornavel::gateway::soap
