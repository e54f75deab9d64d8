#pragma once

#include "http/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ornavel::gateway {

using SteadyTicks = std::chrono::steady_clock::rep; ///< a deadline as steady-clock ticks; 0: none

class HttpConnection;

/// What the listener, the connections and the routes share: the configuration, the I/O context,
/// the two worker pools and the open connections.
struct ServerState
{
    ServerState(ServerConfig c, GatewayServices &s, AccessLogSink l);

    ServerConfig config;
    GatewayServices &services;
    AccessLogSink log;
    // Declared before the I/O context: connections still queued in it at destruction unregister here.
    std::mutex mutex;
    std::unordered_map<std::string, int> perAddress;
    std::unordered_map<std::uint64_t, std::weak_ptr<HttpConnection>> connections;
    std::uint64_t nextId = 0;
    std::unique_ptr<boost::asio::ssl::context> tls;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor{ioc};
    std::unique_ptr<boost::asio::thread_pool> pool;      ///< work on the users' databases
    std::unique_ptr<boost::asio::thread_pool> storePool; ///< the gateway's own work: logins, profiles
    std::atomic<int> pending{0}; ///< requests given to a worker pool and not yet answered
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    int port = 0;
    std::unique_ptr<boost::asio::steady_timer> sweeper; ///< ends connections past their deadline
    /// The last look of GET /health at the store, reused for a short while: anyone may ask, and a
    /// PostgreSQL store pays a new server process for each look.
    std::mutex healthMutex;
    std::chrono::steady_clock::time_point healthCheckedAt{};
    bool healthReadable = false;

    /// The root address for a request's Host: the configured public address, else the Host when
    /// it is a plain host, IP or bracketed IPv6 with a port, else the listening address.
    [[nodiscard]] QString rootFor(std::string_view host) const;

    /// Runs a gateway user's database work on the database pool: at most the worker share runs at
    /// once, the rest waits here in order, holding no worker. False when the user has the share
    /// of the queue waiting already.
    bool postDatabaseWork(qint64 user, std::function<void()> task);

    /// Gives the allocator's free pages back to the system now, and once more a second later,
    /// when a burst of large requests is over: otherwise the process keeps its peak for good.
    void trimNowAndAfterBurst();
    /// Only the trim a second later: many requests ending at once pay for one trim, not one each.
    void trimAfterBurst();

    /// One access log line. `cut`: why a reply ended before its last byte, empty when it went out
    /// whole.
    void logLine(const std::string &address, std::string_view method, std::string_view target,
                 const char *operation, unsigned status, std::size_t bytes,
                 std::chrono::steady_clock::time_point started, const QString &cut = {}) const;

private:
    struct UserWork
    {
        int running = 0;
        std::deque<std::function<void()>> waiting;
    };
    void runForUser(qint64 user, std::function<void()> task);

    std::mutex m_userWorkMutex;
    std::unordered_map<qint64, UserWork> m_userWork;
    std::atomic<bool> m_trimPending{false};
};

} // namespace ornavel::gateway
