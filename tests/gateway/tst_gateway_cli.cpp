// The ornavel-gateway command line: user administration, configuration, TLS and a clean stop.

#include "GatewayProcess.h"
#include "GatewayTestSupport.h"

#include "http/ServerConfig.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace gatewaytest;

namespace {

// One request over TLS, with the server's certificate checked against the test's own.
std::optional<HttpResult> tlsRequest(int port, const QString &caFile, boost::beast::http::verb method,
                                     const std::string &target, const std::string &body = {},
                                     const Headers &headers = {})
{
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    // The io context is not run anywhere: each call on the stream below is a blocking one that
    // reports through ec. A failure at any step gives nullopt, so a caller can tell "no answer
    // came over TLS" apart from an HTTP error status, which is returned as an ordinary result.
    net::io_context io;
    net::ssl::context ctx(net::ssl::context::tls_client);
    // The certificates the tests make are self-signed, so the file serves as its own trust anchor.
    // With verify_peer set, the handshake fails if the server presents a certificate that does not
    // lead back to this file, and the caller gets nullopt.
    ctx.load_verify_file(caFile.toStdString());
    ctx.set_verify_mode(net::ssl::verify_peer);
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream(io, ctx);
    boost::beast::error_code ec;
    boost::beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(20));
    boost::beast::get_lowest_layer(stream).connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (!ec)
        stream.handshake(net::ssl::stream_base::client, ec);
    if (ec)
        return std::nullopt;
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto &h : headers)
        req.set(h.first, h.second);
    if (method == http::verb::post)
        req.body() = body;
    // This has to follow the assignment of the body, because it works out Content-Length from what
    // the body holds at this moment. A body set later would go out with the wrong length.
    req.prepare_payload();
    http::write(stream, req, ec);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    if (!ec)
        http::read(stream, buffer, res, ec);
    // A reply counts only when it was read to its end. A connection closed halfway sets ec, and
    // the part already received is dropped.
    if (ec)
        return std::nullopt;
    HttpResult result;
    result.status = int(res.result_int());
    result.body = res.body();
    for (const auto &f : res)
        result.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    return result;
}

// Tests add this to the command line so that the gateway works in their temporary folder and not
// in a default one.
QStringList dataArgs(const QString &data)
{
    return {QStringLiteral("--data"), data};
}

// Runs one user command to its end, with input as its standard input: user({"add", "alice"}, d,
// "pw\n") runs "user add alice --data d" and pipes in one line. Here standard input is not a
// terminal, which is the difference from runAtTerminal.
ProcessResult user(const QStringList &args, const QString &data, const QByteArray &input = {})
{
    return runGateway(QStringList{QStringLiteral("user")} + args + dataArgs(data), input);
}

// The gateway with a terminal for its standard input, as an administrator types at it; the typed
// text ends with the terminal's end-of-file, so a question too many ends instead of hanging.
ProcessResult runAtTerminal(const QStringList &args, const QByteArray &typed)
{
    ProcessResult result;
    // O_NOCTTY, here and on the slave side, keeps the test process from taking the new terminal as
    // its controlling one. If any step of the set-up fails, the result is returned as it was
    // constructed, without a process having been started.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return result;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // The slave is opened before the start so that the child inherits it. O_CLOEXEC closes this
    // descriptor when the gateway is executed, while the copy made by dup2 stays open, since dup2
    // does not carry the flag over. The gateway thus sees the terminal as descriptor 0 alone.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return result;
    }
    QProcess process;
    // The modifier runs in the child after QProcess has set up its own channels and before the
    // program is executed, so it replaces the standard input pipe. Output and error remain pipes
    // and can be read separately below. Only async-signal-safe calls such as dup2 belong in it.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    process.start(gatewayExecutable(), args);
    ::close(slave);
    // A terminal takes this character as end-of-file only at the start of a line; after a partial
    // line it merely hands that part over. The typed text therefore has to end with a newline, as
    // it does in the rows that come here.
    const QByteArray input = typed + "\x04";
    // The whole text is written ahead at once and waits in the terminal until the gateway asks for
    // it. A short write counts as a failure: the gateway is then not waited for, and the clean-up
    // below ends it.
    if (process.waitForStarted(10000) &&
        ::write(master, input.constData(), size_t(input.size())) == input.size()) {
        process.closeWriteChannel();
        if (process.waitForFinished(60000)) {
            // A crash becomes -1, which no test expects, so it cannot pass for an ordinary failure
            // with exit code 1.
            result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            result.out = QString::fromUtf8(process.readAllStandardOutput());
            result.err = QString::fromUtf8(process.readAllStandardError());
        }
    }
    // Reached with a live process when a wait ran out or the write fell short. It is killed and
    // waited for before the master is closed, because closing the master hangs up the terminal
    // under a process that still uses it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    ::close(master);
    return result;
}

// True only if the file could be opened and took the whole content. The QFile is closed on return,
// which flushes it, so a gateway started afterwards reads the complete file.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test: it supplies the rows for the slot of the same name, which then runs once for each row.
// Each test slot makes its own temporary folder, so no test depends on what another left behind.
class TestGatewayCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userAdministration();
    void passwordChangeKeepsAndResetLosesSavedPasswords();
    void commandLine_data();
    void commandLine();
    void listenFailureNamesTheCause();
    void passwordPrompts_data();
    void passwordPrompts();
    void badConfiguration_data();
    void badConfiguration();
    void defaultsAreTheServicesOwn();
    void settingsReachTheirOptions_data();
    void settingsReachTheirOptions();
    void servesFromConfigurationAndStopsOnSignal();
    void configuredSessionCapHolds();
    void servesTls();
    void trickledTlsHandshakeIsCutOff();
};

void TestGatewayCli::userAdministration()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    // The password is read from standard input, one line of it. Neither output stream may repeat
    // it, on success included, which is what the check below on both streams holds to.
    ProcessResult r = user({QStringLiteral("add"), QStringLiteral("alice")}, data, "first-pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QLatin1String("Added user alice")));
    QVERIFY(!r.out.contains(QLatin1String("first-pw")) && !r.err.contains(QLatin1String("first-pw")));
    // A line ending in CR LF, as a file from another system may have, is accepted as well.
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("bob")}, data, "bob-pass\r\n").exitCode, 0);

    // The name is taken, so nothing may be added. Here it is enough that some message appears; its
    // exact wording is checked in passwordPrompts.
    r = user({QStringLiteral("add"), QStringLiteral("alice")}, data, "again\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.err.isEmpty());
    r = user({QStringLiteral("add"), QStringLiteral("carol")}, data, "");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QLatin1String("no password")));

    // The list has one line per user, the id and the name with a tab between. The complete output
    // is compared, so a leftover from the refused second alice or from carol would show up here.
    r = user({QStringLiteral("list")}, data);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("1\talice\n2\tbob\n"));

    QCOMPARE(user({QStringLiteral("remove"), QStringLiteral("bob")}, data).exitCode, 0);
    // Removing the same name again is a failure, not a silent success, because the user is already
    // gone.
    QCOMPARE(user({QStringLiteral("remove"), QStringLiteral("bob")}, data).exitCode, 1);
    QCOMPARE(user({QStringLiteral("list")}, data).out, QStringLiteral("1\talice\n"));

    // The store file holds no password in the clear, and is private to its owner.
    QFile store(data + QLatin1String("/gateway.sqlite"));
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(!store.readAll().contains("first-pw"));
    // The permissions looked at are those of the data folder: neither the group nor others may
    // read it.
    QVERIFY(!(QFileInfo(data).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
}

void TestGatewayCli::passwordChangeKeepsAndResetLosesSavedPasswords()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("alice")}, data, "old-pass\n").exitCode, 0);
    // Port 0 lets the system choose a free port, so parallel test runs do not collide. The port
    // actually used is asked from the running gateway afterwards.
    const QStringList serve{QStringLiteral("--data"), data, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:0")};

    // Logs in through a running gateway, saves a profile if the user has none, stops the gateway
    // and then reads the stored database password directly. Only the first call creates the
    // profile, so the later ones report what survived a password change. The texts in angle
    // brackets name the step that failed and cannot be mistaken for a stored password.
    const auto savedPassword = [&](const QString &loginPassword) -> QString {
        {
            ServingGateway gateway;
            if (!gateway.start(serve))
                return QStringLiteral("<no server>");
            SoapCaller caller(gateway.port());
            const qint64 id = caller.login(QStringLiteral("alice"), loginPassword);
            if (id == 0)
                return QStringLiteral("<login failed>");
            // An existing profile is left alone. Saving again on each call would put the password
            // back and hide exactly the loss that the last check of this test looks for.
            if (caller.list(id).isEmpty()) {
                ConnectionProfile p = fullProfile(QStringLiteral("kept"));
                p.USERGUID = id;
                p.DB_USER_PASSWORD = QStringLiteral("db-secret");
                (void)caller.save(p);
            }
            // The server has to be finished before the same store is opened in this process, so
            // that what is read is the state it left behind.
            gateway.stop();
        }
        // No list sends the password: the store, opened as the gateway opens it, says what it keeps.
        GatewayOptions options;
        options.store.dataDir = data;
        const auto services = GatewayServices::open(options);
        if (!services.ok())
            return services.message();
        // This is a second login, inside the test process, with the same password as before.
        // Listing profiles takes a session, and a session is reached through the token that login
        // returns. If either step fails, session stays empty and the outcome is "<no profile>".
        const auto login = services.value()->authenticator().login(
            QStringLiteral("alice"), loginPassword.toUtf8(), QStringLiteral("127.0.0.1"));
        const std::optional<SessionInfo> session =
            login.ok() ? services.value()->sessions().touch(login.value().token) : std::nullopt;
        const auto list = session ? services.value()->profiles().list(*session)
                                  : Result<QList<ConnectionProfile>>(Error{ErrorKind::Invalid, {}});
        // A profile that is still there but has lost its password gives an empty string, and no
        // profile at all gives the text in brackets. The check after the reset relies on that
        // difference.
        return list.ok() && !list.value().isEmpty() ? list.value().first().DB_USER_PASSWORD
                                                    : QStringLiteral("<no profile>");
    };
    QCOMPARE(savedPassword(QStringLiteral("old-pass")), QStringLiteral("db-secret"));

    // When piped, passwd reads two lines, the current password and then the new one, without a
    // repeat. A wrong first line fails the command, and the following change, which still takes
    // old-pass, shows that the failed attempt altered nothing.
    ProcessResult r = user({QStringLiteral("passwd"), QStringLiteral("alice")}, data, "wrong\nnew-pass\n");
    QCOMPARE(r.exitCode, 1);
    r = user({QStringLiteral("passwd"), QStringLiteral("alice")}, data, "old-pass\nnew-pass\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(savedPassword(QStringLiteral("old-pass")), QStringLiteral("<login failed>"));
    // The password changed but the saved secret can still be read: passwd knows the old password
    // and can carry the saved ones over to the new one.
    QCOMPARE(savedPassword(QStringLiteral("new-pass")), QStringLiteral("db-secret"));

    // An administrator's reset cannot open the old data key: it says what is lost.
    r = user({QStringLiteral("reset"), QStringLiteral("alice")}, data, "reset-pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QLatin1String("lost")), qPrintable(r.out));
    // One profile was saved above, so the count of lost passwords in the message is 1.
    QVERIFY(r.out.contains(QLatin1String("1")));
    // The empty result means that the profile itself survived the reset and only its database
    // password is gone.
    QCOMPARE(savedPassword(QStringLiteral("reset-pw")), QString());
}

void TestGatewayCli::commandLine_data()
{
    // Each row gives the arguments, the exit code, texts standard output must and must not
    // contain, and the start of the error message. The data folder is not part of args, since
    // commandLine() appends it. An error text is matched right behind the program's name, so it
    // has to be written from its first word.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outHas");
    QTest::addColumn<QStringList>("outLacks");
    QTest::addColumn<QString>("errHas");
    // The three ways to ask for general help share this list, so a new command added here is
    // required of all of them.
    const QStringList everyCommand{"Usage: ornavel-gateway COMMAND",
                                   "serve [--config FILE]",
                                   "user add NAME",
                                   "user list",
                                   "user remove NAME",
                                   "user passwd NAME",
                                   "user reset NAME",
                                   "store migrate",
                                   "store init-key FILE",
                                   "demo [--config FILE]",
                                   "--listen HOST:PORT",
                                   "--version",
                                   "Exit status:",
                                   "  2  a usage error"};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << everyCommand << QStringList() << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << everyCommand << QStringList() << QString();
    QTest::newRow("help") << QStringList{"help"} << 0 << everyCommand << QStringList() << QString();
    QTest::newRow("serve --help") << QStringList{"serve", "--help"} << 0
                                  << QStringList{"ornavel-gateway serve [--config FILE] [--listen HOST:PORT]",
                                                 "--data DIR", "Exit status:"}
                                  << QStringList{"user add NAME", "Passwords are read"} << QString();
    QTest::newRow("user add --help") << QStringList{"user", "add", "--help"} << 0
                                     << QStringList{"user add NAME", "at least 8 characters", "Exit status:"}
                                     << QStringList{"serve [", "user reset NAME"} << QString();
    // Help wins wherever it stands among the arguments. The words around it still choose the
    // topic: user and passwd narrow the text to that one command, and the name alice is ignored.
    QTest::newRow("user --help, a name given")
        << QStringList{"user", "--help", "passwd", "alice"} << 0 << QStringList{"user passwd NAME"}
        << QStringList{"user add NAME", "serve ["} << QString();
    QTest::newRow("user -h") << QStringList{"user", "-h"} << 0
                             << QStringList{"user add NAME", "user list", "user remove", "user passwd",
                                            "user reset"}
                             << QStringList{"serve [", "demo ["} << QString();
    QTest::newRow("help demo") << QStringList{"help", "demo"} << 0 << QStringList{"demo [--config FILE]"}
                               << QStringList{"user add NAME"} << QString();
    // Asking for help also wins over a mistake on the same line: --port alone is a usage error
    // with exit code 2, as a later row shows, but here the result is the help for serve and exit
    // code 0.
    QTest::newRow("help after a bad option")
        << QStringList{"serve", "--port", "1", "--help"} << 0 << QStringList{"serve [--config FILE]"}
        << QStringList() << QString();
    // The expected path begins with /data because commandLine() names its folder that way. The
    // version number is part of the text, so this row has to change together with the schema.
    QTest::newRow("store migrate on a new data folder")
        << QStringList{"store", "migrate"} << 0 << QStringList{"/data/gateway.sqlite is at schema version 4."}
        << QStringList() << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringList{QStringLiteral("ornavel-gateway %1\n").arg(ORNAVEL_VERSION)}
                               << QStringList{"Usage"} << QString();
    QTest::newRow("serve --version")
        << QStringList{"serve", "--version"} << 0
        << QStringList{QStringLiteral("ornavel-gateway %1\n").arg(ORNAVEL_VERSION)} << QStringList()
        << QString();

    // Usage errors say what is wrong on standard error, and leave standard output alone.
    QTest::newRow("nothing") << QStringList() << 2 << QStringList() << QStringList{"Usage"}
                             << "a command is needed";
    QTest::newRow("unknown command") << QStringList{"start"} << 2 << QStringList() << QStringList{"Usage"}
                                     << "unknown command start";
    // Help on a known command succeeds, but a topic that does not exist is a usage error, and its
    // wording differs from that for running an unknown command.
    QTest::newRow("help on an unknown command") << QStringList{"help", "start"} << 2 << QStringList()
                                                << QStringList{"Usage"} << "there is no command start";
    QTest::newRow("user without command")
        << QStringList{"user"} << 2 << QStringList() << QStringList() << "user needs a command";
    QTest::newRow("store without command")
        << QStringList{"store"} << 2 << QStringList() << QStringList() << "store needs a command: migrate";
    QTest::newRow("init-key without a file") << QStringList{"store", "init-key"} << 2 << QStringList()
                                             << QStringList() << "store init-key needs exactly one file name";
    QTest::newRow("unknown store command") << QStringList{"store", "drop"} << 2 << QStringList()
                                           << QStringList() << "unknown store command drop";
    QTest::newRow("add without name") << QStringList{"user", "add"} << 2 << QStringList() << QStringList()
                                      << "user add needs exactly one user name";
    // A password is not accepted as an argument. The extra word makes two names where one is
    // allowed, and the message does not need to know what the word was meant to be.
    QTest::newRow("password on the command line")
        << QStringList{"user", "add", "alice", "secret"} << 2 << QStringList() << QStringList()
        << "user add needs exactly one user name";
    QTest::newRow("unknown option") << QStringList{"serve", "--port", "1"} << 2 << QStringList()
                                    << QStringList() << "unknown option --port";
    // With the data folder appended, the gateway really gets "serve --config --data DIR". The
    // value is missing although another word follows: an option is not taken as the value of the
    // one before it.
    QTest::newRow("option without value") << QStringList{"serve", "--config"} << 2 << QStringList()
                                          << QStringList() << "--config needs a value";
    // 99999 lies above 65535, the highest port there is, so the address is refused while the
    // arguments are read and no listening is attempted.
    QTest::newRow("bad listen address") << QStringList{"serve", "--listen", "127.0.0.1:99999"} << 2
                                        << QStringList() << QStringList() << "--listen must be HOST:PORT";
    QTest::newRow("listen address without port")
        << QStringList{"serve", "--listen", "127.0.0.1"} << 2 << QStringList() << QStringList()
        << "--listen must be HOST:PORT with a port number";
}

void TestGatewayCli::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outHas);
    QFETCH(QStringList, outLacks);
    QFETCH(QString, errHas);
    QTemporaryDir dir;
    // Every row gets a fresh data folder that does not exist yet, the usage errors included. The
    // row "nothing" therefore means options without a command, not an entirely empty command line.
    const ProcessResult r = runGateway(args + dataArgs(dir.filePath(QStringLiteral("data"))));
    QCOMPARE(r.exitCode, exitCode);
    for (const QString &text : outHas)
        QVERIFY2(r.out.contains(text), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(text, r.out)));
    for (const QString &text : outLacks)
        QVERIFY2(!r.out.contains(text), qPrintable(QStringLiteral("\"%1\" in:\n%2").arg(text, r.out)));
    // The two streams exclude each other: success leaves standard error empty, and a usage error
    // leaves standard output empty, so a script can use the output without filtering it.
    if (exitCode == 0) {
        QCOMPARE(r.err, QString());
    } else {
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.startsWith(QLatin1String("ornavel-gateway: ") + errHas), qPrintable(r.err));
    }
}

// A port that is taken stops serve at once, with the system's reason, as a failure while running.
void TestGatewayCli::listenFailureNamesTheCause()
{
    // The test occupies a port itself instead of hoping that a fixed one is in use. The zeroed
    // sockaddr_in asks for port 0, so the system picks one, and getsockname below reads back
    // which. The socket listens and stays open until the gateway has ended; otherwise the port
    // might be free again when serve tries it.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(taken, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(taken, 1), 0);
    socklen_t length = sizeof addr;
    QCOMPARE(::getsockname(taken, reinterpret_cast<sockaddr *>(&addr), &length), 0);
    const int port = ntohs(addr.sin_port);

    QTemporaryDir dir;
    const ProcessResult r = runGateway({QStringLiteral("serve"), QStringLiteral("--listen"),
                                        QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--data"),
                                        dir.filePath(QStringLiteral("data"))});
    ::close(taken);
    // A taken port gives 1, the code for a failure while running, and not 2, which stands for a
    // usage or configuration error. The address itself was well formed.
    QCOMPARE(r.exitCode, 1);
    // The whole of standard error is compared, final newline included, so an additional message
    // would fail the test too.
    QCOMPARE(
        r.err,
        QStringLiteral("ornavel-gateway: Cannot listen on 127.0.0.1:%1: address already in use\n").arg(port));
}

void TestGatewayCli::passwordPrompts_data()
{
    // Each row starts from a store holding alice with the password alice-pass. The column terminal
    // chooses between a terminal and a pipe, which ask differently: questions and a repeat at a
    // terminal, bare lines from a pipe. An empty opens means that no password is tried afterwards.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errHas");
    QTest::addColumn<QStringList>("errLacks");
    QTest::addColumn<QString>("users"); ///< `user list` afterwards
    QTest::addColumn<QString>("opens"); ///< the password the command's user has afterwards
    const QString aliceOnly = QStringLiteral("1\talice\n");
    const QString aliceAndBob = QStringLiteral("1\talice\n2\tbob\n");

    QTest::newRow("add at a terminal")
        << QStringList{"add", "bob"} << true << QByteArray("bob-pass-1\nbob-pass-1\n") << 0
        << QStringList{"Password for bob: ", "Again: "} << QStringList() << aliceAndBob << "bob-pass-1";
    QTest::newRow("add, typed differently")
        << QStringList{"add", "bob"} << true << QByteArray("bob-pass-1\nbob-pass-2\n") << 1
        << QStringList{"ornavel-gateway: the passwords do not match\n"} << QStringList() << aliceOnly
        << QString();
    // The length is judged after the first entry, so "Again:" must not appear. The second typed
    // line is there only to show that it is not asked for.
    QTest::newRow("add, too short at a terminal")
        << QStringList{"add", "bob"} << true << QByteArray("short\nshort\n") << 1
        << QStringList{"ornavel-gateway: a password needs at least 8 characters\n"} << QStringList{"Again:"}
        << aliceOnly << QString();
    QTest::newRow("add, too short piped")
        << QStringList{"add", "bob"} << false << QByteArray("seven77\n") << 1
        << QStringList{"at least 8 characters"} << QStringList() << aliceOnly << QString();
    // Length is counted in characters, not bytes. The two umlauts take two bytes each, so the word
    // has 7 characters in 5 + 2 * 2 = 9 bytes; a count of bytes would let it pass the limit of 8.
    QTest::newRow("add, 7 characters in 9 bytes")
        << QStringList{"add", "bob"} << false << QByteArray("p\xc3\xa4ssw\xc3\xb6r\n") << 1
        << QStringList{"at least 8 characters"} << QStringList() << aliceOnly << QString();
    QTest::newRow("add, 8 characters piped")
        << QStringList{"add", "bob"} << false << QByteArray("eight888\n") << 0 << QStringList()
        << QStringList() << aliceAndBob << "eight888";
    QTest::newRow("add, nothing piped")
        << QStringList{"add", "bob"} << false << QByteArray() << 1 << QStringList{"no password was given"}
        << QStringList() << aliceOnly << QString();
    // The name is looked up before any question is asked, so nobody types a password for nothing.
    // Alice's own password must still work afterwards.
    QTest::newRow("add, a name that exists")
        << QStringList{"add", "alice"} << true << QByteArray("other-pass\nother-pass\n") << 1
        << QStringList{"A user named alice already exists."} << QStringList{"Password"} << aliceOnly
        << "alice-pass";
    // Names are compared without regard to case, and the message shows the stored spelling, alice,
    // not the one that was typed.
    QTest::newRow("add, a name that exists in other letters")
        << QStringList{"add", "ALICE"} << true << QByteArray("other-pass\nother-pass\n") << 1
        << QStringList{"A user named alice already exists."} << QStringList{"Password"} << aliceOnly
        << QString();

    // Three lines are read in this order: the current password, the new one and its repeat. The
    // questions go to standard error, which is where errHas looks for them.
    QTest::newRow("passwd at a terminal")
        << QStringList{"passwd", "alice"} << true << QByteArray("alice-pass\nnew-pass-1\nnew-pass-1\n") << 0
        << QStringList{"Current password for alice: ", "New password for alice: ", "Again: "} << QStringList()
        << aliceOnly << "new-pass-1";
    QTest::newRow("passwd, new one too short")
        << QStringList{"passwd", "alice"} << false << QByteArray("alice-pass\nshort\n") << 1
        << QStringList{"at least 8 characters"} << QStringList() << aliceOnly << "alice-pass";
    QTest::newRow("passwd, no such user")
        << QStringList{"passwd", "carol"} << true << QByteArray("alice-pass\nnew-pass-1\nnew-pass-1\n") << 1
        << QStringList{"There is no user named carol."} << QStringList{"Current password"} << aliceOnly
        << QString();
    QTest::newRow("reset at a terminal")
        << QStringList{"reset", "alice"} << true << QByteArray("reset-pass\nreset-pass\n") << 0
        << QStringList{"New password for alice: ", "Again: "} << QStringList() << aliceOnly << "reset-pass";
    // The repeat lacks its last letter. The refusal comes before anything is stored, so alice-pass
    // still opens the account.
    QTest::newRow("reset, typed differently")
        << QStringList{"reset", "alice"} << true << QByteArray("reset-pass\nreset-pas\n") << 1
        << QStringList{"ornavel-gateway: the passwords do not match\n"} << QStringList() << aliceOnly
        << "alice-pass";
    QTest::newRow("reset, no such user")
        << QStringList{"reset", "carol"} << true << QByteArray("reset-pass\nreset-pass\n") << 1
        << QStringList{"There is no user named carol."} << QStringList{"New password"} << aliceOnly
        << QString();
}

void TestGatewayCli::passwordPrompts()
{
    QFETCH(QStringList, command);
    QFETCH(bool, terminal);
    QFETCH(QByteArray, typed);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errHas);
    QFETCH(QStringList, errLacks);
    QFETCH(QString, users);
    QFETCH(QString, opens);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    // Alice is the first user in a new store and so gets id 1; a row that adds bob expects him to
    // be number 2.
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("alice")}, data, "alice-pass\n").exitCode, 0);

    const QStringList args = QStringList{QStringLiteral("user")} + command + dataArgs(data);
    const ProcessResult r = terminal ? runAtTerminal(args, typed) : runGateway(args, typed);
    // The exit code is checked this way instead of with QCOMPARE so that a failing row also prints
    // what the gateway said.
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
    for (const QString &text : errHas)
        QVERIFY2(r.err.contains(text), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(text, r.err)));
    for (const QString &text : errLacks)
        QVERIFY2(!r.err.contains(text), qPrintable(QStringLiteral("\"%1\" in:\n%2").arg(text, r.err)));
    // A refusal is one message, never a second one about the first.
    QCOMPARE(r.err.count(QLatin1String("ornavel-gateway: ")), exitCode == 0 ? 0 : 1);

    QCOMPARE(user({QStringLiteral("list")}, data).out, users);
    if (!opens.isEmpty()) {
        // The current password is the one passwd takes; it is kept as it was.
        const QByteArray twice = opens.toUtf8() + '\n' + opens.toUtf8() + '\n';
        // There is no command that merely tests a password, so passwd is used: it demands the
        // current one and sets the same one again. It succeeds only if opens is the password in
        // force. This works because each value in that column has at least 8 characters.
        const ProcessResult check = user({QStringLiteral("passwd"), command.at(1)}, data, twice);
        QVERIFY2(check.exitCode == 0, qPrintable(check.err));
    }
}

void TestGatewayCli::badConfiguration_data()
{
    // Each row is a complete configuration file and a part of the message it must cause. Most of
    // the files have a single mistake, so the message can be traced to it. Where the text stops
    // after "must be", the permitted range is not pinned down here.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown key") << QByteArray("[server]\nlisten_port=1\n")
                                 << "unknown setting \"server/listen_port\"";
    QTest::newRow("bad listen") << QByteArray("[server]\nlisten=nohost:\n")
                                << "\"server/listen\" must be host:port";
    QTest::newRow("no workers") << QByteArray("[server]\nworkers=0\n")
                                << "\"server/workers\" must be a whole number";
    QTest::newRow("body cap not a number")
        << QByteArray("[server]\nmax_body_bytes=8M\n") << "server/max_body_bytes";
    QTest::newRow("certificate without key") << QByteArray("[tls]\ncertificate=cert.pem\n") << "needs both";
    QTest::newRow("compression neither true nor false")
        << QByteArray("[server]\ncompression=fast\n") << "\"server/compression\" must be true or false";
    // The C++ escapes leave a quoted value in the file that contains a quotation mark and an angle
    // bracket. The public address is written into the location attribute of the WSDL, where such
    // characters would end the attribute early.
    QTest::newRow("public URL with markup")
        << QByteArray("[server]\npublic_url=\"https://x.example/\\\"><a\"\n")
        << "\"server/public_url\" must be";
    QTest::newRow("public URL with a query")
        << QByteArray("[server]\npublic_url=https://x.example/?a=b\n") << "\"server/public_url\" must be";
    QTest::newRow("no deadline") << QByteArray("[server]\nrequest_deadline_seconds=0\n")
                                 << "\"server/request_deadline_seconds\" must be a whole number";
    QTest::newRow("no connections per address") << QByteArray("[server]\nmax_connections_per_address=0\n")
                                                << "\"server/max_connections_per_address\" must be";
    // Zero is a valid drain time, unlike the worker and deadline settings above, so the smallest
    // refused whole number is -1.
    QTest::newRow("drain time negative") << QByteArray("[server]\ndrain_seconds=-1\n")
                                         << "\"server/drain_seconds\" must be a whole number from 0";
    QTest::newRow("no sessions per user") << QByteArray("[sessions]\nmax_per_user=0\n")
                                          << "\"sessions/max_per_user\" must be a whole number from 1";
    QTest::newRow("row cap not a number")
        << QByteArray("[sql]\nmax_rows=lots\n") << "\"sql/max_rows\" must be a whole number";
    // 4 GiB is 4 * 1024 * 1024 * 1024 = 4294967296, and the value here is one byte more.
    QTest::newRow("reply cap over 4 GiB")
        << QByteArray("[sql]\nmax_reply_bytes=4294967297\n") << "\"sql/max_reply_bytes\" must be";
    QTest::newRow("no statement time-out")
        << QByteArray("[sql]\nstatement_timeout_seconds=0\n") << "\"sql/statement_timeout_seconds\" must be";
    QTest::newRow("unknown sql key") << QByteArray("[sql]\nrow_cap=5\n") << "unknown setting \"sql/row_cap\"";
    QTest::newRow("negative page") << QByteArray("[targets]\npage_rows=-1\n")
                                   << "\"targets/page_rows\" must be";
    QTest::newRow("no connect time-out") << QByteArray("[targets]\nconnect_timeout_seconds=0\n")
                                         << "\"targets/connect_timeout_seconds\" must be";
    QTest::newRow("idle not whole") << QByteArray("[targets]\nidle_minutes=1.5\n")
                                    << "\"targets/idle_minutes\" must be";
    QTest::newRow("listen without port") << QByteArray("[server]\nlisten = 127.0.0.1\n")
                                         << "\"server/listen\" must be host:port with a port number";
    // The colons inside the brackets belong to the address, so they must not be taken for the one
    // that introduces a port.
    QTest::newRow("IPv6 listen without port") << QByteArray("[server]\nlisten = [::1]\n")
                                              << "\"server/listen\" must be host:port with a port number";
    // Without brackets nobody can tell whether 8085 is the port or the last group of the address,
    // so the value is refused instead of guessed at.
    QTest::newRow("IPv6 listen without brackets")
        << QByteArray("[server]\nlisten = ::1:8085\n") << "\"server/listen\" must be host:port";
    QTest::newRow("key given twice") << QByteArray("[server]\nworkers = 2\n; more\nworkers = 3\n")
                                     << "\"server/workers\" is given twice (lines 2 and 4)";
    QTest::newRow("key given twice in a section opened twice")
        << QByteArray("[server]\nlisten = 127.0.0.1:0\n[sql]\nmax_rows = 5\n[server]\nlisten=127.0.0.1:1\n")
        << "\"server/listen\" is given twice (lines 2 and 6)";
    QTest::newRow("a user's share above all workers")
        << QByteArray("[server]\nworkers=8\nworkers_per_user=9\n")
        << "\"server/workers_per_user\" (9) must not exceed \"server/workers\" (8)";
    // Each value would be acceptable by itself; it is the pair that fails, by one byte. When only
    // the reply cap is set, the value cap is lowered to it instead, as a row of
    // settingsReachTheirOptions_data shows.
    QTest::newRow("value cap above the reply cap")
        << QByteArray("[sql]\nmax_reply_bytes=65536\nmax_value_bytes=65537\n")
        << "\"sql/max_value_bytes\" (65537) must not exceed";
    QTest::newRow("tiny value cap") << QByteArray("[sql]\nmax_value_bytes=10\n")
                                    << "\"sql/max_value_bytes\" must be a whole number from 1024";
    QTest::newRow("budget too small for a reply")
        << QByteArray("[sql]\nmemory_budget_mib=32\n")
        << "\"sql/memory_budget_mib\" must be a whole number from 64";
    QTest::newRow("no connections per profile") << QByteArray("[targets]\nmax_connections_per_profile=0\n")
                                                << "\"targets/max_connections_per_profile\" must be";
    QTest::newRow("store address of another kind")
        << QByteArray("[store]\nurl = mysql://u@db.example/store\n")
        << "\"store/url\" must be a postgresql://";
    QTest::newRow("store password file without an address")
        << QByteArray("[store]\npassword_file = pw\n") << "\"store/password_file\" needs \"store/url\"";
    QTest::newRow("no connections per user") << QByteArray("[targets]\nmax_connections_per_user=none\n")
                                             << "\"targets/max_connections_per_user\" must be";
}

void TestGatewayCli::badConfiguration()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    QVERIFY(writeFile(file, ini));
    // A bad file is a usage error, exit code 2, and the message has to name the file as well as
    // the setting.
    const ProcessResult r = runGateway(
        QStringList{QStringLiteral("serve"), QStringLiteral("--config"), file} + dataArgs(dir.path()));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.err.contains(file));

    // A configuration file that was asked for but is not there stops the gateway too. Starting
    // with defaults instead would hide a mistyped path.
    const ProcessResult missing = runGateway(
        {QStringLiteral("serve"), QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains(QLatin1String("does not exist")));
}

void TestGatewayCli::defaultsAreTheServicesOwn()
{
    // A file that sets nothing changes nothing the services would use by themselves.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    QVERIFY(writeFile(file, "[server]\n"));
    const Result<ServerConfig> loaded = loadServerConfig(file);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
    const ServerConfig &config = loaded.value();
    // A default-constructed set of options is the reference. Defaults exist on both sides, in the
    // configuration and in the services, and the comparisons below fail as soon as one side is
    // changed alone.
    const GatewayOptions builtIn;
    QCOMPARE(config.maxSessionsPerUser, builtIn.sessions.maxSessionsPerUser);
    QCOMPARE(config.sql.maxRows, builtIn.sql.maxRows);
    QCOMPARE(config.sql.maxReplyBytes, builtIn.sql.maxReplyBytes);
    // The durations are compared through count(), which drops the unit, so both sides have to use
    // the same duration type for the numbers to mean the same.
    QCOMPARE(config.sql.statementTimeout.count(), builtIn.sql.statementTimeout.count());
    QCOMPARE(config.targets.statementTimeout.count(), builtIn.targets.statementTimeout.count());
    QCOMPARE(config.targets.pageRows, builtIn.targets.pageRows);
    QCOMPARE(config.targets.connectTimeout.count(), builtIn.targets.connectTimeout.count());
    QCOMPARE(config.targets.idleTimeout.count(), builtIn.targets.idleTimeout.count());
    QCOMPARE(config.targets.maxIdlePerProfile, builtIn.targets.maxIdlePerProfile);
    QCOMPARE(config.targets.maxConnectionsPerProfile, builtIn.targets.maxConnectionsPerProfile);
    QCOMPARE(config.targets.maxConnectionsPerUser, builtIn.targets.maxConnectionsPerUser);
    QCOMPARE(config.sql.maxValueBytes, builtIn.sql.maxValueBytes);
    QCOMPARE(config.sql.memoryBudgetBytes, builtIn.sql.memoryBudgetBytes);
    // Without a setting of its own, a user's share is a quarter of the workers, in whole-number
    // division.
    QCOMPARE(config.limits.workerShare(), HttpLimits{}.workers / 4);
    QVERIFY(config.targets.dataDir.isEmpty());
}

void TestGatewayCli::settingsReachTheirOptions_data()
{
    // The field is a name that settingsReachTheirOptions() looks up, and expected is in the unit
    // which that field counts in, not the unit of the file.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("sessions per user")
        << QByteArray("[sessions]\nmax_per_user = 3\n") << "maxSessionsPerUser" << qint64(3);
    QTest::newRow("row cap") << QByteArray("[sql]\nmax_rows = 7\n") << "sql.maxRows" << qint64(7);
    QTest::newRow("reply cap") << QByteArray("[sql]\nmax_reply_bytes = 65536\n") << "sql.maxReplyBytes"
                               << qint64(65536);
    // Four seconds in the file become 4000, since this field counts milliseconds. The same setting
    // also feeds the time-out on targets, which the next row checks.
    QTest::newRow("statement time-out for users' SQL")
        << QByteArray("[sql]\nstatement_timeout_seconds = 4\n") << "sql.statementTimeout" << qint64(4000);
    QTest::newRow("statement time-out on targets")
        << QByteArray("[sql]\nstatement_timeout_seconds = 4\n") << "targets.statementTimeout" << qint64(4000);
    QTest::newRow("page rows") << QByteArray("[targets]\npage_rows = 50\n") << "targets.pageRows"
                               << qint64(50);
    // This field counts whole seconds, so 3 stays 3, unlike the statement time-outs above.
    QTest::newRow("connect time-out")
        << QByteArray("[targets]\nconnect_timeout_seconds = 3\n") << "targets.connectTimeout" << qint64(3);
    // One key name in two sections is two settings, not a repeat.
    QTest::newRow("idle connections")
        << QByteArray("[sessions]\nidle_minutes = 9\n[targets]\nidle_minutes = 2\n") << "targets.idleTimeout"
        << qint64(120);
    QTest::newRow("store workers") << QByteArray("[server]\nstore_workers = 3\n") << "storeWorkers"
                                   << qint64(3);
    QTest::newRow("a user's worker share")
        << QByteArray("[server]\nworkers_per_user = 3\n") << "workerShare" << qint64(3);
    // The default share is a quarter: 6 / 4 is 1 in whole numbers.
    QTest::newRow("share of fewer workers")
        << QByteArray("[server]\nworkers = 6\n") << "workerShare" << qint64(1);
    QTest::newRow("value cap") << QByteArray("[sql]\nmax_value_bytes = 4096\n") << "sql.maxValueBytes"
                               << qint64(4096);
    // Only the reply cap is given. The value cap is not reported as a conflict but comes down to
    // the same 65536, because a single value could not be larger than the reply that carries it.
    QTest::newRow("value cap follows a smaller reply cap")
        << QByteArray("[sql]\nmax_reply_bytes = 65536\n") << "sql.maxValueBytes" << qint64(65536);
    QTest::newRow("memory budget") << QByteArray("[sql]\nmemory_budget_mib = 256\n")
                                   << "sql.memoryBudgetBytes" << qint64(256) * 1024 * 1024;
    QTest::newRow("connections per profile") << QByteArray("[targets]\nmax_connections_per_profile = 2\n")
                                             << "targets.maxConnectionsPerProfile" << qint64(2);
    QTest::newRow("connections per user") << QByteArray("[targets]\nmax_connections_per_user = 5\n")
                                          << "targets.maxConnectionsPerUser" << qint64(5);
    QTest::newRow("drain time") << QByteArray("[server]\ndrain_seconds = 3\n") << "drainSeconds" << qint64(3);
    QTest::newRow("drain time by default") << QByteArray("[server]\n") << "drainSeconds" << qint64(10);
}

void TestGatewayCli::settingsReachTheirOptions()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(qint64, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    QVERIFY(writeFile(file, ini));
    const Result<ServerConfig> loaded = loadServerConfig(file);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
    const ServerConfig &c = loaded.value();
    // Collects the loaded values as plain numbers under the names used in the rows, so that one
    // test body serves them all. A row for a further setting needs an entry here as well.
    const std::map<QString, qint64> fields{
        {QStringLiteral("maxSessionsPerUser"), c.maxSessionsPerUser},
        {QStringLiteral("sql.maxRows"), c.sql.maxRows},
        {QStringLiteral("sql.maxReplyBytes"), c.sql.maxReplyBytes},
        {QStringLiteral("sql.statementTimeout"), c.sql.statementTimeout.count()},
        {QStringLiteral("targets.statementTimeout"), c.targets.statementTimeout.count()},
        {QStringLiteral("targets.pageRows"), c.targets.pageRows},
        {QStringLiteral("targets.connectTimeout"), c.targets.connectTimeout.count()},
        {QStringLiteral("targets.idleTimeout"), c.targets.idleTimeout.count()},
        {QStringLiteral("storeWorkers"), c.limits.storeWorkerCount()},
        {QStringLiteral("workerShare"), c.limits.workerShare()},
        {QStringLiteral("sql.maxValueBytes"), c.sql.maxValueBytes},
        {QStringLiteral("sql.memoryBudgetBytes"), c.sql.memoryBudgetBytes},
        {QStringLiteral("targets.maxConnectionsPerProfile"), c.targets.maxConnectionsPerProfile},
        {QStringLiteral("targets.maxConnectionsPerUser"), c.targets.maxConnectionsPerUser},
        {QStringLiteral("drainSeconds"), c.drainSeconds},
    };
    // at() throws for a name that is not in the map. The index operator would not compile on this
    // const map, and on a mutable one it would add a zero and blur a misspelt name with a wrong
    // value.
    QCOMPARE(fields.at(field), expected);
}

void TestGatewayCli::servesFromConfigurationAndStopsOnSignal()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    // The data folder is given as a relative path. The two checks after the start show that it is
    // taken from the folder of the configuration file, not from the directory the gateway was
    // started in.
    QVERIFY(writeFile(file, "[server]\nlisten = 127.0.0.1:0\ndata = state\nmax_body_bytes = 4096\n"
                            "public_url = https://gw.example/db\ncompression = false\n"
                            "[sessions]\nidle_minutes = 5\n"));
    ServingGateway gateway;
    QVERIFY2(gateway.start({QStringLiteral("--config"), file}), qPrintable(gateway.out() + gateway.err()));
    QVERIFY(gateway.out().contains(QDir::cleanPath(dir.filePath(QStringLiteral("state")))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("state/gateway.sqlite"))));

    SoapCaller caller(gateway.port());
    const auto help = caller.get("/");
    QVERIFY(help);
    QCOMPARE(help->status, 200);
    // The client offers gzip, but compression is switched off in the file, so the body must arrive
    // as plain text for the search below to find anything. The address found is the configured
    // public one, not the local address the request went to.
    const auto wsdl = caller.get("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl", {{"Accept-Encoding", "gzip"}});
    QVERIFY(wsdl);
    QVERIFY(wsdl->body.find("location=\"https://gw.example/db/VAZEdaZor/DOVEdivizEduZidIduredev\"") !=
            std::string::npos);
    // The configured cap holds.
    QCOMPARE(caller.postRaw(std::string(5000, ' ')).status, 413);
    // A keep-alive connection left open does not hold the stop up.
    QCOMPARE(SoapCaller(gateway.port()).post(QStringLiteral("ValidateServerUrl"), QString()).returnText,
             QStringLiteral("true"));

    // stop() gives the exit code, so an orderly end on the signal is 0. The output is examined
    // only afterwards, when the gateway has written everything it is going to write.
    QCOMPARE(gateway.stop(), 0);
    QVERIFY(gateway.out().contains(QLatin1String("stopped")));
    const QStringList lines = gateway.err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 3);
    // Requests are logged on standard error, one line each and in order, so the first line belongs
    // to the first request, GET /. A SOAP call is logged under its operation, as the check for
    // ValidateServerUrl shows.
    QVERIFY(lines.first().contains(QLatin1String(" GET / - 200 ")));
    QVERIFY(gateway.err().contains(QLatin1String(" ValidateServerUrl 200 ")));
}

void TestGatewayCli::configuredSessionCapHolds()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("alice")}, data, "alice-pw\n").exitCode, 0);
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    QVERIFY(writeFile(file, "[server]\nlisten = 127.0.0.1:0\n[sessions]\nmax_per_user = 2\n"));
    ServingGateway gateway;
    QVERIFY2(gateway.start({QStringLiteral("--config"), file, QStringLiteral("--data"), data}),
             qPrintable(gateway.out() + gateway.err()));

    // Asks for the list and returns the error code of the reply. An empty string means that the
    // session is alive, and "1" is the answer once it has ended. The text in brackets keeps a
    // missing reply from looking like success.
    const auto errorCode = [](SoapCaller &caller, qint64 id) {
        SoapReply raw;
        (void)caller.list(id, &raw);
        return raw.document ? raw.document.attribute("ErrorCode") : QStringLiteral("<no reply>");
    };
    // Three separate callers stand for three clients of one user. Login returns the same id to
    // each of them, so the id does not tell the sessions apart; what differs is the session each
    // caller holds.
    SoapCaller first(gateway.port()), second(gateway.port()), third(gateway.port());
    const qint64 id = first.login(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    QVERIFY(id != 0);
    QCOMPARE(second.login(QStringLiteral("alice"), QStringLiteral("alice-pw")), id);
    QCOMPARE(errorCode(first, id), QString());
    // A third login is one past the configured cap: the oldest session ends, the others live.
    QCOMPARE(third.login(QStringLiteral("alice"), QStringLiteral("alice-pw")), id);
    // The first caller made the most recent request before the third login and is still the one
    // that ends. The session that goes is therefore the one with the earliest login, not the one
    // unused for longest.
    QCOMPARE(errorCode(first, id), QStringLiteral("1"));
    QCOMPARE(errorCode(second, id), QString());
    QCOMPARE(errorCode(third, id), QString());
    QCOMPARE(gateway.stop(), 0);
}

void TestGatewayCli::servesTls()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed, so no certificate can be made");
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);

    const QString data = dir.filePath(QStringLiteral("data"));
    // Alice is added before the start, in the same folder that "data = data" in the file leads to,
    // since relative paths there begin at the file's own folder.
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("alice")}, data, "tls-pass\n").exitCode, 0);
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    QVERIFY(writeFile(file, "[server]\nlisten = 127.0.0.1:0\ndata = data\n[tls]\ncertificate = cert.pem\n"
                            "private_key = key.pem\n"));
    ServingGateway gateway;
    QVERIFY2(gateway.start({QStringLiteral("--config"), file}), qPrintable(gateway.err()));
    QVERIFY(gateway.root().startsWith(QLatin1String("https://")));

    const std::string body = envelope(QStringLiteral("validateLogin"),
                                      element("userName", "alice") + element("password", "tls-pass"))
                                 .toStdString();
    const auto result = tlsRequest(gateway.port(), cert, boost::beast::http::verb::post, soap::endpointPath,
                                   body, {{"SOAPAction", "validateLogin"}, {"Content-Type", "text/xml"}});
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // The session cookie must carry the Secure attribute when the gateway itself speaks TLS, so
    // that a browser does not send it over plain HTTP.
    const std::string cookie = result->get_header_value("Set-Cookie");
    QVERIFY2(cookie.find("; Secure") != std::string::npos, cookie.c_str());
    const auto wsdl = tlsRequest(gateway.port(), cert, boost::beast::http::verb::get,
                                 "/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    QVERIFY(wsdl);
    // Without a configured public address the WSDL gives the address of the connection, and its
    // scheme has to be https here. The match stops before the port, which is chosen at the start.
    QVERIFY(wsdl->body.find("location=\"https://127.0.0.1:") != std::string::npos);

    // Header lines without end are cut off under TLS as on plain HTTP.
    std::signal(SIGPIPE, SIG_IGN);
    // OpenSSL is used directly because tlsRequest sends one finished request, while this part
    // needs one that does not end. SIGPIPE is ignored just above: SSL_write on a connection the
    // gateway has closed would otherwise end the test process instead of returning an error.
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    QVERIFY(SSL_CTX_load_verify_locations(ctx, cert.toLocal8Bit().constData(), nullptr) == 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(gateway.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // If the gateway stops reading but leaves the connection open, a write gives up after five
    // seconds and the loop ends, so the test cannot hang here.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    QCOMPARE(SSL_connect(ssl), 1);
    std::string line = "GET / HTTP/1.1\r\nHost: x\r\n";
    // The mark at which the headers count as unlimited. One filler line is 10 + 1000 + 2 = 1012
    // bytes, so it would take over 66,000 lines to reach these 64 MiB.
    constexpr std::size_t total = 64 * 1024 * 1024;
    std::size_t sent = 0;
    // No empty line is ever sent, so the request head stays unfinished. The first pass sends the
    // request line and the host, and later passes send filler lines. A failed write is the
    // expected way out.
    while (sent < total) {
        const int n = SSL_write(ssl, line.data(), int(line.size()));
        if (n <= 0)
            break;
        sent += std::size_t(n);
        line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // it and the close that follows is needed.
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    QVERIFY2(sent < total, qPrintable(QStringLiteral("%1 bytes of headers were taken").arg(sent)));
    // Cutting that client off must not harm the others: a new TLS request is still answered.
    QVERIFY(tlsRequest(gateway.port(), cert, boost::beast::http::verb::get, "/"));
    QCOMPARE(gateway.stop(), 0);
}

// A client that sends its TLS handshake one byte at a time, each well within the read time-out,
// must lose its worker once the handshake has taken the read time-out, not when it pleases.
void TestGatewayCli::trickledTlsHandshakeIsCutOff()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed, so no certificate can be made");
    QTemporaryDir dir;
    QProcess make;
    // No alternative name is needed for this certificate, because this client does not get far
    // enough in the handshake to check it.
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         dir.filePath(QStringLiteral("key.pem")), "-out",
                         dir.filePath(QStringLiteral("cert.pem")), "-days", "1", "-subj", "/CN=127.0.0.1"});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    const QString file = dir.filePath(QStringLiteral("gateway.ini"));
    // One worker: while the trickling client holds it, nobody else is served.
    QVERIFY(writeFile(file,
                      "[server]\nlisten = 127.0.0.1:0\ndata = data\nworkers = 1\n"
                      "read_timeout_seconds = 1\n[tls]\ncertificate = cert.pem\nprivate_key = key.pem\n"));
    ServingGateway gateway;
    // With read_timeout_seconds at 1, a single read that waits longer than a second would be cut
    // off in any case. The client below stays under that for each byte, so only a limit on the
    // handshake as a whole can stop it.
    QVERIFY2(gateway.start({QStringLiteral("--config"), file}), qPrintable(gateway.err()));

    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(gateway.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // The receive time-out sets the pace. Each pass of the loop sends one byte and then waits up
    // to 200 ms for an answer, which makes about five bytes a second.
    timeval pause{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &pause, sizeof pause);
    // A handshake record header announcing 16,000 bytes, then the bytes one by one.
    const unsigned char header[] = {0x16, 0x03, 0x01, 0x3e, 0x80};
    QCOMPARE(::send(fd, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    // At five bytes a second the announced 16,000 bytes would take about 3,200 seconds, so the
    // handshake cannot complete within the loop. The 15 seconds leave a wide margin over the
    // time-out of one second on a busy machine.
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(15)) {
        const char byte = 0;
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
            closed = true;
        char reply[256];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        // Zero bytes mean that the gateway closed the connection, and an error such as a reset
        // means the same. EAGAIN only says that the 200 ms passed without an answer, so the loop
        // goes on. Bytes received, for instance a TLS alert, do not count as closing yet.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            closed = true;
    }
    ::close(fd);
    QVERIFY2(closed, "the gateway kept the trickled handshake for 15 seconds");
    QCOMPARE(gateway.stop(), 0);
}

// The tests need an event loop for QProcess but no display, so the main function creates a
// QCoreApplication. The class is declared in this source file, which is why the moc output has to
// be included after it.
QTEST_GUILESS_MAIN(TestGatewayCli)
#include "tst_gateway_cli.moc"
