#include "http/ServerState.h"

#include "soap/Wsdl.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ornavel::gateway {

namespace {

namespace net = boost::asio;

// How much nicer than the rest of the gateway the threads are that work on the users' databases.
constexpr int databaseNice = 10;

// Printable and short: a decoded path may hold line breaks that would forge log lines.
void appendLoggable(std::string &out, std::string_view text, bool dashWhenEmpty = true)
{
    static constexpr char hex[] = "0123456789abcdef";
    if (text.empty() && dashWhenEmpty) {
        out += '-';
        return;
    }
    for (const char c : text.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || u >= 0x80 || c == '"' || c == '\\') {
            const char escaped[] = {'\\', 'x', hex[u >> 4], hex[u & 15]};
            out.append(escaped, sizeof escaped);
        } else {
            out += c;
        }
    }
    if (text.size() > 200)
        out += "...";
}

// The time of a log line, in UTC to the millisecond: "2026-12-25T21:53:25.123Z". The part up to
// the seconds is formatted once a second per thread, not once a line.
void appendNow(std::string &out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local time_t formattedSecond = -1;
    thread_local char seconds[64];
    if (now.tv_sec != formattedSecond) {
        tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        std::snprintf(seconds, sizeof seconds, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        formattedSecond = now.tv_sec;
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", int(now.tv_nsec / 1000000));
    out += seconds;
    out += millis;
}

} // namespace

ServerState::ServerState(ServerConfig c, GatewayServices &s, AccessLogSink l)
    : config(std::move(c)), services(s), log(std::move(l)), ioc(std::max(1, config.limits.ioThreads))
{
}

QString ServerState::rootFor(std::string_view host) const
{
    if (!config.publicUrl.isEmpty())
        return config.publicUrl;
    // The raw header, never decoded: only a plain host, IP or bracketed IPv6 with a port.
    const QString requested = QString::fromLatin1(host.data(), qsizetype(host.size()));
    return (config.tls() ? QLatin1String("https://") : QLatin1String("http://")) +
           (soap::isAcceptableHost(requested) ? requested : config.hostAndPort(port)) + QLatin1Char('/');
}

bool ServerState::postDatabaseWork(qint64 user, std::function<void()> task)
{
    {
        const std::lock_guard lock(m_userWorkMutex);
        UserWork &work = m_userWork[user];
        if (work.running >= config.limits.workerShare()) {
            if (int(work.waiting.size()) >= config.limits.queueShare())
                return false;
            work.waiting.push_back(std::move(task));
            return true;
        }
        ++work.running;
    }
    runForUser(user, std::move(task));
    return true;
}

void ServerState::runForUser(qint64 user, std::function<void()> task)
{
    net::post(*pool, [this, user, task = std::move(task)] {
        // Database work yields the processor to logins, profile lists and the sockets: when
        // large results keep every core busy, a login still gets its turn (measured: a login's
        // p99 went from 1.8 s to 0.7 s under 64 clients reading 100,000 rows, for a fifth
        // fewer of those results).
        static thread_local const bool yielding =
            setpriority(PRIO_PROCESS, id_t(gettid()),
                        std::min(19, getpriority(PRIO_PROCESS, id_t(gettid())) + databaseNice)) == 0;
        Q_UNUSED(yielding);
        task();
        std::function<void()> next;
        {
            const std::lock_guard lock(m_userWorkMutex);
            UserWork &work = m_userWork[user];
            if (work.waiting.empty()) {
                if (--work.running <= 0)
                    m_userWork.erase(user);
                return;
            }
            next = std::move(work.waiting.front());
            work.waiting.pop_front();
        }
        // Queued behind other users' work that waits for a worker, not ahead of it.
        runForUser(user, std::move(next));
    });
}

void ServerState::trimNowAndAfterBurst()
{
    malloc_trim(0);
    trimAfterBurst();
}

void ServerState::trimAfterBurst()
{
    if (m_trimPending.exchange(true))
        return;
    auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::seconds(1));
    timer->async_wait([this, timer](boost::system::error_code) {
        m_trimPending = false;
        malloc_trim(0);
    });
}

void ServerState::logLine(const std::string &address, std::string_view method, std::string_view target,
                          const char *operation, unsigned status, std::size_t bytes,
                          std::chrono::steady_clock::time_point started, const QString &cut) const
{
    if (!log)
        return;
    // Written with plain bytes: a line per request must cost little next to the request.
    std::string line;
    line.reserve(160);
    appendNow(line);
    line += ' ';
    appendLoggable(line, address, false);
    line += ' ';
    appendLoggable(line, method);
    line += ' ';
    appendLoggable(line, target);
    line += ' ';
    line += operation ? operation : "-";
    char numbers[64];
    line.append(numbers, std::size_t(std::snprintf(numbers, sizeof numbers, " %u %llu ", status,
                                                   static_cast<unsigned long long>(bytes))));
    if (started != std::chrono::steady_clock::time_point{}) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        line.append(numbers, std::size_t(std::snprintf(numbers, sizeof numbers, "%.1fms", ms)));
    } else {
        line += '-';
    }
    if (!cut.isEmpty())
        line += " cut: " + cut.toStdString();
    log(QString::fromUtf8(line.data(), qsizetype(line.size())));
}

} // namespace ornavel::gateway
