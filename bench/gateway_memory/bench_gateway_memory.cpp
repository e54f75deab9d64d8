// The gateway's resident memory while 32 keep-alive clients send request bodies at the body cap
// (1 MiB): first bodies of tiny elements (the flood a node budget must stop before parsing), then
// bodies of one large text (what a real large request looks like). Printed against the idle
// memory measured in the same run, with the targets: under 512 MiB at the peak, and back within
// 64 MiB of idle afterwards.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t bodyCap = 1024 * 1024;

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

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
    const std::size_t frame = envelopeAround({}).size();
    std::string filler;
    filler.reserve(bodyCap);
    while (frame + filler.size() + unit.size() <= bodyCap - 64)
        filler += unit;
    return envelopeAround(filler);
}

struct Load
{
    double peakMiB = 0;
    long requests = 0;
    long unexpected = 0; ///< no reply, or a status other than the expected one
};

Load drive(int port, qint64 pid, int clients, double seconds, const std::string &body, int expectedStatus)
{
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::atomic<long> unexpected{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httpclient::HttpClient client(port);
            client.timeout = std::chrono::seconds(30);
            const httpclient::Headers headers{{"SOAPAction", "\"CreateConnection\""},
                                              {"Content-Type", "text/xml; charset=utf-8"}};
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
        load.peakMiB = std::max(load.peakMiB, residentMiB(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    load.peakMiB = std::max(load.peakMiB, residentMiB(pid));
    load.requests = requests;
    load.unexpected = unexpected;
    return load;
}

double settledMiB(qint64 pid)
{
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return residentMiB(pid);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 32;

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("gateway.ini"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QStringLiteral("[server]\nlisten=127.0.0.1:0\ndata=%1\nworkers=%2\nmax_body_bytes=%3\n")
                       .arg(dir.filePath(QStringLiteral("data")))
                       .arg(clients + 8)
                       .arg(bodyCap)
                       .toUtf8());
    }
    QProcess gateway;
    gateway.setStandardErrorFile(QProcess::nullDevice());
    gateway.start(QStringLiteral(ORNAVEL_GATEWAY_EXE),
                  {QStringLiteral("serve"), QStringLiteral("--config"), config});
    int port = 0;
    const QRegularExpression serving(QStringLiteral("serving \\S+:(\\d+)/"));
    QString out;
    for (int i = 0; i < 300 && port == 0 && gateway.state() != QProcess::NotRunning; ++i) {
        gateway.waitForReadyRead(100);
        out += QString::fromUtf8(gateway.readAllStandardOutput());
        const QRegularExpressionMatch match = serving.match(out);
        if (match.hasMatch())
            port = match.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "the gateway did not start: %s\n", qPrintable(out));
        return 1;
    }
    const qint64 pid = gateway.processId();

    // One small request first, so idle includes what any first request loads.
    (void)drive(port, pid, 1, 0.2, envelopeAround("x"), 200);
    const double idle = settledMiB(pid);
    std::printf("gateway memory, %d clients, bodies of %zu KiB, %.0f s per load\n", clients, bodyCap / 1024,
                seconds);
    std::printf("  idle                      %8.1f MiB\n", idle);

    struct Case
    {
        const char *name;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"tiny elements (refused)", bodyOf("<a/>"), 500},
        {"one large text (parsed)", bodyOf("select 1 from t where a &lt; 2;\n"), 200},
    };
    bool peakOk = true;
    bool returnOk = true;
    for (const Case &c : cases) {
        const Load load = drive(port, pid, clients, seconds, c.body, c.status);
        const double after = settledMiB(pid);
        std::printf("  %-25s peak %8.1f MiB (%.1fx idle), after %8.1f MiB (+%.1f MiB), %ld requests, %ld "
                    "unexpected\n",
                    c.name, load.peakMiB, load.peakMiB / idle, after, after - idle, load.requests,
                    load.unexpected);
        peakOk = peakOk && load.peakMiB < 512;
        returnOk = returnOk && after - idle <= 64;
    }
    std::printf("  target: peak under 512 MiB: %s; back within 64 MiB of idle: %s\n",
                peakOk ? "met" : "MISSED", returnOk ? "met" : "MISSED");
    gateway.terminate();
    gateway.waitForFinished(20000);
    return 0;
}
