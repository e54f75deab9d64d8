/*
 * Turns a command line into one run of the gateway: it serves HTTP, manages users, the store or
 * the demo data, or prints help, and the exit status tells a script how that went. The arguments
 * are parsed first, and nothing on disk is opened until a command has accepted its own words.
 * Settings are then layered, defaults below the INI file below the options, and the services are
 * opened from the result. Serving adds a second thread that owns the stop signals and shares a
 * flag with the main thread, so that either a finished server or an expired drain time ends the
 * process. Failures are printed to standard error and become status 1 or 2.
 */
#include "auth/ClusterKey.h"
#include "http/HttpServer.h"
#include "http/ServerConfig.h"
#include "operations/DemoSetup.h"
#include "operations/GatewayServices.h"
#include "store/UserNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <atomic>
#include <cerrno>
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

// One row of the table behind both the help pages and the synopses under a usage error.
struct CommandHelp
{
    // Matched word by word in helpSelects, so the words are separated by single spaces, as a
    // joined topic is.
    const char *words;    ///< what selects it after `help` or before `--help`
    const char *synopsis; ///< after "ornavel-gateway "
    // A line break inside carries six spaces of its own, to line up with the indent helpText puts
    // before the first line.
    const char *summary;
};

// The table only describes commands; main, userCommand and storeCommand choose them by their own
// comparisons. A new command needs a row here and a branch there, or it runs without help or has
// help without running.
constexpr CommandHelp commandHelp[] = {
    {"serve", "serve [--config FILE] [--listen HOST:PORT] [--data DIR]",
     "Serves the SOAP service and its help page until SIGINT or SIGTERM: then it cancels the\n"
     "      statements it runs, answers their requests and exits within [server] drain_seconds;\n"
     "      a second signal stops it at once."},
    {"user add", "user add NAME [--config FILE] [--data DIR]",
     "Adds a user; asks for a password of at least 8 characters."},
    {"user list", "user list [--config FILE] [--data DIR]", "Prints each user's id and name."},
    {"user remove", "user remove NAME [--config FILE] [--data DIR]",
     "Removes the user and their connection profiles."},
    {"user passwd", "user passwd NAME [--config FILE] [--data DIR]",
     "Changes a password: asks for the current one, then the new one; saved database\n"
     "      passwords stay readable."},
    {"user reset", "user reset NAME [--config FILE] [--data DIR]",
     "Sets a forgotten password; the user's saved database passwords are lost."},
    {"store migrate", "store migrate [--config FILE] [--data DIR]",
     "Brings the store's tables to this gateway's version and prints it; a gateway does the same\n"
     "      when it starts, so this is for an operator who wants it done first."},
    {"store init-key", "store init-key FILE",
     "Writes a new cluster key (32 random bytes, readable by its owner only) for [store] cluster_key;\n"
     "      copy the one file to every gateway of the service. An existing file is not replaced."},
    {"demo", "demo [--config FILE] [--data DIR]",
     "Writes a sample SQLite database into the data folder and adds the user demo with a new\n"
     "      password, printed once, and a connection profile for it (not when demo exists already)."},
    {"help", "help [COMMAND]", "Shows this text, or one command's."},
};

// Printed with every help page, also that of a single command, which is why --listen says here
// that it belongs to serve.
constexpr const char *optionsText =
    "Options:\n"
    "  --config FILE       the INI configuration file; relative paths in it are taken from its folder\n"
    "  --data DIR          the data folder; overrides the file's [server] data\n"
    "  --listen HOST:PORT  serve only: the address to listen on; overrides the file's [server] listen;\n"
    "                      port 0 picks a free one\n"
    "  -h, --help          shows this text; after a command, that command's\n"
    "  --version           prints the version\n";

// Printed on the full help page and whenever a selected command starts with "user ".
constexpr const char *passwordText =
    "Passwords are read from standard input, never from the command line: at a terminal they are\n"
    "asked for and typed twice, otherwise read one per line (passwd: the current one, then the new\n"
    "one). A new password has at least 8 characters. `user passwd`, `user reset` and `user remove`\n"
    "end every session of the user. A NAME that starts with \"-\" goes after \"--\", options first:\n"
    "user add [OPTIONS] -- --name\n";

// These numbers are a contract with scripts: usage() and a refused configuration return 2,
// failed() and services that do not open return 1. A new return value has to fit one of the
// meanings listed.
constexpr const char *exitText = "Exit status:\n"
                                 "  0  done, also after --help and --version\n"
                                 "  1  a failure while running: the address is taken, the data folder "
                                 "cannot be opened,\n"
                                 "     a user name or password is refused; serve: requests were still "
                                 "running when it\n"
                                 "     stopped (the drain time ran out, or a second signal came)\n"
                                 "  2  a usage error, or a configuration file that is missing or refused\n";

// Matches whole words in either direction: "user" selects "user add" because that starts with
// "user ", and "user add alice" selects it because the topic starts with "user add ". The added
// space keeps "use" from selecting any user command. An empty topic selects every row.
bool helpSelects(const CommandHelp &command, const QString &wanted)
{
    const QString words = QLatin1String(command.words);
    return wanted.isEmpty() || words == wanted || words.startsWith(wanted + QLatin1Char(' ')) ||
           wanted.startsWith(words + QLatin1Char(' '));
}

/// The help of the commands that `topic` names ("user" is every user command, "user add alice"
/// is `user add`); all of them for an empty topic. Empty when the topic names no command.
std::string helpText(const QStringList &topic)
{
    const QString wanted = topic.join(QLatin1Char(' '));
    std::string commands;
    bool userCommands = false;
    for (const CommandHelp &command : commandHelp) {
        if (!helpSelects(command, wanted))
            continue;
        commands +=
            std::string("  ornavel-gateway ") + command.synopsis + "\n      " + command.summary + "\n";
        userCommands = userCommands || QLatin1String(command.words).startsWith(QLatin1String("user "));
    }
    // No row matched, for instance for "help frob"; main turns the empty text into a usage error.
    if (commands.empty())
        return {};
    // Only the full page lists "Commands:"; a narrower topic shows its matching rows directly
    // under "Usage:".
    std::string text =
        wanted.isEmpty() ? "Usage: ornavel-gateway COMMAND [OPTIONS]\n\nCommands:\n" : "Usage:\n";
    text += commands + '\n' + optionsText + '\n';
    if (wanted.isEmpty() || userCommands)
        text += std::string(passwordText) + '\n';
    return text + exitText;
}

// Standard error keeps messages out of piped results, such as the rows of `user list`.
void printError(const QString &message)
{
    std::cerr << "ornavel-gateway: " << message.toStdString() << std::endl;
}

/// A usage error: the reason, the synopsis of the commands it concerns and where the help is;
/// exit code 2.
int usage(const QString &message, const QStringList &topic = {})
{
    const QString wanted = topic.join(QLatin1Char(' '));
    std::string synopses;
    for (const CommandHelp &command : commandHelp) {
        if (helpSelects(command, wanted))
            synopses += std::string("  ornavel-gateway ") + command.synopsis + '\n';
    }
    // A topic that matches no row would leave an empty "Usage:" block, so the call is repeated
    // without a topic. The empty topic selects every row, so this goes one level deep at most. The
    // message is printed after this check and so appears once.
    if (synopses.empty())
        return usage(message);
    printError(message);
    std::cerr << "Usage:\n"
              << synopses << "Run \"ornavel-gateway --help\" for the commands and options." << std::endl;
    return 2;
}

// The command line as typed, before any command has judged it. An empty string means the option
// was not given, so `--data ""` acts like no --data at all.
struct Options
{
    // The command, its subcommand and names, in order and without the options between them: "user
    // --data d add bob" gives user, add, bob.
    QStringList positional;
    QString configFile;
    QString listen;
    QString dataDir;
    bool help = false;
    bool version = false;
};

/// False with the first fault in `error`; the rest is still read, so a --help after a fault is seen.
bool parseOptions(const QStringList &args, Options &options, QString &error)
{
    // Only the first "--" is a separator; a second one after it is taken as a name.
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
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            options.version = true;
            continue;
        }
        // Points at the field that receives the next argument, so the three options with a value
        // share one check. An option given twice keeps its last value. "--config=FILE" matches
        // none of them and ends as an unknown option.
        QString *target = nullptr;
        if (arg == QLatin1String("--config"))
            target = &options.configFile;
        else if (arg == QLatin1String("--listen"))
            target = &options.listen;
        else if (arg == QLatin1String("--data"))
            target = &options.dataDir;
        // The index moves on only when a value is taken. In "--config --data DIR" the error names
        // --config, and --data is then read as an option with its own value. Only a double dash
        // counts as a missing value: "--config -h" takes "-h" as the file name.
        if (target) {
            // "--config --data DIR" is a forgotten value, not a file named "--data".
            if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                *target = args.at(++i);
            else if (error.isEmpty())
                error = QStringLiteral("%1 needs a value").arg(arg);
        } else if (arg.startsWith(QLatin1String("--"))) {
            // Keeps the first fault, since a later one is often just its consequence.
            if (error.isEmpty())
                error = QStringLiteral("unknown option %1").arg(arg);
        } else {
            // A word with a single dash, other than -h, lands here as well and is left to the
            // command to judge.
            options.positional << arg;
        }
    }
    return error.isEmpty();
}

// Builds the configuration from three layers, later ones winning: built-in defaults, the INI file,
// then --data and --listen. Touches no store, so a bad setting is reported before anything is
// opened.
Result<ServerConfig> configFor(const Options &options)
{
    ServerConfig config = defaultServerConfig();
    if (!options.configFile.isEmpty()) {
        Result<ServerConfig> loaded = loadServerConfig(options.configFile);
        if (!loaded.ok())
            return loaded.error();
        // Replacing the whole object loses no default, because loadServerConfig itself reads the
        // file over them.
        config = std::move(loaded).value();
    }
    // Made absolute against the current directory of the process, unlike a relative path inside
    // the file, which counts from the file's folder.
    if (!options.dataDir.isEmpty())
        config.dataDir = QDir(options.dataDir).absolutePath();
    // parseListenAddress writes straight into the configuration; on a refusal that half-made
    // object is dropped with the returned error.
    if (!options.listen.isEmpty() &&
        !parseListenAddress(options.listen, config.listenHost, config.listenPort))
        return Error{
            ErrorKind::Invalid,
            QStringLiteral("--listen must be HOST:PORT with a port number (e.g. 127.0.0.1:8085), not %1")
                .arg(options.listen)};
    return config;
}

// Copies the settings the services need into their own options. The listening address, the HTTP
// limits and the certificate files are not among them: serveCommand hands the whole configuration
// to HttpServer. A new service setting has to be copied here to have an effect.
Result<std::unique_ptr<GatewayServices>> openServices(const ServerConfig &config)
{
    GatewayOptions options;
    options.store.dataDir = config.dataDir;
    options.store.url = config.storeUrl;
    options.store.passwordFile = config.storePasswordFile;
    options.clusterKeyFile = config.clusterKeyFile;
    options.sessions.idleTimeout = config.sessionIdle;
    options.sessions.absoluteLifetime = config.sessionLifetime;
    options.sessions.maxSessionsPerUser = config.maxSessionsPerUser;
    options.targets = config.targets;
    options.sql = config.sql;
    return GatewayServices::open(options);
}

// Commands take references into this object, so the variant from openGateway must stay in scope
// for as long as they use its configuration or services.
struct OpenedGateway
{
    ServerConfig config;
    std::unique_ptr<GatewayServices> services;
};

/// The configuration and the services every command works on, or the exit code once the reason is printed.
std::variant<OpenedGateway, int> openGateway(const Options &options)
{
    // A refused configuration is a mistake of the caller and gives 2; services that fail to open
    // are a failure while running and give 1. Callers return the number as it is, because the
    // reason has been printed.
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

// Counted in Unicode code points, not bytes; readPassword applies it to new passwords only.
constexpr int minPasswordCharacters = 8;

// New adds the length check and, at a terminal, the second typing. Current has neither: whether it
// is right is for UserAdmin::passwd to decide.
enum class PasswordUse { Current, New };

// One password line from standard input, or nothing once the reason is printed. At a terminal it is
// asked for without echo, and a new one is typed twice; a short new one is refused before that.
std::optional<QByteArray> readPassword(const QString &prompt, PasswordUse use)
{
    // Decides prompts, echo and the repeat together: with piped input nothing is asked, and each
    // password takes exactly one line.
    const bool terminal = isatty(STDIN_FILENO);
    const auto readLine = [terminal](const QString &text) -> std::optional<std::string> {
        termios saved{};
        if (terminal) {
            // The prompt goes to standard error and is flushed because it has no line end;
            // standard output stays free for the result.
            std::cerr << text.toStdString() << std::flush;
            // The settings are read anew for each line and put back after it, so the terminal
            // echoes again between two prompts and after the last one.
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        const bool got = bool(std::getline(std::cin, line));
        if (terminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            // The Enter that ended the password was not echoed, so the cursor is still on the
            // prompt's line.
            std::cerr << std::endl;
        }
        // Nothing is returned only when the input ended before any character. A last line without
        // a line end still counts, and an empty line is an empty password, which the length check
        // refuses for a new one.
        if (!got)
            return std::nullopt;
        // Input piped from a file with CRLF line ends would otherwise make the carriage return
        // part of the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    const std::optional<std::string> first = readLine(prompt);
    if (!first) {
        printError(use == PasswordUse::Current
                       ? QStringLiteral("no current password was given on standard input")
                       : QStringLiteral("no password was given on standard input"));
        return std::nullopt;
    }
    const QByteArray password = QByteArray::fromStdString(*first);
    if (use == PasswordUse::New) {
        // toUcs4 gives one element per code point: eight emoji are 32 bytes in UTF-8 and 16 units
        // in a QString, but count as 8 here and pass.
        if (QString::fromUtf8(password).toUcs4().size() < minPasswordCharacters) {
            printError(QStringLiteral("a password needs at least %1 characters").arg(minPasswordCharacters));
            return std::nullopt;
        }
        if (terminal) {
            const std::optional<std::string> again = readLine(QStringLiteral("Again: "));
            if (!again || *again != *first) {
                printError(QStringLiteral("the passwords do not match"));
                return std::nullopt;
            }
        }
    }
    return password;
}

// The common end of a command whose operation was refused; callers that hold a Result pass its
// error().
int failed(const Status &status)
{
    printError(status.message());
    return 1;
}

// Checks the words first, then opens the services, then runs one subcommand. A typo is thus
// answered without touching the store. main has matched the first word already, so args is never
// empty here.
int userCommand(const Options &options)
{
    const QStringList &args = options.positional;
    if (args.size() < 2)
        return usage(QStringLiteral("user needs a command: add, list, remove, passwd or reset"),
                     {args.first()});
    const QString command = args.at(1);
    const QStringList userCommands{QStringLiteral("add"), QStringLiteral("list"), QStringLiteral("remove"),
                                   QStringLiteral("passwd"), QStringLiteral("reset")};
    if (!userCommands.contains(command))
        return usage(QStringLiteral("unknown user command %1").arg(command), {args.first()});
    // "user add" without the name, so that a usage error shows just that command's synopsis.
    const QStringList topic = args.mid(0, 2);
    const bool needsName = command != QLatin1String("list");
    // Three words are user, the subcommand and the name: "user add bob eve" has four and is
    // refused rather than adding only bob.
    if (needsName && args.size() != 3)
        return usage(QStringLiteral("user %1 needs exactly one user name").arg(command), topic);
    if (!needsName && args.size() != 2)
        return usage(QStringLiteral("user list takes no name"), topic);

    std::variant<OpenedGateway, int> opened = openGateway(options);
    if (const int *exitCode = std::get_if<int>(&opened))
        return *exitCode;
    GatewayServices &services = *std::get<OpenedGateway>(opened).services;
    UserAdmin &users = services.users();
    const QString name = needsName ? args.at(2) : QString();
    // For prompts and messages only; UserAdmin is given the name as it was typed.
    const QString shownName = UserNames::canonical(name);

    if (command == QLatin1String("list")) {
        const Result<QList<UserSummary>> list = users.list();
        if (!list.ok())
            return failed(list.error());
        for (const UserSummary &user : list.value())
            std::cout << user.id << '\t' << user.name.toStdString() << '\n';
        return 0;
    }
    if (command == QLatin1String("remove")) {
        if (const Status removed = users.remove(name); !removed.ok())
            return failed(removed);
        std::cout << "Removed user " << shownName.toStdString() << " and their connection profiles."
                  << std::endl;
        return 0;
    }
    // The name is checked before any password is asked for, so nobody types one for nothing.
    if (command == QLatin1String("add")) {
        if (const Status available = users.checkNewName(name); !available.ok())
            return failed(available);
        const std::optional<QByteArray> password =
            readPassword(QStringLiteral("Password for %1: ").arg(shownName), PasswordUse::New);
        if (!password)
            return 1;
        // The result is checked although checkNewName passed: typing the password takes time, and
        // another process may use the same store meanwhile.
        const Result<qint64> added = users.add(name, *password);
        if (!added.ok())
            return failed(added.error());
        std::cout << "Added user " << shownName.toStdString() << " (id " << added.value() << ")."
                  << std::endl;
        return 0;
    }
    // Only passwd and reset get this far; both need an existing user before a password is asked
    // for.
    if (const Status exists = users.checkExists(name); !exists.ok())
        return failed(exists);
    if (command == QLatin1String("passwd")) {
        // The current password is read before the new one, also from a pipe, where the order of
        // the lines is all that tells them apart.
        const std::optional<QByteArray> current =
            readPassword(QStringLiteral("Current password for %1: ").arg(shownName), PasswordUse::Current);
        if (!current)
            return 1;
        const std::optional<QByteArray> next =
            readPassword(QStringLiteral("New password for %1: ").arg(shownName), PasswordUse::New);
        if (!next)
            return 1;
        if (const Status changed = users.passwd(name, *current, *next); !changed.ok())
            return failed(changed);
        std::cout << "Changed the password of " << shownName.toStdString()
                  << " and ended their sessions; the saved database passwords stay readable." << std::endl;
        return 0;
    }
    // Whatever is left is handled as reset. A name added to userCommands needs its own branch
    // above this point, or it would set a new password for the user.
    const std::optional<QByteArray> next =
        readPassword(QStringLiteral("New password for %1: ").arg(shownName), PasswordUse::New);
    if (!next)
        return 1;
    // The value is the number resetLossMessage words for the operator, so they learn at once what
    // the reset cost.
    const Result<int> reset = users.resetPassword(name, *next);
    if (!reset.ok())
        return failed(reset.error());
    std::cout << "Set a new password for " << shownName.toStdString() << ". "
              << UserAdmin::resetLossMessage(reset.value()).toStdString() << std::endl;
    return 0;
}

int storeCommand(const Options &options)
{
    const QStringList &args = options.positional;
    // Handled before any configuration is read: writing a key file needs neither a store nor
    // settings.
    if (args.size() >= 2 && args.at(1) == QLatin1String("init-key")) {
        if (args.size() != 3)
            return usage(QStringLiteral("store init-key needs exactly one file name"), args.mid(0, 2));
        if (const Status created = ClusterKey::create(args.at(2)); !created.ok())
            return failed(created);
        std::cout << "Wrote the cluster key " << args.at(2).toStdString()
                  << "; give every gateway of the service this file as [store] cluster_key." << std::endl;
        return 0;
    }
    // Extra words count as part of an unknown command: "store migrate now" is answered with
    // "unknown store command migrate now".
    if (args.size() != 2 || args.at(1) != QLatin1String("migrate"))
        return usage(args.size() < 2
                         ? QStringLiteral("store needs a command: migrate or init-key")
                         : QStringLiteral("unknown store command %1").arg(args.mid(1).join(QLatin1Char(' '))),
                     {args.first()});
    Result<ServerConfig> config = configFor(options);
    if (!config.ok()) {
        printError(config.message());
        return 2;
    }
    // Opens the store alone, without GatewayServices, so the cluster key file and the session
    // settings play no part in this command.
    StoreOptions storeOptions;
    storeOptions.dataDir = config.value().dataDir;
    storeOptions.url = config.value().storeUrl;
    storeOptions.passwordFile = config.value().storePasswordFile;
    const Result<std::shared_ptr<Store>> store = Store::open(storeOptions);
    if (!store.ok())
        return failed(store.error());
    std::cout << "The store " << store.value()->location().toStdString() << " is at schema version "
              << store.value()->schemaVersion() << "." << std::endl;
    return 0;
}

// The configuration is needed next to the services because setUpDemo is also given the data
// folder. The password appears in this output and nowhere else in the command, so the output must
// not be shortened to the file name.
int demoCommand(const Options &options)
{
    if (options.positional.size() != 1)
        return usage(QStringLiteral("demo takes no further arguments"), {options.positional.first()});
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

// Writes all of it, going on after a signal or a partial write.
void writeWhole(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // A write may take only part: of 100 bytes with 60 written, the next round starts at byte
        // 60 with 40 left. An interrupted write took nothing and is repeated unchanged.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Any other error drops the rest of the text. Trying again could loop forever on a closed
        // descriptor, and there is nowhere left to report it.
        if (written <= 0)
            return;
        data += written;
        size -= std::size_t(written);
    }
}

// Runs the server on this thread while signalThread waits for a stop. There are two ways out:
// run() returns and the function ends normally, or the drain is cut short and the signal thread
// ends the process itself.
int serveCommand(const Options &options)
{
    if (options.positional.size() != 1)
        return usage(QStringLiteral("serve takes no further arguments"), {options.positional.first()});
    std::variant<OpenedGateway, int> opened = openGateway(options);
    if (const int *exitCode = std::get_if<int>(&opened))
        return *exitCode;
    const ServerConfig &config = std::get<OpenedGateway>(opened).config;
    GatewayServices &services = *std::get<OpenedGateway>(opened).services;
    // Sessions this gateway must refuse: the operator hears why at once, not from each user.
    if (const Result<int> foreign = services.sessions().sessionsOfOtherKeys();
        foreign.ok() && foreign.value() > 0)
        printError(
            QStringLiteral("the store holds %1 live sessions made with another cluster key than %2; this "
                           "gateway refuses them (their users log in again). Give every gateway the same "
                           "[store] cluster_key file.")
                .arg(foreign.value())
                .arg(config.clusterKeyFile));

    // The signals are taken by one thread with sigwait; every other thread, the workers included,
    // inherits the blocked mask.
    sigset_t stopSignals;
    // The mask is set before the server and the signal thread are made, since a thread starts with
    // its creator's mask. A thread that left these signals open could receive one and end the
    // process by the default action, with no drain.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection or pipe whose reader has gone then fails with EPIPE instead of
    // killing the gateway.
    std::signal(SIGPIPE, SIG_IGN);

    std::mutex logMutex;
    HttpServer server(config, services, [](const QString &line) {
        // One write(2) per line, as it is made: lines from many threads never interleave (the
        // kernel keeps each write whole), none waits for another's lock, and every line is out
        // of the process at once, so a crash loses none.
        const QByteArray bytes = line.toUtf8() + '\n';
        writeWhole(STDERR_FILENO, bytes.constData(), std::size_t(bytes.size()));
    });
    // Binding comes before the address is printed: with port 0 the system picks the port only at
    // this step.
    if (const Status bound = server.bind(); !bound.ok()) {
        printError(bound.message());
        return 1;
    }
    std::cout << "ornavel-gateway: serving " << server.rootUrl().toStdString() << " (data folder "
              << QDir::toNativeSeparators(config.dataDir).toStdString() << ")" << std::endl;

    // Tells the signal thread that the SIGTERM it receives is the wake-up sent below, not a
    // request to stop.
    std::atomic<bool> finished{false};
    const auto say = [&logMutex](const std::string &line) {
        const std::lock_guard<std::mutex> lock(logMutex);
        const std::string text = "ornavel-gateway: " + line + "\n";
        writeWhole(STDERR_FILENO, text.data(), text.size());
    };
    std::thread signalThread([&] {
        int received = 0;
        // Sleeps until the first stop signal; sigwait needs the signals blocked, as they are
        // above.
        sigwait(&stopSignals, &received);
        if (finished)
            return;
        say("stopping on signal " + std::to_string(received) + "; running statements are cancelled, " +
            "other work has " + std::to_string(config.drainSeconds) + " s to finish");
        // The drain ends when run() returns, at the deadline, or at a second signal; a worker held
        // by a database that answers no cancel cannot be waited for, so the process then exits
        // without it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.drainSeconds);
        for (;;) {
            // stop() can race the start of listening; repeat until run() has returned.
            server.stop();
            // Never negative: past the deadline, or with a drain time of 0, the wait is zero and
            // the loop still calls stop() once before it gives up.
            const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                       deadline - std::chrono::steady_clock::now());
            const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
            // The seconds can stay 0 because a pause is at most 20 ms, 20,000,000 ns. With 5 ms
            // left to the deadline it is 5,000,000.
            const timespec wait{0, long(pause.count())};
            // Gives the signal's number for a second signal and -1 when the pause runs out, so
            // `again > 0` means someone asked again.
            const int again = sigtimedwait(&stopSignals, nullptr, &wait);
            if (finished)
                return;
            const bool late = std::chrono::steady_clock::now() >= deadline;
            if (again <= 0 && !late)
                continue;
            const int unfinished = server.logUnfinished(again > 0 ? QStringLiteral("gateway stopped at once")
                                                                  : QStringLiteral("drain time over"));
            if (again > 0)
                say("stopped at once on a second signal");
            else if (unfinished > 0)
                say("stopped with " + std::to_string(unfinished) + " request(s) unfinished after the " +
                    std::to_string(config.drainSeconds) + " s drain time");
            else
                std::cout << "ornavel-gateway: stopped" << std::endl;
            // _Exit flushes no streams, so whatever is still buffered has to go out here.
            std::cout << std::flush;
            std::fflush(stderr);
            // Ends the process without destructors or joins, which would wait for the very workers
            // that are stuck. Status 1 tells that a second signal cut the drain or requests were
            // left; a drain that ran out with none left gives 0.
            std::_Exit(again > 0 || unfinished > 0 ? 1 : 0);
        }
    });
    const bool served = server.run();
    // Set before the signal is sent; the other way round the thread could wake, see false and
    // announce a stop.
    finished = true;
    // Aimed at that one thread. It is blocked there, so it stays pending until sigwait or
    // sigtimedwait takes it, even when the thread is not waiting yet.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    // The thread uses this function's variables by reference, so it has to end before they do.
    signalThread.join();
    if (!served) {
        printError(QStringLiteral("serving stopped on an error"));
        return 1;
    }
    std::cout << "ornavel-gateway: stopped" << std::endl;
    return 0;
}

} // namespace

// Parses everything first, then answers in a fixed order: version, help, faults in the options,
// and only then a command. The order lets "--bad --help" show help instead of an error.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ornavel-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORNAVEL_VERSION));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    Options options;
    QString error;
    // The result is kept and acted on only after --version and help have had their turn.
    const bool parsed = parseOptions(args, options, error);
    if (options.version) {
        std::cout << "ornavel-gateway " << ORNAVEL_VERSION << std::endl;
        return 0;
    }
    QStringList topic = options.positional;
    const bool helpCommand = !topic.isEmpty() && topic.first() == QLatin1String("help");
    if (options.help || helpCommand) {
        // Drops just the first word, so "help user add" has the topic "user add" and "help help"
        // shows the entry for help itself.
        if (helpCommand)
            topic.removeFirst();
        const std::string text = helpText(topic);
        if (text.empty())
            return usage(QStringLiteral("there is no command %1").arg(topic.join(QLatin1Char(' '))));
        std::cout << text << std::flush;
        return 0;
    }
    // Two words are enough to pick a synopsis: a fault in "user add bob" shows the one for "user
    // add".
    if (!parsed)
        return usage(error, options.positional.mid(0, 2));
    if (options.positional.isEmpty())
        return usage(QStringLiteral("a command is needed"));
    const QString command = options.positional.first();
    if (command == QLatin1String("serve"))
        return serveCommand(options);
    if (command == QLatin1String("user"))
        return userCommand(options);
    if (command == QLatin1String("demo"))
        return demoCommand(options);
    if (command == QLatin1String("store"))
        return storeCommand(options);
    return usage(QStringLiteral("unknown command %1").arg(command));
}
