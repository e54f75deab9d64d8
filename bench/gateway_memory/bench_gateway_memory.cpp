// The gateway's resident memory while 32 keep-alive clients send request bodies at the body cap
// (1 MiB): first bodies of tiny elements (the flood a node budget must stop before parsing), then
// bodies of one large text (what a real large request looks like). Printed against the idle
// memory measured in the same run, with the targets: under 512 MiB at the peak, and back within
// 64 MiB of idle afterwards.
//
// Then results, on a gateway with the default settings: 8 users each selecting a 1 GB value over
// and over, while 64 clients (8 users, 8 each) run queries of 100,000 rows, on SQLite and, when
// ORNAVEL_TEST_PG_* name a server (scripts/start-postgres), half of them on PostgreSQL (2 of the
// 8 large values too: the server builds each twice). Printed: the gateway's peak resident memory
// and the p99 of a login followed by the profile list, made over and over meanwhile, with the
// targets: under 1 GiB and under 1 s; and the memory it keeps once they are over, with the target:
// back within 64 MiB of idle.
//
//   bench_gateway_memory [seconds per load, default 30] [clients, default 32]

#include "soap/ServiceContract.h"

#include "../../tests/gateway/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs the gateway as a separate process and reads its memory from /proc by process id, so the
// clients' own buffers, which live in this process, stay out of the figures. Client threads send
// requests until a stop flag is set while the starting thread samples the memory; the threads are
// joined before their counts are read. main first drives the two kinds of request body against one
// gateway, ends it, and then hands over to results, which sets up a second gateway with its own
// data directory, users and profiles.
constexpr std::size_t bodyCap = 1024 * 1024;

// Picks one line out of /proc/PID/status and turns its kB into MiB: "VmRSS: 204800 kB" gives
// 200.0. It gives -1 when the file or the field is absent, for example after the process has gone;
// in a running maximum that starts at 0 such a reading changes nothing.
double residentMiB(qint64 pid, const char *field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

// `ornavel-gateway serve --config FILE`, started; its port, 0 when it did not start.
int startGateway(QProcess &gateway, const QString &config)
{
    // Standard error is thrown away. Standard output stays a pipe, because the port is read from
    // it.
    gateway.setStandardErrorFile(QProcess::nullDevice());
    gateway.start(QStringLiteral(ORNAVEL_GATEWAY_EXE),
                  {QStringLiteral("serve"), QStringLiteral("--config"), config});
    const QRegularExpression serving(QStringLiteral("serving \\S+:(\\d+)/"));
    QString out;
    // Waits at most 300 times 100 ms, about 30 seconds, and stops early when the process has
    // ended.
    for (int i = 0; i < 300 && gateway.state() != QProcess::NotRunning; ++i) {
        gateway.waitForReadyRead(100);
        // Output is collected across passes, since the line may arrive in pieces and a match on
        // one piece could miss it.
        out += QString::fromUtf8(gateway.readAllStandardOutput());
        const QRegularExpressionMatch match = serving.match(out);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    std::fprintf(stderr, "the gateway did not start: %s\n", qPrintable(out));
    return 0;
}

// The inner text becomes the connection name of a CreateConnection request. It is not escaped,
// which lets the same frame carry child elements or plain text.
std::string envelopeAround(const std::string &inner)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:o=\"urn:ornavel:gateway\"><s:Body><o:CreateConnection><o:connection>"
           "<o:CONNECTION_ID>0</o:CONNECTION_ID><o:USERGUID>1</o:USERGUID><o:CONNECTION_NAME>" +
           inner + "</o:CONNECTION_NAME></o:connection></o:CreateConnection></s:Body></s:Envelope>";
}

// A body just under the cap, one text field filled with `unit` repeated. Without a session the
// request is read in full and answered with code "1", so no password hashing muddies the figures.
std::string bodyOf(const std::string &unit)
{
    // The length of the envelope with nothing in it, so the loop can count the whole body and not
    // the filler alone.
    const std::size_t frame = envelopeAround({}).size();
    std::string filler;
    filler.reserve(bodyCap);
    // Stops at 64 bytes under the cap, at 1,048,512 bytes, and adds whole units, so no element or
    // entity is cut in half. With the 4-byte "<a/>" the body ends at most 3 bytes short of that.
    // The unit must not be empty, or the loop would never end.
    while (frame + filler.size() + unit.size() <= bodyCap - 64)
        filler += unit;
    return envelopeAround(filler);
}

// The outcome of one call of drive; its peak is a highest sample, not the kernel's own high-water
// mark.
struct Load
{
    double peakMiB = 0;
    long requests = 0;
    long unexpected = 0; ///< no reply, or a status other than the expected one
};

// Starts the client threads, samples the gateway's memory on the calling thread for the given
// time, then stops and joins them. The expected status differs by body, because a refusal is the
// right answer to one of them.
Load drive(int port, qint64 pid, int clients, double seconds, const std::string &body, int expectedStatus)
{
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::atomic<long> unexpected{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // One client per thread, so the gateway sees as many connections as there are clients.
            httpclient::HttpClient client(port);
            client.timeout = std::chrono::seconds(30);
            const httpclient::Headers headers{{"SOAPAction", "\"CreateConnection\""},
                                              {"Content-Type", "text/xml; charset=utf-8"}};
            // The flag is looked at between requests, so a request under way is finished first.
            // The load can therefore outlast its time by up to the client's timeout of 30 seconds.
            while (!stop) {
                const auto result = client.request(boost::beast::http::verb::post,
                                                   ornavel::gateway::soap::endpointPath, headers, body);
                ++requests;
                if (!result || result->status != expectedStatus)
                    ++unexpected;
            }
        });
    }
    Load load;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // A sample every 50 ms can miss a shorter spike.
        load.peakMiB = std::max(load.peakMiB, residentMiB(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    // One more reading after the join, for what the last requests added once sampling had stopped.
    load.peakMiB = std::max(load.peakMiB, residentMiB(pid));
    load.requests = requests;
    load.unexpected = unexpected;
    return load;
}

// Three quiet seconds before the reading, so it shows what the gateway keeps and not what the last
// requests were still using. The clients must have been joined before this is called.
double settledMiB(qint64 pid)
{
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return residentMiB(pid);
}

// A SOAP call of one operation; the reply body, empty when none came.
std::string call(httpclient::HttpClient &client, const std::string &cookie, const std::string &operation,
                 const std::string &arguments, std::string *setCookie = nullptr)
{
    httpclient::Headers headers{{"SOAPAction", "\"" + operation + "\""},
                                {"Content-Type", "text/xml; charset=utf-8"}};
    // Login passes an empty cookie and so sends no Cookie header at all.
    if (!cookie.empty())
        headers.emplace_back("Cookie", "ornavel_session=" + cookie);
    const std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:o=\"urn:ornavel:gateway\"><s:Body><o:" +
        operation + ">" + arguments + "</o:" + operation + "></s:Body></s:Envelope>";
    const auto result =
        client.request(boost::beast::http::verb::post, ornavel::gateway::soap::endpointPath, headers, body);
    if (!result)
        return {};
    // Written when a reply came, and left alone otherwise; login relies on this by starting from
    // an empty string.
    if (setCookie)
        *setCookie = result->get_header_value("Set-Cookie");
    return result->body;
}

// Escapes the two characters that would break element text: "a<b&c" becomes "a&lt;b&amp;c". Quotes
// pass unchanged, so the result is not meant for attribute values. Each branch gives a std::string
// because the conditional needs one common type.
std::string escaped(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

// One gateway user with what its calls need. The name is set first; login fills in the cookie and
// the user id, and addProfile's results go into the two profile ids. The password is not stored,
// being the name followed by " password".
struct Account
{
    std::string name;
    // The bare value; call() puts the cookie's name in front again.
    std::string cookie;
    qint64 userId = 0;
    qint64 sqlite = 0;   ///< profile ids
    qint64 postgres = 0; ///< 0 when no server is configured
};

// Accepts a plain quote or &quot;, as the result document may stand escaped inside the SOAP reply:
// ConnectionId=&quot;12&quot; gives 12. A missing attribute gives 0, which the callers treat as no
// id, and so does an empty body.
qint64 attributeNumber(const std::string &body, const char *name)
{
    const QRegularExpression pattern(QStringLiteral("%1=(?:&quot;|\")(\\d+)").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(body));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Succeeds when the reply both sets the session cookie and names a user id. Each call makes a new
// session and overwrites the account's cookie, so an account shared between threads must not be
// passed here.
bool login(httpclient::HttpClient &client, Account &account)
{
    std::string setCookie;
    const std::string body = call(client, {}, "validateLogin",
                                  "<o:userName>" + account.name + "</o:userName><o:password>" + account.name +
                                      " password</o:password>",
                                  &setCookie);
    const std::string prefix = "ornavel_session=";
    if (setCookie.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The prefix is 16 characters long. In "ornavel_session=abc; Path=/" the semicolon is at 19,
    // so 3 characters are taken. Without a semicolon the count is huge and substr stops at the end
    // of the text.
    account.cookie = setCookie.substr(prefix.size(), setCookie.find(';') - prefix.size());
    account.userId = attributeNumber(body, "UserId");
    return account.userId != 0;
}

// Gives the new profile's id, or 0 when the reply holds none. The type is used as the connection
// name too, which puts "SQLITE" into the profile list that the probe searches. The password is
// escaped; the other fields go in as they are.
qint64 addProfile(httpclient::HttpClient &client, const Account &account, const std::string &type,
                  const std::string &host, const std::string &port, const std::string &database,
                  const std::string &user, const std::string &password)
{
    const std::string fields =
        "<o:CONNECTION_ID>0</o:CONNECTION_ID><o:CONNECTION_NAME>" + type +
        "</o:CONNECTION_NAME><o:DB_TYPE_CD>" + type + "</o:DB_TYPE_CD><o:DB_HOST_NAME>" + host +
        "</o:DB_HOST_NAME><o:DB_PORT_ID>" + port + "</o:DB_PORT_ID><o:DB_NAME>" + database +
        "</o:DB_NAME><o:DB_USER_NAME>" + user + "</o:DB_USER_NAME><o:DB_USER_PASSWORD>" + escaped(password) +
        "</o:DB_USER_PASSWORD><o:USERGUID>" + std::to_string(account.userId) + "</o:USERGUID>";
    return attributeNumber(
        call(client, account.cookie, "CreateConnection", "<o:connection>" + fields + "</o:connection>"),
        "ConnectionId");
}

// The SQL is escaped here, so callers pass it as they would type it. Refusals come back in the
// body like results do, and the callers tell them apart by searching the text.
std::string sqlEditor(httpclient::HttpClient &client, const Account &account, qint64 profile,
                      const std::string &sql)
{
    return call(client, account.cookie, "SqlEditor",
                "<o:params><o:CONNECTIONID>" + std::to_string(profile) + "</o:CONNECTIONID><o:QUERY_STRING>" +
                    escaped(sql) + "</o:QUERY_STRING><o:SCHEMA_INDEX>-1</o:SCHEMA_INDEX><o:USERGUID>" +
                    std::to_string(account.userId) + "</o:USERGUID></o:params>");
}

bool writeReadings(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // Both statements run in one call, and an error in either shows in rc. The LIMIT ends the
    // recursion, which has no other stop. Row 100, for example, gets sensor-3, since 100 % 97 is
    // 3, and the value 37.0.
    const int rc =
        sqlite3_exec(db,
                     "CREATE TABLE readings(id INTEGER PRIMARY KEY, sensor TEXT, taken TEXT, value REAL);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100000) "
                     "INSERT INTO readings SELECT i, 'sensor-' || (i % 97), "
                     "datetime(1700000000 + i * 60, 'unixepoch'), i * 0.37 FROM n",
                     nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Returns 1 when the setup fails. Once the load has run it returns 0 whether or not the targets
// were met; those are printed, not turned into an exit code.
int results(double seconds)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString config = dir.filePath(QStringLiteral("gateway.ini"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // Sets just the address and the data directory, which leaves the worker count and the
        // limits at the gateway's defaults, unlike the configuration main writes.
        file.write(QStringLiteral("[server]\nlisten=127.0.0.1:0\ndata=%1\n").arg(data).toUtf8());
    }
    // The two loads use separate users, so whatever the gateway counts per user is not shared
    // between large values and row queries.
    std::vector<Account> big(8), rows(8);
    Account probe;
    probe.name = "probe";
    for (int i = 0; i < 8; ++i) {
        big[std::size_t(i)].name = "big" + std::to_string(i);
        rows[std::size_t(i)].name = "rows" + std::to_string(i);
    }
    // Points into the two vectors, which must not grow from here on, or the pointers would dangle.
    std::vector<Account *> everyone{&probe};
    for (Account &a : big)
        everyone.push_back(&a);
    for (Account &a : rows)
        everyone.push_back(&a);
    // The users are added by the command line tool before the gateway starts. This must also come
    // before the SQLite file is written: SQLite creates a file but not its directory, and nothing
    // in this function makes the data directory.
    for (const Account *account : everyone) {
        QProcess add;
        add.start(QStringLiteral(ORNAVEL_GATEWAY_EXE),
                  {QStringLiteral("user"), QStringLiteral("add"), QString::fromStdString(account->name),
                   QStringLiteral("--data"), data});
        // The password goes in on standard input as one line, and closing the channel tells the
        // tool that no more will come. It has to match what login builds from the name.
        add.write(QByteArray::fromStdString(account->name) + " password\n");
        add.closeWriteChannel();
        if (!add.waitForFinished(60000) || add.exitCode() != 0) {
            std::fprintf(stderr, "cannot add user %s\n", account->name.c_str());
            return 1;
        }
    }
    if (!writeReadings(data + QLatin1String("/readings.sqlite")))
        return 1;
    const bool withPostgres = !qEnvironmentVariable("ORNAVEL_TEST_PG_HOST").isEmpty();

    QProcess gateway;
    const int port = startGateway(gateway, config);
    if (port == 0)
        return 1;
    const qint64 pid = gateway.processId();
    {
        // In a block of its own, so this connection is closed before the idle memory is read.
        httpclient::HttpClient client(port);
        for (Account *account : everyone) {
            if (!login(client, *account)) {
                std::fprintf(stderr, "cannot log in as %s\n", account->name.c_str());
                return 1;
            }
            // The path is relative; the file was written into the gateway's data directory above.
            account->sqlite = addProfile(client, *account, "SQLITE", "", "", "readings.sqlite", "", "");
            if (withPostgres) {
                account->postgres = addProfile(
                    client, *account, "PG", qEnvironmentVariable("ORNAVEL_TEST_PG_HOST").toStdString(),
                    qEnvironmentVariable("ORNAVEL_TEST_PG_PORT").toStdString(),
                    qEnvironmentVariable("ORNAVEL_TEST_PG_DATABASE").toStdString(),
                    qEnvironmentVariable("ORNAVEL_TEST_PG_USER").toStdString(),
                    qEnvironmentVariable("ORNAVEL_TEST_PG_PASSWORD").toStdString());
            }
        }
    }
    // Read after all logins and profile calls, so their lasting cost counts as idle and not as
    // growth under the load.
    const double idle = residentMiB(pid);
    // The peak of this load alone, not of the body loads before.
    {
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        // On Linux, writing 5 here resets VmHWM to the present resident size. Otherwise a spike
        // during the logins could be reported as the peak of the load.
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }

    std::atomic<bool> stop{false};
    std::mutex mutex;
    // These counts and the list of times are changed under the mutex by the client threads, and
    // read without it after the join.
    long bigRefused = 0, bigBusy = 0, bigOther = 0, rowsDone = 0, rowsBusy = 0, rowsOther = 0;
    std::vector<double> probeSeconds;
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes its own while the threads run. With
    // a server configured, threads 0 and 1 use PostgreSQL and the other six SQLite.
    for (std::size_t i = 0; i < big.size(); ++i) {
        threads.emplace_back([&, i] {
            httpclient::HttpClient client(port);
            // Far longer than the load usually lasts, so a slow reply is waited for and not
            // counted as a missing one.
            client.timeout = std::chrono::seconds(120);
            const bool onPostgres = withPostgres && i < 2;
            const Account &account = big[i];
            // SQLite's printf builds its text up to the limit on values, then gives NULL.
            const char *sqliteTexts[] = {"SELECT randomblob(1000000000)",
                                         "SELECT printf('%.*c', 1000000000, 'x')"};
            // On SQLite the rounds alternate between a blob and a text of the same size: n = 0
            // asks for randomblob, n = 1 for printf.
            for (int n = 0; !stop; ++n) {
                const std::string body =
                    onPostgres
                        ? sqlEditor(client, account, account.postgres, "SELECT repeat('x', 1000000000)")
                        : sqlEditor(client, account, account.sqlite, sqliteTexts[n % 2]);
                // Both endings count as the limit doing its work: a refusal that names the size,
                // or the NULL that SQLite's printf gives. An empty body, from a request without a
                // reply, matches neither this nor the busy text and is counted with the others.
                const bool bounded =
                    body.find("larger than") != std::string::npos || body.find("IsNull") != std::string::npos;
                const bool busy = body.find("The gateway is busy") != std::string::npos;
                const std::lock_guard lock(mutex);
                (bounded ? bigRefused : busy ? bigBusy : bigOther) += 1;
            }
        });
    }
    // Client i uses account i % 8, and odd clients go to PostgreSQL. As 8 is even, an account's
    // clients all land on the same database: client 9 is account 1 on PostgreSQL, client 8 is
    // account 0 on SQLite.
    for (std::size_t i = 0; i < 64; ++i) {
        threads.emplace_back([&, i] {
            httpclient::HttpClient client(port);
            client.timeout = std::chrono::seconds(120);
            const Account &account = rows[i % rows.size()];
            const bool onPostgres = withPostgres && i % 2 == 1;
            while (!stop) {
                const std::string body =
                    onPostgres ? sqlEditor(client, account, account.postgres,
                                           "SELECT g, md5(g::text), now() FROM generate_series(1, 100000) g")
                               : sqlEditor(client, account, account.sqlite, "SELECT * FROM readings");
                const std::lock_guard lock(mutex);
                // A reply marked as cut is the expected one, because the queries yield 100,000
                // rows and are meant to run into the row cap.
                if (body.find("Truncated") != std::string::npos)
                    ++rowsDone;
                else if (body.find("The gateway is busy") != std::string::npos)
                    ++rowsBusy;
                else
                    ++rowsOther;
            }
        });
    }
    threads.emplace_back([&] {
        httpclient::HttpClient client(port);
        // A copy, since login writes a new cookie into the account on each pass.
        Account account = probe;
        while (!stop) {
            const auto started = std::chrono::steady_clock::now();
            const bool in = login(client, account);
            const std::string list = in ? call(client, account.cookie, "GetConnections",
                                               "<o:userId>" + std::to_string(account.userId) + "</o:userId>")
                                        : std::string();
            const double taken =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::lock_guard lock(mutex);
            // A failed login or a list without the profile is recorded as 1e9 seconds, not left
            // out. A few failures in a hundred calls are then enough to push the p99 over its
            // target.
            probeSeconds.push_back(in && list.find("SQLITE") != std::string::npos ? taken : 1e9);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    double peak = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        peak = std::max(peak, residentMiB(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    // The high-water mark kept by the kernel also catches spikes that fell between two samples 20
    // ms apart.
    peak = std::max({peak, residentMiB(pid), residentMiB(pid, "VmHWM")});
    // Taken after all clients have gone, and compared with idle further down.
    const double after = settledMiB(pid);
    std::sort(probeSeconds.begin(), probeSeconds.end());
    // With 200 calls the index is 198, the second largest time; with 50 it is 49, the largest.
    // With no calls at all it is 1e9, so an empty list cannot meet the target.
    const double p99 = probeSeconds.empty()
                           ? 1e9
                           : probeSeconds[std::min(probeSeconds.size() - 1, probeSeconds.size() * 99 / 100)];
    const double p50 = probeSeconds.empty() ? 1e9 : probeSeconds[probeSeconds.size() / 2];
    std::printf(
        "results, %.0f s: 8 users selecting a 1 GB value (%s), 64 clients reading 100,000 rows (%s)\n",
        seconds, withPostgres ? "2 on PostgreSQL, 6 on SQLite" : "SQLite",
        withPostgres ? "half on PostgreSQL" : "SQLite");
    std::printf("  idle %8.1f MiB, peak %8.1f MiB, after %8.1f MiB\n", idle, peak, after);
    std::printf("  1 GB values: %ld refused as too large (or NULL from printf), %ld other replies\n",
                bigRefused, bigOther);
    std::printf("  row queries: %ld answered (cut at the row cap), %ld refused as busy, %ld other\n",
                rowsDone, rowsBusy, rowsOther);
    std::printf("  login and list: %zu calls, p50 %.3f s, p99 %.3f s\n", probeSeconds.size(), p50, p99);
    std::printf("  target: peak under 1 GiB: %s; login and list p99 under 1 s: %s; back within 64 MiB of idle "
                "after the results: %s (+%.1f MiB)\n",
                peak < 1024 ? "met" : "MISSED", p99 < 1.0 ? "met" : "MISSED", after - idle <= 64 ? "met" : "MISSED",
                after - idle);
    // Asks the gateway to end and waits up to 20 seconds. The temporary directory was declared
    // before the process object, so it is removed after it.
    gateway.terminate();
    gateway.waitForFinished(20000);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number counts as 0 and is raised to 1 second. The same length is used for
    // both body loads and for the results load.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 32;

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("gateway.ini"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // There are 8 more workers than clients, 40 for the default 32, so the worker count is not
        // what holds the load back. The body limit is the same constant that bodyOf fills up to,
        // which keeps the bodies just within it.
        file.write(QStringLiteral("[server]\nlisten=127.0.0.1:0\ndata=%1\nworkers=%2\nmax_body_bytes=%3\n")
                       .arg(dir.filePath(QStringLiteral("data")))
                       .arg(clients + 8)
                       .arg(bodyCap)
                       .toUtf8());
    }
    QProcess gateway;
    const int port = startGateway(gateway, config);
    if (port == 0)
        return 1;
    const qint64 pid = gateway.processId();

    // One small request first, so idle includes what any first request loads.
    (void)drive(port, pid, 1, 0.2, envelopeAround("x"), 200);
    // The one idle figure for both cases below.
    const double idle = settledMiB(pid);
    std::printf("gateway memory, %d clients, bodies of %zu KiB, %.0f s per load\n", clients, bodyCap / 1024,
                seconds);
    std::printf("  idle                      %8.1f MiB\n", idle);

    // A load to run: its label, the body that the clients send and the status that counts as
    // expected.
    struct Case
    {
        const char *name;
        std::string body;
        int status;
    };
    // The tiny elements are expected to be refused with 500. The large text is expected to be read
    // and answered with 200; its comparison sign is written as &lt; so that the body stays
    // well-formed XML.
    const Case cases[] = {
        {"tiny elements (refused)", bodyOf("<a/>"), 500},
        {"one large text (parsed)", bodyOf("select 1 from t where a &lt; 2;\n"), 200},
    };
    bool peakOk = true;
    bool returnOk = true;
    // The cases run one after the other on the same process, so memory kept from the first is
    // still there in the second case's figures.
    for (const Case &c : cases) {
        const Load load = drive(port, pid, clients, seconds, c.body, c.status);
        const double after = settledMiB(pid);
        std::printf("  %-25s peak %8.1f MiB (%.1fx idle), after %8.1f MiB (+%.1f MiB), %ld requests, %ld "
                    "unexpected\n",
                    c.name, load.peakMiB, load.peakMiB / idle, after, after - idle, load.requests,
                    load.unexpected);
        // One miss in either case makes the final verdict MISSED, as the flags are never set back
        // to true.
        peakOk = peakOk && load.peakMiB < 512;
        returnOk = returnOk && after - idle <= 64;
    }
    std::printf("  target: peak under 512 MiB: %s; back within 64 MiB of idle: %s\n",
                peakOk ? "met" : "MISSED", returnOk ? "met" : "MISSED");
    // This gateway is ended before the next part, so two of them never share the machine during
    // the results load.
    gateway.terminate();
    gateway.waitForFinished(20000);
    return results(seconds);
}
