#pragma once

#include "core/Result.h"
#include "store/StoreSql.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace ornavel::gateway::storedb {

/// One bound parameter of a store statement. Bytes are borrowed: they must outlive the run.
struct Value
{
    enum class Kind : std::uint8_t { Integer, Text, Blob };
    Kind kind = Kind::Integer;
    bool null = false;
    qint64 integer = 0;
    std::string_view bytes;

    [[nodiscard]] static Value of(qint64 value) { return {Kind::Integer, false, value, {}}; }
    [[nodiscard]] static Value text(std::string_view utf8) { return {Kind::Text, false, 0, utf8}; }
    [[nodiscard]] static Value text(const QByteArray &utf8)
    {
        return text(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    [[nodiscard]] static Value blob(std::string_view bytes) { return {Kind::Blob, false, 0, bytes}; }
    [[nodiscard]] static Value blob(const QByteArray &bytes)
    {
        return blob(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    /// NULL for an empty value, the bytes otherwise (an optional blob column).
    [[nodiscard]] static Value blobOrNull(const QByteArray &bytes)
    {
        Value value = blob(bytes);
        value.null = bytes.isEmpty();
        return value;
    }
};

/// A result row, valid only while it is visited.
class Row
{
public:
    [[nodiscard]] virtual qint64 integer(int column) const = 0;
    /// A text's UTF-8 or a blob's bytes; empty for NULL.
    [[nodiscard]] virtual std::string_view bytes(int column) const = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;

    [[nodiscard]] QByteArray byteArray(int column) const
    {
        const std::string_view b = bytes(column);
        return QByteArray(b.data(), qsizetype(b.size()));
    }
    [[nodiscard]] QString text(int column) const
    {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

protected:
    ~Row() = default;
};

using RowVisitor = std::function<Status(const Row &)>;

/// How the last statement of a connection failed, so a caller knows whether to run it again.
enum class Failure : std::uint8_t {
    None,
    Statement, ///< the statement itself failed (a constraint, a bad value)
    Transient, ///< a deadlock or serialisation failure: the transaction may simply be run again
    Lost,      ///< the connection is gone; a new one may work
};

/// One connection of the store, held by one thread for one piece of work.
class Connection
{
public:
    virtual ~Connection() = default;
    /// Runs one statement of the store, each result row to `visit` (whose error ends the run and is
    /// returned); the rows it changed in *changed. Statements are prepared once per connection.
    [[nodiscard]] Status run(Sql statement, std::initializer_list<Value> params, const RowVisitor &visit = {},
                             qint64 *changed = nullptr)
    {
        return runValues(statement, params.begin(), params.size(), visit, changed);
    }
    [[nodiscard]] virtual Status runValues(Sql statement, const Value *params, std::size_t count,
                                           const RowVisitor &visit, qint64 *changed) = 0;
    /// Runs SQL text without parameters: transaction control and the schema's steps.
    [[nodiscard]] virtual Status execute(const QByteArray &sql) = 0;
    [[nodiscard]] virtual Failure lastFailure() const = 0;
};

/// Where the store lives: a SQLite file or a PostgreSQL database. Thread-safe.
class Database
{
public:
    virtual ~Database() = default;
    [[nodiscard]] virtual Dialect dialect() const = 0;
    /// Runs `work` on a connection held for its length. Work that only reads runs once more on a
    /// new connection when the first turned out to be lost (a restarted server).
    [[nodiscard]] virtual Status withConnection(const std::function<Status(Connection &)> &work,
                                                bool readOnly) = 0;
    /// Whether the store can be reached and read now, within about two seconds.
    [[nodiscard]] virtual Status check() = 0;
    /// Connections open now (SQLite: one per thread that used the store).
    [[nodiscard]] virtual int openConnections() const = 0;
    /// Where it is, for messages: the file's path, or the server and database without a password.
    [[nodiscard]] virtual QString location() const = 0;
};

/// A SQLite file that exists already: one connection per thread that uses it, each closed when its
/// thread ends or the database goes, whichever comes first.
[[nodiscard]] std::shared_ptr<Database> openSqlite(const QString &path, int busyTimeoutMs);

/// A PostgreSQL database named by a postgresql:// address: a pool of connections, each
/// statement prepared once per connection. Connects once to check the address.
/// A non-empty `password` is used instead of one in the address.
[[nodiscard]] Result<std::shared_ptr<Database>> openPostgres(const QString &url, const QString &password);

} // namespace ornavel::gateway::storedb
