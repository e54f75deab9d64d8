// The gateway over real HTTP on loopback: description, login, sessions, profiles, bad requests.

#include "GatewayTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace gatewaytest;

namespace {

// Starts a new gateway for each test run and talks to it over loopback, through a SoapCaller or,
// where the exact bytes on the wire matter, a plain socket. A session test waits for ready(), adds
// its users and logs in; login() leaves the session token in the caller's cookie, which its later
// calls rely on. Refusals by an operation come back as HTTP 200 with an error code in the reply
// document: 1 for the session, 2 for login, 3 for saving and 4 for deleting. Requests that cannot
// be read as a call get a SOAP fault instead, with status 500 or 413.
const QString alicePassword = QStringLiteral("alice-login-pw");
const QString bobPassword = QStringLiteral("bob-login-pw");

// A file that cannot be opened reads as empty, the same as an empty file. A caller that looks for
// the absence of something must therefore also check that something was read, as
// storedPasswordIsSealed does.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order of declaration. A slot ending in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row, so a table of 16
// rows also starts 16 gateways.
class TestGatewaySoap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptionDeclaresEveryOperation();
    void descriptionEndpointFollowsHost_data();
    void descriptionEndpointFollowsHost();
    void helpPageAtRoot();
    void healthFollowsTheStore();
    void validateServerUrlNeedsNoSession();
    void loginSetsSessionCookie();
    void logoutEndsOnlyItsSession();
    void loginFailureIsOneMessage_data();
    void loginFailureIsOneMessage();
    void loginIsThrottledThenAllowedAgain();
    void sessionFailuresGiveCodeOne_data();
    void sessionFailuresGiveCodeOne();
    void argumentsQualifiedOrNot();
    void profilesRoundTripWithEveryField();
    void aRepeatedListIsTheSameAndFollowsAnEdit();
    void storedPasswordIsSealed();
    void otherUsersProfilesAreOutOfReach();
    void everyOperationIsServed();
    void badRequestsGiveFaults_data();
    void badRequestsGiveFaults();
    void httpRefusalsCloseTheConnection_data();
    void httpRefusalsCloseTheConnection();
    void headerFloodIsCutOff();
    void headersGetTheirOwnBudget();
    void concurrentClientsLoseAndDuplicateNothing();
    void accessLogHoldsNoSecrets();
};

// Fetches the WSDL as a client would and parses it with the project's own Document, so a
// description that is not well-formed fails before any name is compared. It then walks the port
// type, the binding and the schema in turn.
void TestGatewaySoap::descriptionDeclaresEveryOperation()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const auto result = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const auto parsed = Document::parse(QByteArray::fromStdString(result->body));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const Document wsdl = parsed.document;
    // The hand-written requests further down put their operations in this same namespace, so a
    // change here has to be made there as well.
    QCOMPARE(wsdl.attribute("targetNamespace"), QStringLiteral("urn:ornavel:gateway"));

    // These 17 names are compared letter by letter, Get_Insert_Statemen included, since the name
    // is what a client sends. The order counts too: an operation added, dropped or moved in the
    // description fails the comparison until this list follows.
    const QStringList expected{"ValidateServerUrl",
                               "validateLogin",
                               "GetConnections",
                               "CreateConnection",
                               "DeleteConnection",
                               "SchemasName",
                               "GetDatabaseData",
                               "GetDDL",
                               "Get_Insert_Statemen",
                               "Get_Detail_View",
                               "GetActions",
                               "GetActionsQuery",
                               "ExecuteActionsQueryResult",
                               "SqlEditor",
                               "DBMonitor_Object",
                               "DBMonitor",
                               "logout"};
    QStringList declared;
    for (const Document &op : wsdl.child("wsdl:portType").children())
        declared << op.attribute("name");
    QCOMPARE(declared, expected);

    const Document binding = wsdl.child("wsdl:binding");
    QCOMPARE(binding.child("soap:binding").attribute("style"), QStringLiteral("document"));
    // The binding's children also include the soap:binding element read just above, which
    // describes no operation and has no soapAction, so anything but a wsdl:operation is passed
    // over.
    for (const Document &op : binding.children()) {
        if (op.name() != QLatin1String("wsdl:operation"))
            continue;
        QCOMPARE(op.child("soap:operation").attribute("soapAction"), op.attribute("name"));
        QCOMPARE(op.child("wsdl:input").child("soap:body").attribute("use"), QStringLiteral("literal"));
    }

    // The records' fields in the client's order, and the two return types.
    const Document schema = wsdl.child("wsdl:types").child("xsd:schema");
    QStringList connectionFields;
    QStringList paramsFields;
    QString validateReturn;
    QString loginReturn;
    // One pass collects four things. The two records are named types with their sequence directly
    // below, while the two responses hold an unnamed complexType first, which is why their path is
    // one step longer. A name that is not found leaves its list or string empty, and the
    // comparisons after the loop fail.
    for (const Document &item : schema.children()) {
        const QString name = item.attribute("name");
        if (name == QLatin1String("ConnectionInfoVO") || name == QLatin1String("ParamsVO")) {
            // The reference picks the list to fill, so both records share one loop. It must stay a
            // reference, as a copy would take the names with it at the end of the block.
            QStringList &target = name == QLatin1String("ParamsVO") ? paramsFields : connectionFields;
            for (const Document &field : item.child("xsd:sequence").children())
                target << field.attribute("name");
        } else if (name == QLatin1String("ValidateServerUrlResponse")) {
            validateReturn =
                item.child("xsd:complexType").child("xsd:sequence").firstChild().attribute("type");
        } else if (name == QLatin1String("validateLoginResponse")) {
            loginReturn = item.child("xsd:complexType").child("xsd:sequence").firstChild().attribute("type");
        }
    }
    QCOMPARE(connectionFields,
             QStringList({"CONNECTION_ID", "DB_TYPE_CD", "CONNECTION_NAME", "CONNECTION_DESCRIPTION",
                          "DB_HOST_NAME", "DB_PORT_ID", "DB_NAME", "DB_USER_NAME", "DB_USER_PASSWORD",
                          "CONNECTION_GROUP_NAME", "CONNECTION_ENV_CD", "DB_ACCESS_MODE_CD", "REPO_FILE_NAME",
                          "REPO_DATE_TIME", "DB_VERSION", "USERGUID"}));
    // The longer record is pinned by its size and three positions instead of a full list.
    // Positions count from 0, so a field inserted before SCHEMA_INDEX would push it from 21 to 22,
    // and USERGUID has to sit at 32.
    QCOMPARE(paramsFields.size(), 33);
    QCOMPARE(paramsFields.first(), QStringLiteral("CONNECTIONID"));
    QCOMPARE(paramsFields.at(21), QStringLiteral("SCHEMA_INDEX"));
    QCOMPARE(paramsFields.last(), QStringLiteral("USERGUID"));
    QCOMPARE(validateReturn, QStringLiteral("xsd:boolean"));
    QCOMPARE(loginReturn, QStringLiteral("xsd:string"));
}

// A row with followed set to true expects the Host header to appear in the service address as
// sent. The other rows carry something that is not a plain host with an optional port.
void TestGatewaySoap::descriptionEndpointFollowsHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("followed");
    QTest::newRow("name and port") << "gateway.example:9000" << true;
    QTest::newRow("ipv6 literal") << "[::1]:8085" << true;
    // Pasted in unescaped, this value would close the location attribute and open a second element
    // named x. The result could still be well-formed XML, so it is the comparison of the location
    // that catches it, not the parse.
    QTest::newRow("markup") << "evil\"/><x y=\"" << false;
    QTest::newRow("path") << "evil.example/other" << false;
    // In a URL the part before the @ is user info and the connection goes to the host after it.
    QTest::newRow("user info") << "user@evil.example" << false;
    // Ports end at 65535, so 70000 has the right form but cannot be a port.
    QTest::newRow("port out of range") << "host:70000" << false;
    QTest::newRow("percent-encoded, never decoded") << "ev%69l.example" << false;
}

// A Host value that is not followed does not fail the request: the client still gets a complete
// description, with an address that works.
void TestGatewaySoap::descriptionEndpointFollowsHost()
{
    QFETCH(QString, host);
    QFETCH(bool, followed);
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const auto result = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", {{"Host", host.toStdString()}});
    QVERIFY(result);
    const auto parsed = Document::parse(QByteArray::fromStdString(result->body));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const QString location =
        parsed.document.child("wsdl:service").child("wsdl:port").child("soap:address").attribute("location");
    const QString expectedHost = followed ? host : QStringLiteral("127.0.0.1:%1").arg(gw.port());
    QCOMPARE(location, QStringLiteral("http://%1/VAZEdaZor/DOVEdivizEduZidIduredev").arg(expectedHost));
}

void TestGatewaySoap::helpPageAtRoot()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const auto result = caller.get("/");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves room
    // for a charset after the type.
    QVERIFY(result->get_header_value("Content-Type").rfind("text/html", 0) == 0);
    QVERIFY(result->body.find("VAZEdaZor/DOVEdivizEduZidIduredev?wsdl") != std::string::npos);
    const auto missing = caller.get("/nothing-here");
    QVERIFY(missing);
    QCOMPARE(missing->status, 404);
}

// Moves the store away and back under a running gateway and watches the health answer go from 200
// to 503 and back again, without a restart.
void TestGatewaySoap::healthFollowsTheStore()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    // Gives the status word only when the HTTP status and the content type are right as well, and
    // an empty string otherwise. An early or wrong answer therefore compares unequal, and
    // QTRY_COMPARE simply asks again until its timeout.
    const auto status = [&caller](int expected) {
        const auto result = caller.get("/health");
        if (!result || result->status != expected ||
            result->get_header_value("Content-Type").rfind("application/json", 0) != 0)
            return QString();
        return QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
            .object()
            .value(QLatin1String("status"))
            .toString();
    };
    QCOMPARE(status(200), QStringLiteral("ok"));
    // As when the store's disk is gone: the gateway's open store connections would still read
    // the moved file, a fresh look does not find it.
    const QString store = gw.dataDir() + QLatin1String("/gateway.sqlite");
    QVERIFY(QFile::rename(store, store + QLatin1String(".away")));
    // A look made a moment ago may answer first.
    QTRY_COMPARE(status(503), QStringLiteral("unavailable"));
    // Recovery is polled as well, since the last look that found no store may still be the one
    // that answers.
    QVERIFY(QFile::rename(store + QLatin1String(".away"), store));
    QTRY_COMPARE(status(200), QStringLiteral("ok"));

    // The help page must give the health address with the real port, which is known only after the
    // gateway has started.
    const auto help = caller.get("/");
    QVERIFY(help);
    QVERIFY(help->body.find(QStringLiteral("http://127.0.0.1:%1/health").arg(gw.port()).toStdString()) !=
            std::string::npos);
}

// The gateway has no user at all here and the caller has never logged in, so a true answer cannot
// depend on either.
void TestGatewaySoap::validateServerUrlNeedsNoSession()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const SoapReply reply = caller.post(QStringLiteral("ValidateServerUrl"), QString());
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.returnText, QStringLiteral("true"));
    QVERIFY(reply.body.find("ValidateServerUrlResponse") != std::string::npos);
}

// Posts validateLogin directly first, because the raw Set-Cookie header is what the test has to
// see. The later part uses login(), which keeps the token for comparison.
void TestGatewaySoap::loginSetsSessionCookie()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    QVERIFY(id > 0);
    SoapCaller caller(gw.port());
    const SoapReply reply = caller.post(QStringLiteral("validateLogin"),
                                        element("userName", "alice") + element("password", alicePassword));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.error().isEmpty());
    const Document user = reply.document.firstChild();
    QCOMPARE(user.attribute("UserId"), QString::number(id));
    QCOMPARE(user.attribute("UserName"), QStringLiteral("alice"));

    const QString cookie = QString::fromStdString(reply.setCookie);
    // The pattern asks for exactly 43 characters from the URL-safe alphabet and then a semicolon,
    // so a longer token or a cookie without attributes does not match. The made-up token in
    // sessionFailuresGiveCodeOne has this same form.
    const QRegularExpression pattern(QStringLiteral("^ornavel_session=([A-Za-z0-9_-]{43});"));
    QVERIFY2(pattern.match(cookie).hasMatch(), qPrintable(cookie));
    QVERIFY(cookie.contains(QLatin1String("; HttpOnly")));
    QVERIFY(cookie.contains(QLatin1String("; SameSite=Strict")));
    QVERIFY(!cookie.contains(QLatin1String("Secure"))); // plain HTTP here

    // Two logins are two sessions.
    SoapCaller other(gw.port());
    QCOMPARE(other.login(QStringLiteral("alice"), alicePassword), id);
    QVERIFY(caller.login(QStringLiteral("alice"), alicePassword) == id);
    // Both tokens belong to the same user, so they can differ only if each login makes its own
    // session instead of handing back an earlier one.
    QVERIFY(other.cookie != caller.cookie);
}

// Two sessions of one user are opened, one is ended, and the other is asked again after every
// step. If logout ended sessions by user instead of by token, the second session would fail here.
void TestGatewaySoap::logoutEndsOnlyItsSession()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller caller(gw.port());
    SoapCaller other(gw.port());
    QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), id);
    QCOMPARE(other.login(QStringLiteral("alice"), alicePassword), id);
    // Listing the profiles serves as the probe for a living session: it gives an empty error while
    // the session holds and code 1 once it has ended.
    const auto listed = [id](SoapCaller &through) {
        return through.post(QStringLiteral("GetConnections"), element("userId", QString::number(id)));
    };
    QCOMPARE(listed(caller).error(), QString());

    const SoapReply out = caller.post(QStringLiteral("logout"), QString());
    QCOMPARE(out.status, 200);
    QVERIFY2(out.error().isEmpty(), qPrintable(out.error()));
    const SoapReply after = listed(caller);
    QCOMPARE(after.errorCode(), QStringLiteral("1"));
    QCOMPARE(listed(other).error(), QString());

    // Again, or with no session at all: nothing is left to end, and that is no error.
    QVERIFY(caller.post(QStringLiteral("logout"), QString()).error().isEmpty());
    SoapCaller anonymous(gw.port());
    QVERIFY(anonymous.post(QStringLiteral("logout"), QString()).error().isEmpty());
    QCOMPARE(listed(other).error(), QString());
}

// Two rows pair a wrong name with alice's real password, so only the name can be the reason for
// refusal. The "ALICE" row makes user names case-sensitive.
void TestGatewaySoap::loginFailureIsOneMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "alice"
                                    << "not-her-password";
    QTest::newRow("unknown name") << "mallory" << alicePassword;
    QTest::newRow("name in other case") << "ALICE" << alicePassword;
}

// All three causes must give the same text and the same code, so that the reply does not tell a
// caller whether a name exists.
void TestGatewaySoap::loginFailureIsOneMessage()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    SoapCaller caller(gw.port());
    const SoapReply reply = caller.post(QStringLiteral("validateLogin"),
                                        element("userName", name) + element("password", password));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.error(), QStringLiteral("Invalid user name or password."));
    QCOMPARE(reply.errorCode(), QStringLiteral("2"));
    // A refused login carries neither a user record nor a cookie, so nothing in the reply can be
    // used as a session.
    QVERIFY(!reply.document.hasChildElements());
    QVERIFY(reply.setCookie.empty());
}

// Failed logins are counted until the gateway stops checking passwords for a while. The sixth
// failure still gets the ordinary message, and the seventh attempt is refused even though its
// password is right.
void TestGatewaySoap::loginIsThrottledThenAllowedAgain()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    QVERIFY(gw.addUser(QStringLiteral("alice"), alicePassword) > 0);
    SoapCaller caller(gw.port());
    const auto attempt = [&](const QString &name, const QString &password) {
        return caller.post(QStringLiteral("validateLogin"),
                           element("userName", name) + element("password", password));
    };
    // Each reply is checked, not just the last, so a throttle that sets in too early fails here as
    // well as one that sets in too late.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(attempt(QStringLiteral("alice"), QStringLiteral("guess")).error(),
                 QStringLiteral("Invalid user name or password."));
    // Now even the right password waits, and the reply says for how long.
    const SoapReply refused = attempt(QStringLiteral("alice"), alicePassword);
    QVERIFY2(refused.error().startsWith(QLatin1String("Too many failed logins.")),
             qPrintable(refused.error()));
    QCOMPARE(refused.errorCode(), QStringLiteral("2"));
    QVERIFY(refused.setCookie.empty());

    // An unknown name is throttled alike, so a refusal tells nothing about who exists.
    for (int i = 0; i < 6; ++i)
        (void)attempt(QStringLiteral("nobody"), QStringLiteral("guess"));
    QVERIFY(attempt(QStringLiteral("nobody"), QStringLiteral("guess"))
                .error()
                .startsWith(QLatin1String("Too many")));

    // Never permanent: once the wait is over, the right password gets in.
    gw.advanceClock(std::chrono::minutes(6));
    QVERIFY(caller.login(QStringLiteral("alice"), alicePassword) > 0);
}

// Crosses four situations with four operations into 16 rows, named like "expired, GetConnections".
// The situation strings are also what the test branches on, so a string reworded here must be
// reworded there.
void TestGatewaySoap::sessionFailuresGiveCodeOne_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("operation");
    const QStringList situations{"no cookie", "unknown token", "expired", "another user's id"};
    for (const QString &situation : situations) {
        for (const char *op : {"GetConnections", "CreateConnection", "DeleteConnection", "GetDatabaseData"})
            QTest::addRow("%s, %s", qPrintable(situation), op) << situation << QString::fromLatin1(op);
    }
}

// Bob first gets a profile to serve as the target. The caller is then brought into the row's
// situation, makes one call, and must be told code 1. At the end bob's profile is read back to
// show that the refused call changed nothing.
void TestGatewaySoap::sessionFailuresGiveCodeOne()
{
    QFETCH(QString, situation);
    QFETCH(QString, operation);
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 alice = gw.addUser(QStringLiteral("alice"), alicePassword);
    const qint64 bob = gw.addUser(QStringLiteral("bob"), bobPassword);
    SoapCaller bobCaller(gw.port());
    QCOMPARE(bobCaller.login(QStringLiteral("bob"), bobPassword), bob);
    ConnectionProfile bobs = fullProfile(QStringLiteral("bob"));
    bobs.USERGUID = bob;
    const qint64 bobProfile = bobCaller.save(bobs);
    QVERIFY(bobProfile > 0);

    SoapCaller caller(gw.port());
    // The user id the request will claim. It is alice's own except in the last situation, where
    // her valid session claims to be bob. The "no cookie" row has no branch because a new caller
    // is already in that state.
    qint64 claimed = alice;
    if (situation == QLatin1String("unknown token")) {
        // The length and the characters are those of a real token, so it is refused because no
        // session has it and not because of its form.
        caller.cookie = std::string(43, 'A');
    } else if (situation == QLatin1String("expired")) {
        QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), alice);
        QVERIFY(caller.list(alice).isEmpty()); // the session works before it idles out
        // Thirty-one minutes without a request are enough to end a session. The clock is the
        // gateway's, so the step ages bob's session along with alice's.
        gw.advanceClock(std::chrono::minutes(31));
    } else if (situation == QLatin1String("another user's id")) {
        QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), alice);
        claimed = bob;
    }

    ConnectionProfile profile = fullProfile(QStringLiteral("x"));
    profile.USERGUID = claimed;
    SoapReply reply;
    if (operation == QLatin1String("GetConnections")) {
        reply = caller.post(operation, element("userId", QString::number(claimed)));
    } else if (operation == QLatin1String("CreateConnection")) {
        profile.CONNECTION_ID = bobProfile; // an attempt to overwrite bob's profile
        reply = caller.post(operation, connectionArgument(profile));
    } else if (operation == QLatin1String("DeleteConnection")) {
        // A delete that got past the session check would hit a profile that really exists, so the
        // read at the end would show the loss.
        profile.CONNECTION_ID = bobProfile;
        reply = caller.post(operation, connectionArgument(profile));
    } else {
        reply = caller.post(operation, paramsArgument(claimed));
    }
    // The transport reports success: the refusal is in the reply document, as a code and a
    // message, and no data comes with it.
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.errorCode(), QStringLiteral("1"));
    QVERIFY(!reply.error().isEmpty());
    QVERIFY(!reply.document.hasChildElements());

    // Bob's profile is untouched whatever was tried.
    const QList<ConnectionProfile> bobsNow = bobCaller.list(bob);
    if (situation == QLatin1String("expired")) {
        QCOMPARE(bobsNow.size(), 0); // bob's session idled out too
        QCOMPARE(bobCaller.login(QStringLiteral("bob"), bobPassword), bob);
    }
    const QList<ConnectionProfile> after = bobCaller.list(bob);
    QCOMPARE(after.size(), 1);
    // The expected record is rebuilt from fullProfile, less the password, which the list never
    // returns, and with the id and owner that the gateway assigned.
    ConnectionProfile expected = withoutPassword(fullProfile(QStringLiteral("bob")));
    expected.CONNECTION_ID = bobProfile;
    expected.USERGUID = bob;
    QCOMPARE(after.first(), expected);
    // The comparison above cannot see the password, so this checks separately that a refused edit
    // did not clear it.
    QCOMPARE(bobCaller.passwordsSaved(bob), QStringList{QStringLiteral("yes")});
}

// Clients differ in how they put namespaces on arguments, and both of these forms must log in.
// They are written out by hand and sent with postRaw so that no helper tidies them.
void TestGatewaySoap::argumentsQualifiedOrNot()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller caller(gw.port());
    // Unqualified arguments inside a qualified wrapper, and a default-namespace wrapper.
    const std::string unqualified =
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header/>"
        "<e:Body><o:validateLogin xmlns:o=\"urn:ornavel:gateway\"><userName>alice</userName><password>" +
        alicePassword.toStdString() + "</password></o:validateLogin></e:Body></e:Envelope>";
    SoapReply reply = caller.postRaw(unqualified);
    QCOMPARE(reply.document.firstChild().attribute("UserId"), QString::number(id));
    // Here the default namespace covers the arguments too. The envelope also has no XML
    // declaration and no Header, and it gives the password before the user name, so arguments have
    // to be matched by name and not by position.
    const std::string defaultNs =
        "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><validateLogin "
        "xmlns=\"urn:ornavel:gateway\"><password>" +
        alicePassword.toStdString() +
        "</password><userName>alice</userName></validateLogin></Body></Envelope>";
    reply = caller.postRaw(defaultNs);
    QCOMPARE(reply.document.firstChild().attribute("UserId"), QString::number(id));
}

// Follows two profiles through create, list, edit, forgetting and retyping a password, and delete.
// The steps build on each other: the ids taken from the first saves are used in each later
// comparison.
void TestGatewaySoap::profilesRoundTripWithEveryField()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller caller(gw.port());
    QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), id);

    SoapReply raw;
    // A user without profiles gets an empty list and no error. Checking raw matters, as a refused
    // call also gives an empty list.
    QVERIFY(caller.list(id, &raw).isEmpty());
    QVERIFY(raw.error().isEmpty());

    ConnectionProfile first = fullProfile(QStringLiteral("first"));
    first.USERGUID = id;
    // save() returns the id the gateway gave, or 0 when it failed. The id goes back into the
    // record so that it can be compared with the list and edited later.
    first.CONNECTION_ID = caller.save(first);
    QVERIFY(first.CONNECTION_ID > 0);
    ConnectionProfile second = fullProfile(QStringLiteral("second"));
    second.DB_USER_PASSWORD.clear(); // a profile without a saved password
    second.USERGUID = id;
    second.CONNECTION_ID = caller.save(second);
    QVERIFY(second.CONNECTION_ID > first.CONNECTION_ID);

    // No password goes out, saved or not: the list says only whether one is kept.
    QList<ConnectionProfile> listed = caller.list(id, &raw);
    // Only the first record goes through withoutPassword, since the second was saved without one.
    // The comparison also fixes the order: first, then second.
    QCOMPARE(listed, (QList<ConnectionProfile>{withoutPassword(first), second}));
    QVERIFY(raw.body.find("first DB_USER_PASSWORD") == std::string::npos);
    QCOMPARE(caller.passwordsSaved(id), (QStringList{QStringLiteral("yes"), QStringLiteral("no")}));
    // What a profile may be, code and name, for the form to offer.
    QCOMPARE(raw.document.attribute("DatabaseTypes"), QStringLiteral("SQLITE=SQLite;PG=PostgreSQL"));
    // Lower-case child names, "db_Version" with its capital V, in the record's order.
    QStringList childNames;
    for (const Document &c : raw.document.firstChild().children())
        childNames << c.name();
    // These are 15 names against the 16 fields in the description: USERGUID is not repeated in
    // each entry. db_usr_pwd is still there as an element even though no password is sent in it.
    QCOMPARE(childNames,
             QStringList({"con_id", "db_typ_cd", "con_nme", "con_description", "db_host_nme", "db_port_id",
                          "db_nme", "db_usr_nme", "db_usr_pwd", "con_grp_nme", "con_env_cd",
                          "db_access_mode_cd", "repo_file_nme", "repo_date_time", "db_Version"}));

    // Editing keeps the id; the client's whole-number double form is accepted. The profile comes
    // back as listed, without its password, and the saved one stays.
    first = withoutPassword(first);
    first.CONNECTION_NAME = QStringLiteral("renamed");
    QString argument = connectionArgument(first);
    // Turns an id such as 7 into 7.0 in the request text. The angle brackets in the pattern limit
    // the change to the whole value of this field. A true fraction is refused, as the 1.5 row of
    // badRequestsGiveFaults_data shows.
    argument.replace(QStringLiteral("CONNECTION_ID>%1<").arg(first.CONNECTION_ID),
                     QStringLiteral("CONNECTION_ID>%1.0<").arg(first.CONNECTION_ID));
    SoapReply saved = caller.post(QStringLiteral("CreateConnection"), argument);
    QVERIFY2(saved.error().isEmpty(), qPrintable(saved.error()));
    QCOMPARE(saved.document.attribute("ConnectionId").toLongLong(), first.CONNECTION_ID);
    QCOMPARE(caller.list(id), (QList<ConnectionProfile>{first, second}));
    // The edit was sent without a password, and the saved one must survive it. An empty password
    // in an edit means "keep", because the client never received the old one and cannot send it
    // back.
    QCOMPARE(caller.passwordsSaved(id), (QStringList{QStringLiteral("yes"), QStringLiteral("no")}));
    // Asked to, it forgets the password; a typed one is saved again.
    ConnectionProfile forget = first;
    // Since an empty password means "keep", removing one needs a flag of its own.
    forget.forgetPassword = true;
    QVERIFY(caller.save(forget) == first.CONNECTION_ID);
    QCOMPARE(caller.passwordsSaved(id), (QStringList{QStringLiteral("no"), QStringLiteral("no")}));
    ConnectionProfile retyped = first;
    retyped.DB_USER_PASSWORD = QStringLiteral("new secret");
    QVERIFY(caller.save(retyped) == first.CONNECTION_ID);
    QCOMPARE(caller.passwordsSaved(id), (QStringList{QStringLiteral("yes"), QStringLiteral("no")}));

    // Deleting removes exactly that one; deleting it again is an error with code 4.
    QVERIFY(caller.remove(second.CONNECTION_ID, id).error().isEmpty());
    // The remaining profile still has its new name, so the delete neither touched it nor brought
    // back an older state.
    QCOMPARE(caller.list(id), QList<ConnectionProfile>{first});
    const SoapReply again = caller.remove(second.CONNECTION_ID, id);
    QCOMPARE(again.errorCode(), QStringLiteral("4"));

    // An id that was never handed out is not created by an update.
    ConnectionProfile ghost = fullProfile(QStringLiteral("ghost"));
    ghost.USERGUID = id;
    // A record with an id is an edit of that profile. If an unknown id were treated as new, a
    // client holding an outdated list could bring back a deleted profile.
    ghost.CONNECTION_ID = 9999;
    QVERIFY(caller.save(ghost, &saved) == 0);
    QCOMPARE(saved.errorCode(), QStringLiteral("3"));
    QCOMPARE(caller.list(id).size(), 1);
}

// Looks for the plain text of a database password and of a login password in the files of the
// store and in the log, while the gateway is still running.
void TestGatewaySoap::storedPasswordIsSealed()
{
    const QString secret = QStringLiteral("Db-Pa55word-that-must-not-leak");
    {
        TestGateway gw;
        QVERIFY(gw.ready());
        const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
        SoapCaller caller(gw.port());
        QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), id);
        ConnectionProfile p = fullProfile(QStringLiteral("sealed"));
        p.DB_USER_PASSWORD = secret;
        p.USERGUID = id;
        for (int i = 0; i < 3; ++i)
            QVERIFY(caller.save(p) > 0);
        QCOMPARE(caller.passwordsSaved(id).first(), QStringLiteral("yes"));
        // The files as they stand while serving (write-ahead log included), then after close.
        QByteArray files;
        // Takes the regular files directly in the data directory. SQLite usually folds its
        // write-ahead log into the database and removes it on a clean close, so recent writes have
        // to be looked for while the store is open.
        for (const QFileInfo &f : QDir(gw.dataDir()).entryInfoList(QDir::Files))
            files += readAll(f.filePath());
        QVERIFY(files.contains("sealed DB_NAME")); // the store was read at all
        QVERIFY(!files.contains(secret.toUtf8()));
        QVERIFY(!files.contains(alicePassword.toUtf8()));
        QVERIFY(!gw.log().join('\n').contains(secret));
    }
}

// Differs from the "another user's id" rows above: here the session and the claimed user id agree,
// and only the profile id is foreign. The session check passes, so ownership has to be tested
// again at the profile itself.
void TestGatewaySoap::otherUsersProfilesAreOutOfReach()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 alice = gw.addUser(QStringLiteral("alice"), alicePassword);
    const qint64 bob = gw.addUser(QStringLiteral("bob"), bobPassword);
    SoapCaller aliceCaller(gw.port());
    SoapCaller bobCaller(gw.port());
    QCOMPARE(aliceCaller.login(QStringLiteral("alice"), alicePassword), alice);
    QCOMPARE(bobCaller.login(QStringLiteral("bob"), bobPassword), bob);

    ConnectionProfile bobs = fullProfile(QStringLiteral("bob"));
    bobs.USERGUID = bob;
    bobs.CONNECTION_ID = bobCaller.save(bobs);
    QVERIFY(bobs.CONNECTION_ID > 0);

    // Alice, in her own session and under her own id, aims at bob's profile id.
    QVERIFY(aliceCaller.list(alice).isEmpty());
    ConnectionProfile edit = fullProfile(QStringLiteral("alice"));
    edit.USERGUID = alice;
    edit.CONNECTION_ID = bobs.CONNECTION_ID;
    SoapReply reply;
    QCOMPARE(aliceCaller.save(edit, &reply), 0);
    // Codes 3 and 4 are the ones profilesRoundTripWithEveryField gets for an id that does not
    // exist. Alice learns nothing from them about whether bob's profile is there.
    QCOMPARE(reply.errorCode(), QStringLiteral("3"));
    reply = aliceCaller.remove(bobs.CONNECTION_ID, alice);
    QCOMPARE(reply.errorCode(), QStringLiteral("4"));
    QVERIFY(aliceCaller.list(alice).isEmpty());
    // Bob's list must equal his own record in full, so a partly applied edit would show up as
    // well.
    QCOMPARE(bobCaller.list(bob), QList<ConnectionProfile>{withoutPassword(bobs)});
    QCOMPARE(bobCaller.passwordsSaved(bob), QStringList{QStringLiteral("yes")});
}

// Walks the contract table instead of a list of names, so an operation added there is covered
// without a change here.
void TestGatewaySoap::everyOperationIsServed()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller caller(gw.port());
    QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), id);
    for (const soap::OperationSpec &operation : soap::operations()) {
        // Keeps the operations whose one argument is a ParamsVO, as one prepared argument fits
        // them all. Operations with other arguments are passed over, because the request built
        // here would not suit them.
        if (operation.arguments.size() != 1 || operation.arguments.front().kind != soap::ValueKind::ParamsVO)
            continue;
        const SoapReply reply = caller.post(QLatin1String(operation.name), paramsArgument(id));
        QCOMPARE(reply.status, 200);
        // Other errors are accepted. The question is only whether the call reached an
        // implementation, not whether it could do its work with these arguments.
        QVERIFY2(!reply.error().contains(QLatin1String("not served")) &&
                     !reply.error().contains(QLatin1String("not available")),
                 qPrintable(reply.error()));
    }
}

// Each row gives a request body, the HTTP status and a part of the fault text that is typical of
// the cause. The text matters, because most rows share status 500 and would otherwise pass for the
// wrong reason.
void TestGatewaySoap::badRequestsGiveFaults_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fault");

    const QByteArray login =
        "<o:validateLogin><o:userName>a</o:userName><o:password>b</o:password></o:validateLogin>";
    // Puts any bytes into a valid SOAP 1.1 envelope with the prefix o bound to the gateway's
    // namespace. In the rows that use it whole, only the inner part or what is placed before the
    // envelope can cause the fault.
    const auto wrap = [](const QByteArray &inner) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:o=\"urn:ornavel:gateway\">"
               "<s:Body>" +
               inner + "</s:Body></s:Envelope>";
    };
    QTest::newRow("not XML") << QByteArray("userName=a&password=b") << 500 << "The request cannot be read";
    // The first 60 bytes end inside the value of the first xmlns attribute, so the parser runs out
    // of input in the middle of a tag.
    QTest::newRow("truncated XML") << wrap(login).left(60) << 500 << "The request cannot be read";
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") +
               wrap("<o:validateLogin><o:userName>&x;</o:userName><o:password>b</o:password></"
                    "o:validateLogin>")
        << 500 << "document type declarations are not accepted";
    // Declares lol and then lol1 to lol9, where each refers to the one before: lol1 is &lol;, lol2
    // is &lol1; and so on. The expected fault names the declaration itself, so the request has to
    // be refused without expanding &lol9;.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs += QByteArray("<!ENTITY lol") + QByteArray::number(i) + " \"" + QByteArray("&lol") +
                  (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ";" + "\">";
    laughs +=
        "]>" +
        wrap("<o:validateLogin><o:userName>&lol9;</o:userName><o:password>b</o:password></o:validateLogin>");
    QTest::newRow("billion laughs") << laughs << 500 << "document type declarations are not accepted";
    // The tags are balanced, so the XML is well-formed and only its depth of 5000 can be the
    // reason for refusal. A reader that recursed without a limit could run out of stack here.
    QTest::newRow("deep nesting") << wrap(QByteArray("<a>").repeated(5000) +
                                          QByteArray("</a>").repeated(5000))
                                  << 500 << "nested deeper than";
    QTest::newRow("not an envelope") << QByteArray("<validateLogin/>") << 500 << "not a SOAP envelope";
    QTest::newRow("SOAP 1.2")
        << QByteArray(
               "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/></s:Envelope>")
        << 500 << "SOAP 1.2";
    QTest::newRow("empty body") << wrap("") << 500 << "names no operation";
    QTest::newRow("unknown operation")
        << wrap("<o:DropEverything/>") << 500 << "Unknown operation \"DropEverything\"";
    QTest::newRow("missing argument") << wrap("<o:validateLogin><o:userName>a</o:userName></o:validateLogin>")
                                      << 500 << "Missing argument \"password\" of operation validateLogin";
    QTest::newRow("integer not a number")
        << wrap("<o:GetConnections><o:userId>abc</o:userId></o:GetConnections>") << 500
        << "\"userId\" of operation GetConnections must be an integer";
    // 99999999999 consists of digits only but is above 2147483647, the largest 32-bit integer. It
    // must be refused and not wrapped into some other user's id.
    QTest::newRow("integer too large")
        << wrap("<o:GetConnections><o:userId>99999999999</o:userId></o:GetConnections>") << 500
        << "must be an integer";
    QTest::newRow("connection id with a fraction")
        << wrap("<o:DeleteConnection><o:connection><o:CONNECTION_ID>1.5</o:CONNECTION_ID></o:connection>"
                "</o:DeleteConnection>")
        << 500
        << "Field CONNECTION_ID of argument \"connection\" of operation DeleteConnection must be a whole "
           "number";
    QTest::newRow("record given as text")
        << wrap("<o:CreateConnection><o:connection>hello</o:connection></o:CreateConnection>") << 500
        << "must be a ConnectionInfoVO record";
    QTest::newRow("element where text belongs")
        << wrap("<o:validateLogin><o:userName><b>a</b></o:userName><o:password>b</o:password></"
                "o:validateLogin>")
        << 500 << "holds elements where a value was expected";
    // This is 65537 bytes, one more than the cap that badRequestsGiveFaults sets. The size here,
    // that cap and the number in the expected text have to change together.
    QTest::newRow("over the size cap")
        << QByteArray(64 * 1024 + 1, ' ') << 413 << "larger than the limit of 65536 bytes";
}

void TestGatewaySoap::badRequestsGiveFaults()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, fault);
    HttpLimits limits;
    // A small cap keeps the oversized request small. It is still well above the other bodies, the
    // largest being the nested one at about 35,000 bytes.
    limits.maxBodyBytes = 64 * 1024;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    SoapCaller caller(gw.port());
    const SoapReply reply = caller.postRaw(body.toStdString());
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.faultString.contains(fault), qPrintable(reply.faultString));
    QVERIFY(reply.body.find("<faultcode>soap:") != std::string::npos);
    QVERIFY(reply.body.find("root:") == std::string::npos); // no entity was ever resolved

    // Still serving, on a new connection.
    SoapCaller after(gw.port());
    QCOMPARE(after.post(QStringLiteral("ValidateServerUrl"), QString()).returnText, QStringLiteral("true"));
}

// Each row is a complete byte sequence for the socket and the start of the status line expected
// back. In these cases the gateway decides from the request line and the headers.
void TestGatewaySoap::httpRefusalsCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    const std::string body = envelope("ValidateServerUrl", QString()).toStdString();
    // Each request is followed by a second one on the same connection: it must never be answered,
    // since the refused request's body (or what follows it) is not read as a request.
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    // Content-Length covers the second request exactly, so by HTTP those bytes are the body of the
    // PUT. A server that refused the PUT but went on reading the connection would take them for a
    // new request.
    QTest::newRow("PUT") << QByteArray::fromStdString("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                      std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled)
                         << QByteArray("HTTP/1.1 405");
    QTest::newRow("HEAD with a body")
        << QByteArray::fromStdString("HEAD / HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                     std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled)
        << QByteArray("HTTP/1.1 405");
    QTest::newRow("chunked body")
        << QByteArray::fromStdString(
               "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
               "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\nTransfer-Encoding: chunked\r\n\r\n"
               "24\r\n" +
               smuggled + "\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 411");
    // With no length given, the server cannot know whether the bytes after the blank line are a
    // body or the next request. It has to answer 411 and close instead of choosing.
    QTest::newRow("no Content-Length")
        << QByteArray::fromStdString("POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\n\r\n" +
                                     smuggled)
        << QByteArray("HTTP/1.1 411");
    // The body is only announced, so the answer must come from the header alone. A server that
    // first waited for 300000000 bytes would never send it.
    QTest::newRow("declared length over the cap, body never sent")
        << QByteArray::fromStdString(
               "POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
               "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\nContent-Length: 300000000\r\n\r\n")
        << QByteArray("HTTP/1.1 413");
    // The client waits for permission before it sends its body. The refusal must come in place of
    // "100 Continue"; an interim answer would add a second status line, which the test counts.
    QTest::newRow("asks to continue with a body over the cap")
        << QByteArray::fromStdString("POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\nExpect: 100-continue\r\n"
                                     "Content-Length: 300000000\r\n\r\n")
        << QByteArray("HTTP/1.1 413");
    QTest::newRow("form content type")
        << QByteArray::fromStdString(
               soapPost(smuggled, "SOAPAction: \"x\"\r\nContent-Type: application/x-www-form-urlencoded\r\n"))
        << QByteArray("HTTP/1.1 415");
    QTest::newRow("no SOAPAction") << QByteArray::fromStdString(
                                          soapPost(smuggled, "Content-Type: text/xml\r\n"))
                                   << QByteArray("HTTP/1.1 400");
    QTest::newRow("GET with a body") << QByteArray::fromStdString(
                                            "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                            std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled)
                                     << QByteArray("HTTP/1.1 400");
    // Two different lengths leave it open where the request ends: after 5 bytes or after the whole
    // envelope. The body is a valid call, so answering it would mean that one of the lengths had
    // been chosen.
    QTest::newRow("conflicting lengths")
        << QByteArray::fromStdString("POST /VAZEdaZor/DOVEdivizEduZidIduredev HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: text/xml\r\nSOAPAction: \"x\"\r\nContent-Length: 5\r\n"
                                     "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body)
        << QByteArray("HTTP/1.1 400");
}

// Sends the bytes through a plain socket, because an HTTP client library would correct or refuse
// such requests itself.
void TestGatewaySoap::httpRefusalsCloseTheConnection()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    HttpLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    const RawExchange exchange = rawExchange(gw.port(), request.toStdString());
    const QByteArray response = QByteArray::fromStdString(exchange.response);
    QVERIFY2(response.startsWith(statusLine), response.left(200).constData());
    QVERIFY(exchange.closedByServer);
    // One status line in the whole response means one answer. An answer to the second request
    // would bring another, even if it was only a 404.
    QCOMPARE(response.count("HTTP/1.1 "), 1);
    QVERIFY(!response.contains("smuggled"));
    QVERIFY(response.contains("Connection: close"));

    // Only the one connection is given up: the next one is served normally.
    const RawExchange next = rawExchange(gw.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY(next.response.rfind("HTTP/1.1 200", 0) == 0);
}

void TestGatewaySoap::headerFloodIsCutOff()
{
    HttpLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    // Header lines without end: the server must stop reading and drop the connection long before
    // the client runs out of lines, instead of keeping every line in memory.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(gw.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // If the server just stops reading, send() blocks once the buffers are full. After five
    // seconds it fails instead, the loop ends, and this counts as cut off just as a closed
    // connection does.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // The first send opens the request and each later one adds a filler line. The blank line that
    // would end the headers is never sent, so the server cannot treat the request as complete.
    std::string line = "GET / HTTP/1.1\r\nHost: x\r\n";
    // The end of the test's patience: 64 MiB is about 66,000 filler lines of 1012 bytes each.
    constexpr std::size_t total = 64 * 1024 * 1024;
    std::size_t sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL is needed because writing to a connection the server has closed would
        // otherwise raise SIGPIPE and end the test program. With it, send() returns -1 and the
        // loop stops.
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
        line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    }
    ::close(fd);
    // sent counts the bytes the system accepted, including those still in socket buffers, so it
    // can be higher than what the server read. Only reaching the full total is a failure.
    QVERIFY2(sent < total, qPrintable(QStringLiteral("%1 bytes of headers were taken").arg(sent)));
    SoapCaller after(gw.port());
    QCOMPARE(after.post(QStringLiteral("ValidateServerUrl"), QString()).returnText, QStringLiteral("true"));
}

// Header lines cost the server many times their size on the wire, so they must not share the
// body's much larger cap; a body that size still gets through.
void TestGatewaySoap::headersGetTheirOwnBudget()
{
    TestGateway gw; // the default 1 MiB body cap
    QVERIFY(gw.ready());
    std::string headers;
    // Each line is 6 bytes, so 1 MiB takes 174,763 of them. Many short lines are the costly case,
    // since each one becomes a header of its own.
    while (headers.size() < 1024 * 1024)
        headers += "a: b\r\n";
    const RawExchange flooded =
        rawExchange(gw.port(), "GET / HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
    // Any outcome but success will do: an error status passes, and so does a connection dropped
    // without an answer.
    QVERIFY2(flooded.response.rfind("HTTP/1.1 200", 0) != 0, flooded.response.substr(0, 200).c_str());

    std::string body = envelope("ValidateServerUrl", QString()).toStdString();
    // Fills the body up to exactly the default cap. White space after the root element is allowed
    // in XML, so the call stays valid and only its size changes. The envelope must be shorter than
    // the cap, or the unsigned subtraction would wrap around.
    body += std::string(HttpLimits{}.maxBodyBytes - body.size(), ' ');
    const RawExchange large =
        rawExchange(gw.port(), soapPost(body, "SOAPAction: \"x\"\r\nContent-Type: text/xml\r\n"
                                              "Connection: close\r\n"));
    QVERIFY2(large.response.rfind("HTTP/1.1 200", 0) == 0, large.response.substr(0, 200).c_str());
    QVERIFY(large.response.find("true") != std::string::npos);
}

// Four users with eight clients each create, rename, delete and list at the same time. Afterwards
// each user's list must hold exactly the names worked out beforehand.
void TestGatewaySoap::concurrentClientsLoseAndDuplicateNothing()
{
    HttpLimits limits;
    // There are 4 times 8, or 32, clients at once, so 40 workers leave some to spare. With fewer
    // workers than clients, some would wait for others to finish and less would run in parallel.
    limits.workers = 40; // a keep-alive client holds a worker; size the pool for all of them
    TestGateway gw(limits);
    QVERIFY(gw.ready());
    constexpr int users = 4;
    constexpr int clientsPerUser = 8;
    constexpr int profilesPerClient = 12;
    QList<qint64> ids;
    for (int u = 0; u < users; ++u)
        ids << gw.addUser(QStringLiteral("user%1").arg(u), QStringLiteral("pw%1").arg(u));

    // Each client creates its profiles, renames every second one and deletes every third one.
    std::vector<QSet<QString>> expected(users);
    // One slot per client, all made before the first thread starts. Each thread writes only its
    // own slot and the vector never grows, so no lock is needed.
    std::vector<QString> failures(users * clientsPerUser);
    std::vector<std::thread> threads;
    for (int u = 0; u < users; ++u) {
        for (int c = 0; c < clientsPerUser; ++c) {
            for (int i = 0; i < profilesPerClient; ++i) {
                // Leaves out the profiles the client will delete. Of the numbers 0 to 11 this
                // keeps 1, 2, 4, 5, 7, 8, 10 and 11, and the even ones are renamed, which makes 8
                // names per client and 64 per user.
                if (i % 3 == 0)
                    continue;
                expected[std::size_t(u)]
                    << (i % 2 == 0 ? QStringLiteral("c%1-p%2-renamed") : QStringLiteral("c%1-p%2"))
                           .arg(c)
                           .arg(i);
            }
            // u and c are copied, since the loops change them while the thread runs. Everything
            // else is taken by reference and stays alive because the threads are joined before the
            // function returns.
            threads.emplace_back([&, u, c] {
                QString &failure = failures[std::size_t(u * clientsPerUser + c)];
                SoapCaller caller(gw.port());
                const qint64 id = ids[u];
                SoapReply loginReply;
                // A failed check macro would only return from this lambda, so a client stores its
                // message and stops, and the main thread reports it after the join.
                if (caller.login(QStringLiteral("user%1").arg(u), QStringLiteral("pw%1").arg(u),
                                 &loginReply) != id) {
                    failure = QStringLiteral("login failed: %1 %2 %3")
                                  .arg(loginReply.status)
                                  .arg(QString::fromStdString(loginReply.transportError), loginReply.error());
                    return;
                }
                for (int i = 0; i < profilesPerClient; ++i) {
                    ConnectionProfile p = fullProfile(QStringLiteral("concurrent"));
                    p.USERGUID = id;
                    p.CONNECTION_NAME = QStringLiteral("c%1-p%2").arg(c).arg(i);
                    SoapReply reply;
                    // The new id is kept in the record, so that the second save below edits this
                    // profile instead of adding another.
                    p.CONNECTION_ID = caller.save(p, &reply);
                    if (p.CONNECTION_ID == 0) {
                        failure = QStringLiteral("create: %1 %2").arg(reply.status).arg(reply.error());
                        return;
                    }
                    if (i % 2 == 0) {
                        p.CONNECTION_NAME += QLatin1String("-renamed");
                        if (caller.save(p, &reply) != p.CONNECTION_ID) {
                            failure = QStringLiteral("edit: %1").arg(reply.error());
                            return;
                        }
                    }
                    // Numbers 0 and 6 are both renamed and deleted, so a delete right after an
                    // edit is covered too.
                    if (i % 3 == 0 && !caller.remove(p.CONNECTION_ID, id).error().isEmpty()) {
                        failure = QStringLiteral("delete failed");
                        return;
                    }
                    (void)caller.list(id);
                }
            });
        }
    }
    // All threads are joined before any result is checked. A failing QVERIFY2 returns from the
    // function, and destroying a thread that is still joinable would end the whole program.
    for (std::thread &t : threads)
        t.join();
    for (const QString &failure : failures)
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (int u = 0; u < users; ++u) {
        SoapCaller caller(gw.port());
        QCOMPARE(caller.login(QStringLiteral("user%1").arg(u), QStringLiteral("pw%1").arg(u)), ids[u]);
        const QList<ConnectionProfile> listed = caller.list(ids[u]);
        QStringList names;
        QSet<qint64> profileIds;
        for (const ConnectionProfile &p : listed) {
            names << p.CONNECTION_NAME;
            profileIds << p.CONNECTION_ID;
        }
        // A set drops repeats, so equal sizes mean that no id appears twice in the list.
        QCOMPARE(profileIds.size(), listed.size());
        QCOMPARE(QSet<QString>(names.begin(), names.end()), expected[std::size_t(u)]);
        // The sets above would hide a name that was stored twice; the plain count of 64 does not.
        QCOMPARE(names.size(), expected[std::size_t(u)].size());
    }
}

// A list that did not change is written once per form and sent again: it must be byte for byte
// the list written afresh, in each form, however the requests of the two forms interleave, and
// an edit must show in the next one.
void TestGatewaySoap::aRepeatedListIsTheSameAndFollowsAnEdit()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller escaped(gw.port());
    QCOMPARE(escaped.login(QStringLiteral("alice"), alicePassword), id);
    SoapCaller inlined(gw.port());
    // Both callers use one session and ask for the same list, so the form of the reply is the only
    // difference between them.
    inlined.cookie = escaped.cookie;
    inlined.inlineDocuments = true;
    ConnectionProfile p = fullProfile(QStringLiteral("first"));
    p.USERGUID = id;
    p.CONNECTION_ID = escaped.save(p);
    QVERIFY(p.CONNECTION_ID > 0);

    SoapReply firstEscaped, firstInline, again;
    QCOMPARE(escaped.list(id, &firstEscaped).size(), 1);
    QCOMPARE(inlined.list(id, &firstInline).size(), 1);
    // The default form carries the document as escaped text, and the inline form carries it as
    // real elements. Checking both first makes sure that the comparisons below deal with two
    // different forms.
    QVERIFY(firstEscaped.body.find("&lt;Connections") != std::string::npos);
    QVERIFY(firstInline.body.find("<Connections") != std::string::npos);
    // The forms take turns, so each repeat follows a reply in the other form. A stored reply that
    // was not kept apart by form would come back in the wrong one.
    for (int round = 0; round < 2; ++round) {
        (void)escaped.list(id, &again);
        QCOMPARE(again.body, firstEscaped.body);
        (void)inlined.list(id, &again);
        QCOMPARE(again.body, firstInline.body);
    }
    // The new name contains markup characters on purpose. Inline, the & is written as &amp;, and
    // in the escaped form that text is escaped once more to &amp;amp;, yet both must read back as
    // the same name.
    p.CONNECTION_NAME = QStringLiteral("renamed <&> list");
    QCOMPARE(escaped.save(p), p.CONNECTION_ID);
    // The edit went through the escaped caller, and the inline one is asked first. Each form has
    // its own stored reply, so both have to be checked for the old name.
    for (SoapCaller *caller : {&inlined, &escaped}) {
        const QList<ConnectionProfile> listed = caller->list(id, &again);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).CONNECTION_NAME, p.CONNECTION_NAME);
    }
}

// Makes four requests and then reads the log by position: login, save, list and a path with an
// encoded line break. Adding a request before these checks would shift the positions.
void TestGatewaySoap::accessLogHoldsNoSecrets()
{
    TestGateway gw;
    QVERIFY(gw.ready());
    const qint64 id = gw.addUser(QStringLiteral("alice"), alicePassword);
    SoapCaller caller(gw.port());
    QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), id);
    ConnectionProfile p = fullProfile(QStringLiteral("logged"));
    p.USERGUID = id;
    QVERIFY(caller.save(p) > 0);
    (void)caller.list(id);
    (void)caller.get("/%0D%0Aforged%20line");
    // A line is written once its reply has gone out, so it may trail the reply a little.
    QTRY_COMPARE(gw.log().size(), 4);
    const QStringList log = gw.log();
    QVERIFY(log.at(0).contains(QLatin1String(" POST /VAZEdaZor/DOVEdivizEduZidIduredev validateLogin 200 ")));
    QVERIFY(log.at(1).contains(QLatin1String(" CreateConnection 200 ")));
    // The path contains an encoded carriage return and line feed. Written out raw, they would
    // start a new line that looks like a genuine entry, so they appear as visible escapes and the
    // log keeps one line per request.
    QVERIFY(log.at(3).contains(QLatin1String("\\x0d\\x0aforged")));
    // The whole shape, which log readers parse: UTC time to the millisecond, address, method,
    // path, operation, status, body bytes, duration.
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^(\\S+) 127\\.0\\.0\\.1 POST /VAZEdaZor/DOVEdivizEduZidIduredev "
                                          "GetConnections 200 [1-9]\\d* \\d+\\.\\dms$"))
            .match(log.at(2));
    QVERIFY2(line.hasMatch(), qPrintable(log.at(2)));
    const QDateTime at = QDateTime::fromString(line.captured(1), Qt::ISODateWithMs);
    // A time like 2031-05-06T07:08:09.123Z has 24 characters: 10 for the date, the T, 12 for the
    // time with milliseconds, and the Z. The fixed length catches a dropped fraction, which would
    // still parse.
    QVERIFY2(at.isValid() && line.captured(1).endsWith(QLatin1Char('Z')) && line.captured(1).size() == 24,
             qPrintable(line.captured(1)));
    // The logged time may differ from now by up to a minute, which leaves room for a slow machine
    // but would show local time logged as UTC in a zone an hour away.
    QVERIFY(qAbs(at.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
    // A request that is no SOAP call has a dash where the operation would stand, so the number of
    // fields stays the same. The encoded space is logged as a plain space.
    QVERIFY2(log.at(3).contains(QLatin1String(" GET /\\x0d\\x0aforged line - 404 ")), qPrintable(log.at(3)));
    const QString all = log.join(QLatin1Char('\n'));
    // Searches the whole log for the three secrets that passed through the gateway: the login
    // password, the profile's database password and the session token.
    QVERIFY(!all.contains(alicePassword));
    QVERIFY(!all.contains(p.DB_USER_PASSWORD));
    QVERIFY(!all.contains(QString::fromStdString(caller.cookie)));
}

// Creates a QCoreApplication, so the tests run without a display. The moc file is included below
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestGatewaySoap)
#include "tst_gateway_soap.moc"
