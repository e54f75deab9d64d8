// The explorer's operations over a real gateway on loopback and the real demo SQLite database,
// the replies read the way the client reads them.

#include "ExplorerCalls.h"

#include "operations/DemoSetup.h"
#include "targets/DemoDatabase.h"
#include "targets/SqliteTarget.h"

#include <sqlite3.h>

using namespace targettest;

namespace {

// One gateway, one user and one logged-in caller are built in initTestCase and shared by the
// tests, along with an Explorer on the demo database. Most tests ask for an object list, pick a
// row and let that row fill the next request. Tests that need another database file save a further
// profile, and those about access also log in a second user or use a caller without a login.
// Refusals are checked by error code and by part of the message.
const QString alicePassword = QStringLiteral("alice-Secret-1");

// Names that break SQL built by pasting, or by quoting that trusts a leading or trailing quote.
const QStringList hostileNames{
    QStringLiteral("it's"),
    QStringLiteral("a\"b"),
    QStringLiteral("x; DROP TABLE customers; --"),
    QStringLiteral("trail\""),
    QStringLiteral("\"wrapped\""),
    QStringLiteral("sp ace"),
    QStringLiteral("1st"),
    QStringLiteral("<tag>&amp;"),
    QStringLiteral("pct %2 %1"),
    QStringLiteral("\u00e9t\u00e9"),
};

} // namespace

class ExplorerSqliteTest : public QObject
{
    Q_OBJECT

private:
    // Each of these three depends on the one above it: the Explorer keeps a reference to the
    // caller, and the caller talks to the gateway's port. Build them from top to bottom and
    // release them from bottom to top.
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<SoapCaller> m_caller;
    std::unique_ptr<Explorer> m_explorer;
    // Alice's user id, 0 until initTestCase has added her. It goes into her profiles and her
    // requests as USERGUID.
    qint64 m_alice = 0;

    // Saves a profile through the SOAP service and returns its id; the tests take a value above 0
    // as success. The caller should be logged in as the given user, as it is at every call here.
    // The database text also serves as the connection name.
    qint64 addProfile(SoapCaller &caller, qint64 user, const QString &type, const QString &database)
    {
        ConnectionProfile p;
        p.DB_TYPE_CD = type;
        p.CONNECTION_NAME = database;
        p.DB_NAME = database;
        p.USERGUID = user;
        return caller.save(p);
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them all if it fails. The demo database
    // must exist before Alice's profile is used, and she must be added before she can log in.
    void initTestCase()
    {
        m_gateway = std::make_unique<TestGateway>();
        QVERIFY(m_gateway->ready());
        const Result<DemoAccount> demo = setUpDemo(m_gateway->services(), m_gateway->dataDir());
        QVERIFY2(demo.ok(), qPrintable(demo.message()));

        // A second file whose tables are named to break careless SQL.
        sqlite3 *db = nullptr;
        // sqlite3_open creates the file if it is missing. It lies in the gateway's data folder, so
        // a profile can name it simply as hostile.db.
        QCOMPARE(
            sqlite3_open((m_gateway->dataDir() + QLatin1String("/hostile.db")).toUtf8().constData(), &db),
            SQLITE_OK);
        for (const QString &name : hostileNames) {
            const QString quoted = quoteIdentifier(name).value();
            // Both values go into a single arg() call, which replaces the markers in one pass.
            // With chained calls, the name "pct %2 %1" would have its own markers filled by the
            // second call. Each name serves as table name and as the name of its first column, so
            // both places are tried.
            const QString sql = QStringLiteral("CREATE TABLE %1 (%1 TEXT, \"n\" INTEGER); INSERT INTO %1 "
                                               "VALUES ('v', 1); CREATE INDEX %2 ON %1(\"n\");")
                                    .arg(quoted, quoteIdentifier(QStringLiteral("ix ") + name).value());
            // sqlite3_exec runs all three statements of the string in turn. Every table ends up
            // with one row whose n is 1, which the hostile name test reads back.
            QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);

        m_alice = m_gateway->addUser(QStringLiteral("alice"), alicePassword);
        m_caller = std::make_unique<SoapCaller>(m_gateway->port());
        // The login must give the same id as addUser did, because later requests send m_alice as
        // the user of this session.
        QCOMPARE(m_caller->login(QStringLiteral("alice"), alicePassword), m_alice);
        const qint64 shop =
            addProfile(*m_caller, m_alice, QStringLiteral("SQLITE"), QLatin1String(demoDatabaseFile));
        QVERIFY(shop > 0);
        m_explorer = std::make_unique<Explorer>(*m_caller, m_alice, shop);
    }

    // Releases the Explorer before the caller it refers to, and the gateway last. reset() on an
    // empty pointer does nothing, so this also works after a set-up that stopped half way.
    void cleanupTestCase()
    {
        m_explorer.reset();
        m_caller.reset();
        m_gateway.reset();
    }

    // The explorer's row figure and the data tab's cut: ANALYZE's statistics when the file has
    // them, else a count that stops past 100,000 rows.
    void rowFiguresAreTrue_data()
    {
        // The figure is the ROW_ESTIMATE cell of the table list; the last two columns are
        // attributes of the data tab's reply. An empty truncated text means the whole table is
        // shown, and then the figure must be a plain number, since the test converts it into the
        // expected row count.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("truncated");
        QTest::addColumn<QString>("rowEstimate");
        QTest::newRow("analysed") << "analysed.db"
                                  << "counted_once"
                                  << "about 300"
                                  << "first 200 rows"
                                  << "300";
        // This table is created after ANALYZE ran, so the file has statistics but none for it. The
        // figure is then a true count, 7, without "about".
        QTest::newRow("statistics, but not of this table") << "analysed.db"
                                                           << "added_after"
                                                           << "7" << QString() << QString();
        QTest::newRow("no statistics, under a page") << "plain.db"
                                                     << "few"
                                                     << "3" << QString() << QString();
        // The boundary case: 200 rows fill the page exactly, so nothing is cut and no truncation
        // text may appear.
        QTest::newRow("no statistics, a page exactly") << "plain.db"
                                                       << "page"
                                                       << "200" << QString() << QString();
        QTest::newRow("no statistics, over a page") << "plain.db"
                                                    << "some"
                                                    << "250"
                                                    << "first 200 rows"
                                                    << "250";
        // The table holds 100,050 rows, just past the bound. A count that stopped early knows no
        // total, so RowEstimate stays empty and the truncation text gives the lower limit instead.
        QTest::newRow("no statistics, past the count's bound")
            << "plain.db"
            << "many"
            << "more than 100,000"
            << "first 200 rows (the table has more than 100,000 rows)" << QString();
    }

    // Runs once for each data row. The first row that names a file creates it with all its tables,
    // and later rows find it there and reuse it. A table added to only one data row must therefore
    // also be added to the SQL below.
    void rowFiguresAreTrue()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, figure);
        QFETCH(QString, truncated);
        QFETCH(QString, rowEstimate);
        const QString path = m_gateway->dataDir() + QLatin1Char('/') + file;
        if (!QFileInfo::exists(path)) {
            // Builds the SQL for a table holding the numbers 1 to rows. The recursion adds i + 1
            // while i is below the limit, so fill("few", 3) gives 1, 2 and 3. The first arg()
            // fills both %1 markers and the second fills %2.
            const auto fill = [](const char *name, int rows) {
                return QStringLiteral(
                           "CREATE TABLE %1 (n INTEGER); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                           "SELECT i + 1 FROM c WHERE i < %2) INSERT INTO %1 SELECT i FROM c;")
                    .arg(QLatin1String(name))
                    .arg(rows);
            };
            // The order matters for analysed.db: ANALYZE stands between the two tables, so its
            // statistics cover counted_once and not added_after. plain.db is never analysed, which
            // forces the count.
            const QString sql =
                file == QLatin1String("analysed.db")
                    ? fill("counted_once", 300) + QStringLiteral("ANALYZE;") + fill("added_after", 7)
                    : fill("few", 3) + fill("page", 200) + fill("some", 250) + fill("many", int(100050));
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        const qint64 profile = addProfile(*m_caller, m_alice, QStringLiteral("SQLITE"), file);
        QVERIFY(profile > 0);
        Explorer explorer(*m_caller, m_alice, profile);
        const SoapReply list = explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        QCOMPARE(list.error(), QString());
        const Document row = rowWith(list.document, "TABLE_NAME", table);
        QVERIFY(row);
        QCOMPARE(row.childText("ROW_ESTIMATE"), figure);
        const SoapReply data =
            explorer.detailTab(QStringLiteral("TABLE"), QStringLiteral("main"), row, QStringLiteral("DATA"));
        QCOMPARE(data.error(), QString());
        // A page is 200 rows; a shorter table shows whole.
        QCOMPARE(data.document.childCount(), truncated.isEmpty() ? figure.toInt() : 200);
        QCOMPARE(data.document.attribute("Truncated"), truncated);
        QCOMPARE(data.document.attribute("RowEstimate"), rowEstimate);
    }

    // Looks both lists up by their Name attribute and then walks the defaults two levels down,
    // categories first and object types inside them.
    void schemaReplyHasBothListsByName()
    {
        const SoapReply reply = m_explorer->schemas();
        QVERIFY2(reply.document, reply.body.c_str());
        QCOMPARE(reply.error(), QString());
        const Document schemas = listNamed(reply.document, "Schemaslist");
        const Document defaults = listNamed(reply.document, "DefaultSchemas");
        QVERIFY(schemas);
        QVERIFY(defaults);
        // SQLite offers one schema here, main, with the value 0. That is also the SCHEMA_INDEX
        // that Params sends whenever a schema is named.
        QCOMPARE(schemas.childCount(), 1);
        QCOMPARE(schemas.firstChild().attribute("Name"), QStringLiteral("main"));
        QCOMPARE(schemas.firstChild().attribute("Value"), QStringLiteral("0"));
        QStringList types;
        for (const Document &category : defaults.children()) {
            QVERIFY(!category.attribute("Name").isEmpty());
            for (const Document &type : category.children()) {
                types << type.attribute("ObjectTypeName");
                QCOMPARE(type.attribute("IsDeatilViewEnabled"), QStringLiteral("yes"));
                QCOMPARE(type.attribute("IsShowDDLEnabled"), QStringLiteral("yes"));
                // Only tables offer an insert statement. This agrees with
                // insertStatementHasTypedPlaceholders, where the same request for a view is
                // answered with an error.
                QCOMPARE(type.attribute("IsGenerateInst"),
                         type.attribute("ObjectTypeName") == QLatin1String("TABLE") ? QStringLiteral("yes")
                                                                                    : QStringLiteral("no"));
            }
        }
        // The types are gathered across all categories in document order, so this fixes their
        // order as well as the set.
        QCOMPARE(types, (QStringList{"TABLE", "VIEW", "INDEX", "TRIGGER"}));
    }

    // nameCell is the cell that holds the object's name in the list reply, and also the request
    // field that tells the gateway which object is meant. ddlStart has no quotes around the name,
    // so the DDL is expected as the sample wrote it.
    void objectListsFillTheNextRequest_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("nameCell");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ddlStart");
        QTest::newRow("table") << "TABLE"
                               << "TABLE_NAME"
                               << "orders"
                               << "CREATE TABLE orders";
        QTest::newRow("view") << "VIEW"
                              << "VIEW_NAME"
                              << "order_totals"
                              << "CREATE VIEW order_totals";
        QTest::newRow("index") << "INDEX"
                               << "INDEX_NAME"
                               << "idx_orders_customer"
                               << "CREATE INDEX idx_orders_customer";
        QTest::newRow("trigger") << "TRIGGER"
                                 << "TRIGGER_NAME"
                                 << "orders_touch"
                                 << "CREATE TRIGGER orders_touch";
    }

    // Takes one object of each type through the whole chain: the list gives a row, the row gives
    // the DDL and the tab list, and each tab's ScreenId gives that tab's content. A cell that no
    // longer matches a request field would show up here as an error in the second step.
    void objectListsFillTheNextRequest()
    {
        QFETCH(QString, type);
        QFETCH(QString, nameCell);
        QFETCH(QString, name);
        QFETCH(QString, ddlStart);
        const SoapReply list = m_explorer->objects(type, QStringLiteral("main"));
        QCOMPARE(list.error(), QString());
        QVERIFY(captionsFitCells(list.document));
        const Document row = rowWith(list.document, nameCell.toUtf8().constData(), name);
        QVERIFY2(row, list.returnText.left(500).toUtf8().constData());
        QCOMPARE(row.childText("OWNER"), QStringLiteral("main"));
        const QStringList cells = cellNames(list.document);
        // Pins the cell order: the owner first, then the name of the object.
        QCOMPARE(cells.first(), QStringLiteral("OWNER"));
        QCOMPARE(cells.at(1), nameCell);

        const SoapReply ddl =
            m_explorer->call("GetDDL", m_explorer->about(type, QStringLiteral("main"), row));
        QCOMPARE(ddl.error(), QString());
        QCOMPARE(ddl.document.attribute("ResultType"), QStringLiteral("string"));
        QVERIFY2(ddl.document.text().startsWith(ddlStart), qPrintable(ddl.document.text()));

        // No SCREEN_ID is set here, so the operation answers with the list of tabs. The same
        // operation with a SCREEN_ID, sent by detailTab in the loop, returns one tab's content.
        const SoapReply header =
            m_explorer->call("Get_Detail_View", m_explorer->about(type, QStringLiteral("main"), row));
        QCOMPARE(header.error(), QString());
        QVERIFY(header.document.childCount() >= 2);
        for (const Document &tab : header.document.children()) {
            const QString screen = tab.attribute("ScreenId");
            QVERIFY(!screen.isEmpty());
            QVERIFY(!tab.attribute("Name").isEmpty());
            const SoapReply content = m_explorer->detailTab(type, QStringLiteral("main"), row, screen);
            QVERIFY2(content.error().isEmpty(), qPrintable(screen + QLatin1String(": ") + content.error()));
            const QString resultType = content.document.attribute("ResultType");
            // DDL is the one tab that comes as plain text. The others are grids, so the check of
            // captions against cells below applies to them alone.
            QCOMPARE(resultType,
                     screen == QLatin1String("DDL") ? QStringLiteral("string") : QStringLiteral("xml"));
            if (resultType == QLatin1String("xml"))
                QVERIFY2(captionsFitCells(content.document), qPrintable(screen));
            // Compares two truth values, so it fails both when a record tab is not vertical and
            // when an ordinary grid is. STATISTICS and PROPERTIES are the two record tabs.
            QCOMPARE(content.document.attribute("Direction") == QLatin1String("V"),
                     screen == QLatin1String("STATISTICS") || screen == QLatin1String("PROPERTIES"));
        }
    }

    // Checks the table tabs against known contents of the sample. Changing the sample's tables,
    // its row counts or the order of its columns means changing the values here too.
    void tableDetailHasItsPartsAndAFirstPage()
    {
        const SoapReply list = m_explorer->objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        const Document readings = rowWith(list.document, "TABLE_NAME", QStringLiteral("sensor_readings"));
        // The list shows a rounded style of figure with "about" and a comma, while the STATISTICS
        // tab further down must give the plain digits 100000 for the same table.
        QCOMPARE(readings.childText("ROW_ESTIMATE"), QStringLiteral("about 100,000"));
        const SoapReply header = m_explorer->call(
            "Get_Detail_View", m_explorer->about(QStringLiteral("TABLE"), QStringLiteral("main"), readings));
        QStringList screens;
        for (const Document &tab : header.document.children())
            screens << tab.attribute("ScreenId");
        QCOMPARE(screens,
                 (QStringList{"COLUMNS", "INDEXES", "CONSTRAINTS", "TRIGGERS", "DATA", "DDL", "STATISTICS"}));

        const SoapReply data = m_explorer->detailTab(QStringLiteral("TABLE"), QStringLiteral("main"),
                                                     readings, QStringLiteral("DATA"));
        // Only the first 200 of the 100,000 readings may be sent.
        QCOMPARE(data.document.childCount(), 200);
        QCOMPARE(data.document.attribute("ColumnNames"),
                 QStringLiteral("id,sensor,taken_at,temperature,humidity,battery"));
        const Document first = data.document.firstChild();
        QCOMPARE(first.childText("sensor"), QStringLiteral("sensor-01"));

        const Document customers = rowWith(list.document, "TABLE_NAME", QStringLiteral("customers"));
        const SoapReply customerData = m_explorer->detailTab(QStringLiteral("TABLE"), QStringLiteral("main"),
                                                             customers, QStringLiteral("DATA"));
        // Customer 17 has no city. The cell reads NULL, which alone could not be told from a
        // stored word, so the next check also requires a TextColor on it.
        const Document noCity = rowWith(customerData.document, "id", QStringLiteral("17"));
        QCOMPARE(noCity.childText("city"), QStringLiteral("NULL"));
        QVERIFY(!noCity.child("city").attribute("TextColor").isEmpty());

        const SoapReply stats = m_explorer->detailTab(QStringLiteral("TABLE"), QStringLiteral("main"),
                                                      readings, QStringLiteral("STATISTICS"));
        QCOMPARE(stats.document.attribute("Direction"), QStringLiteral("V"));
        QCOMPARE(record(stats.document).value(QStringLiteral("ROWS")), QStringLiteral("100000"));

        const SoapReply constraints =
            m_explorer->detailTab(QStringLiteral("TABLE"), QStringLiteral("main"),
                                  rowWith(list.document, "TABLE_NAME", QStringLiteral("order_lines")),
                                  QStringLiteral("CONSTRAINTS"));
        // A key over two columns is listed as one entry with its columns joined by a comma. The
        // foreign key must name its target column and both of its actions.
        QVERIFY(constraints.returnText.contains(QLatin1String("order_id, line_no")));
        QVERIFY(constraints.returnText.contains(
            QLatin1String("orders(id) ON UPDATE NO ACTION ON DELETE CASCADE")));
    }

    // Each placeholder joins a column's name and its declared type, as in <<price NUMERIC>>, in
    // the same order as the column list. The text is compared whole, including line breaks and the
    // final semicolon.
    void insertStatementHasTypedPlaceholders()
    {
        const SoapReply list = m_explorer->objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        const Document products = rowWith(list.document, "TABLE_NAME", QStringLiteral("products"));
        const SoapReply insert =
            m_explorer->call("Get_Insert_Statemen",
                             m_explorer->about(QStringLiteral("TABLE"), QStringLiteral("main"), products));
        QCOMPARE(insert.error(), QString());
        QCOMPARE(
            insert.document.text(),
            QStringLiteral("INSERT INTO \"main\".\"products\" (\"id\", \"name\", \"category\", \"price\", "
                           "\"in_stock\")\nVALUES (<<id INTEGER>>, <<name TEXT>>, <<category TEXT>>, "
                           "<<price NUMERIC>>, <<in_stock INTEGER>>);\n"));
        // No row is needed for this one: the view's name is set by hand. Code 15 is also what
        // errorsComeAsEnvelopes expects when the table of an insert request is missing.
        const SoapReply forView = m_explorer->call(
            "Get_Insert_Statemen", m_explorer->params(QStringLiteral("VIEW"), QStringLiteral("main"))
                                       .set(QStringLiteral("VIEW_NAME"), QStringLiteral("order_totals")));
        QCOMPARE(forView.errorCode(), QStringLiteral("15"));
    }

    // Each hostile name travels from the catalogue into a reply, back in a request and into the
    // gateway's SQL. Finding the row by its exact name shows that the reply kept it unchanged, and
    // the later calls show that the request did too.
    void hostileIdentifiersNeitherBreakNorInject()
    {
        SoapCaller caller(m_gateway->port());
        QCOMPARE(caller.login(QStringLiteral("alice"), alicePassword), m_alice);
        const qint64 id = addProfile(caller, m_alice, QStringLiteral("SQLITE"), QStringLiteral("hostile.db"));
        Explorer explorer(caller, m_alice, id);
        const SoapReply list = explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        QCOMPARE(list.error(), QString());
        // One table for each name, no more and no fewer. The same count is taken again near the
        // end, after all requests have run.
        QCOMPARE(list.document.childCount(), hostileNames.size());
        const SoapReply indexes = explorer.objects(QStringLiteral("INDEX"), QStringLiteral("main"));
        for (const QString &name : hostileNames) {
            const Document row = rowWith(list.document, "TABLE_NAME", name);
            QVERIFY2(row, qPrintable(name));
            const Params about = explorer.about(QStringLiteral("TABLE"), QStringLiteral("main"), row);
            const SoapReply ddl = explorer.call("GetDDL", about);
            QVERIFY2(ddl.error().isEmpty(), qPrintable(ddl.error()));
            QVERIFY(ddl.document.text().contains(quoteIdentifier(name).value()));
            const SoapReply insert = explorer.call("Get_Insert_Statemen", about);
            QVERIFY2(insert.error().isEmpty(), qPrintable(insert.error()));
            // The name is expected twice, as table and as first column, because the set-up used it
            // for both. arg() does not look for markers inside the text it has just inserted, so
            // "pct %2 %1" stays whole.
            QVERIFY(insert.document.text().startsWith(
                QStringLiteral("INSERT INTO \"main\".%1 (%1, \"n\")").arg(quoteIdentifier(name).value())));
            // DDL is left out because GetDDL was already called for this row above.
            for (const char *screen :
                 {"COLUMNS", "INDEXES", "DATA", "STATISTICS", "TRIGGERS", "CONSTRAINTS"}) {
                const SoapReply tab = explorer.detailTab(QStringLiteral("TABLE"), QStringLiteral("main"), row,
                                                         QLatin1String(screen));
                QVERIFY2(tab.error().isEmpty(), qPrintable(name + QLatin1Char(' ') + tab.error()));
            }
            const SoapReply data = explorer.detailTab(QStringLiteral("TABLE"), QStringLiteral("main"), row,
                                                      QStringLiteral("DATA"));
            // The set-up stored 1 in n, so this shows that the query reached the table's row and
            // not just that it raised no error.
            QCOMPARE(data.document.firstChild().childText("n"), QStringLiteral("1"));
            // The prefix is added to the bare name, as in the set-up, where quoting came
            // afterwards.
            const Document index = rowWith(indexes.document, "INDEX_NAME", QStringLiteral("ix ") + name);
            QVERIFY(index);
            QCOMPARE(index.attribute("ValueIsImage"), QStringLiteral("yes"));
            const SoapReply indexDdl = explorer.call(
                "GetDDL", explorer.about(QStringLiteral("INDEX"), QStringLiteral("main"), index));
            QVERIFY2(indexDdl.error().isEmpty(), qPrintable(indexDdl.error()));
        }
        // A name that is not in the catalogue is not found, whatever it holds.
        for (const QString &name :
             {QStringLiteral("customers\" --"), QStringLiteral("x'); DELETE FROM \"it's\"; --")}) {
            const SoapReply ddl =
                explorer.call("GetDDL", explorer.params(QStringLiteral("TABLE"), QStringLiteral("main"))
                                            .set(QStringLiteral("TABLE_NAME"), name));
            QCOMPARE(ddl.errorCode(), QStringLiteral("11"));
            QVERIFY(ddl.error().contains(QLatin1String("does not exist")));
        }
        const SoapReply again = explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        QCOMPARE(again.document.childCount(), hostileNames.size());
        // The schema name is client text as well. One that does not exist is refused with code 7,
        // the same code as an unknown object type.
        const SoapReply badSchema =
            explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main\".sqlite_schema --"));
        QCOMPARE(badSchema.errorCode(), QStringLiteral("7"));
    }

    // An empty tableName stands for a request sent with no row selected. messagePart needs to be
    // only a piece of the error text, so the wording around it may change.
    void errorsComeAsEnvelopes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("unknown type") << "GetDatabaseData"
                                      << "SYNONYM"
                                      << ""
                                      << "7"
                                      << "TABLE, VIEW, INDEX, TRIGGER";
        QTest::newRow("no row") << "GetDDL"
                                << "TABLE"
                                << ""
                                << "11"
                                << "Select a row";
        QTest::newRow("missing table") << "GetDDL"
                                       << "TABLE"
                                       << "nope"
                                       << "11"
                                       << "does not exist";
        QTest::newRow("missing insert") << "Get_Insert_Statemen"
                                        << "TABLE"
                                        << "nope"
                                        << "15"
                                        << "does not exist";
        QTest::newRow("unknown tab") << "Get_Detail_View"
                                     << "TABLE"
                                     << "orders"
                                     << "14"
                                     << "no detail tab";
    }

    void errorsComeAsEnvelopes()
    {
        QFETCH(QString, operation);
        QFETCH(QString, objectType);
        QFETCH(QString, tableName);
        QFETCH(QString, code);
        QFETCH(QString, messagePart);
        // set() returns a reference to the temporary that params() made, so the result is copied
        // into a variable here. Binding it to a reference would leave that dangling after this
        // statement.
        Params params = m_explorer->params(objectType, QStringLiteral("main"))
                            .set(QStringLiteral("TABLE_NAME"), tableName);
        // Without a screen the operation would return its list of tabs, so an unknown one is named
        // to provoke the error.
        if (operation == QLatin1String("Get_Detail_View"))
            params.set(QStringLiteral("SCREEN_ID"), QStringLiteral("NOPE"));
        const SoapReply reply = m_explorer->call(operation.toUtf8().constData(), params);
        // The transport succeeds even when the operation fails: the status stays 200 and the error
        // travels in the body.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.errorCode(), code);
        QVERIFY2(reply.error().contains(messagePart), qPrintable(reply.error()));
    }

    // Tries three mismatches of session, user and profile, and expects code 1 for each of them.
    void anotherUsersProfileIsASessionError()
    {
        const qint64 bob = m_gateway->addUser(QStringLiteral("bob"), QStringLiteral("bob-Secret-22"));
        SoapCaller bobCaller(m_gateway->port());
        QCOMPARE(bobCaller.login(QStringLiteral("bob"), QStringLiteral("bob-Secret-22")), bob);
        const qint64 bobs =
            addProfile(bobCaller, bob, QStringLiteral("SQLITE"), QLatin1String(demoDatabaseFile));
        QVERIFY(bobs > 0);
        // Alice names Bob's profile: refused like a foreign user id, and nothing of it is shown.
        Explorer alice(*m_caller, m_alice, bobs);
        for (const SoapReply &reply :
             {alice.schemas(), alice.objects(QStringLiteral("TABLE"), QStringLiteral("main"))}) {
            QCOMPARE(reply.errorCode(), QStringLiteral("1"));
            QVERIFY(!reply.returnText.contains(QLatin1String("Schemaslist")));
        }
        // And a foreign USERGUID with her own profile.
        Explorer pretending(*m_caller, bob, m_explorer->connection());
        // Here the profile is Alice's own and the session is hers, but the request carries Bob's
        // user id.
        QCOMPARE(pretending.schemas().errorCode(), QStringLiteral("1"));
        QCOMPARE(pretending.objects(QStringLiteral("TABLE"), QStringLiteral("main")).errorCode(),
                 QStringLiteral("1"));
        // Without a session at all.
        SoapCaller anonymous(m_gateway->port());
        // The user id and the profile id are both real and belong together; only the login is
        // missing on this caller.
        Explorer nobody(anonymous, m_alice, m_explorer->connection());
        QCOMPARE(nobody.objects(QStringLiteral("TABLE"), QStringLiteral("main")).errorCode(),
                 QStringLiteral("1"));
    }

    // Database names are taken relative to the gateway's data folder. The rows cover leaving that
    // folder, an absolute path, the gateway's own file, a file that is not there and a database
    // type that is not supported.
    void profilesThatLeadNowhereAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("parent folder") << "SQLITE"
                                       << "../gateway.sqlite"
                                       << "\"..\"";
        QTest::newRow("absolute") << "SQLITE"
                                  << "/etc/passwd"
                                  << "relative";
        QTest::newRow("own store") << "SQLITE"
                                   << "gateway.sqlite"
                                   << "own store";
        QTest::newRow("missing") << "SQLITE"
                                 << "nothing.db"
                                 << "does not exist";
        QTest::newRow("other product") << "ORA"
                                       << "ORCL"
                                       << "Supported types: SQLITE";
    }

    // Saving such a profile succeeds, hence the id above 0. The refusal comes with the first
    // request that uses it, as code 6.
    void profilesThatLeadNowhereAreRefused()
    {
        QFETCH(QString, type);
        QFETCH(QString, database);
        QFETCH(QString, messagePart);
        const qint64 id = addProfile(*m_caller, m_alice, type, database);
        QVERIFY(id > 0);
        Explorer explorer(*m_caller, m_alice, id);
        const SoapReply reply = explorer.schemas();
        QCOMPARE(reply.errorCode(), QStringLiteral("6"));
        QVERIFY2(reply.error().contains(messagePart), qPrintable(reply.error()));
        // An error reply must not carry a schema list along with it.
        QVERIFY(!listNamed(reply.document, "Schemaslist"));
    }
};

// The guiless main creates a QCoreApplication, so the tests have an event loop but need no
// display.
QTEST_GUILESS_MAIN(ExplorerSqliteTest)
#include "tst_explorer_sqlite.moc"
