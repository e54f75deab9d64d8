// The SOAP layer against the scriptable server on loopback: what goes over the wire, what comes
// back, and a clear fault for every way a call can go wrong.
#include "business/WebService.h"
#include "business/WsdlReader.h"

#include <CallOutcome.h>
#include <SoapTestServer.h>

#include "business/SoapEnvelope.h"

#include <QNetworkCookie>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

using ornavel::Document;
using ornavel::test::RecordedRequest;
using ornavel::test::SoapTestServer;
using ornavel::test::watch;
using ornavel::test::WsdlStyle;

// Lets the enum be held in a QVariant, which is how QTest::addColumn and QFETCH carry table
// values. The macro specialises a Qt template, so it has to stay at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(WsdlStyle)

namespace {

// Builds one record argument from name and value pairs and keeps their order, which the sending
// test later compares with the order on the wire. An empty list gives a record without fields, and
// that still counts as one argument, which is enough for a GetDDL call.
SoapArgument record(const QList<QPair<QString, QString>> &fields)
{
    QList<SoapField> out;
    for (const auto &[name, text] : fields) {
        out.append({name, text});
    }
    return SoapArgument::fromRecord(out);
}

} // namespace

// The class has no data members, so the tests share nothing: each one creates the server and
// service it needs as locals, and scripted replies, request counts and cookies end with it. Qt
// Test finds the tests through the private slots and runs a slot named with _data first, to fill
// the table for the slot it is named after.
class TestSoapLayer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheContract_data();
    void readsTheContract();
    void refusesDescriptionsItCannotUse_data();
    void refusesDescriptionsItCannotUse();
    void sendsArgumentsQualifiedAsTheSchemaSays_data();
    void sendsArgumentsQualifiedAsTheSchemaSays();
    void readsReturnValues_data();
    void readsReturnValues();
    void reportsEachFaultClearly_data();
    void reportsEachFaultClearly();
    void reportsNetworkFaults_data();
    void reportsNetworkFaults();
    void descriptionFaultReachesEveryWaitingCall();
    void keepsCookiesInMemory();
    void readsTheNewDescriptionAfterTheAddressChanges();
    void answersACallWaitingThroughTwoUnusableAddresses();
    void deliversInArrivalOrderWhenALargeReplyIsReadOffThread();
    void aStreamedReplyFarLargerThanTheReadersBacklogArrivesWhole();
    void refusesTextXmlCannotCarry();
    void survivesMangledBytes();
};

// Covers the three description styles. Qualified document style is the one that expects a
// namespace on the arguments; the other two expect an empty string there.
void TestSoapLayer::readsTheContract_data()
{
    QTest::addColumn<WsdlStyle>("style");
    QTest::addColumn<bool>("rpc");
    QTest::addColumn<QString>("argumentNamespace");
    QTest::newRow("document, qualified") << WsdlStyle::DocumentQualified << false << "urn:ornavel:gateway";
    QTest::newRow("document, unqualified") << WsdlStyle::DocumentUnqualified << false << "";
    QTest::newRow("rpc") << WsdlStyle::Rpc << true << "";
}

void TestSoapLayer::readsTheContract()
{
    QFETCH(WsdlStyle, style);
    QFETCH(bool, rpc);
    QFETCH(QString, argumentNamespace);

    // The description is generated and parsed in memory, so the host in the address is never
    // contacted. It is there to show that the endpoint comes back exactly as written.
    const auto read = WsdlReader::read(ornavel::test::gatewayWsdl("http://host:1/ep", style));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.description.endpoint, QStringLiteral("http://host:1/ep"));
    QStringList names;
    for (const SoapOperation &op : read.description.operations) {
        names << op.name;
        QCOMPARE(op.soapAction, op.name);
        QCOMPARE(op.rpc, rpc);
        QCOMPARE(op.wrapperName, op.name);
        // The wrapper's namespace is the same in all three styles. What the style changes is
        // whether the elements inside the wrapper are qualified.
        QCOMPARE(op.wrapperNamespace, QStringLiteral("urn:ornavel:gateway"));
        QCOMPARE(op.returnName, QStringLiteral("return"));
    }
    // Compares the whole list, so a missing, extra or reordered operation fails here even though
    // the checks inside the loop would not notice it.
    QCOMPARE(names, ornavel::test::gatewayOperations());

    const SoapOperation *login = read.description.operation("validateLogin");
    QCOMPARE(login->arguments.size(), 2);
    QCOMPARE(login->arguments.at(0).name, QStringLiteral("userName"));
    QCOMPARE(login->arguments.at(1).name, QStringLiteral("password"));
    QCOMPARE(login->arguments.at(0).elementNamespace, argumentNamespace);
    const SoapOperation *create = read.description.operation("CreateConnection");
    QCOMPARE(create->arguments.size(), 1);
    QCOMPARE(create->arguments.at(0).typeName, QStringLiteral("ConnectionInfoVO"));
    // A record argument has two namespaces: one for its own element and one for the fields inside
    // it. The fields follow the schema's qualification too, so they carry the namespace in
    // qualified document style and none in the other two.
    QCOMPARE(create->arguments.at(0).fieldNamespace,
             style == WsdlStyle::DocumentQualified ? QStringLiteral("urn:ornavel:gateway") : QString());
    const SoapOperation *validate = read.description.operation("ValidateServerUrl");
    QVERIFY(validate->arguments.isEmpty());
    QCOMPARE(validate->returnType, QStringLiteral("boolean"));
}

// Each row pairs a description with a fragment of the error it must produce. The last three rows
// start from the working description and change one thing in it. If a replacement found nothing to
// change, the description would stay valid and the row would fail on the check that reading was
// refused.
void TestSoapLayer::refusesDescriptionsItCannotUse_data()
{
    QTest::addColumn<QByteArray>("wsdl");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not XML") << QByteArray("hello") << "not XML";
    QTest::newRow("an HTML page") << QByteArray("<html><body>It works</body></html>") << "does not hold";
    QByteArray soap12 = ornavel::test::gatewayWsdl("http://h/e");
    // Moves the binding's extension elements into the SOAP 1.2 namespace. The document is still
    // well-formed and still a service description, so the refusal has to come from the search for
    // a usable port.
    soap12.replace("http://schemas.xmlsoap.org/wsdl/soap/", "http://schemas.xmlsoap.org/wsdl/soap12/");
    QTest::newRow("SOAP 1.2 only") << soap12 << "no SOAP 1.1 port";
    QByteArray encoded = ornavel::test::gatewayWsdl("http://h/e");
    encoded.replace("use=\"literal\"", "use=\"encoded\"");
    QTest::newRow("encoded") << encoded << "not literal";
    QByteArray missing = ornavel::test::gatewayWsdl("http://h/e");
    // Renames the declaration but not the reference to it, so the message points at an element the
    // schema lacks. The expected fragment includes the quotes, because the error must name the
    // missing element.
    missing.replace("<xsd:element name=\"GetDDL\">", "<xsd:element name=\"GetDDLx\">");
    QTest::newRow("undeclared wrapper") << missing << "\"GetDDL\"";
}

void TestSoapLayer::refusesDescriptionsItCannotUse()
{
    QFETCH(QByteArray, wsdl);
    QFETCH(QString, expected);
    const auto read = WsdlReader::read(wsdl);
    QVERIFY(!read.ok());
    QVERIFY2(read.error.contains(expected), qPrintable(read.error));
}

void TestSoapLayer::sendsArgumentsQualifiedAsTheSchemaSays_data()
{
    QTest::addColumn<WsdlStyle>("style");
    QTest::addColumn<QString>("argumentNamespace");
    QTest::newRow("document, qualified") << WsdlStyle::DocumentQualified << "urn:ornavel:gateway";
    QTest::newRow("document, unqualified") << WsdlStyle::DocumentUnqualified << "";
    QTest::newRow("rpc") << WsdlStyle::Rpc << "";
}

void TestSoapLayer::sendsArgumentsQualifiedAsTheSchemaSays()
{
    QFETCH(WsdlStyle, style);
    QFETCH(QString, argumentNamespace);
    SoapTestServer server;
    QVERIFY(server.start());
    // The style and the replies are set before the service learns the address, so whenever it
    // fetches the description it gets the style under test.
    server.setWsdlStyle(style);
    server.setReply("validateLogin", "<Result/>");
    server.setReply("CreateConnection", "<Result/>");
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());

    // Gathers the characters that are easily damaged on the way. Markup characters must be
    // escaped. A carriage return must be sent as a character reference, because an XML parser
    // turns a literal CR LF into LF. The last character lies outside the basic plane and takes two
    // UTF-16 units in a QString.
    const QString tricky = QStringLiteral("a<b & c>\r\nline two\n\"quoted\" 'é' \U0001F600");
    auto login =
        watch(service.call("validateLogin", {SoapArgument::fromText(tricky), SoapArgument::fromText("")}));
    // The QTRY macros keep the event loop running while they wait, which lets the asynchronous
    // call finish. A plain QVERIFY here would look before any reply could have arrived.
    QTRY_VERIFY(login->count == 1);
    QVERIFY2(login->ok, qPrintable(login->fault));

    const RecordedRequest sent = server.lastRequest("validateLogin");
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.target, QByteArray(ornavel::test::kEndpointPath));
    // The quotes belong to the header value: SOAP 1.1 defines SOAPAction as a quoted string.
    QCOMPARE(sent.header("SOAPAction"), QByteArray("\"validateLogin\""));
    QVERIFY(sent.header("Content-Type").startsWith("text/xml"));
    QCOMPARE(sent.namespaceOf(sent.wrapper()), QStringLiteral("urn:ornavel:gateway"));
    // The second argument is an empty string and must still appear as an element. Leaving it out
    // would change the number of arguments the server sees.
    QCOMPARE(sent.argumentNames(), QStringList({"userName", "password"}));
    QCOMPARE(sent.argumentText("userName"), tricky);
    QCOMPARE(sent.argumentText("password"), QString());
    QCOMPARE(sent.namespaceOf(sent.argument("userName")), argumentNamespace);

    auto create = watch(service.call(
        "CreateConnection",
        {record({{"CONNECTION_ID", "12"}, {"DB_TYPE_CD", "PG"}, {"CONNECTION_NAME", "x & y"}})}));
    QTRY_VERIFY(create->count == 1);
    QVERIFY2(create->ok, qPrintable(create->fault));
    const RecordedRequest rec = server.lastRequest("CreateConnection");
    QCOMPARE(rec.argumentNames(), QStringList({"connection"}));
    // Fields must go out in the order they were given, since a schema sequence makes the order of
    // elements significant.
    QCOMPARE(rec.fieldNames("connection"), QStringList({"CONNECTION_ID", "DB_TYPE_CD", "CONNECTION_NAME"}));
    QCOMPARE(rec.field("connection", "CONNECTION_NAME"), QStringLiteral("x & y"));
    const Document firstField = rec.argument("connection").firstChild();
    QCOMPARE(rec.namespaceOf(firstField),
             style == WsdlStyle::DocumentQualified ? QStringLiteral("urn:ornavel:gateway") : QString());
    // The description is fetched once for both calls.
    QCOMPARE(server.requestCount(""), 1);
}

// An empty rootName means that a bare value is expected, and then text is compared exactly. With a
// rootName the result must be an element of that name, and text is compared only where it is not
// empty.
void TestSoapLayer::readsReturnValues_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<QString>("rootName");
    QTest::addColumn<QString>("text");

    QTest::newRow("markup becomes its root")
        << "GetDDL" << SoapTestServer::replyEnvelope("GetDDL", "<Result Error=\"\"><row/></Result>")
        << "Result"
        << "<Result Error=\"\"><row/></Result>";
    QTest::newRow("plain text is a bare value")
        << "GetDDL" << SoapTestServer::replyEnvelope("GetDDL", "CREATE TABLE t (a int);") << ""
        << "CREATE TABLE t (a int);";
    // Leading white space must not make the reader take markup for plain text. Here a line break
    // and two spaces come before the first tag.
    QTest::newRow("markup after blank lines")
        << "GetDDL" << SoapTestServer::replyEnvelope("GetDDL", "\n  <R a=\"1\"/>") << "R"
        << "";
    // XML Schema allows both 1 and true for a boolean. The reader settles on one spelling, so
    // callers need to compare with "true" alone.
    QTest::newRow("boolean 1") << "ValidateServerUrl"
                               << SoapTestServer::replyEnvelope("ValidateServerUrl", "1") << ""
                               << "true";
    QTest::newRow("boolean false") << "ValidateServerUrl"
                                   << SoapTestServer::replyEnvelope("ValidateServerUrl", "false") << ""
                                   << "false";
    // The reply uses a default namespace in place of a prefix, and its wrapper is in a namespace
    // the description does not mention. It must be read all the same, so the wrapper cannot be
    // matched by its namespace.
    QTest::newRow("unprefixed, other namespace")
        << "GetDDL"
        << QByteArray("<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
                      "<GetDDLResponse xmlns=\"urn:other\"><return>&lt;X/&gt;</return></GetDDLResponse>"
                      "</Body></Envelope>")
        << "X"
        << "";
    // To an XML parser a CDATA section is ordinary character data, so this must give the same
    // result as escaped markup.
    QTest::newRow("CDATA") << "GetDDL"
                           << QByteArray(
                                  "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                  "<r:GetDDLResponse xmlns:r=\"urn:ornavel:gateway\"><return><![CDATA[<Y "
                                  "k=\"v\"/>]]></return></r:GetDDLResponse></s:Body></s:Envelope>")
                           << "Y"
                           << "";
    // Here the return element has a child element and no text. That child must become the result
    // without a second parse of a string.
    QTest::newRow("markup sent unescaped")
        << "GetDDL"
        << QByteArray(
               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><GetDDLResponse>"
               "<return><Z/></return></GetDDLResponse></s:Body></s:Envelope>")
        << "Z"
        << "";
    QTest::newRow("empty return") << "GetDDL" << SoapTestServer::replyEnvelope("GetDDL", "") << ""
                                  << "";
}

void TestSoapLayer::readsReturnValues()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, envelope);
    QFETCH(QString, rootName);
    QFETCH(QString, text);
    SoapTestServer server;
    QVERIFY(server.start());
    server.setEnvelopeReply(operation, envelope);
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    QList<SoapArgument> args;
    // ValidateServerUrl takes no arguments, while GetDDL, used by the other rows, takes one
    // record. A wrong count would end in a fault before the reply under test was read.
    if (operation != QLatin1String("ValidateServerUrl")) {
        args.append(record({{"CONNECTIONID", "1"}}));
    }
    auto outcome = watch(service.call(operation, args));
    QTRY_VERIFY(outcome->count == 1);
    QVERIFY2(outcome->ok, qPrintable(outcome->fault));
    // Every call says that documents may come inline; a service that ignores it is read the same.
    QCOMPARE(server.lastRequest(operation).header("x-ornavel-documents"), QByteArray("inline"));
    if (rootName.isEmpty()) {
        QVERIFY(outcome->result.isText() || outcome->result.isEmpty());
        QVERIFY(!outcome->result.isElement());
        QCOMPARE(outcome->result.text(), text);
        QCOMPARE(outcome->result.attributeCount(), 0);
    } else {
        QVERIFY(outcome->result.isElement());
        QCOMPARE(outcome->result.name(), rootName);
        // Markup taken out of the envelope is its own document: the grid reads the root's marks.
        QCOMPARE(outcome->result.root(), outcome->result);
        if (!text.isEmpty()) {
            // Spaces are removed from both sides and line breaks from the written form, so
            // indentation does not matter. Both sides of the first row then read
            // <ResultError=""><row/></Result>.
            QCOMPARE(outcome->result.toXml().remove('\n').remove(' '), QString(text).remove(' '));
        }
    }
}

// Each row scripts a complete HTTP answer and a fragment the fault must contain. The rows also fix
// which cause wins: a SOAP fault is reported by its own text whatever the status, an error status
// without a fault is reported as that status, and with status 200 the content is what gets
// described.
void TestSoapLayer::reportsEachFaultClearly_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray xml = "text/xml";
    // The message holds markup characters, so it must be escaped in the envelope and come back
    // decoded in the fault text.
    QTest::newRow("SOAP fault, HTTP 500")
        << 500 << xml << SoapTestServer::faultEnvelope("Table <t> & co gone") << "Table <t> & co gone";
    QTest::newRow("SOAP fault, HTTP 200") << 200 << xml << SoapTestServer::faultEnvelope("Busy") << "Busy";
    QTest::newRow("SOAP fault without text")
        << 500 << xml << SoapTestServer::faultEnvelope("") << "fault without a message";
    // The operation is SOAP 1.1, but a 1.2 fault must still be understood. Its message sits in
    // Reason/Text, where 1.1 uses faultstring.
    QTest::newRow("SOAP 1.2 fault")
        << 500 << QByteArray("application/soap+xml")
        << QByteArray("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><e:Fault>"
                      "<e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text xml:lang=\"en\">Down"
                      "</e:Text></e:Reason></e:Fault></e:Body></e:Envelope>")
        << "Down";
    QTest::newRow("proxy error page")
        << 502 << QByteArray("text/html")
        << QByteArray("<html><head><title>502</title></head><body><hr></body></html>")
        << "HTTP status 502 (Bad Gateway)";
    QTest::newRow("HTTP 503, empty body") << 503 << xml << QByteArray() << "HTTP status 503";
    QTest::newRow("HTTP 500, XML that is no envelope")
        << 500 << xml << QByteArray("<error>boom</error>") << "HTTP status 500";
    QTest::newRow("web page with 200")
        << 200 << QByteArray("text/html") << QByteArray("<!DOCTYPE html><html><body>Welcome</body></html>")
        << "web page instead of a SOAP reply";
    QTest::newRow("not XML") << 200 << xml << QByteArray("\x01\x02garbage") << "not readable XML";
    // Keeps the first 120 bytes of a good envelope, so the XML ends with elements still open.
    QTest::newRow("truncated envelope")
        << 200 << xml << SoapTestServer::replyEnvelope("GetDDL", "<Result/>").left(120) << "not readable XML";
    // The envelope after the declaration is well-formed, so the declaration alone must cause the
    // refusal. SOAP messages may not contain one, and entities declared there could expand to far
    // more text than was sent.
    QTest::newRow("document type declaration")
        << 200 << xml
        << QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><soap:Envelope "
                      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>")
        << "not readable XML";
    QTest::newRow("empty body") << 200 << xml << QByteArray() << "empty reply";
    QTest::newRow("XML that is no envelope")
        << 200 << xml << QByteArray("<Result/>") << "not a SOAP envelope";
    QTest::newRow("no return element")
        << 200 << xml
        << QByteArray("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                      "<GetDDLResponse/></soap:Body></soap:Envelope>")
        << "holds no \"return\" element";
    QTest::newRow("empty body element")
        << 200 << xml
        << QByteArray("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/>"
                      "</soap:Envelope>")
        << "holds no \"return\" element";
    // The envelope itself parses here. The fault comes from the second step, in which the text
    // inside the return element is read as a document of its own.
    QTest::newRow("returned markup not well-formed")
        << 200 << xml << SoapTestServer::replyEnvelope("GetDDL", "<Result><a></Result>")
        << "not a readable result document";
    QTest::newRow("returned markup with two roots")
        << 200 << xml << SoapTestServer::replyEnvelope("GetDDL", "<a/><b/>") << "more than one root";
}

void TestSoapLayer::reportsEachFaultClearly()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    SoapTestServer server;
    QVERIFY(server.start());
    server.setRawReply("GetDDL", status, contentType, body);
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    auto outcome = watch(service.call("GetDDL", {record({})}));
    QTRY_VERIFY(outcome->count == 1);
    QVERIFY(!outcome->ok);
    QVERIFY2(outcome->fault.contains(expected), qPrintable(outcome->fault));
}

// The two time-out rows set a limit of 300 ms and expect "1 seconds", so a part of a second is
// reported as a whole one and not as 0.
void TestSoapLayer::reportsNetworkFaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dropped connection") << "drop"
                                        << "closed the connection";
    QTest::newRow("no answer in time") << "silent"
                                       << "did not answer within 1 seconds";
    QTest::newRow("reply trickling in past the time-out") << "trickle"
                                                          << "did not answer within 1 seconds";
    QTest::newRow("reply over the size cap") << "oversized"
                                             << "sets aside for one result";
    QTest::newRow("unknown operation") << "unknown"
                                       << "no operation named \"NoSuchThing\"";
    QTest::newRow("wrong argument count") << "arity"
                                          << "takes 1 arguments, but 2 were given";
}

void TestSoapLayer::reportsNetworkFaults()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    SoapTestServer server;
    QVERIFY(server.start());
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    QString operation = QStringLiteral("GetDDL");
    QList<SoapArgument> args{record({})};
    if (kind == QLatin1String("drop")) {
        server.setDrop(operation);
    } else if (kind == QLatin1String("silent")) {
        server.setSilent(operation);
        service.setTransferTimeout(300);
    } else if (kind == QLatin1String("trickle")) {
        // Bytes keep arriving in this case, and the call must still time out. The limit therefore
        // covers the reply as a whole and is not restarted by each piece of data.
        server.setTrickle(operation, QString(200, QLatin1Char('x')), 40);
        service.setTransferTimeout(300);
    } else if (kind == QLatin1String("oversized")) {
        server.setReply(operation, QString(4096, QLatin1Char('x')));
        // The reply text alone is 4096 characters, twice the budget, so the call fails whatever
        // the envelope around it adds.
        service.setResultMemoryBudget(2048);
    } else if (kind == QLatin1String("unknown")) {
        operation = QStringLiteral("NoSuchThing");
    } else if (kind == QLatin1String("arity")) {
        // GetDDL takes one argument and the list already holds one record, so this makes two, the
        // numbers the expected message names.
        args.append(SoapArgument::fromInteger(1));
    }
    auto outcome = watch(service.call(operation, args));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->count == 1, 10000);
    QVERIFY(!outcome->ok);
    QVERIFY2(outcome->fault.contains(expected), qPrintable(outcome->fault));
}

// Two calls wait for the same description, which cannot be had. Both must end with the same fault,
// the service must signal it once and not once per call, and neither operation may be sent.
void TestSoapLayer::descriptionFaultReachesEveryWaitingCall()
{
    // The address is a function of the server, so a case can script the server's answer first and
    // then return its address. Cases that need no server ignore the parameter.
    struct Case
    {
        const char *name;
        std::function<QString(SoapTestServer &)> address;
        QString expected;
    };
    const QList<Case> cases{
        {"HTTP 404",
         [](SoapTestServer &s) {
             s.setWsdlResponse(404, "text/plain", "nothing here");
             return s.wsdlUrl();
         },
         "HTTP status 404"},
        {"connection refused",
         [](SoapTestServer &) {
             // Listening on port 0 makes the system pick a free port. Closing the socket leaves a
             // port on which nothing listens, so a connection to it is refused. The number is read
             // before close() because a closed server reports port 0.
             QTcpServer probe;
             (void)probe.listen(QHostAddress::LocalHost, 0);
             const quint16 port = probe.serverPort();
             probe.close();
             return QStringLiteral("http://127.0.0.1:%1/x?wsdl").arg(port);
         },
         "refused the connection"},
        {"host not found",
         [](SoapTestServer &) { return QStringLiteral("http://no-such-host.invalid/x?wsdl"); },
         "could not be found"},
        {"not a web address", [](SoapTestServer &) { return QStringLiteral("file:///etc/passwd"); },
         "not a web address"},
        {"empty address", [](SoapTestServer &) { return QString(); }, "No server address"},
        {"a web page",
         [](SoapTestServer &s) {
             s.setWsdlResponse(200, "text/html", "<html><body>hello</body></html>");
             return s.wsdlUrl();
         },
         "does not hold a service description"},
    };
    for (const Case &c : cases) {
        SoapTestServer server;
        QVERIFY(server.start());
        WebService service;
        service.setDescriptionAddress(c.address(server));
        // The spy is attached after the address is set, yet it must record exactly one signal. A
        // fault raised inside setDescriptionAddress would be missed, so even an empty address has
        // to be reported later, from the event loop.
        QSignalSpy serviceFaults(&service, &WebService::serviceFault);
        auto first = watch(service.call("GetDDL", {record({})}));
        auto second =
            watch(service.call("validateLogin", {SoapArgument::fromText("u"), SoapArgument::fromText("p")}));
        QTRY_VERIFY2_WITH_TIMEOUT(first->count == 1 && second->count == 1, c.name, 15000);
        QVERIFY2(!first->ok && !second->ok, c.name);
        QVERIFY2(first->fault.contains(c.expected), qPrintable(first->fault));
        QCOMPARE(second->fault, first->fault);
        QCOMPARE(serviceFaults.size(), 1);
        QCOMPARE(serviceFaults.first().first().toString(), first->fault);
        QCOMPARE(server.requestCount("GetDDL"), 0);
    }
}

void TestSoapLayer::keepsCookiesInMemory()
{
    SoapTestServer server;
    QVERIFY(server.start());
    server.setReply("validateLogin", "<Result><User UserId=\"7\"/></Result>");
    // Path and HttpOnly are instructions to the client. The request that follows must send back
    // the name and value alone.
    server.addReplyHeader("validateLogin", "Set-Cookie", "ornavel_session=abc123; Path=/; HttpOnly");
    server.setReply("GetConnections", "<Result/>");
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    auto login =
        watch(service.call("validateLogin", {SoapArgument::fromText("u"), SoapArgument::fromText("p")}));
    QTRY_VERIFY(login->count == 1);
    // The login is the first request for an operation, so no cookie can have been set yet. This
    // shows that the later header comes from the login's reply.
    QVERIFY(server.lastRequest("validateLogin").header("Cookie").isEmpty());
    auto list = watch(service.call("GetConnections", {SoapArgument::fromInteger(7)}));
    QTRY_VERIFY(list->count == 1);
    QCOMPARE(server.lastRequest("GetConnections").header("Cookie"), QByteArray("ornavel_session=abc123"));
    QCOMPARE(server.lastRequest("GetConnections").argumentText("userId"), QStringLiteral("7"));
    // A second definition (the settings check) does not see the first one's session.
    WebService other;
    // This service talks to the same server, so an empty Cookie header means that cookies belong
    // to one WebService and not to the process. After the call, lastRequest returns the request
    // made by this second service.
    other.setDescriptionAddress(server.wsdlUrl());
    auto again = watch(other.call("GetConnections", {SoapArgument::fromInteger(7)}));
    QTRY_VERIFY(again->count == 1);
    QVERIFY(server.lastRequest("GetConnections").header("Cookie").isEmpty());
}

void TestSoapLayer::answersACallWaitingThroughTwoUnusableAddresses()
{
    // The second address is set before the first one's fault has been reported.
    WebService service;
    service.setDescriptionAddress(QStringLiteral("not a web address"));
    auto outcome = watch(service.call("GetDDL", {record({})}));
    // This is a well-formed address with a scheme the service cannot use, so it fails for another
    // reason than the first text does.
    service.setDescriptionAddress(QStringLiteral("ftp://example.invalid/x?wsdl"));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->count == 1, 5000);
    QVERIFY(!outcome->ok);
    // The fault must quote the second address. The call stays queued when the address changes, and
    // the outcome of the replaced address must not answer it.
    QVERIFY2(outcome->fault.contains(QStringLiteral("ftp://example.invalid")), qPrintable(outcome->fault));
}

void TestSoapLayer::readsTheNewDescriptionAfterTheAddressChanges()
{
    SoapTestServer first;
    SoapTestServer second;
    QVERIFY(first.start());
    QVERIFY(second.start());
    first.setReply("GetDDL", "first");
    // The two servers differ in style, so a description kept from the first one would show in how
    // the arguments are written.
    second.setWsdlStyle(WsdlStyle::Rpc);
    second.setReply("GetDDL", "second");
    WebService service;
    service.setDescriptionAddress(first.wsdlUrl());
    auto a = watch(service.call("GetDDL", {record({})}));
    // The first call is finished before the address changes, so the service already holds a
    // complete description that it has to discard.
    QTRY_VERIFY(a->count == 1);
    QCOMPARE(a->result.text(), QStringLiteral("first"));

    service.setDescriptionAddress(second.wsdlUrl());
    auto b = watch(service.call("GetDDL", {record({})}));
    QTRY_VERIFY(b->count == 1);
    QVERIFY2(b->ok, qPrintable(b->fault));
    QCOMPARE(b->result.text(), QStringLiteral("second"));
    QCOMPARE(second.requestCount(""), 1);
    // The first server still counts one call, which shows that the second call did not go to the
    // old endpoint.
    QCOMPARE(first.requestCount("GetDDL"), 1);
    // The second server speaks rpc: its arguments are unqualified part accessors.
    const RecordedRequest sent = second.lastRequest("GetDDL");
    QCOMPARE(sent.argumentTags(), QStringList({"params"}));
}

void TestSoapLayer::deliversInArrivalOrderWhenALargeReplyIsReadOffThread()
{
    SoapTestServer server;
    QVERIFY(server.start());
    constexpr int kRows = 150000;
    QString rows;
    // A row has 53 fixed characters and at most 6 digits, so 150000 rows need at most 8.85 million
    // characters. The 16777216 reserved here hold them without growing the string again.
    rows.reserve(16 << 20);
    for (int i = 0; i < kRows; ++i) {
        rows += QStringLiteral("<row><TABLE_NAME>t%1</TABLE_NAME><OWNER>o</OWNER></row>").arg(i);
    }
    server.setReply("GetDatabaseData", "<Result>" + rows + "</Result>");
    // Usually arrives while the large reply is still being read on the worker thread.
    server.setReply("GetDDL", "small", 60);
    WebService service;
    // Replies above 64 KiB are read on the worker thread. The large reply has several million
    // characters and goes there, while the small one stays below the limit and would be ready
    // first if delivery did not wait for its turn.
    service.setInlineParseLimit(64 * 1024);
    service.setDescriptionAddress(server.wsdlUrl());

    QStringList arrived;
    QStringList delivered;
    // Notes the order in which replies come in. It is compared with the order of delivery and not
    // with a fixed list, because either reply may arrive first.
    connect(&service, &WebService::replyReceived, this, [&](const QString &op) { arrived << op; });
    // Both handlers are connected before the event loop runs again, so no result can be delivered
    // unheard.
    auto *large = service.call("GetDatabaseData", {record({})});
    auto *small = service.call("GetDDL", {record({})});
    // Starts at -1 so that a handler that did not run cannot be mistaken for a result without
    // rows.
    int rowCount = -1;
    connect(large, &PendingCall::succeeded, this, [&](const Document &d) {
        delivered << "GetDatabaseData";
        rowCount = d.childCount();
    });
    connect(small, &PendingCall::succeeded, this, [&](const Document &) { delivered << "GetDDL"; });
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 30000);
    QCOMPARE(delivered, arrived);
    QCOMPARE(rowCount, kRows);
}

void TestSoapLayer::aStreamedReplyFarLargerThanTheReadersBacklogArrivesWhole()
{
    // Many times the bytes the service lets wait for its reader: loopback sends them far faster
    // than they are read, so the reply is held back and taken up again, over and over. Its last
    // bytes come a moment later, so that only the reader's call, not a new arrival, can take up
    // a reply that was held.
    SoapTestServer server;
    QVERIFY(server.start());
    constexpr int kRows = 200000;
    // The two names in ColumnNames become columns 0 and 1 of the store checked at the end. With
    // its 200000 rows the document comes to about 10.4 million bytes.
    QByteArray rows = "<Result ResultType=\"xml\" ColumnNames=\"ID,NOTE\">";
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows += "<Row><ID>" + n + "</ID><NOTE>note " + n + " \xc3\xa9</NOTE></Row>";
    }
    rows += "</Result>";
    // replyEnvelope escapes its text, so a placeholder goes through it and is then swapped for the
    // rows. They end up as real elements inside the return element. The check that follows makes
    // sure the placeholder survived, as the replacement would otherwise do nothing.
    QByteArray envelope = SoapTestServer::replyEnvelope("SqlEditor", QStringLiteral("@ROWS@"));
    QVERIFY(envelope.contains("@ROWS@"));
    envelope.replace("@ROWS@", rows);

    // Answers the operation through a bare socket, so the test itself decides where the chunks are
    // cut and when the last one leaves. The description still comes from the scriptable server.
    QTcpServer endpoint;
    QVERIFY(endpoint.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    bool answered = false;
    connect(&endpoint, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *peer = endpoint.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
            request += peer->readAll();
            // A request can arrive in several pieces, so they are collected until the head, its
            // 4-byte end mark and the announced body are all there. With the mark at 300 and a
            // length of 500, nothing is sent before 804 bytes have come in.
            const qsizetype head = request.indexOf("\r\n\r\n");
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("content-length: *(\\d+)"),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(request.left(head)));
            if (answered || head < 0 || request.size() < head + 4 + length.captured(1).toLongLong())
                return;
            // Set before the first write so that further data from the peer cannot start a second
            // reply.
            answered = true;
            // Frames bytes as one HTTP chunk: the size in hexadecimal, a line break, the data, a
            // line break. A full piece of 65536 bytes is announced as 10000, and a chunk of size 0
            // ends the body.
            const auto chunk = [](const QByteArray &bytes) {
                return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
            };
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n");
            // Holds back the final 64 bytes. The loop sends the rest in pieces of 64 KiB, with the
            // last piece shortened to stop exactly there. The cuts ignore character boundaries, so
            // one may fall inside the two-byte é, and the reader has to join the halves.
            const qsizetype last = envelope.size() - 64;
            for (qsizetype at = 0; at < last; at += 64 * 1024)
                peer->write(chunk(envelope.mid(at, std::min<qsizetype>(64 * 1024, last - at))));
            // The tail is captured by value because this handler's locals are gone when the timer
            // fires. With the socket as context, the timer is dropped if the socket is destroyed
            // first.
            QTimer::singleShot(1500, peer,
                               [peer, tail = chunk(envelope.mid(last)) + "0\r\n\r\n"] { peer->write(tail); });
        });
    });

    WebService service;
    service.setGridOperations({QStringLiteral("SqlEditor")});
    service.setDescriptionAddress(server.wsdlUrl());
    // Overrides the endpoint named in the description, so calls go to the bare socket while the
    // description is still read from the server.
    service.setEndpointAddress(QStringLiteral("http://127.0.0.1:%1/endpoint").arg(endpoint.serverPort()));
    int batches = 0;
    connect(&service, &WebService::replyRows, this, [&](const QString &, const Document &) { ++batches; });
    const auto outcome = watch(service.call("SqlEditor", {record({})}));
    QTRY_VERIFY_WITH_TIMEOUT(outcome->count == 1, 30000);
    QVERIFY2(outcome->ok, qPrintable(outcome->fault));
    // More than one batch shows that rows are handed over while the reply is still being read, and
    // not all at once at the end.
    QVERIFY(batches > 1);
    const auto store = GridStore::attachedTo(outcome->result);
    QVERIFY(store);
    QCOMPARE(store->rowCount(), kRows);
    // The count alone would not show two rows swapped or a text damaged where data was held back,
    // so both cells of each row are compared with the values they were built from.
    for (int r = 0; r < kRows; ++r) {
        QCOMPARE(store->text(r, 0), QString::number(r));
        QCOMPARE(store->text(r, 1), QStringLiteral("note %1 \u00e9").arg(r));
    }
}

void TestSoapLayer::refusesTextXmlCannotCarry()
{
    SoapTestServer server;
    QVERIFY(server.start());
    WebService service;
    service.setDescriptionAddress(server.wsdlUrl());
    auto outcome = watch(service.call(
        "validateLogin", {SoapArgument::fromText(QStringLiteral("a\u0001b")), SoapArgument::fromText("p")}));
    QTRY_VERIFY(outcome->count == 1);
    QVERIFY(!outcome->ok);
    QVERIFY2(outcome->fault.contains("U+0001"), qPrintable(outcome->fault));
    // The refusal must come before anything is sent, so the server counts no request.
    QCOMPARE(server.requestCount("validateLogin"), 0);
}

void TestSoapLayer::survivesMangledBytes()
{
    // Flipped, dropped and repeated bytes in a reply and in a description: every one must end in
    // a result or in a fault with a message, never in a crash.
    const auto wsdlText = ornavel::test::gatewayWsdl("http://h/e");
    const auto read = WsdlReader::read(wsdlText);
    QVERIFY(read.ok());
    // Takes a copy of the operation, which stays intact for the whole loop. The envelope reader
    // needs it to know which return element to look for.
    const SoapOperation op = *read.description.operation("GetDDL");
    const QByteArray reply = SoapTestServer::replyEnvelope(
        "GetDDL", "<Result Error=\"\"><row><A>1</A><B>&amp;</B></row></Result>");
    // The fixed seed gives the same sequence of edits on each run, so a failure can be repeated.
    QRandomGenerator random(20261223);
    // Takes the bytes by value, so the good originals are not changed and damage does not pile up
    // between rounds. The generator is captured by reference, so its sequence moves on from call
    // to call.
    auto mangle = [&random](QByteArray bytes) {
        const int edits = 1 + random.bounded(8);
        // Truncating at 0 or removing bytes can leave nothing. The loop then stops, because there
        // is no position left to pick.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = random.bounded(static_cast<int>(bytes.size()));
            switch (random.bounded(4)) {
            case 0:
                bytes[at] = static_cast<char>(random.bounded(256));
                break;
            case 1:
                // Removes 1 to 16 bytes. A count that runs past the end just removes what is
                // there.
                bytes.remove(at, 1 + random.bounded(16));
                break;
            case 2:
                // Repeats up to 32 bytes from a random place. mid() returns a copy, so the
                // insertion does not disturb its own source.
                bytes.insert(at, bytes.mid(random.bounded(static_cast<int>(bytes.size())), 32));
                break;
            default:
                bytes.truncate(at);
                break;
            }
        }
        return bytes;
    };
    int faults = 0;
    for (int i = 0; i < 3000; ++i) {
        const SoapEnvelope::Outcome outcome = SoapEnvelope::read(mangle(reply), 200, {}, op);
        // Some edits leave a readable reply, so success is allowed, but then there must be a
        // result. A failure must come with a message.
        QVERIFY(outcome.ok ? !outcome.result.isNone() : !outcome.fault.isEmpty());
        faults += outcome.ok ? 0 : 1;
        const auto description = WsdlReader::read(mangle(wsdlText));
        QVERIFY(description.ok() || !description.error.isEmpty());
    }
    // Makes sure that the edits do damage: if not one of the 3000 replies failed, the loop would
    // have proved nothing about faults.
    QVERIFY(faults > 0);
}

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display. The include after it brings in the meta-object code that a Q_OBJECT class defined in a
// .cpp file requires.
QTEST_GUILESS_MAIN(TestSoapLayer)
#include "tst_soaplayer.moc"
