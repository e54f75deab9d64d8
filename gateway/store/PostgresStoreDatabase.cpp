#include "store/StoreDatabase.h"

#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace ornavel::gateway::storedb {

namespace {

QString trimmedMessage(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

// The keyword/value pairs of a connection: from the address's parts, never a connection string
// built from text, so nothing in it can add a keyword of its own.
struct ConnectSettings
{
    QString host;
    QString port;
    QString dbname;
    QString user;
    QString password;
    QString sslmode;
    QString sslrootcert;

    [[nodiscard]] QString location() const
    {
        return QStringLiteral("postgresql://%1%2%3/%4")
            .arg(user.isEmpty() ? QString() : user + QLatin1Char('@'), host,
                 port.isEmpty() ? QString() : QLatin1Char(':') + port, dbname);
    }
};

Result<ConnectSettings> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const auto refused = [&](const QString &why) {
        return Error{ErrorKind::Invalid, QStringLiteral("The store address is not usable: %1.").arg(why)};
    };
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        return refused(QStringLiteral("it must be postgresql://USER@HOST:PORT/DATABASE"));
    if (url.hasFragment())
        return refused(QStringLiteral("it has a fragment"));
    ConnectSettings settings;
    settings.host = url.host(QUrl::FullyDecoded);
    if (url.port() > 0)
        settings.port = QString::number(url.port());
    settings.dbname = url.path(QUrl::FullyDecoded).mid(1);
    settings.user = url.userName(QUrl::FullyDecoded);
    settings.password = url.password(QUrl::FullyDecoded);
    if (settings.dbname.isEmpty() || settings.dbname.contains(QLatin1Char('/')))
        return refused(QStringLiteral("it names no database"));
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                           QStringLiteral("prefer"),    QStringLiteral("require"),
                                           QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!modes.contains(value))
                return refused(QStringLiteral("sslmode %1 is not one of %2")
                                   .arg(value, modes.join(QLatin1String(", "))));
            settings.sslmode = value;
        } else if (key == QLatin1String("sslrootcert")) {
            settings.sslrootcert = value;
        } else if (key == QLatin1String("host") && settings.host.isEmpty()) {
            settings.host = value; // a socket folder
        } else {
            return refused(
                QStringLiteral("the setting %1 is not one it takes (sslmode, sslrootcert, host)").arg(key));
        }
    }
    return settings;
}

pg_conn *connect(const ConnectSettings &settings, int timeoutSeconds)
{
    static constexpr const char *keywords[] = {"host",
                                               "port",
                                               "dbname",
                                               "user",
                                               "password",
                                               "sslmode",
                                               "sslrootcert",
                                               "connect_timeout",
                                               "application_name",
                                               "client_encoding",
                                               "passfile",
                                               nullptr};
    const QByteArray values[] = {
        settings.host.toUtf8(),
        settings.port.toUtf8(),
        settings.dbname.toUtf8(),
        settings.user.toUtf8(),
        settings.password.toUtf8(),
        settings.sslmode.toUtf8(),
        settings.sslrootcert.toUtf8(),
        QByteArray::number(timeoutSeconds),
        QByteArrayLiteral("ornavel-gateway"),
        QByteArrayLiteral("UTF8"),
        // The password file of the gateway's system user must never log the store in.
        QByteArrayLiteral("/dev/null"),
    };
    static_assert(std::size(values) + 1 == std::size(keywords), "one value per keyword");
    const char *pointers[std::size(values) + 1];
    for (std::size_t i = 0; i < std::size(values); ++i)
        pointers[i] = values[i].isEmpty() ? nullptr : values[i].constData();
    pointers[std::size(values)] = nullptr;
    pg_conn *conn = PQconnectdbParams(keywords, pointers, 0);
    // Notices (a table that exists already) are no one's business on stderr.
    if (conn)
        PQsetNoticeProcessor(
            conn, [](void *, const char *) {}, nullptr);
    return conn;
}

class PostgresRow final : public Row
{
public:
    PostgresRow(const PGresult *result, int row) : m_result(result), m_row(row) {}
    // Results come in binary: integers big-endian in 2, 4 or 8 bytes, texts and bytea as they are.
    [[nodiscard]] qint64 integer(int column) const override
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(PQgetvalue(m_result, m_row, column));
        const int length = PQgetlength(m_result, m_row, column);
        quint64 value = 0;
        for (int i = 0; i < length; ++i)
            value = (value << 8) | bytes[i];
        if (length == 2)
            return qint16(value);
        if (length == 4)
            return qint32(value);
        return qint64(value);
    }
    [[nodiscard]] std::string_view bytes(int column) const override
    {
        return {PQgetvalue(m_result, m_row, column), std::size_t(PQgetlength(m_result, m_row, column))};
    }
    [[nodiscard]] bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }

private:
    const PGresult *m_result;
    int m_row;
};

struct ResultFree
{
    PGresult *result;
    ~ResultFree() { PQclear(result); }
};

class PostgresConnection final : public Connection
{
public:
    explicit PostgresConnection(pg_conn *conn) : m_conn(conn) {}
    ~PostgresConnection() override { PQfinish(m_conn); }
    Q_DISABLE_COPY_MOVE(PostgresConnection)

    Status runValues(Sql sql, const Value *params, std::size_t count, const RowVisitor &visit,
                     qint64 *changed) override
    {
        m_failure = Failure::None;
        const QByteArray &text = statementText(sql, Dialect::Postgres);
        const QByteArray name = "s" + QByteArray::number(int(sql));
        if (!m_prepared[std::size_t(sql)]) {
            const ResultFree prepared{
                PQprepare(m_conn, name.constData(), text.constData(), parameterCount(sql), nullptr)};
            if (PQresultStatus(prepared.result) != PGRES_COMMAND_OK)
                return failed(prepared.result);
            m_prepared[std::size_t(sql)] = true;
        }
        // Integers as decimal text (the server reads them as the column's type); texts and blobs
        // in binary, their bytes as they are, with no terminating zero needed.
        std::array<QByteArray, 24> numbers;
        std::array<const char *, 24> values{};
        std::array<int, 24> lengths{};
        std::array<int, 24> formats{};
        if (count > values.size())
            return Error{ErrorKind::Storage, QStringLiteral("A statement of the store has too many values.")};
        std::size_t i = 0;
        for (; i < count; ++i) {
            const Value &value = params[i];
            if (value.null) {
                values[i] = nullptr;
            } else if (value.kind == Value::Kind::Integer) {
                numbers[i] = QByteArray::number(value.integer);
                values[i] = numbers[i].constData();
            } else {
                values[i] = value.bytes.data() ? value.bytes.data() : "";
                lengths[i] = int(value.bytes.size());
                formats[i] = 1;
            }
        }
        const ResultFree result{PQexecPrepared(m_conn, name.constData(), int(count), values.data(),
                                               lengths.data(), formats.data(), 1)};
        const ExecStatusType status = PQresultStatus(result.result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return failed(result.result);
        ++m_succeeded;
        if (visit) {
            const int rows = PQntuples(result.result);
            for (int row = 0; row < rows; ++row) {
                if (const Status visited = visit(PostgresRow(result.result, row)); !visited.ok())
                    return visited;
            }
        }
        if (changed)
            *changed = QByteArray(PQcmdTuples(result.result)).toLongLong();
        return {};
    }

    Status execute(const QByteArray &sql) override
    {
        m_failure = Failure::None;
        const ResultFree result{PQexec(m_conn, sql.constData())};
        const ExecStatusType status = PQresultStatus(result.result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return failed(result.result);
        ++m_succeeded;
        return {};
    }

    [[nodiscard]] Failure lastFailure() const override { return m_failure; }
    [[nodiscard]] bool usable() const
    {
        return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }
    /// Whether a statement ever succeeded: a connection found dead before that did nothing.
    [[nodiscard]] bool didSomething() const { return m_succeeded > 0; }
    void startWork() { m_succeeded = 0; }

private:
    Error failed(const PGresult *result)
    {
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (PQstatus(m_conn) != CONNECTION_OK)
            m_failure = Failure::Lost;
        else if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0))
            m_failure = Failure::Transient;
        else
            m_failure = Failure::Statement;
        // Server texts name tables and constraints, never bound values.
        return Error{ErrorKind::Storage,
                     trimmedMessage(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn))};
    }

    pg_conn *m_conn;
    std::array<bool, statementCount> m_prepared{};
    Failure m_failure = Failure::None;
    int m_succeeded = 0;
};

class PostgresDatabase final : public Database
{
public:
    explicit PostgresDatabase(ConnectSettings settings) : m_settings(std::move(settings)) {}

    [[nodiscard]] Dialect dialect() const override { return Dialect::Postgres; }

    Status withConnection(const std::function<Status(Connection &)> &work, bool readOnly) override
    {
        for (int attempt = 0;; ++attempt) {
            Result<std::unique_ptr<PostgresConnection>> taken = take();
            if (!taken.ok())
                return taken.error();
            std::unique_ptr<PostgresConnection> connection = std::move(taken).value();
            connection->startWork();
            const Status done = work(*connection);
            const bool lost = connection->lastFailure() == Failure::Lost;
            const bool didSomething = connection->didSomething();
            giveBack(std::move(connection));
            // A pooled connection whose server restarted: work that only reads, or that was refused
            // before anything ran, runs again on a new one.
            if (done.ok() || !lost || attempt > 0 || (!readOnly && didSomething))
                return done;
        }
    }

    Status check() override
    {
        pg_conn *conn = connect(m_settings, 2);
        Status status;
        if (PQstatus(conn) != CONNECTION_OK) {
            status = Error{ErrorKind::Storage, QStringLiteral("The store database cannot be reached: %1")
                                                   .arg(trimmedMessage(PQerrorMessage(conn)))};
        } else {
            const ResultFree result{PQexec(conn, "SELECT version FROM schema_version")};
            if (PQresultStatus(result.result) != PGRES_TUPLES_OK || PQntuples(result.result) != 1)
                status =
                    Error{ErrorKind::Storage, QStringLiteral("The store database cannot be read: %1")
                                                  .arg(trimmedMessage(PQresultErrorMessage(result.result)))};
        }
        PQfinish(conn);
        return status;
    }

    [[nodiscard]] int openConnections() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_open;
    }

    [[nodiscard]] QString location() const override { return m_settings.location(); }

private:
    Result<std::unique_ptr<PostgresConnection>> take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<PostgresConnection> connection = std::move(m_idle.back());
                m_idle.pop_back();
                return connection;
            }
            ++m_open;
        }
        pg_conn *conn = connect(m_settings, 10);
        if (PQstatus(conn) != CONNECTION_OK) {
            const QString message = trimmedMessage(PQerrorMessage(conn));
            PQfinish(conn);
            const std::lock_guard lock(m_mutex);
            --m_open;
            return Error{ErrorKind::Storage,
                         QStringLiteral("The store database cannot be reached: %1").arg(message)};
        }
        return std::make_unique<PostgresConnection>(conn);
    }

    void giveBack(std::unique_ptr<PostgresConnection> connection)
    {
        // One left inside a transaction or cut off is closed, not handed to the next request.
        const bool keep = connection->usable();
        std::unique_ptr<PostgresConnection> closing;
        const std::lock_guard lock(m_mutex);
        if (keep && m_idle.size() < maxIdle) {
            m_idle.push_back(std::move(connection));
        } else {
            closing = std::move(connection);
            --m_open;
        }
    }

    static constexpr std::size_t maxIdle = 32;
    ConnectSettings m_settings;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<PostgresConnection>> m_idle;
    int m_open = 0;
};

} // namespace

Result<std::shared_ptr<Database>> openPostgres(const QString &url, const QString &password)
{
    Result<ConnectSettings> settings = parseUrl(url);
    if (!settings.ok())
        return settings.error();
    if (!password.isEmpty())
        settings.value().password = password;
    auto database = std::make_shared<PostgresDatabase>(std::move(settings).value());
    // One connection now, so a wrong address or password is said when the gateway starts.
    if (const Status reached =
            database->withConnection([](Connection &c) { return c.execute("SELECT 1"); }, true);
        !reached.ok())
        return reached.error();
    return std::shared_ptr<Database>(std::move(database));
}

} // namespace ornavel::gateway::storedb
