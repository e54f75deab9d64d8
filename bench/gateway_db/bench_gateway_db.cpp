// The detail view's data page of a 10,000 x 10 PostgreSQL table through the whole gateway (SOAP
// over loopback HTTP, pooled connection, result document, page_rows raised to 10,000), beside what
// the same rows cost at the least: a warm libpq single-row fetch of them plus the transfer of the
// gateway's reply bytes from a server that only sends them, over the same loopback HTTP client; and
// psql -A -t fetching them to /dev/null. All in the same run, medians. Then the table list of a
// schema of 3,000 tables, beside psql listing their names and sizes. Then two small requests on the
// pooled connection, where a fixed cost per statement would show: a table's DDL (eight catalogue
// statements) and the SQL editor's "SELECT 1", beside psql running "SELECT 1".
//
//   eval "$(bash scripts/start-postgres)"; bench_gateway_db [rounds, default 15]

#include "auth/SessionCookies.h"
#include "http/HttpServer.h"
#include "operations/GatewayServices.h"
#include "soap/ServiceContract.h"
#include "targets/Target.h"

#include "../../tests/gateway/HttpClient.h"
#include "BenchSupport.h"
#include "StaticReplyServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace ornavel::gateway;

namespace {

// Builds a throwaway PostgreSQL database, runs the gateway's HTTP server on a thread of this
// process and times SOAP calls against it. Control runs straight through main: the tables are
// filled, a user and a connection profile are made, then the measure lambda is called for four
// operations, with an SQL statement for psql beside each. The session cookie, the user id and the
// profile's id tie the steps together, so login and CreateConnection must succeed before measure
// can run. Scope guards stop the server first and drop the database after it, on early returns
// too.
constexpr int pageRows = 10000;
// Also the row count that measure demands of the table list. The tables are created in batches of
// 500, so a value that is no multiple of 500 would leave more tables than this and fail that
// check.
constexpr int manyTables = 3000;
// The limit has to agree with pageRows, since the gateway's reply and the libpq fetch are both
// checked against that number.
const char *const selectRows = "SELECT * FROM public.bench_rows LIMIT 10000";
// Asks for less than the gateway's list does, names and sizes alone, so the ratio printed for it
// is not between equal amounts of work.
const char *const selectTables =
    "SELECT c.relname, pg_total_relation_size(c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = "
    "c.relnamespace WHERE n.nspname = 'many' AND c.relkind = 'r' ORDER BY 1";

// What measure returns for one operation. The times are medians over the rounds after the warm-up;
// libpqMs and transferMs stay 0 when the warm baselines were not asked for.
struct Timing
{
    double gatewayMs = 0;
    double psqlMs = 0;
    double libpqMs = 0;    ///< a warm single-row fetch of the same rows
    double transferMs = 0; ///< the reply's bytes from a server that only sends them
    // Taken from the warm-up round's reply. Later rounds use it to check that the fixed server's
    // reply arrived whole.
    std::size_t replyBytes = 0;
};

// Just the database name varies between calls: the server's existing database for the admin
// connection, then the one created for this run. Host, port and login come from the environment
// each time.
ConnectionProfile profileFor(const QString &database)
{
    ConnectionProfile p;
    p.DB_TYPE_CD = QStringLiteral("PG");
    p.DB_HOST_NAME = qEnvironmentVariable("ORNAVEL_TEST_PG_HOST");
    p.DB_PORT_ID = qEnvironmentVariable("ORNAVEL_TEST_PG_PORT");
    p.DB_USER_NAME = qEnvironmentVariable("ORNAVEL_TEST_PG_USER");
    p.DB_USER_PASSWORD = qEnvironmentVariable("ORNAVEL_TEST_PG_PASSWORD");
    p.DB_NAME = database;
    return p;
}

// Runs a setup statement and drops its rows. The message goes to stderr here, so callers can chain
// calls with || and simply return on the first failure.
bool run(TargetConnection &db, const QString &sql)
{
    const Result<Table> done = db.query(sql);
    if (!done.ok())
        std::fprintf(stderr, "%s\n", qPrintable(done.message()));
    return done.ok();
}

// The arguments go in as they are, so they must already be well-formed XML using the o: prefix
// declared here. The operation names the element inside the Body and has to match the SOAPAction
// header sent with it.
std::string envelope(const std::string &operation, const std::string &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:o=\"urn:ornavel:gateway\"><s:Body><o:" +
           operation + ">" + arguments + "</o:" + operation + "></s:Body></s:Envelope>";
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty. With 15 values it
// takes index 7, the middle one; with 4 it takes index 2, the upper of the two middle ones,
// without averaging.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so ends up as 3 rounds, which keeps the
    // median's input from being empty.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    if (qEnvironmentVariable("ORNAVEL_TEST_PG_HOST").isEmpty()) {
        std::fprintf(stderr, "ORNAVEL_TEST_PG_* is not set: eval \"$(bash scripts/start-postgres)\" first\n");
        return 1;
    }

    // A database of this run's own with the table.
    const QString database =
        QStringLiteral("ornavel_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 16);
    // Default options for the setup connections. The raised page size goes to the gateway's own
    // options further down, not here.
    TargetOptions direct;
    // This connection stays on the server's existing database for the whole run, because a
    // database cannot be dropped from a session connected to it.
    auto admin = openTarget(profileFor(qEnvironmentVariable("ORNAVEL_TEST_PG_DATABASE")), direct);
    if (!admin.ok() || !run(*admin.value(), QStringLiteral("CREATE DATABASE %1").arg(database)))
        return 1;
    // Set up once the database exists, so an earlier return has nothing to drop. It is declared
    // before the gateway and the libpq connection and therefore runs after both are gone; FORCE
    // ends any session still open, which would otherwise make the DROP fail.
    const auto dropDatabase = qScopeGuard([&] {
        (void)run(*admin.value(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    });
    {
        // The inner block ends this handle's life once the tables are filled, before the gateway
        // is opened. The columns mix types, and the note column is chosen to exercise the reply
        // writer: row 10 gets NULL, while row 4 gets 'note <4> & more', which has to be escaped in
        // XML. The same row 4 has the amount 5.00.
        auto db = openTarget(profileFor(database), direct);
        if (!db.ok() ||
            !run(*db.value(),
                 QStringLiteral("CREATE TABLE public.bench_rows (id int PRIMARY KEY, name text, email text, "
                                "amount numeric(12,2), ratio float8, created timestamptz, active "
                                "boolean, code uuid, note text, counter bigint)")) ||
            !run(*db.value(),
                 QStringLiteral("INSERT INTO public.bench_rows SELECT g, 'Customer ' || g, 'user' || g || "
                                "'@example.com', g * 1.25, g / 7.0, timestamptz '2024-01-01' + g * "
                                "interval '1 minute', g % 3 = 0, md5(g::text)::uuid, CASE WHEN g % 10 "
                                "= 0 THEN NULL ELSE 'note <' || g || '> & more' END, g * 1000 "
                                "FROM generate_series(1, 10000) g")) ||
            !run(*db.value(), QStringLiteral("CREATE SCHEMA many")))
            return 1;
        // In batches: one transaction for all of them would run out of lock slots.
        for (int from = 1; from <= manyTables; from += 500) {
            // The loop starts at 1, 501 and so on up to 2501, and the last batch creates t2501 to
            // t3000. Each DO block is a statement of its own, so its locks are released when it
            // commits.
            if (!run(*db.value(),
                     QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format('CREATE TABLE "
                                    "many.t%s (id int PRIMARY KEY, v text)', i); END LOOP; END $$")
                         .arg(from)
                         .arg(from + 499)))
                return 1;
        }
    }

    // Holds the gateway's data directory and is declared before the services, so it is removed
    // after they are closed.
    QTemporaryDir dir;
    GatewayOptions options;
    options.store.dataDir = dir.filePath(QStringLiteral("data"));
    // Password hashing at its lowest cost keeps the setup short. It does not touch the timed
    // calls, which carry a session cookie instead of a password.
    options.cost = Argon2Cost::minimum();
    // Without this the data page could stop short of the 10,000 rows that measure expects in the
    // reply.
    options.targets.pageRows = pageRows;
    auto opened = GatewayServices::open(options);
    if (!opened.ok())
        return 1;
    GatewayServices &services = *opened.value();
    // Added straight through the services, since there is no session yet to make a call with. The
    // login below must use the same name and password.
    const Result<qint64> userId = services.users().add(QStringLiteral("bench"), "bench-password");
    if (!userId.ok())
        return 1;
    ServerConfig config;
    // Port 0 lets the system choose a free one. The number is known after bind, which is why bind
    // comes before both the thread and the client that asks for port().
    config.listenPort = 0;
    HttpServer gateway(config, services);
    if (!gateway.bind().ok())
        return 1;
    std::thread gatewayThread([&] { gateway.run(); });
    // Covers every return from here on: a std::thread destroyed while still joinable ends the
    // program. stop() comes first because join() waits for run() to return, and both happen before
    // the gateway object itself is destroyed.
    const auto stopGateway = qScopeGuard([&] {
        gateway.stop();
        gatewayThread.join();
    });

    httpclient::HttpClient client(gateway.port());
    // Works on a copy of the headers, so the same set can be passed again without collecting a
    // second Content-Type.
    const auto post = [&client](const httpclient::Headers &headers, const std::string &body) {
        httpclient::Headers all = headers;
        all.emplace_back("Content-Type", "text/xml");
        return client.request(boost::beast::http::verb::post, soap::endpointPath, all, body);
    };
    auto login = post({{"SOAPAction", "validateLogin"}},
                      envelope("validateLogin", "<o:userName>bench</o:userName><o:password>bench-password"
                                                "</o:password>"));
    const std::string prefix = std::string(cookies::sessionName) + "=";
    const std::string setCookie = login ? login->get_header_value("Set-Cookie") : std::string();
    // Tests that the header starts with the session cookie's name. A login without a reply leaves
    // the string empty and fails here as well.
    if (setCookie.rfind(prefix, 0) != 0)
        return 1;
    // Keeps name and value and cuts the attributes: "name=abc; Path=/" becomes "name=abc". Without
    // a semicolon find gives npos and the whole string is kept.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const httpclient::Headers headers{{"Cookie", cookie}, {"SOAPAction", "CreateConnection"}};
    const std::string uid = std::to_string(userId.value());
    const ConnectionProfile p = profileFor(database);
    // The profile points at this run's database. Its values are put into the XML without escaping,
    // so the host, user and password in the environment must not hold < or &.
    const auto created =
        post(headers,
             envelope("CreateConnection",
                      "<o:connection><o:CONNECTION_ID>0</o:CONNECTION_ID><o:DB_TYPE_CD>PG</o:DB_TYPE_CD>"
                      "<o:DB_HOST_NAME>" +
                          p.DB_HOST_NAME.toStdString() + "</o:DB_HOST_NAME><o:DB_PORT_ID>" +
                          p.DB_PORT_ID.toStdString() + "</o:DB_PORT_ID><o:DB_NAME>" + database.toStdString() +
                          "</o:DB_NAME><o:DB_USER_NAME>" + p.DB_USER_NAME.toStdString() +
                          "</o:DB_USER_NAME><o:DB_USER_PASSWORD>" + p.DB_USER_PASSWORD.toStdString() +
                          "</o:DB_USER_PASSWORD><o:USERGUID>" + uid + "</o:USERGUID></o:connection>"));
    const std::string body = created ? created->body : std::string();
    // The result document travels as escaped text inside the SOAP reply, so its quotes appear as
    // &quot;. The row tags given to measure are written as &lt;Row&gt; for the same reason.
    const auto idStart = body.find("ConnectionId=&quot;");
    if (idStart == std::string::npos) {
        std::fprintf(stderr, "creating the profile failed: %s\n", body.c_str());
        return 1;
    }
    // The searched text is 19 characters long: 12 for ConnectionId, 1 for the equals sign and 6
    // for &quot;. The id is what stands between there and the next &quot;.
    const std::string connectionId =
        body.substr(idStart + 19, body.find("&quot;", idStart + 19) - (idStart + 19));
    const std::string detailArguments =
        "<o:params><o:CONNECTIONID>" + connectionId +
        "</o:CONNECTIONID><o:OWNER>public</o:OWNER><o:TABLE_NAME>bench_rows</o:TABLE_NAME>"
        "<o:OBJECT_TYPE_NAME>TABLE</o:OBJECT_TYPE_NAME><o:SCHEMA_NAME>public</o:SCHEMA_NAME>"
        "<o:SCREEN_ID>DATA</o:SCREEN_ID><o:USERGUID>" +
        uid + "</o:USERGUID></o:params>";
    const std::string listArguments =
        "<o:params><o:CONNECTIONID>" + connectionId +
        "</o:CONNECTIONID><o:OBJECT_TYPE_NAME>TABLE</o:OBJECT_TYPE_NAME><o:SCHEMA_NAME>"
        "many</o:SCHEMA_NAME><o:USERGUID>" +
        uid + "</o:USERGUID></o:params>";

    // -X skips the user's psqlrc, which could change the output or the time. The SQL must stay the
    // last argument, because measure replaces the last one with its own statement.
    QStringList psqlArgs{QStringLiteral("-X"), QStringLiteral("-q"),
                         QStringLiteral("-A"), QStringLiteral("-t"),
                         QStringLiteral("-h"), p.DB_HOST_NAME,
                         QStringLiteral("-p"), p.DB_PORT_ID,
                         QStringLiteral("-U"), p.DB_USER_NAME,
                         QStringLiteral("-d"), database,
                         QStringLiteral("-c"), QString::fromLatin1(selectRows)};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Passed through the environment so psql does not stop to ask for a password.
    environment.insert(QStringLiteral("PGPASSWORD"), p.DB_USER_PASSWORD);

    bench::PgServer server;
    bench::WarmLibpq libpq(server, database);
    if (!libpq.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(libpq.error()));
        return 1;
    }

    // Alternating rounds of one gateway call and each baseline; the first round warms all up.
    const auto measure = [&](const std::string &operation, const std::string &arguments, const char *sql,
                             const char *rowTag, std::size_t expectedRows,
                             bool warmBaselines) -> std::optional<Timing> {
        const httpclient::Headers callHeaders{{"Cookie", cookie}, {"SOAPAction", operation}};
        const std::string call = envelope(operation, arguments);
        QStringList args = psqlArgs;
        // Changes this call's copy; the shared list keeps its own statement.
        args.last() = QString::fromLatin1(sql);
        std::vector<double> gatewayMs;
        std::vector<double> psqlMs;
        std::vector<double> libpqMs;
        std::vector<double> transferMs;
        // Both stay empty unless warmBaselines is set. They are filled in the warm-up round,
        // because the bytes to serve are not known before the first reply.
        std::unique_ptr<bench::StaticReplyServer> fixedReply;
        std::unique_ptr<httpclient::HttpClient> fixedClient;
        Timing timing;
        // Runs rounds + 1 times: with 15 rounds that is 16 passes, of which pass 0 is left out of
        // the medians. Taking the gateway and its baselines in turn spreads any drift of the
        // machine over all of them.
        for (int round = 0; round <= rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto reply = post(callHeaders, call);
            // Read before the reply is checked, so searching a large body does not count as
            // gateway time.
            const double gatewayElapsed = double(timer.nsecsElapsed()) / 1e6;
            // A failed operation can still come with status 200 and an Error= attribute in the
            // body, so the status alone does not prove a usable figure.
            if (!reply || reply->status != 200 || reply->body.find("Error=") != std::string::npos) {
                std::fprintf(stderr, "%s failed: %s\n", operation.c_str(),
                             reply ? reply->body.substr(0, 400).c_str() : "");
                return std::nullopt;
            }
            // One full count shows that the operation returned the expected data. Starting again
            // at at + 1 finds the next tag; for GetDDL the tag is "CREATE TABLE" and must occur
            // exactly once.
            if (round == 0) {
                std::size_t rows = 0;
                for (std::size_t at = reply->body.find(rowTag); at != std::string::npos;
                     at = reply->body.find(rowTag, at + 1))
                    ++rows;
                if (rows != expectedRows) {
                    std::fprintf(stderr, "the reply holds %zu rows, not %zu\n", rows, expectedRows);
                    return std::nullopt;
                }
                timing.replyBytes = reply->body.size();
                if (warmBaselines) {
                    fixedReply =
                        std::make_unique<bench::StaticReplyServer>(reply->body, "text/xml; charset=utf-8");
                    fixedClient = std::make_unique<httpclient::HttpClient>(fixedReply->port());
                }
            }
            double libpqElapsed = 0;
            double transferElapsed = 0;
            if (warmBaselines) {
                const bench::WarmLibpq::Fetch fetched = libpq.fetch(QString::fromLatin1(sql));
                // Negative seconds mark a failed fetch. The row count is compared too, so a short
                // result cannot pass as a fast one.
                if (fetched.seconds < 0 || fetched.rows != qint64(expectedRows)) {
                    std::fprintf(stderr, "the libpq fetch failed\n");
                    return std::nullopt;
                }
                libpqElapsed = fetched.seconds * 1000;
                // Repeats the headers that post() sends, so the fixed server receives the same
                // request as the gateway.
                httpclient::Headers all = callHeaders;
                all.emplace_back("Content-Type", "text/xml");
                timer.restart();
                const auto same =
                    fixedClient->request(boost::beast::http::verb::post, soap::endpointPath, all, call);
                transferElapsed = double(timer.nsecsElapsed()) / 1e6;
                if (!same || same->body.size() != timing.replyBytes) {
                    std::fprintf(stderr, "the fixed reply did not come whole\n");
                    return std::nullopt;
                }
            }
            QProcess psql;
            psql.setProcessEnvironment(environment);
            psql.setStandardOutputFile(QProcess::nullDevice());
            // Restarted before the process is launched, so psql's time includes starting up and
            // connecting. The gateway's time has neither, as it uses a running server and a pooled
            // connection.
            timer.restart();
            psql.start(QStringLiteral("psql"), args);
            if (!psql.waitForFinished(60000) || psql.exitCode() != 0) {
                std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
                return std::nullopt;
            }
            const double psqlElapsed = double(timer.nsecsElapsed()) / 1e6;
            if (round == 0)
                continue;
            gatewayMs.push_back(gatewayElapsed);
            psqlMs.push_back(psqlElapsed);
            // Pushes 0 when the warm baselines are off, so median still gets a filled list and
            // reports 0.
            libpqMs.push_back(libpqElapsed);
            transferMs.push_back(transferElapsed);
        }
        timing.gatewayMs = median(gatewayMs);
        timing.psqlMs = median(psqlMs);
        timing.libpqMs = median(libpqMs);
        timing.transferMs = median(transferMs);
        return timing;
    };

    // The one call with the warm baselines, whose sum is the floor for the target below.
    const std::optional<Timing> page =
        measure("Get_Detail_View", detailArguments, selectRows, "&lt;Row&gt;", pageRows, true);
    if (!page)
        return 1;
    // The least a gateway could take when it fetches first and sends afterwards. With 20 ms of
    // fetch and 5 ms of transfer the floor is 25 ms, and a gateway at 40 ms scores 1.6 against the
    // limit of 2.0.
    const double floorMs = page->libpqMs + page->transferMs;
    std::printf("Get_Detail_View data page, %d rows x 10 columns from PostgreSQL, medians of %d rounds\n",
                pageRows, rounds);
    std::printf("  gateway (SOAP over loopback, uncompressed, %zu bytes): %8.1f ms\n", page->replyBytes,
                page->gatewayMs);
    std::printf("  warm libpq single-row fetch of the same rows:           %8.1f ms\n", page->libpqMs);
    std::printf("  the same reply bytes from a server that only sends them: %7.1f ms\n", page->transferMs);
    std::printf("  psql -A -t to /dev/null (process, connect, fetch):      %8.1f ms (gateway / psql %.2f)\n",
                page->psqlMs, page->gatewayMs / page->psqlMs);
    bench::printTarget("gateway / (warm libpq fetch + transfer)", page->gatewayMs / floorMs, "<=", 2.0);

    const std::optional<Timing> list =
        measure("GetDatabaseData", listArguments, selectTables, "&lt;TABLE_NAME&gt;", manyTables, false);
    if (!list)
        return 1;
    std::printf("GetDatabaseData of a schema of %d tables (names, estimates, sizes, owners, comments)\n",
                manyTables);
    std::printf("  gateway: median %.1f ms; psql listing names and sizes: median %.1f ms; ratio %.2f\n",
                list->gatewayMs, list->psqlMs, list->gatewayMs / list->psqlMs);

    const std::string ddlArguments = "<o:params><o:CONNECTIONID>" + connectionId +
                                     "</o:CONNECTIONID><o:OWNER>public</o:OWNER><o:TABLE_NAME>bench_rows"
                                     "</o:TABLE_NAME><o:OBJECT_TYPE_NAME>TABLE</o:OBJECT_TYPE_NAME>"
                                     "<o:SCHEMA_NAME>public</o:SCHEMA_NAME><o:USERGUID>" +
                                     uid + "</o:USERGUID></o:params>";
    // psql runs a bare SELECT 1 here, so its time is nearly all process start and connect, and the
    // ratio sets a whole DDL request against that.
    const std::optional<Timing> ddl = measure("GetDDL", ddlArguments, "SELECT 1", "CREATE TABLE", 1, false);
    if (!ddl)
        return 1;
    const std::string sqlArguments = "<o:params><o:CONNECTIONID>" + connectionId +
                                     "</o:CONNECTIONID><o:QUERY_STRING>SELECT 1</o:QUERY_STRING>"
                                     "<o:USERGUID>" +
                                     uid + "</o:USERGUID></o:params>";
    const std::optional<Timing> editor =
        measure("SqlEditor", sqlArguments, "SELECT 1", "&lt;Row&gt;", 1, false);
    if (!editor)
        return 1;
    // The psql figure in this heading comes from the GetDDL run. The SqlEditor ratio below divides
    // by the psql median of its own run, so it may differ slightly from a division by the number
    // shown.
    std::printf("Small requests on the pooled connection, beside psql -c \"SELECT 1\" (median %.1f ms)\n",
                ddl->psqlMs);
    std::printf("  GetDDL of a table (eight catalogue statements): median %.2f ms, ratio %.3f\n",
                ddl->gatewayMs, ddl->gatewayMs / ddl->psqlMs);
    std::printf("  SqlEditor \"SELECT 1\": median %.2f ms, ratio %.3f\n", editor->gatewayMs,
                editor->gatewayMs / editor->psqlMs);
    return 0;
}
