#include "http/HttpServer.h"
#include "http/ServerConfig.h"
#include "operations/DemoSetup.h"
#include "operations/GatewayServices.h"
#include "store/UserNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <variant>

using namespace ornavel::gateway;

namespace {

constexpr const char *usageText =
    "Usage:\n"
    "  ornavel-gateway serve [--config FILE] [--listen HOST:PORT] [--data DIR]\n"
    "  ornavel-gateway user add NAME      [--config FILE] [--data DIR]\n"
    "  ornavel-gateway user list          [--config FILE] [--data DIR]\n"
    "  ornavel-gateway user remove NAME   [--config FILE] [--data DIR]\n"
    "  ornavel-gateway user passwd NAME   [--config FILE] [--data DIR]\n"
    "  ornavel-gateway user reset NAME    [--config FILE] [--data DIR]\n"
    "  ornavel-gateway demo               [--config FILE] [--data DIR]\n"
    "\n"
    "Passwords are read from standard input, never from the command line: typed twice at a\n"
    "terminal, otherwise one per line (passwd: the current one, then the new one).\n"
    "`user reset` sets a forgotten password; the user's saved database passwords are lost.\n"
    "`user passwd`, `user reset` and `user remove` end every session of the user.\n"
    "Put options first and a NAME that starts with \"--\" after \"--\": user add [OPTIONS] -- --name\n"
    "`demo` writes a sample SQLite database into the data folder and adds the user demo with a\n"
    "new password, printed once, and a connection profile for it (not when demo exists already).\n";

void printError(const QString &message)
{
    std::cerr << "ornavel-gateway: " << message.toStdString() << std::endl;
}

int usage(const QString &message = {})
{
    if (!message.isEmpty())
        printError(message);
    std::cerr << usageText;
    return 2;
}

struct Options
{
    QStringList positional;
    QString configFile;
    QString listen;
    QString dataDir;
};

bool parseOptions(const QStringList &args, Options &options, QString &error)
{
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // After "--" everything is a name, so a user called "--x" can be managed too.
        if (optionsEnded) {
            options.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString *target = nullptr;
        if (arg == QLatin1String("--config"))
            target = &options.configFile;
        else if (arg == QLatin1String("--listen"))
            target = &options.listen;
        else if (arg == QLatin1String("--data"))
            target = &options.dataDir;
        if (target) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *target = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            options.positional << arg;
        }
    }
    return true;
}

Result<ServerConfig> configFor(const Options &options)
{
    ServerConfig config = defaultServerConfig();
    if (!options.configFile.isEmpty()) {
        Result<ServerConfig> loaded = loadServerConfig(options.configFile);
        if (!loaded.ok())
            return loaded.error();
        config = std::move(loaded).value();
    }
    if (!options.dataDir.isEmpty())
        config.dataDir = QDir(options.dataDir).absolutePath();
    if (!options.listen.isEmpty() &&
        !parseListenAddress(options.listen, config.listenHost, config.listenPort))
        return Error{ErrorKind::Invalid,
                     QStringLiteral("--listen must be HOST:PORT, not %1").arg(options.listen)};
    return config;
}

Result<std::unique_ptr<GatewayServices>> openServices(const ServerConfig &config)
{
    GatewayOptions options;
    options.store.dataDir = config.dataDir;
    options.sessions.idleTimeout = config.sessionIdle;
    options.sessions.absoluteLifetime = config.sessionLifetime;
    options.sessions.maxSessionsPerUser = config.maxSessionsPerUser;
    options.targets = config.targets;
    options.sql = config.sql;
    return GatewayServices::open(options);
}

struct OpenedGateway
{
    ServerConfig config;
    std::unique_ptr<GatewayServices> services;
};

/// The configuration and the services every command works on, or the exit code once the reason is printed.
std::variant<OpenedGateway, int> openGateway(const Options &options)
{
    Result<ServerConfig> config = configFor(options);
    if (!config.ok()) {
        printError(config.message());
        return 2;
    }
    Result<std::unique_ptr<GatewayServices>> services = openServices(config.value());
    if (!services.ok()) {
        printError(services.message());
        return 1;
    }
    return OpenedGateway{std::move(config).value(), std::move(services).value()};
}

// One password line from standard input; at a terminal without echo, asked twice when `confirm`.
std::optional<QByteArray> readPassword(const char *prompt, bool confirm)
{
    const bool terminal = isatty(STDIN_FILENO);
    const auto readLine = [terminal](const char *text) -> std::optional<std::string> {
        termios saved{};
        if (terminal) {
            std::cerr << text << std::flush;
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        const bool got = bool(std::getline(std::cin, line));
        if (terminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::cerr << std::endl;
        }
        if (!got)
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    const std::optional<std::string> first = readLine(prompt);
    if (!first)
        return std::nullopt;
    if (terminal && confirm) {
        const std::optional<std::string> again = readLine("Repeat the password: ");
        if (!again || *again != *first) {
            printError(QStringLiteral("the passwords do not match"));
            return std::nullopt;
        }
    }
    return QByteArray::fromStdString(*first);
}

int userCommand(const Options &options)
{
    const QStringList &args = options.positional;
    if (args.size() < 2)
        return usage(QStringLiteral("user needs a command: add, list, remove, passwd or reset"));
    const QString command = args.at(1);
    const bool needsName = command != QLatin1String("list");
    if (needsName && args.size() != 3)
        return usage(QStringLiteral("user %1 needs exactly one user name").arg(command));
    if (!needsName && args.size() != 2)
        return usage(QStringLiteral("user list takes no name"));
    const QStringList userCommands{QStringLiteral("add"), QStringLiteral("list"), QStringLiteral("remove"),
                                   QStringLiteral("passwd"), QStringLiteral("reset")};
    if (!userCommands.contains(command))
        return usage(QStringLiteral("unknown user command %1").arg(command));

    std::variant<OpenedGateway, int> opened = openGateway(options);
    if (const int *exitCode = std::get_if<int>(&opened))
        return *exitCode;
    GatewayServices &services = *std::get<OpenedGateway>(opened).services;
    UserAdmin &users = services.users();
    const QString name = needsName ? args.at(2) : QString();

    if (command == QLatin1String("list")) {
        const Result<QList<UserSummary>> list = users.list();
        if (!list.ok()) {
            printError(list.message());
            return 1;
        }
        for (const UserSummary &user : list.value())
            std::cout << user.id << '\t' << user.name.toStdString() << '\n';
        return 0;
    }
    if (command == QLatin1String("remove")) {
        const Status removed = users.remove(name);
        if (!removed.ok()) {
            printError(removed.message());
            return 1;
        }
        std::cout << "Removed user " << name.toStdString() << " and their connection profiles." << std::endl;
        return 0;
    }
    if (command == QLatin1String("add")) {
        const std::optional<QByteArray> password = readPassword("Password: ", true);
        if (!password) {
            printError(QStringLiteral("no password was given on standard input"));
            return 1;
        }
        const Result<qint64> added = users.add(name, *password);
        if (!added.ok()) {
            printError(added.message());
            return 1;
        }
        std::cout << "Added user " << UserNames::canonical(name).toStdString() << " (id " << added.value()
                  << ")." << std::endl;
        return 0;
    }
    if (command == QLatin1String("passwd")) {
        const std::optional<QByteArray> current = readPassword("Current password: ", false);
        const std::optional<QByteArray> next = current ? readPassword("New password: ", true) : std::nullopt;
        if (!current || !next) {
            printError(QStringLiteral("the current and the new password are read from standard input"));
            return 1;
        }
        const Status changed = users.passwd(name, *current, *next);
        if (!changed.ok()) {
            printError(changed.message());
            return 1;
        }
        std::cout << "Changed the password of " << name.toStdString()
                  << " and ended their sessions; the saved database passwords stay readable." << std::endl;
        return 0;
    }
    const std::optional<QByteArray> next = readPassword("New password: ", true);
    if (!next) {
        printError(QStringLiteral("no password was given on standard input"));
        return 1;
    }
    const Result<int> reset = users.resetPassword(name, *next);
    if (!reset.ok()) {
        printError(reset.message());
        return 1;
    }
    std::cout << "Set a new password for " << name.toStdString() << ". "
              << UserAdmin::resetLossMessage(reset.value()).toStdString() << std::endl;
    return 0;
}

int demoCommand(const Options &options)
{
    if (options.positional.size() != 1)
        return usage(QStringLiteral("demo takes no further arguments"));
    std::variant<OpenedGateway, int> opened = openGateway(options);
    if (const int *exitCode = std::get_if<int>(&opened))
        return *exitCode;
    const ServerConfig &config = std::get<OpenedGateway>(opened).config;
    GatewayServices &services = *std::get<OpenedGateway>(opened).services;
    const Result<DemoAccount> demo = setUpDemo(services, config.dataDir);
    if (!demo.ok()) {
        printError(demo.message());
        return 1;
    }
    std::cout << "Wrote the sample database "
              << QDir::toNativeSeparators(demo.value().databaseFile).toStdString()
              << " and the connection profile \"Demo shop\".\n"
              << "User: " << demo.value().userName.toStdString() << '\n'
              << "Password: " << demo.value().password.toStdString() << '\n'
              << "The password is shown only now." << std::endl;
    return 0;
}

int serveCommand(const Options &options)
{
    if (options.positional.size() != 1)
        return usage(QStringLiteral("serve takes no further arguments"));
    std::variant<OpenedGateway, int> opened = openGateway(options);
    if (const int *exitCode = std::get_if<int>(&opened))
        return *exitCode;
    const ServerConfig &config = std::get<OpenedGateway>(opened).config;
    GatewayServices &services = *std::get<OpenedGateway>(opened).services;

    // The signals are taken by one thread with sigwait; every other thread, the workers included,
    // inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::mutex logMutex;
    HttpServer server(config, services, [&logMutex](const QString &line) {
        // One write per line, so lines from many threads never interleave and cost one call.
        const QByteArray bytes = line.toUtf8() + '\n';
        const std::lock_guard<std::mutex> lock(logMutex);
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    });
    if (const Status bound = server.bind(); !bound.ok()) {
        printError(bound.message());
        return 1;
    }
    std::cout << "ornavel-gateway: serving " << server.rootUrl().toStdString() << " (data folder "
              << QDir::toNativeSeparators(config.dataDir).toStdString() << ")" << std::endl;

    std::atomic<bool> finished{false};
    std::thread signalThread([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (finished)
            return;
        {
            const std::lock_guard<std::mutex> lock(logMutex);
            std::cerr << "ornavel-gateway: stopping on signal " << received << std::endl;
        }
        // stop() can race the start of listening; repeat until run() has returned.
        while (!finished) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool served = server.run();
    finished = true;
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    if (!served) {
        printError(QStringLiteral("serving stopped on an error"));
        return 1;
    }
    std::cout << "ornavel-gateway: stopped" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ornavel-gateway"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("help")) {
        std::cout << usageText;
        return args.isEmpty() ? 2 : 0;
    }
    Options options;
    QString error;
    if (!parseOptions(args, options, error))
        return usage(error);
    if (options.positional.isEmpty())
        return usage();
    const QString command = options.positional.first();
    if (command == QLatin1String("serve"))
        return serveCommand(options);
    if (command == QLatin1String("user"))
        return userCommand(options);
    if (command == QLatin1String("demo"))
        return demoCommand(options);
    return usage(QStringLiteral("unknown command %1").arg(command));
}
