// Actions, the SQL editor and the monitor over a real SQLite file, through the gateway on loopback.

#include "ToolsSupport.h"

#include <sqlite3.h>

#include <QRegularExpression>

using namespace gatewaytest;

// Drives a gateway started on loopback through a SOAP client and checks what its object actions,
// SQL editor and monitor do to one SQLite file, tools.db. The gateway, the client and the file are
// set up once and shared by the tests, which run in the order they are declared; some data rows
// build on what an earlier row left in the file. A second, direct SQLite connection to the same
// file prepares tables and confirms changes, so a test need not rely on the gateway's own reply.
// The tests on worker pools and on another user's profile bring further callers of their own, the
// first of them a second gateway too.
class TstGatewayToolsSqlite : public QObject
{
    Q_OBJECT

private:
    // Declared before the client, which is built on a reference to it, and released after it in
    // cleanupTestCase().
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<ToolsClient> m_client;
    // Direct connection to tools.db, beside the one the gateway uses. It is a raw handle owned by
    // this class, so cleanupTestCase() has to close it.
    sqlite3 *m_db = nullptr;
    // Session of a second user, created by the first row of anotherUsersProfileAsksForALogin() and
    // reused by its later rows, so that user is added and logged in once.
    std::unique_ptr<SoapCaller> m_other;
    // Stays 0 until the second user's login has returned an id; the test treats 0 as a failed
    // login.
    qint64 m_otherId = 0;
    // The refusal the first operation gave; the following rows must repeat it word for word.
    QString m_notYoursMessage;

    // Runs one or more statements separated by semicolons, stopping at the first that fails. A
    // failed check returns from this helper alone: the test is marked as failed, but its body
    // carries on after the call.
    void exec(const char *sql)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
        // SQLite leaves the message null on success. The text is copied before the buffer is
        // freed, and the buffer is freed before the check, because QVERIFY2 returns at once on
        // failure and would otherwise leak it.
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        QVERIFY2(rc == SQLITE_OK, qPrintable(text));
    }

    // Reads the table names from the file as it is now, sorted by name. SQLite's internal tables,
    // such as sqlite_sequence, are included, which monitorTabsAndRows() has to allow for in its
    // count.
    QStringList tables()
    {
        QStringList names;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", -1,
                           &statement, nullptr);
        // The text pointer is valid only until the next step or the finalize, so each name is
        // copied into a QString straight away.
        while (sqlite3_step(statement) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return names;
    }

private Q_SLOTS:
    // Runs once before the tests; if a check fails here, Qt Test skips them all. The order
    // matters: the gateway provides the data directory, the database is put into it, and then the
    // client is set up with a profile for that database.
    void initTestCase()
    {
        m_gateway = std::make_unique<TestGateway>(HttpLimits{}, ThrottleOptions{}, QString(),
                                                  smallLimits(std::chrono::milliseconds(700)));
        QVERIFY(m_gateway->ready());
        // Opening creates the file if it does not exist, so the profile below has a database to
        // point to.
        QVERIFY(sqlite3_open((m_gateway->dataDir() + QLatin1String("/tools.db")).toUtf8().constData(),
                             &m_db) == SQLITE_OK);
        ConnectionProfile profile;
        profile.DB_TYPE_CD = QStringLiteral("SQLITE");
        profile.CONNECTION_NAME = QStringLiteral("tools");
        // A bare file name, while the file itself lies in the gateway's data directory.
        profile.DB_NAME = QStringLiteral("tools.db");
        m_client = std::make_unique<ToolsClient>(*m_gateway, profile);
        QVERIFY(m_client->ready());
    }

    // Qt Test calls this even when initTestCase() failed, so members may still be null; resetting
    // an empty pointer and sqlite3_close() on null both do nothing. The callers go before the
    // gateway they talk to.
    void cleanupTestCase()
    {
        m_other.reset();
        m_client.reset();
        sqlite3_close(m_db);
        m_gateway.reset();
    }

    // The lists are compared in order, so they fix the sequence in which the actions are offered
    // as well as their names. A type without actions expects an empty list and no error.
    void actionList_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("destructive");
        QTest::newRow("table") << "TABLE" << QStringList{"Rename", "Drop", "Analyze", "Reindex"}
                               << QStringList{"Drop"};
        QTest::newRow("index") << "INDEX" << QStringList{"Drop", "Reindex"} << QStringList{"Drop"};
        QTest::newRow("trigger has no enable in SQLite")
            << "TRIGGER" << QStringList{"Drop"} << QStringList{"Drop"};
        QTest::newRow("a type without actions") << "COLUMN" << QStringList{} << QStringList{};
    }

    void actionList()
    {
        QFETCH(QString, objectType);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, destructive);
        const SoapReply reply =
            m_client->call(QStringLiteral("GetActions"), {{"OBJECT_TYPE_NAME", objectType}});
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(actionNames(reply), actions);
        QCOMPARE(destructiveActions(reply), destructive);
    }

    // Follows a rename through both of its stages. GetActionsQuery returns the statement with a
    // placeholder for the new name and changes nothing; runAction() then supplies the name and has
    // the action executed. The status flag goes from "no" to "yes" between the two, and IsGrant is
    // present only in the first reply.
    void renameRenamesTheTable()
    {
        exec("CREATE TABLE \"old t\"(id INTEGER)");
        const SoapReply statement = m_client->call(
            QStringLiteral("GetActionsQuery"),
            {{"OBJECT_TYPE_NAME", "TABLE"}, {"ACTION_NAME", "Rename"}, {"TABLE_NAME", "old t"}});
        QVERIFY2(statement.error().isEmpty(), qPrintable(statement.error()));
        QCOMPARE(statement.document.attribute("IsGrant"), QStringLiteral("no"));
        QCOMPARE(statement.document.attribute("ActionStatusFlag"), QStringLiteral("no"));
        QCOMPARE(statement.document.attribute("ResultType"), QStringLiteral("string"));
        // The old name contains a space and so needs its quotes. The placeholder stands inside
        // quotes as well, which lets a new name with a space, like "new t" below, form a valid
        // statement.
        QCOMPARE(statement.document.ownText(),
                 QStringLiteral("ALTER TABLE \"old t\" RENAME TO \"<<NEW_NAME>>\";"));

        const SoapReply done = m_client->runAction(QStringLiteral("TABLE"), QStringLiteral("Rename"),
                                                   {{"TABLE_NAME", "old t"}}, QStringLiteral("new t"));
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QCOMPARE(done.document.attribute("ActionStatusFlag"), QStringLiteral("yes"));
        QVERIFY(!done.document.hasAttribute("IsGrant"));
        QCOMPARE(done.document.attribute("ResultType"), QStringLiteral("string"));
        // Checked over the direct connection, so the file itself must have changed and not just
        // the reply's flag.
        QVERIFY(tables().contains(QStringLiteral("new t")));
        QVERIFY(!tables().contains(QStringLiteral("old t")));
    }

    // Drops a table whose name contains a quote followed by SQL. If the name were put between
    // quotes without doubling its own, the identifier would end after x and the rest would run as
    // a second statement, dropping keep.
    void dropQuotesAHostileName()
    {
        // The doubled quote in the SQL stands for a single one in the name, so the table is really
        // called x"; DROP TABLE keep; -- as the constant below spells it.
        exec("CREATE TABLE keep(id INTEGER); CREATE TABLE \"x\"\"; DROP TABLE keep; --\"(id INTEGER)");
        const QString hostile = QStringLiteral("x\"; DROP TABLE keep; --");
        // Proves that the table exists under exactly this name; without it, the later check that
        // the name is gone could pass without anything having been dropped.
        QVERIFY(tables().contains(hostile));
        const SoapReply done =
            m_client->runAction(QStringLiteral("TABLE"), QStringLiteral("Drop"), {{"TABLE_NAME", hostile}});
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QVERIFY(!tables().contains(hostile));
        QVERIFY(tables().contains(QStringLiteral("keep")));
    }

    // Takes the route of a user clicking in the explorer: list the tables, pick one row, send that
    // row's own fields back as the request, then execute the statement received. It shows that the
    // fields of a listed row are enough to build an action.
    void actionOnARowOfTheExplorer()
    {
        exec("CREATE TABLE IF NOT EXISTS listed(id INTEGER)");
        // This local hides the method tables() for the rest of the test.
        const SoapReply tables = m_client->call(QStringLiteral("GetDatabaseData"),
                                                {{"OBJECT_TYPE_NAME", "TABLE"}, {"SCHEMA_NAME", "main"}});
        QVERIFY2(tables.error().isEmpty(), qPrintable(tables.error()));
        const Document row = rowWhere(tables, "TABLE_NAME", QStringLiteral("listed"));
        QVERIFY2(row, "the explorer does not list the table");
        QMap<QString, QString> request = rowAsTheClientSendsIt(row);
        // The type and the action are added after the row's fields, and insert() replaces a value
        // already stored under the same key, so these two win over anything the row carried.
        request.insert(QStringLiteral("OBJECT_TYPE_NAME"), QStringLiteral("TABLE"));
        request.insert(QStringLiteral("ACTION_NAME"), QStringLiteral("Reindex"));
        const SoapReply statement = m_client->call(QStringLiteral("GetActionsQuery"), request);
        QVERIFY2(statement.error().isEmpty(), qPrintable(statement.error()));
        QCOMPARE(statement.document.ownText(), QStringLiteral("REINDEX \"listed\";"));
        // REINDEX needs no further input, so the text goes back exactly as it was received, unlike
        // Rename with its placeholder.
        const SoapReply done = m_client->call(QStringLiteral("ExecuteActionsQueryResult"),
                                              {{"QUERY_STRING", statement.document.ownText()}});
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QCOMPARE(done.document.attribute("ActionStatusFlag"), QStringLiteral("yes"));
    }

    // The text has to be SQLite's own, and the code is the same one laterStatementErrorIsNotLost()
    // expects for a failed statement in the SQL editor.
    void actionOnAMissingTableReportsTheDatabaseError()
    {
        const SoapReply done =
            m_client->runAction(QStringLiteral("TABLE"), QStringLiteral("Drop"), {{"TABLE_NAME", "nowhere"}});
        QVERIFY2(done.error().contains(QLatin1String("no such table")), qPrintable(done.error()));
        QCOMPARE(done.errorCode(), QStringLiteral("10"));
    }

    // These rows form a sequence over one table and cannot be run singly or reordered. The first
    // creates it, the second inserts ids 1 to 3, the update reaches ids 1 and 2, the delete
    // removes id 3, and the last therefore updates the two rows that remain before dropping the
    // table.
    void commandsAnswerWithTheirOutcome_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::newRow("create") << "CREATE TABLE counted(id INTEGER, v TEXT);"
                                << "CREATE TABLE";
        QTest::newRow("insert") << "INSERT INTO counted VALUES (1,'a'),(2,'b'),(3,'c');"
                                << "3 rows affected";
        QTest::newRow("update counts its rows") << "UPDATE counted SET v = 'x' WHERE id <= 2;"
                                                << "2 rows affected";
        // Covers two things at once: a leading comment must not hide what kind of statement
        // follows, and a count of one takes the singular "row".
        QTest::newRow("one row") << "/* first */ DELETE FROM counted WHERE id = 3;"
                                 << "1 row affected";
        // Several statements in one request give one line each, joined by a newline in the order
        // they ran.
        QTest::newRow("two statements") << "UPDATE counted SET v = 'y'; DROP TABLE counted;"
                                        << "2 rows affected\nDROP TABLE";
    }

    void commandsAnswerWithTheirOutcome()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        verifyTextOutcome(m_client->sql(sql), text);
    }

    // Every digit of a REAL, in the SQL editor and in a table's data: SQLite's own text has 15.
    void realsKeepEveryDigit_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("shown");  // by SELECT in the editor
        QTest::addColumn<QString>("stored"); // in the table's data, after an INSERT
        // Leaves out the stored text where it equals the shown one. Minus zero is the row that
        // passes a different one.
        const auto row = [](const char *name, const char *literal, const char *shown,
                            const char *stored = nullptr) {
            QTest::newRow(name) << QString::fromLatin1(literal) << QString::fromLatin1(shown)
                                << QString::fromLatin1(stored ? stored : shown);
        };
        row("most negative", "-1.7976931348623157e308", "-1.7976931348623157e+308");
        // The nearest multiple of the smallest positive double. The ".0" is kept before the
        // exponent, so the text still reads as a REAL.
        row("smallest subnormal", "5e-324", "5.0e-324");
        row("smallest normal", "2.2250738585072014e-308", "2.2250738585072014e-308");
        // 2^53 is 9007199254740992, and above it doubles are 2 apart. The literal ending in 993
        // lies halfway between 992 and 994 and rounds to the even one, 992.
        row("past 2^53: the nearest double", "9007199254740993.0", "9.007199254740992e+15");
        // The sum is not the double nearest to 0.3; with 15 digits it would be shown as 0.3 and
        // the difference would be lost.
        row("17 digits", "0.1 + 0.2", "0.30000000000000004");
        // Nine digits before the point and eight after it make 17, and the text stays in fixed
        // notation.
        row("17 digits, fixed", "123456789.12345678", "123456789.12345678");
        row("whole, as before", "100.0", "100.0");
        row("small, as before", "0.0001", "0.0001");
        // The literal is beyond the largest double, about 1.8e308, so SQLite reads it as infinity.
        row("plus infinity", "9e999", "Inf");
        row("minus infinity", "-9e999", "-Inf");
        // SQLite writes a whole REAL as an integer into the file, which has no minus zero.
        row("minus zero", "-0.0", "-0.0", "0.0");
        // SQLite makes a NaN NULL.
        row("NaN", "9e999 - 9e999", "NULL");
    }

    // Sends each value along three paths: as an expression in the editor, from a table through the
    // editor, and from the same table through the detail view's data screen. The last two must
    // agree on the stored text.
    void realsKeepEveryDigit()
    {
        QFETCH(QString, literal);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // A failed check returns from the lambda alone, so the remaining paths are still tried and
        // reported.
        const auto verifyCell = [](const SoapReply &reply, const char *cell, const QString &text) {
            QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
            const Document value = reply.document.firstChild().child(cell);
            QCOMPARE(value.ownText(), text);
            QCOMPARE(value.hasAttribute("TextColor"), text == QLatin1String("NULL")); // NULL is greyed
        };
        verifyCell(m_client->sql(QStringLiteral("SELECT %1 AS v;").arg(literal)), "v", shown);

        // Creating the table only if it is missing and then emptying it leaves exactly one value
        // per data row, whatever the row before inserted. The REAL column type is what turns the
        // value into a stored double.
        const SoapReply filled = m_client->sql(
            QStringLiteral("CREATE TABLE IF NOT EXISTS reals(v REAL); DELETE FROM reals; INSERT INTO reals "
                           "VALUES (%1);")
                .arg(literal));
        QVERIFY2(filled.error().isEmpty(), qPrintable(filled.error()));
        verifyCell(m_client->sql(QStringLiteral("SELECT v FROM reals;")), "v", stored);
        verifyCell(m_client->call(QStringLiteral("Get_Detail_View"), {{"OBJECT_TYPE_NAME", "TABLE"},
                                                                      {"SCHEMA_NAME", "main"},
                                                                      {"TABLE_NAME", "reals"},
                                                                      {"SCREEN_ID", "DATA"}}),
                   "v", stored);
    }

    // The first statement succeeds and the second does not. The reply must be an error that names
    // the second statement and gives SQLite's reason; the success before it must not make the
    // whole request look successful.
    void laterStatementErrorIsNotLost()
    {
        const SoapReply reply =
            m_client->sql(QStringLiteral("CREATE TABLE early(id INTEGER); SELECT * FROM missing_table;"));
        QVERIFY2(reply.error().contains(QLatin1String("Statement 2")), qPrintable(reply.error()));
        QVERIFY2(reply.error().contains(QLatin1String("no such table: missing_table")),
                 qPrintable(reply.error()));
        QCOMPARE(reply.errorCode(), QStringLiteral("10"));
        QVERIFY(reply.document.children().isEmpty());
    }

    // Each statement's outcome, in order; the last table is the reply's rows, an earlier one
    // travels whole in an attribute, its NULLs and markup characters intact.
    void everyStatementHasItsOutcomeInOrder()
    {
        // Five statements of mixed kinds: two that return rows, the third and the fourth,
        // surrounded by commands. This separates the last table from the last statement, which is
        // a DROP.
        const SoapReply reply = m_client->sql(QStringLiteral(
            "CREATE TABLE outs(a INTEGER, b TEXT); INSERT INTO outs VALUES (1, 'x'), (2, NULL), "
            "(3, 'a<&>\"b\n'); SELECT a, b FROM outs ORDER BY a; SELECT count(*) AS n FROM outs; "
            "DROP TABLE outs;"));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(outcomeLines(reply), (QList<QStringList>{{"command", "CREATE TABLE"},
                                                          {"command", "3 rows affected"},
                                                          {"rows", "3"},
                                                          {"rows", "1"},
                                                          {"command", "DROP TABLE"}}));
        QCOMPARE(reply.document.attribute("ResultType"), QStringLiteral("xml"));
        QCOMPARE(reply.document.childCount(), 1);
        // The reply's own row is the count from the fourth statement, since that is the last
        // table.
        QCOMPARE(reply.document.firstChild().childText("n"), QStringLiteral("3"));
        // The last table is already the body of the reply and is not repeated in an attribute.
        QVERIFY(!reply.document.hasAttribute("Table4"));
        // The number is the statement's place among all five, not its place among the tables: this
        // is the first table but the third statement.
        const Document earlier = earlierTable(reply, 3);
        QVERIFY(earlier.isElement());
        QCOMPARE(earlier.attribute("ResultType"), QStringLiteral("xml"));
        QCOMPARE(earlier.attribute("ColumnNames"), QStringLiteral("a,b"));
        QCOMPARE(earlier.childCount(), 3);
        // The second row's b was inserted as NULL, and it is marked as such so that it cannot be
        // taken for an empty text.
        QCOMPARE(earlier.children().at(1).child("b").attribute("IsNull"), QStringLiteral("yes"));
        QCOMPARE(earlier.children().at(2).childText("b"), QStringLiteral("a<&>\"b\n"));
    }

    void anErrorKeepsTheOutcomesBeforeIt_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<QStringList>>("lines");
        QTest::addColumn<bool>("earlierTable"); ///< statement 1's rows travel with the error
        QTest::newRow("after a table")
            << "SELECT 1 AS one; SELECT * FROM missing_table;"
            << QList<QStringList>{{"rows", "1"}, {"error", "no such table: missing_table"}} << true;
        // The smallest 64-bit integer has no positive counterpart, so abs() of it overflows. It is
        // written as a subtraction because 9223372036854775808 on its own does not fit an integer
        // and would be read as a REAL. The first row, x = 1, comes out before x = 2 fails, so the
        // error arises while rows are being read.
        QTest::newRow("in the middle of a table's rows")
            << "SELECT 1 AS one; SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) ELSE x END AS v "
               "FROM (SELECT 1 AS x UNION ALL SELECT 2);"
            << QList<QStringList>{{"rows", "1"}, {"error", "integer overflow"}} << true;
        // SQLite commits each statement on its own: nothing is undone.
        QTest::newRow("after a command")
            << "CREATE TABLE IF NOT EXISTS kept(a INTEGER); SELECT * FROM missing_table;"
            << QList<QStringList>{{"command", "CREATE TABLE"}, {"error", "no such table: missing_table"}}
            << false;
    }

    // Every data row must fail in its second statement, because the expected message is built from
    // that number and the text of the last expected line.
    void anErrorKeepsTheOutcomesBeforeIt()
    {
        QFETCH(QString, sql);
        QFETCH(QList<QStringList>, lines);
        QFETCH(bool, earlierTable);
        const SoapReply reply = m_client->sql(sql);
        QCOMPARE(reply.error(), QStringLiteral("Statement 2: ") + lines.last().last());
        QCOMPARE(outcomeLines(reply), lines);
        QVERIFY(reply.document.children().isEmpty());
        // The qualifier is needed because the fetched bool hides the function of the same name.
        // Where the first statement was a command, the document asked for has no rows.
        QCOMPARE(gatewaytest::earlierTable(reply, 1).childCount(), earlierTable ? 1 : 0);
        // Rows the failing statement had already produced are not passed on as a table.
        QVERIFY(!reply.document.hasAttribute("Table2"));
    }

    void documentsInlineOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("document"); // false: a boolean, the same bare text in both forms
        // Gathers values that are easily damaged in transport: a NULL, all the markup characters,
        // a column name that is no valid XML name, carriage return, line feed and tab, an accented
        // letter, a character outside the 16-bit range, and a REAL.
        const QString awkward =
            QStringLiteral("SELECT NULL AS a, '<&\"''>' AS \"b<\", 'x' || char(13, 10, 9) || "
                           "'y' AS c, 'caf\u00e9 \U0001F600' AS d, 2.5 AS e");
        QTest::newRow("a grid written row by row") << "SqlEditor" << awkward << true;
        // Each data row is sent twice, once per form, so the CREATE has to tolerate the table
        // already being there for both replies to be alike.
        QTest::newRow("statements with outcomes and an error")
            << "SqlEditor"
            << QStringLiteral(
                   "SELECT 1 AS one; CREATE TABLE IF NOT EXISTS t_inline(a); SELECT * FROM nowhere;")
            << true;
        // An empty sql tells the test to ask the explorer instead of the editor.
        QTest::newRow("a document of the explorer") << "GetDatabaseData" << QString() << true;
        QTest::newRow("a boolean") << "ValidateServerUrl" << QString() << false;
    }

    // Our client asks for documents inline and gets the same document as any other SOAP client
    // gets as text; a request without the header gets the escaped text the description declares.
    void documentsInlineOnlyWhenAsked()
    {
        QFETCH(QString, operation);
        QFETCH(QString, sql);
        QFETCH(bool, document);
        // Sends the same request in the form asked for. The switch lives on the client shared by
        // all tests, so it is set back to false before returning; otherwise later tests would
        // receive inline documents as well.
        const auto ask = [&](bool inlineDocuments) {
            m_client->caller.inlineDocuments = inlineDocuments;
            // ValidateServerUrl is posted directly without parameters. Of the rest, an empty sql
            // goes to the named operation as a request for the tables of main, and any other goes
            // to the SQL editor.
            const SoapReply reply =
                operation == QLatin1String("ValidateServerUrl") ? m_client->caller.post(operation, QString())
                : sql.isEmpty()
                    ? m_client->call(operation, {{"OBJECT_TYPE_NAME", "TABLE"}, {"SCHEMA_NAME", "main"}})
                    : m_client->sql(sql);
            m_client->caller.inlineDocuments = false;
            return reply;
        };
        const SoapReply escaped = ask(false);
        const SoapReply inlined = ask(true);
        QCOMPARE(escaped.status, 200);
        QCOMPARE(inlined.status, 200);
        QVERIFY(!escaped.inlined);
        QCOMPARE(inlined.inlined, document);
        if (!document) {
            // Without a document to inline, the header must make no difference to a single byte of
            // the body.
            QCOMPARE(inlined.body, escaped.body);
            return;
        }
        QVERIFY(escaped.document.isElement());
        // Compared in canonical form, as the two documents took different ways through the XML and
        // only their content has to match.
        QCOMPARE(canonicalDocument(inlined.document), canonicalDocument(escaped.document));
        // Escaped once: the inline reply is the smaller one.
        QVERIFY2(inlined.body.size() < escaped.body.size(),
                 qPrintable(QStringLiteral("%1 / %2").arg(inlined.body.size()).arg(escaped.body.size())));
    }

    // Puts side by side the three cells that are easily mixed up: a real NULL, an empty text and a
    // text that spells NULL. The number after them shows that an ordinary value is unaffected.
    void nullIsShownApartFromEmpty()
    {
        const SoapReply reply =
            m_client->sql(QStringLiteral("SELECT NULL AS a, '' AS b, 'NULL' AS c, 7 AS d;"));
        verifyNullApartFromEmpty(reply);
        QCOMPARE(reply.document.attribute("ColumnNames"), QStringLiteral("a,b,c,d"));
        QCOMPARE(reply.document.firstChild().childText("d"), QStringLiteral("7"));
    }

    // Uses captions that cannot serve as cell names as they stand: one with a comma, one starting
    // with a digit, a duplicate, and an expression without an alias.
    void awkwardColumnNamesKeepTheirCaptions()
    {
        const SoapReply reply =
            m_client->sql(QStringLiteral("SELECT 1 AS \"a,b\", 2 AS \"1x\", 3 AS \"a,b\", x'00ff';"));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        const QStringList captions = reply.document.attribute("ColumnNames").split(QLatin1Char(','));
        // The captions travel as one comma-separated list, so commas within them have to be
        // replaced. Left in place, the two "a,b" captions would split in half and give six parts
        // instead of four.
        QCOMPARE(captions.size(), 4);
        // U+201A is a low quotation mark that looks like a comma, so the caption reads the same
        // without splitting the list.
        QCOMPARE(captions.at(0), QStringLiteral("a\u201Ab"));
        const QMap<QString, QString> cells = cellsOf(reply.document.firstChild());
        QCOMPARE(cells.size(), 4); // every column has a cell name of its own
        // A blob is shown as an SQL literal in upper-case hex, here the value of the column
        // without an alias.
        QVERIFY(cells.values().contains(QStringLiteral("X'00FF'")));
    }

    // A result of exactly 100 rows is complete and must not be called truncated; at 150 the first
    // 100 are shown and the reply says so.
    void rowCapSaysSo_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("truncated");
        QTest::newRow("at the cap") << 100 << 100 << "";
        QTest::newRow("past the cap") << 150 << 100 << "first 100 rows";
    }

    void rowCapSaysSo()
    {
        QFETCH(int, rows);
        QFETCH(int, shown);
        QFETCH(QString, truncated);
        // The recursive query counts from 1 up to the number filled in, giving exactly that many
        // rows without a table.
        const SoapReply reply = m_client->sql(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT i FROM n;")
                .arg(rows));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.childCount(), shown);
        QCOMPARE(reply.document.attribute("Truncated"), truncated);
    }

    // Ninety rows stay below the cap of 100 that rowCapSaysSo() tests, so it must be the size that
    // ends this result. SQLite's printf repeats the character 1000 times here, which makes about
    // 90,000 characters in the wide column alone.
    void sizeCapSaysSo()
    {
        const SoapReply reply = m_client->sql(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) "
                           "SELECT i, printf('%.1000c', 'x') AS wide FROM n;"));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QVERIFY2(reply.document.attribute("Truncated").contains(QLatin1String("reply size limit")),
                 qPrintable(reply.document.attribute("Truncated")));
        // Some rows must still arrive, but not all: the limit shortens the table instead of
        // refusing it.
        QVERIFY(reply.document.childCount() > 10);
        QVERIFY(reply.document.childCount() < 90);
        QVERIFY(reply.body.size() < 2 * 64 * 1024);
    }

    // The recursion has no end condition and count(*) gives its row only after the last input, so
    // this query can finish in no other way than by being interrupted. The bound of 10 seconds
    // shows that the time-out really ended it.
    void longStatementIsInterrupted()
    {
        QElapsedTimer timer;
        timer.start();
        const SoapReply reply = m_client->sql(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n;"));
        QVERIFY2(reply.error().contains(QLatin1String("time-out")), qPrintable(reply.error()));
        QVERIFY(timer.elapsed() < 10000);
        // The connection's next statement runs normally.
        QVERIFY(m_client->sql(QStringLiteral("SELECT 1;")).error().isEmpty());
    }

    // Work on a database runs on its own pool: with its only worker held by a long query, the
    // profile list and a login are still answered at once.
    void longQueriesDoNotHoldUpTheGatewaysOwnWork()
    {
        // Needs a gateway of its own, as the shared one is not limited to a single worker per
        // pool. With one worker each, a profile list or login that used the database pool would
        // have to wait for the long query.
        HttpLimits limits;
        limits.workers = 1;
        limits.storeWorkers = 1;
        // The time-out has to outlast the checks made meanwhile. After a pause of 300 ms, the
        // login may take up to 2000 ms, which ends at about 2300 ms and so before 3000. A login
        // held up by the query would need about 2700 ms and exceed its bound.
        TestGateway gateway(limits, ThrottleOptions{}, QString(),
                            smallLimits(std::chrono::milliseconds(3000)));
        QVERIFY(gateway.ready());
        sqlite3 *db = nullptr;
        QVERIFY(sqlite3_open((gateway.dataDir() + QLatin1String("/busy.db")).toUtf8().constData(), &db) ==
                SQLITE_OK);
        // The handle was opened just to create the file the profile names.
        sqlite3_close(db);
        ConnectionProfile profile;
        profile.DB_TYPE_CD = QStringLiteral("SQLITE");
        profile.CONNECTION_NAME = QStringLiteral("busy");
        profile.DB_NAME = QStringLiteral("busy.db");
        ToolsClient client(gateway, profile);
        QVERIFY(client.ready());

        // Written by the thread and read after join(), so it needs no lock.
        SoapReply slow;
        std::thread query([&] {
            slow = client.sql(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n;"));
        });
        // Gives the query time to reach the gateway and occupy the worker before anything is
        // measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The client is busy in the other thread, so a second caller takes over its session cookie
        // and acts as the same user.
        SoapCaller other(gateway.port());
        other.cookie = client.caller.cookie;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(other.list(client.userId).size(), 1);
        const qint64 listed = timer.elapsed();
        // This caller has no cookie and must go through the password login, which has to return
        // the same user's id.
        SoapCaller fresh(gateway.port());
        QCOMPARE(fresh.login(QStringLiteral("tools"), QStringLiteral("tools password")), client.userId);
        // Measured from the same start as the list, so it covers both requests, hence the wider
        // bound.
        const qint64 loggedIn = timer.elapsed();
        query.join();
        QVERIFY2(slow.error().contains(QLatin1String("time-out")), qPrintable(slow.error()));
        QVERIFY2(listed < 1000 && loggedIn < 2000,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(listed).arg(loggedIn)));
    }

    // ATTACH would open a second file on a connection meant for the profile's database. Any error
    // will do here, since the wording is not part of the check.
    void attachIsRefused()
    {
        const SoapReply reply = m_client->sql(QStringLiteral("ATTACH DATABASE 'gateway.sqlite' AS store;"));
        QVERIFY2(!reply.error().isEmpty(), "ATTACH reached another file");
    }

    void monitorTabsAndRows()
    {
        const SoapReply tabs = m_client->call(QStringLiteral("DBMonitor_Object"), {});
        QVERIFY2(tabs.error().isEmpty(), qPrintable(tabs.error()));
        QStringList ids;
        for (const Document &tab : tabs.document.children()) {
            ids << tab.attribute("ScreenId");
            QCOMPARE(tab.attribute("IsDeatilViewEnabled"), QStringLiteral("no"));
            QVERIFY(!tab.attribute("ObjectTypeName").isEmpty());
        }
        QCOMPARE(ids, (QStringList{"DATABASE", "PRAGMAS"}));

        // SQLite's own tables (AUTOINCREMENT's sqlite_sequence, ANALYZE's sqlite_stat1) are not
        // counted as the user's.
        exec("CREATE TABLE monitored (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT UNIQUE); "
             "INSERT INTO monitored (v) VALUES ('a'); ANALYZE;");
        // Taken while the monitored table still exists, as the statistics are, so that both
        // describe the same state.
        const QStringList all = tables();
        QVERIFY(all.contains(QStringLiteral("sqlite_sequence")) &&
                all.contains(QStringLiteral("sqlite_stat1")));
        const SoapReply stats = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "DATABASE"}});
        // Dropped before the statistics are checked, so a failing check does not leave the table
        // and its index to later tests.
        exec("DROP TABLE monitored;");
        QVERIFY2(stats.error().isEmpty(), qPrintable(stats.error()));
        QCOMPARE(stats.document.attribute("Direction"), QStringLiteral("V"));
        QCOMPARE(stats.document.childCount(), 1);
        const Document database = stats.document.firstChild();
        QCOMPARE(database.childText("FILE"), QStringLiteral("tools.db"));
        // The two subtracted are sqlite_sequence and sqlite_stat1; the rest includes tables left
        // by earlier tests. The index count below is a fixed 1, so it holds only while no other
        // test leaves an index in tools.db.
        QCOMPARE(database.childText("TABLES").toInt(), all.size() - 2);
        // The index of the UNIQUE constraint is the user's, though SQLite names it.
        QCOMPARE(database.childText("INDEXES").toInt(), 1);
        // Read as a size and exactly: "24.0 KiB (24,576 bytes)".
        const qint64 bytes =
            database.childText("PAGE_SIZE").toLongLong() * database.childText("PAGE_COUNT").toLongLong();
        // The first group is the rounded size, the second the exact number with its grouping
        // commas. Only KiB is accepted, so the pattern fits as long as the file is small enough to
        // be shown in that unit.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^(\\d+\\.\\d) KiB \\(([\\d,]+) bytes\\)$"))
                .match(database.childText("SIZE"));
        QVERIFY2(size.hasMatch(), qPrintable(database.childText("SIZE")));
        // Both figures are checked against the page data of the same reply: 6 pages of 4096 bytes,
        // for example, make 24576 bytes, which divided by 1024 is 24.0.
        QCOMPARE(size.captured(2).remove(QLatin1Char(',')).toLongLong(), bytes);
        QCOMPARE(size.captured(1), QString::number(double(bytes) / 1024.0, 'f', 1));

        const SoapReply pragmas = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "PRAGMAS"}});
        QVERIFY(
            ToolsClient::column(pragmas, QStringLiteral("PRAGMA")).contains(QStringLiteral("journal_mode")));
        // Each pragma the monitor reads is one the target's authorizer lets through.
        QVERIFY(!ToolsClient::column(pragmas, QStringLiteral("VALUE")).contains(QString()));

        // A screen id outside the list of tabs is an error with a code of its own, not an empty
        // result.
        const SoapReply unknown = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "NOPE"}});
        QCOMPARE(unknown.errorCode(), QStringLiteral("13"));
    }

    // Every operation on a profile leases it the same way: another user's profile, or a removed
    // one, gets one answer from all of them.
    void anotherUsersProfileAsksForALogin_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("objectType");
        // Pairs each operation with the object type it is sent. Get_Detail_View appears twice,
        // once for a table and once for a monitor type, so both kinds are held to the same answer.
        const char *const rows[][2] = {
            {"SchemasName", ""},
            {"GetDatabaseData", "TABLE"},
            {"GetDDL", "TABLE"},
            {"Get_Insert_Statemen", "TABLE"},
            {"Get_Detail_View", "TABLE"},
            {"Get_Detail_View", "MONITOR_SESSION"},
            {"GetActions", "TABLE"},
            {"GetActionsQuery", "TABLE"},
            {"ExecuteActionsQueryResult", "TABLE"},
            {"SqlEditor", ""},
            {"DBMonitor_Object", ""},
            {"DBMonitor", ""},
        };
        // The object type is part of the row's name, which keeps the two Get_Detail_View rows
        // apart.
        for (const auto &row : rows)
            QTest::addRow("%s %s", row[0], row[1])
                << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    void anotherUsersProfileAsksForALogin()
    {
        QFETCH(QString, operation);
        QFETCH(QString, objectType);
        // The first row to run adds the user and logs in; the others find the session in place.
        if (!m_other) {
            m_gateway->addUser(QStringLiteral("other"), QStringLiteral("other password"));
            m_other = std::make_unique<SoapCaller>(m_gateway->port());
            m_otherId = m_other->login(QStringLiteral("other"), QStringLiteral("other password"));
        }
        QVERIFY(m_otherId != 0);
        // Combines the first user's connection with the second user's id, so the caller is
        // properly logged in but asks for a profile that is not theirs.
        ConnectionProfile theirs;
        theirs.CONNECTION_ID = m_client->connectionId;
        theirs.USERGUID = m_otherId;
        // One set of parameters serves all the operations except SchemasName, which takes a
        // connection instead. It carries what the various operations ask for, so that a refusal is
        // due to the profile and not to a missing field.
        const QString params =
            operation == QLatin1String("SchemasName")
                ? connectionArgument(theirs)
                : QStringLiteral(
                      "<o:params><o:CONNECTIONID>%1</o:CONNECTIONID><o:ACTION_NAME>Drop</o:ACTION_NAME>"
                      "<o:TABLE_NAME>t</o:TABLE_NAME><o:OBJECT_TYPE_NAME>%2</o:OBJECT_TYPE_NAME>"
                      "<o:QUERY_STRING>SELECT 1;</o:QUERY_STRING><o:SCREEN_ID>DATA</o:SCREEN_ID>"
                      "<o:USERGUID>%3</o:USERGUID></o:params>")
                      .arg(m_client->connectionId)
                      .arg(objectType)
                      .arg(m_otherId);
        const SoapReply reply = m_other->post(operation, params);
        QCOMPARE(reply.errorCode(), QStringLiteral("1"));
        // The message has to name the connection that was asked for.
        QVERIFY2(reply.error().contains(QString::number(m_client->connectionId)), qPrintable(reply.error()));
        // The first answer becomes the measure for the rest. A row run on its own is compared with
        // itself, so the equality says something only when several rows run together.
        if (m_notYoursMessage.isEmpty())
            m_notYoursMessage = reply.error();
        QCOMPARE(reply.error(), m_notYoursMessage);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstGatewayToolsSqlite)
#include "tst_gateway_tools_sqlite.moc"
