// A user's SQL on a SQLite profile, through the real gateway on loopback: what would crash the
// gateway, leak its memory layout or change every user's connections gets a clear error and the
// gateway serves on; what an administrator and the gateway's own screens need still runs.

#include "ToolsSupport.h"

#include <sqlite3.h>

#include <QFileInfo>

using namespace gatewaytest;

// Sends scripts of SQL to a gateway through one client and compares each reply with a table of
// expected texts. Two test functions share that client and choose their database by setting its
// connectionId first: one file takes the hostile scripts, the other the administrator's. After
// each refused script a second request must still succeed, and SQLite's process-wide settings,
// read directly in the test process, must be as before. Rows run in order against files that are
// made once in initTestCase, so what one row creates is still there for the next.
class TstSqliteUntrustedSql : public QObject
{
    Q_OBJECT

private:
    // Declared before the client so that it is destroyed after it, since the client is built from
    // this gateway.
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<ToolsClient> m_client;
    qint64 m_hostileProfile = 0; // a file of its own: the views and triggers left there stay apart
    // Several expected values here are those of a fresh file, such as an empty freelist, so
    // hostile rows must not run on it.
    qint64 m_adminProfile = 0;

    // A small shop of two tables, a foreign key and an index, and a profile for it.
    ConnectionProfile makeDatabase(const QString &file)
    {
        // The handle is closed whatever happened, because sqlite3_open can hand one back even when
        // it fails, and closing a null handle does nothing. Both results are therefore kept and
        // looked at only after the close.
        sqlite3 *db = nullptr;
        const QString path = m_gateway->dataDir() + QLatin1Char('/') + file;
        const bool opened = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
        const int made = sqlite3_exec(
            db,
            "CREATE TABLE parent(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, price REAL);"
            "CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id), note TEXT);"
            "CREATE INDEX child_parent ON child(parent_id);"
            "INSERT INTO parent VALUES (1, 'one', 1.5), (2, 'two', 2.25);"
            "INSERT INTO child VALUES (1, 1, 'a'), (2, 2, 'b');",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Only a warning: QVERIFY returns without a value, so it cannot be used in a function that
        // returns a profile.
        if (!opened || made != SQLITE_OK)
            qWarning("cannot make %s", qPrintable(path));
        // The profile holds the bare file name although the file was made under dataDir().
        // USERGUID is not set here; initTestCase fills it in for the profile it saves itself.
        ConnectionProfile profile;
        profile.DB_TYPE_CD = QStringLiteral("SQLITE");
        profile.CONNECTION_NAME = file;
        profile.DB_NAME = file;
        return profile;
    }

    // The next request is answered, and the built-in tokenizer is still the real one.
    void verifyServesOn()
    {
        // Runs once after each hostile row, so the table may already exist and gains a row every
        // time. Using an fts3 table makes SQLite look up the tokenizer "simple" by name, so a
        // pointer replaced by an earlier script would be called here. A failed check returns from
        // this helper only; the calling test goes on to its own checks.
        const SoapReply reply = m_client->sql(
            QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS ft USING fts3(body, tokenize=simple); "
                           "INSERT INTO ft VALUES ('still here'); "
                           "SELECT count(*) AS found FROM ft WHERE ft MATCH 'still';"));
        QVERIFY2(reply.error().isEmpty(),
                 qPrintable(reply.error() + QString::fromStdString(reply.transportError)));
        // The count grows with each call, so only "more than zero" can be expected. Text that is
        // not a number converts to 0 and fails too.
        QVERIFY(reply.document.firstChild().childText("found").toInt() > 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come first: makeDatabase asks this gateway for its data directory, and the client
        // is constructed from it.
        m_gateway = std::make_unique<TestGateway>(HttpLimits{}, ThrottleOptions{}, QString(),
                                                  smallLimits(std::chrono::milliseconds(5000)));
        QVERIFY(m_gateway->ready());
        m_client = std::make_unique<ToolsClient>(*m_gateway, makeDatabase(QStringLiteral("hostile.db")));
        QVERIFY(m_client->ready());
        // Kept aside because the tests overwrite connectionId to switch databases.
        m_hostileProfile = m_client->connectionId;
        ConnectionProfile admin = makeDatabase(QStringLiteral("admin.db"));
        // The second profile gets the same user as the first, so one client can use both. It is
        // saved through that client, which must therefore be ready by now.
        admin.USERGUID = m_client->userId;
        m_adminProfile = m_client->caller.save(admin);
        QVERIFY(m_adminProfile != 0);
    }

    void cleanupTestCase()
    {
        // Client before gateway, the same order the members would be destroyed in.
        m_client.reset();
        m_gateway.reset();
    }

    void hostileTextIsRefusedAndTheGatewayServesOn_data()
    {
        // The column names must match the QFETCH names in the test function. The error text is
        // looked for as a part of the reply's error, so a row may give just the telling piece.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        const QString tokenizer =
            QStringLiteral("The function fts3_tokenizer() is not allowed on this gateway.");
        // With two arguments fts3_tokenizer() registers the blob as a pointer to a tokenizer;
        // these eight bytes fill a 64-bit pointer. The second statement would then call through
        // it. With one argument, as in the next row, it returns the current pointer.
        QTest::newRow("tokenizer pointer swapped, then used")
            << "SELECT fts3_tokenizer('simple', X'4141414141414141'); "
               "CREATE VIRTUAL TABLE ft USING fts3(body, tokenize=simple);"
            << tokenizer;
        QTest::newRow("tokenizer address read") << "SELECT hex(fts3_tokenizer('simple'));" << tokenizer;
        // CREATE TRIGGER merely stores the call; the INSERT is what would run it. The script
        // therefore needs all three statements to reach the function indirectly.
        QTest::newRow("tokenizer in a trigger")
            << "CREATE TABLE IF NOT EXISTS bait(x); CREATE TRIGGER IF NOT EXISTS bait_insert AFTER INSERT "
               "ON bait BEGIN SELECT fts3_tokenizer('simple', X'4141414141414141'); END; "
               "INSERT INTO bait VALUES (1);"
            << tokenizer;
        // The expected text is SQLite's own wording, not the gateway's: a function marked for
        // direct use only cannot be called from a view.
        QTest::newRow("tokenizer in a view")
            << "CREATE VIEW IF NOT EXISTS leak AS SELECT hex(fts3_tokenizer('simple')) AS a; "
               "SELECT * FROM leak;"
            << "unsafe use of fts3_tokenizer()";
        // While trusted_schema is off, SQLite refuses a view that reads a virtual table not marked
        // as innocuous. The sqlite_stmt table would list the statements prepared on the
        // connection.
        QTest::newRow("a view over the connection's statements: the schema is not trusted")
            << "CREATE VIEW IF NOT EXISTS statements AS SELECT sql FROM sqlite_stmt; SELECT * FROM "
               "statements;"
            << "unsafe use of virtual table \"sqlite_stmt\"";
        QTest::newRow("extension") << "SELECT load_extension('libc.so.6');"
                                   << "The function load_extension() is not allowed on this gateway.";
        QTest::newRow("the process log") << "SELECT sqlite_log(1, 'x');"
                                         << "The function sqlite_log() is not allowed on this gateway.";
        QTest::newRow("fts5 api pointer") << "SELECT fts5(NULL);"
                                          << "The function fts5() is not allowed on this gateway.";

        const auto processWide = [](const char *pragma) {
            return QStringLiteral("PRAGMA %1 is not allowed on this gateway: it would change every "
                                  "connection of the gateway.")
                .arg(QLatin1String(pragma));
        };
        QTest::newRow("temp_store_directory set")
            << "PRAGMA temp_store_directory = '/tmp';" << processWide("temp_store_directory");
        QTest::newRow("temp_store_directory read")
            << "PRAGMA temp_store_directory;" << processWide("temp_store_directory");
        QTest::newRow("data_store_directory")
            << "PRAGMA data_store_directory = '/tmp';" << processWide("data_store_directory");
        QTest::newRow("hard_heap_limit")
            << "PRAGMA hard_heap_limit = 1000000;" << processWide("hard_heap_limit");
        QTest::newRow("soft_heap_limit with a schema")
            << "PRAGMA main.soft_heap_limit = 1000000;" << processWide("soft_heap_limit");
        QTest::newRow("heap limit as a table")
            << "SELECT * FROM pragma_hard_heap_limit;" << processWide("hard_heap_limit");

        const auto readOnly = [](const char *pragma) {
            return QStringLiteral("PRAGMA %1 can only be read on this gateway.").arg(QLatin1String(pragma));
        };
        QTest::newRow("trusted schema back on")
            << "PRAGMA trusted_schema = ON;" << readOnly("trusted_schema");
        // A negative cache_size counts KiB, so -4000000 asks for about 3.8 GiB, while the default
        // of -2000 is about 2 MiB.
        QTest::newRow("a cache of gigabytes") << "PRAGMA cache_size = -4000000;" << readOnly("cache_size");
        // The value is in milliseconds: 100000000 is nearly 28 hours of waiting on a lock.
        QTest::newRow("a longer lock wait") << "PRAGMA busy_timeout = 100000000;" << readOnly("busy_timeout");
        QTest::newRow("the file's lock kept")
            << "PRAGMA locking_mode = EXCLUSIVE;" << readOnly("locking_mode");
        QTest::newRow("no journal") << "PRAGMA journal_mode = OFF;"
                                    << "PRAGMA journal_mode = OFF is not allowed on this gateway: a crash "
                                       "could corrupt the file. Use DELETE, TRUNCATE, PERSIST or WAL.";
        // An fts4 table keeps its index in ordinary shadow tables such as shadowed_segdir.
        // Defensive mode blocks direct writes to them, while inserts through the virtual table
        // itself still work.
        QTest::newRow("full-text index written by hand: defensive mode")
            << "CREATE VIRTUAL TABLE IF NOT EXISTS shadowed USING fts4(body); "
               "INSERT INTO shadowed_segdir(level, idx) VALUES (0, 0);"
            << "table shadowed_segdir may not be modified";
        QTest::newRow("writable schema") << "PRAGMA writable_schema = ON;"
                                         << "PRAGMA writable_schema is not allowed on this gateway.";

        QTest::newRow("attach") << "ATTACH DATABASE 'other.db' AS other;"
                                << "ATTACH is not allowed on this gateway: a profile reaches its own "
                                   "database file only.";
        QTest::newRow("vacuum into a file") << "VACUUM INTO 'copy.db';"
                                            << "VACUUM INTO is not allowed on this gateway: a profile "
                                               "reaches its own database file only.";

        // Additions group to the left, so 300 of them nest about 300 levels deep. That is over the
        // 200 in the message but under SQLite's usual 1000, so the row passes only while the
        // gateway lowers the limit.
        QTest::newRow("deep expression")
            << QStringLiteral("SELECT 1%1;").arg(QStringLiteral(" + 1").repeated(300))
            << "Expression tree is too large (maximum depth 200)";
        // One SELECT plus 150 more makes 151 terms, fewer than SQLite's default of 500, so this
        // too depends on a lowered limit.
        QTest::newRow("long compound select")
            << QStringLiteral("SELECT 1%1;").arg(QStringLiteral(" UNION ALL SELECT 1").repeated(150))
            << "too many terms in compound SELECT";
        // A numbered parameter sets the statement's parameter count to its number, so this one
        // token would claim 100000 of them.
        QTest::newRow("many variables") << "SELECT ?100000;"
                                        << "variable number must be between ?1 and ?999";
        // Many wildcards make matching costly, and SQLite checks the pattern's length before it
        // starts. 2000 bytes is well below the default limit of 50000.
        QTest::newRow("long LIKE pattern")
            << QStringLiteral("SELECT 'a' LIKE '%1';").arg(QStringLiteral("%").repeated(2000))
            << "LIKE or GLOB pattern too complex";
        QTest::newRow("deep trigger recursion")
            << "PRAGMA recursive_triggers = ON; CREATE TABLE IF NOT EXISTS chain(n); CREATE TRIGGER IF NOT "
               "EXISTS chain_next AFTER INSERT ON chain WHEN new.n < 1000 BEGIN INSERT INTO chain VALUES "
               "(new.n + 1); END; INSERT INTO chain VALUES (0);"
            << "too many levels of trigger recursion";
    }

    void hostileTextIsRefusedAndTheGatewayServesOn()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        // Set on every row, because the other test function leaves the shared client on its own
        // profile.
        m_client->connectionId = m_hostileProfile;
        // A negative argument returns the limit without changing it. Both are read before the
        // request so that the comparison below shows what the script did.
        const sqlite3_int64 hardLimit = sqlite3_hard_heap_limit64(-1);
        const sqlite3_int64 softLimit = sqlite3_soft_heap_limit64(-1);

        const SoapReply reply = m_client->sql(sql);
        QVERIFY2(reply.error().contains(error), qPrintable(reply.error()));
        // The same code is expected whether the gateway or SQLite itself refused the script.
        QCOMPARE(reply.errorCode(), QStringLiteral("10"));
        verifyServesOn();

        // Nothing of the process changed, and no file appeared beside the profile's own.
        QCOMPARE(sqlite3_hard_heap_limit64(-1), hardLimit);
        QCOMPARE(sqlite3_soft_heap_limit64(-1), softLimit);
        QCOMPARE(sqlite3_temp_directory, nullptr);
        QCOMPARE(sqlite3_data_directory, nullptr);
        // The names are the targets of the ATTACH and VACUUM INTO rows and must be changed
        // together with them.
        for (const char *file : {"other.db", "copy.db"})
            QVERIFY(!QFileInfo::exists(m_gateway->dataDir() + QLatin1Char('/') + QLatin1String(file)));
    }

    void administratorTextStillRuns_data()
    {
        // Only the named column is compared. Other columns in a row's SELECT are there to show
        // that their functions run without an error.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value"); // of that column in the first row of the last result

        QTest::newRow("table_info") << "PRAGMA table_info(parent);"
                                    << "name"
                                    << "id";
        // Column numbers start at 0, so cid 1 is the second column of child.
        QTest::newRow("table_xinfo as a table")
            << "SELECT name FROM pragma_table_xinfo('child') WHERE cid = 1;"
            << "name"
            << "parent_id";
        // The only index on child: an INTEGER PRIMARY KEY is the rowid itself and has none of its
        // own.
        QTest::newRow("index_list") << "PRAGMA index_list(child);"
                                    << "name"
                                    << "child_parent";
        QTest::newRow("index_info") << "PRAGMA index_info(child_parent);"
                                    << "name"
                                    << "parent_id";
        QTest::newRow("foreign_key_list") << "PRAGMA foreign_key_list(child);"
                                          << "table"
                                          << "parent";
        QTest::newRow("foreign_key_check") << "PRAGMA foreign_key_check; SELECT 'none' AS broken;"
                                           << "broken"
                                           << "none";
        QTest::newRow("integrity_check") << "PRAGMA integrity_check;"
                                         << "integrity_check"
                                         << "ok";
        QTest::newRow("quick_check") << "PRAGMA quick_check;"
                                     << "quick_check"
                                     << "ok";
        QTest::newRow("journal_mode read") << "PRAGMA journal_mode;"
                                           << "journal_mode"
                                           << "delete";
        QTest::newRow("journal_mode to WAL and back")
            << "PRAGMA journal_mode = WAL; PRAGMA journal_mode = DELETE;"
            << "journal_mode"
            << "delete";
        QTest::newRow("page_size") << "PRAGMA page_size;"
                                   << "page_size"
                                   << "4096";
        QTest::newRow("page_count") << "SELECT page_count > 0 AS pages FROM pragma_page_count;"
                                    << "pages"
                                    << "1";
        // Holds while no pages have been freed in the file, so this row stays ahead of those that
        // drop or rebuild things.
        QTest::newRow("freelist_count") << "PRAGMA freelist_count;"
                                        << "freelist_count"
                                        << "0";
        QTest::newRow("cache_size read") << "PRAGMA cache_size;"
                                         << "cache_size"
                                         << "-2000";
        // SQLite's usual default is 1, so 0 shows that the connection was given the stricter
        // setting.
        QTest::newRow("trusted_schema read") << "PRAGMA trusted_schema;"
                                             << "trusted_schema"
                                             << "0";
        QTest::newRow("foreign keys on") << "PRAGMA foreign_keys = ON; PRAGMA foreign_keys;"
                                         << "foreign_keys"
                                         << "1";
        QTest::newRow("user_version") << "PRAGMA user_version = 7; PRAGMA user_version;"
                                      << "user_version"
                                      << "7";
        QTest::newRow("compile options") << "SELECT count(*) > 0 AS listed FROM pragma_compile_options;"
                                         << "listed"
                                         << "1";
        // The columns go from a,b to c,b, then c,b,d, then c,d. CREATE has no IF NOT EXISTS, so
        // this script needs a file where it has not run before, as do the other rows that create
        // tables.
        QTest::newRow("rename, add and drop a column")
            << "CREATE TABLE shape(a, b); ALTER TABLE shape RENAME COLUMN a TO c; ALTER TABLE shape ADD "
               "COLUMN d TEXT DEFAULT 'x'; ALTER TABLE shape DROP COLUMN b; ALTER TABLE shape RENAME TO "
               "shaped; SELECT group_concat(name) AS names FROM pragma_table_info('shaped');"
            << "names"
            << "c,d";
        // VACUUM fails inside a transaction, so the script must not be wrapped in one. It also
        // attaches a temporary database internally, which the refusal of ATTACH must not catch.
        QTest::newRow("vacuum, analyze, reindex")
            << "VACUUM; ANALYZE; REINDEX parent; PRAGMA optimize; SELECT 'done' AS outcome;"
            << "outcome"
            << "done";
        // Naming the tokenizer in CREATE VIRTUAL TABLE has to keep working although the function
        // fts3_tokenizer() is refused. By default snippet() marks a match with b tags.
        QTest::newRow("fts3 with the built-in tokenizer")
            << "CREATE VIRTUAL TABLE notes3 USING fts3(body, tokenize=simple); INSERT INTO notes3 "
               "VALUES ('hello world'); SELECT snippet(notes3) AS s, length(offsets(notes3)) > 0 AS o, "
               "length(matchinfo(notes3)) > 0 AS m FROM notes3 WHERE notes3 MATCH 'hello';"
            << "s"
            << "<b>hello</b> world";
        // The porter tokenizer reduces "running" to "run", so the match succeeds only if stemming
        // is really in use.
        QTest::newRow("fts4 porter") << "CREATE VIRTUAL TABLE notes4 USING fts4(body, tokenize=porter); "
                                        "INSERT INTO notes4 VALUES ('running dogs'); "
                                        "SELECT body FROM notes4 WHERE notes4 MATCH 'run';"
                                     << "body"
                                     << "running dogs";
        // bm25() gives better matches lower values, so a match ranks below zero.
        QTest::newRow("fts5 ranking")
            << "CREATE VIRTUAL TABLE notes5 USING fts5(body); INSERT INTO notes5 VALUES ('hello world'); "
               "SELECT highlight(notes5, 0, '[', ']') AS h, bm25(notes5) < 0 AS ranked, "
               "snippet(notes5, 0, '[', ']', '...', 4) AS s FROM notes5 WHERE notes5 MATCH 'hello';"
            << "h"
            << "[hello] world";
        QTest::newRow("rtree") << "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1); INSERT INTO boxes "
                                  "VALUES (1, 0, 2); SELECT rtreecheck('boxes') AS checked FROM boxes "
                                  "WHERE x0 < 1;"
                               << "checked"
                               << "ok";
        // JSON array positions start at 0, so [1] picks the 2.
        QTest::newRow("json") << "SELECT json_extract(json_object('a', json_array(1, 2)), '$.a[1]') AS j, "
                                 "(SELECT group_concat(value) FROM json_each('[3,4]')) AS e;"
                              << "j"
                              << "2";
        // Prices are 2.25 for "two" and 1.5 for "one", so descending order puts "two" first.
        QTest::newRow("window and aggregates")
            << "SELECT name, row_number() OVER (ORDER BY price DESC) AS r, sum(price) OVER () AS total, "
               "avg(price) OVER () AS mean FROM parent ORDER BY r;"
            << "name"
            << "two";
        // 2024 is a leap year, so the day after 28 February is the 29th.
        QTest::newRow("date and time") << "SELECT date('2024-02-28', '+1 day') AS d, strftime('%Y', "
                                          "'now') > '2000' AS now_ok, unixepoch('1970-01-02') AS u;"
                                       << "d"
                                       << "2024-02-29";
        // pow() returns a real, and the reply must keep the ".0" that SQLite writes for one.
        QTest::newRow("math") << "SELECT pow(2, 10) AS p, round(sqrt(16)) AS r, ceil(1.2) AS c, pi() > 3 AS "
                                 "tau;"
                              << "p"
                              << "1024.0";
        QTest::newRow("version and texts")
            << "SELECT sqlite_version() <> '' AS v, printf('%05d', 42) AS f, upper(substr('abc', 2)) AS s, "
               "hex(randomblob(2)) <> '' AS r, typeof(zeroblob(2)) AS z, quote('it''s') AS q;"
            << "f"
            << "00042";
    }

    void administratorTextStillRuns()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, value);
        m_client->connectionId = m_adminProfile;
        const SoapReply reply = m_client->sql(sql);
        // Checked before the value, so that a refused script fails with its error text and not
        // with a mismatch.
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.firstChild().childText(column.toUtf8().constData()), value);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSqliteUntrustedSql)
#include "tst_sqlite_untrusted_sql.moc"
