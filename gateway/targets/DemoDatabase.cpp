/*
 * Builds a SQLite file from nothing: old files are deleted, the schema is created, rows are
 * generated and statistics are gathered. Schema and rows go in under one transaction, so a failure
 * on the way rolls them back together. The values come from a single Dice whose draws are used in
 * program order, so adding, removing or moving a draw changes the values drawn after it. The
 * prepared statements live inside fill and are finalized when it returns, before the connection
 * closes.
 */
#include "targets/DemoDatabase.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <array>
#include <cstdint>

namespace ornavel::gateway {

namespace {

// A small fixed-seed generator: the sample must be the same on every machine.
class Dice
{
public:
    // A 64-bit xorshift step that returns bits 16 to 47 of the new state. The state must never be
    // zero, since shifts and XORs of zero would give zero for good.
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return std::uint32_t(m_state >> 16);
    }
    // Gives 0 to n - 1; n must be positive, because zero would divide by zero.
    int below(int n) { return int(next() % std::uint32_t(n)); }

private:
    std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

// Run as one script by sqlite3_exec. The trigger fires on updates of status alone, so its own
// write to updated_at does not fire it again. order_totals uses an inner join and leaves out an
// order without lines, while customer_summary uses a left join with coalesce, so a customer
// without orders shows revenue 0.
constexpr const char *schema = R"sql(
CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    city TEXT,
    country TEXT NOT NULL DEFAULT 'NL',
    created_at TEXT NOT NULL
);
CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    price NUMERIC NOT NULL CHECK (price >= 0),
    in_stock INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(id),
    ordered_at TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'new' CHECK (status IN ('new', 'paid', 'shipped', 'cancelled')),
    updated_at TEXT
);
CREATE TABLE order_lines (
    order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    line_no INTEGER NOT NULL,
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    unit_price NUMERIC NOT NULL,
    PRIMARY KEY (order_id, line_no)
);
CREATE TABLE sensor_readings (
    id INTEGER PRIMARY KEY,
    sensor TEXT NOT NULL,
    taken_at TEXT NOT NULL,
    temperature REAL,
    humidity REAL,
    battery INTEGER
);
CREATE INDEX idx_orders_customer ON orders(customer_id);
CREATE INDEX idx_order_lines_product ON order_lines(product_id);
CREATE INDEX idx_products_category ON products(category, name);
CREATE INDEX idx_readings_sensor_time ON sensor_readings(sensor, taken_at);
CREATE TRIGGER orders_touch AFTER UPDATE OF status ON orders
BEGIN
    UPDATE orders SET updated_at = datetime('now') WHERE id = NEW.id;
END;
CREATE VIEW order_totals AS
    SELECT o.id AS order_id, o.customer_id, o.ordered_at, o.status,
           round(sum(l.quantity * l.unit_price), 2) AS total, count(*) AS lines
    FROM orders o JOIN order_lines l ON l.order_id = o.id
    GROUP BY o.id;
CREATE VIEW customer_summary AS
    SELECT c.id, c.first_name || ' ' || c.last_name AS name, c.city, c.country,
           count(t.order_id) AS orders, round(coalesce(sum(t.total), 0), 2) AS revenue
    FROM customers c LEFT JOIN order_totals t ON t.customer_id = c.id
    GROUP BY c.id;
)sql";

const std::array<const char *, 16> firstNames{"Anna",  "Bram", "Chloe", "Daan",  "Emma",  "Finn",
                                              "Greta", "Hugo", "Iris",  "Jonas", "Katja", "Lucas",
                                              "Mila",  "Noah", "Olga",  "Pieter"};
const std::array<const char *, 12> lastNames{"de Vries", "Jansen", "Bakker", "Visser", "Smit",     "Meijer",
                                             "Mulder",   "Bos",    "Vos",    "Peters", "Hendriks", "Dekker"};
const std::array<const char *, 8> cities{"Amsterdam", "Utrecht", "Gent",   "Antwerpen",
                                         "Rotterdam", "Leiden",  "Aachen", "Lille"};
const std::array<const char *, 4> countries{"NL", "BE", "DE", "FR"};
const std::array<const char *, 6> categories{"Coffee", "Tea", "Mugs", "Grinders", "Filters", "Books"};
// These must match the CHECK on orders.status; a value outside that list makes the insert, and
// with it the whole build, fail.
const std::array<const char *, 4> statuses{"new", "paid", "shipped", "cancelled"};

// Reads the connection's latest error, so call it before any further statement on the same
// connection replaces the message.
Error failed(sqlite3 *db)
{
    return Error{ErrorKind::Storage, QStringLiteral("The sample database cannot be written: %1")
                                         .arg(QString::fromUtf8(sqlite3_errmsg(db)))};
}

// One prepared INSERT, bound by position and run once per row.
class Inserter
{
public:
    Inserter(sqlite3 *db, const char *sql) : m_db(db)
    {
        // The result is not checked here: a failed prepare leaves the statement null, the binds
        // then do nothing, and run() reports false.
        sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Inserter() { sqlite3_finalize(m_statement); }
    Inserter(const Inserter &) = delete;
    Inserter &operator=(const Inserter &) = delete;

    Inserter &text(int i, const QByteArray &value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. Callers pass temporaries that are often
        // gone before run() is called, so a borrowed pointer would dangle.
        sqlite3_bind_text(m_statement, i, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Inserter &number(int i, qint64 value)
    {
        sqlite3_bind_int64(m_statement, i, value);
        return *this;
    }
    Inserter &real(int i, double value)
    {
        sqlite3_bind_double(m_statement, i, value);
        return *this;
    }
    Inserter &null(int i)
    {
        sqlite3_bind_null(m_statement, i);
        return *this;
    }
    bool run()
    {
        const bool ok = m_statement && sqlite3_step(m_statement) == SQLITE_DONE;
        // A statement must be reset before it can be bound again. The reset keeps the old
        // bindings, so a column that is not bound for the next row repeats the previous row's
        // value.
        sqlite3_reset(m_statement);
        return ok;
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// Offset 400 gives year 2025 and day 35 of that year, so month 35 / 31 + 1 = 2 and day 35 % 28 + 1
// = 8: "2025-02-08". The day stays within 1 to 28, so the date exists in whichever month it lands.
// Offsets must not be negative.
QByteArray day(int offset)
{
    // Days from 2024-01-01, as ISO dates with a time of day.
    const int year = 2024 + offset / 365;
    const int dayOfYear = offset % 365;
    const int month = qMin(12, dayOfYear / 31 + 1);
    const int dayOfMonth = dayOfYear % 28 + 1;
    return QByteArray::number(year) + '-' + QByteArray::number(month).rightJustified(2, '0') + '-' +
           QByteArray::number(dayOfMonth).rightJustified(2, '0');
}

bool fill(sqlite3 *db)
{
    Dice dice;
    constexpr int customerCount = 1500;
    constexpr int productCount = 240;
    constexpr int orderCount = 4000;
    constexpr int readingCount = 100000;

    Inserter customer(db, "INSERT INTO customers VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int id = 1; id <= customerCount; ++id) {
        const QByteArray first = firstNames[std::size_t(dice.below(int(firstNames.size())))];
        const QByteArray last = lastNames[std::size_t(dice.below(int(lastNames.size())))];
        // Drawn even for the customers whose city becomes null, so that choice does not shift the
        // later draws.
        const int place = dice.below(int(cities.size()));
        // The id at the end keeps the address unique when names repeat, as the UNIQUE column
        // demands; the space in a name such as "de Vries" is dropped.
        QByteArray email = first.toLower() + '.' + QByteArray(last).replace(' ', "").toLower() +
                           QByteArray::number(id) + "@example.com";
        customer.number(1, id).text(2, first).text(3, last).text(4, email);
        // The null has to be bound explicitly, or the previous customer's city would still be in
        // place.
        if (id % 17 == 0)
            customer.null(5);
        else
            customer.text(5, cities[std::size_t(place)]);
        if (!customer.text(6, countries[std::size_t(place / 2)])
                 .text(7, day(dice.below(700)) + " 09:30:00")
                 .run())
            return false;
    }
    Inserter product(db, "INSERT INTO products VALUES (?1, ?2, ?3, ?4, ?5)");
    for (int id = 1; id <= productCount; ++id) {
        // Categories go round by id: product 1 is "Tea No. 1" and product 6 wraps to index 0,
        // "Coffee No. 6".
        const QByteArray category = categories[std::size_t(id % int(categories.size()))];
        const QByteArray name = category + " No. " + QByteArray::number(id);
        // Drawn in whole cents, 100 to 9999, which gives prices from 1.00 to 99.99.
        const double price = double(100 + dice.below(9900)) / 100.0;
        if (!product.number(1, id)
                 .text(2, name)
                 .text(3, category)
                 .real(4, price)
                 .number(5, dice.below(80))
                 .run())
            return false;
    }
    Inserter order(db, "INSERT INTO orders (id, customer_id, ordered_at, status) VALUES (?1, ?2, ?3, ?4)");
    // ?3 is used twice, as the product id and to copy that product's current price, so products
    // must be filled first and a later price change leaves the order lines alone.
    Inserter line(
        db, "INSERT INTO order_lines VALUES (?1, ?2, ?3, ?4, (SELECT price FROM products WHERE id = ?3))");
    for (int id = 1; id <= orderCount; ++id) {
        const QByteArray when =
            day(dice.below(700)) + ' ' + QByteArray::number(8 + dice.below(12)) + ":15:00";
        if (!order.number(1, id)
                 .number(2, 1 + dice.below(customerCount))
                 .text(3, when)
                 .text(4, statuses[std::size_t(dice.below(int(statuses.size())))])
                 .run())
            return false;
        const int lines = 1 + dice.below(5);
        // Line numbers restart at 1 for each order; the primary key is the pair of order and line
        // number.
        for (int n = 1; n <= lines; ++n) {
            if (!line.number(1, id)
                     .number(2, n)
                     .number(3, 1 + dice.below(productCount))
                     .number(4, 1 + dice.below(4))
                     .run())
                return false;
        }
    }
    Inserter reading(db, "INSERT INTO sensor_readings VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int id = 1; id <= readingCount; ++id) {
        // The 25 sensors share a minute: ids 25 to 49 are sensors 0 to 24 at minute 1. Id 40000 is
        // sensor 0 at minute 1600, which is day 1, hour 26 % 24 = 2 and minute 40: "2024-01-02
        // 02:40:00".
        const int sensor = id % 25;
        const int minute = id / 25;
        const QByteArray when = day(minute / 1440) + ' ' +
                                QByteArray::number(minute / 60 % 24).rightJustified(2, '0') + ':' +
                                QByteArray::number(minute % 60).rightJustified(2, '0') + ":00";
        reading.number(1, id)
            .text(2, "sensor-" + QByteArray::number(sensor).rightJustified(2, '0'))
            .text(3, when);
        // Temperatures run from 15.0 to 29.9 and humidity from 30.0 to 79.9, in tenths.
        reading.real(4, double(150 + dice.below(150)) / 10.0).real(5, double(300 + dice.below(500)) / 10.0);
        if (id % 997 == 0)
            reading.null(6);
        else
            reading.number(6, 100 - (minute % 100));
        if (!reading.run())
            return false;
    }
    return true;
}

} // namespace

Status createDemoDatabase(const QString &path)
{
    // The side files go too: SQLite could otherwise apply a leftover journal or write-ahead log to
    // the new database. A file that does not exist is no error here.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it carries the message
        // and still has to be closed, in that order.
        Error error = failed(db);
        sqlite3_close(db);
        return error;
    }
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    // The conditions run left to right and stop at the first failure, so fill starts only inside
    // the transaction and with the tables in place. One transaction also spares a disk sync per
    // row.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK || !fill(db) ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Taken before the ROLLBACK, which would replace the connection's error message.
        Error error = failed(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    // Statistics give the explorer's row estimates.
    if (sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(db);
    return {};
}

} // namespace ornavel::gateway
