// Actions, the SQL editor and the monitor over the real PostgreSQL server, through the gateway.

#include "PgScratch.h"
#include "ToolsSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <thread>

using namespace gatewaytest;
using targettest::PgAdmin;
using targettest::PgScratchDatabase;

// Sends tool requests through a running gateway to a scratch PostgreSQL database, then checks both
// the reply and, over a direct connection past the gateway, what the server really holds. The
// database, the direct connection, the gateway and its logged-in client are built once and shared
// by the tests. Tables and schemas also stay from one test to the next, and Qt Test runs the slots
// in the order they are declared. That order counts: some tests create an object with a plain
// CREATE that a later one repeats with IF NOT EXISTS, and some data rows continue from the row
// before.
class TstGatewayToolsPg : public QObject
{
    Q_OBJECT

private:
    // The four members are declared in the order they depend on one another. Destruction of the
    // class runs in reverse, so even without cleanupTestCase the client and the gateway go before
    // the database they work on.
    std::unique_ptr<PgScratchDatabase> m_database;
    // A connection of its own to the scratch database. Tests prepare objects with it and read the
    // catalogue through it, so a reply that merely claims success does not pass.
    std::unique_ptr<PgAdmin> m_admin;
    std::unique_ptr<TestGateway> m_gateway;
    // Holds the user's session and the saved connection's id. Tests that need two requests at once
    // copy the cookie of its caller into a second SoapCaller instead of logging in again.
    std::unique_ptr<ToolsClient> m_client;

    // Runs set-up SQL on the direct connection. The check returns from this helper only: on an
    // error the test is recorded as failed with the server's message, but the caller's next lines
    // still run.
    void exec(const QString &sql)
    {
        const QString error = m_admin->exec(sql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

private Q_SLOTS:
    // Runs once before the tests. When a check fails here Qt Test skips the test functions, which
    // is why they use the four members without looking for null. Each step is checked before the
    // next, so the message names the first thing that is not available.
    void initTestCase()
    {
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_database = std::make_unique<PgScratchDatabase>();
        QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
        m_admin = std::make_unique<PgAdmin>(m_database->name());
        QVERIFY2(m_admin->ok(), qPrintable(m_admin->error()));
        // A database whose default prints floats with 15 digits: the gateway must still show all.
        exec(QStringLiteral("ALTER DATABASE %1 SET extra_float_digits = 0").arg(m_database->name()));
        // The limits are part of what later tests expect: 100 rows gives "first 100 rows", 64 KiB
        // reads as 0.0625 MiB, and 1500 ms as "time-out of 1.5 s". The sleeps are chosen around
        // the same 1.5 s: 0.3 s and 1.0 s must finish, 30 s must not. Change a limit only together
        // with those texts and times.
        m_gateway = std::make_unique<TestGateway>(HttpLimits{}, ThrottleOptions{}, QString(),
                                                  smallLimits(std::chrono::milliseconds(1500)));
        QVERIFY(m_gateway->ready());
        // Comes last because the constructor already talks to the running gateway: it adds the
        // user, logs in and saves the profile under that user's id. ready() is false if the login
        // or the save left its id at 0.
        m_client = std::make_unique<ToolsClient>(*m_gateway, targettest::pgProfile(m_database->name()));
        QVERIFY(m_client->ready());
    }

    // Releases everything in the reverse of the order it was built. PostgreSQL refuses a plain
    // DROP DATABASE while other sessions are connected, so the direct connection is closed before
    // m_database as well. Resetting an empty pointer does nothing, so this also works when
    // initTestCase stopped half way.
    void cleanupTestCase()
    {
        m_client.reset();
        m_gateway.reset(); // closes the pooled connections before the database is dropped
        m_admin.reset();
        m_database.reset();
    }

    // Both lists are compared as a whole, so the order of the actions is part of the expectation,
    // and the destructive ones stand in the order they have in the full list. A new action must be
    // added here at its place.
    void actionList_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("destructive");
        QTest::newRow("table") << "TABLE" << QStringList{"Rename", "Drop",    "Truncate",    "Analyze",
                                                         "Vacuum", "Reindex", "Grant Select"}
                               << QStringList{"Drop", "Truncate"};
        QTest::newRow("trigger") << "TRIGGER"
                                 << QStringList{"Enable Trigger", "Disable Trigger", "Rename", "Drop"}
                                 << QStringList{"Drop"};
        QTest::newRow("session") << "SESSION" << QStringList{"Cancel Query", "End Session"}
                                 << QStringList{"Cancel Query", "End Session"};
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
        // An action marked neither "yes" nor "no" comes back as "(unmarked) Rename", for example,
        // so a missing mark fails here even for an action that is not destructive.
        QCOMPARE(destructiveActions(reply), destructive);
    }

    // Follows a schema name with a quote in it through the whole action: runAction fetches the
    // statement, puts the new name in place of the placeholder and executes the result. The schema
    // is created without IF NOT EXISTS, so this has to run before
    // incompleteActionRequestsAreRefused, which creates the same schema if it is missing and puts
    // another table in it.
    void renameInAnAwkwardSchemaRenames()
    {
        exec(QStringLiteral("CREATE SCHEMA \"we\"\"ird\"; CREATE TABLE \"we\"\"ird\".\"Old\"(id int)"));
        QString statement;
        const SoapReply done = m_client->runAction(QStringLiteral("TABLE"), QStringLiteral("Rename"),
                                                   {{"SCHEMA_NAME", "we\"ird"}, {"TABLE_NAME", "Old"}},
                                                   QStringLiteral("New Name"), &statement);
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        // The quote in we"ird must be doubled inside the quoted identifier. The value filled in
        // was New Name without quotes, so the quotes around it come from the gateway's statement;
        // without them the space would be a syntax error.
        QCOMPARE(statement, QStringLiteral("ALTER TABLE \"we\"\"ird\".\"Old\" RENAME TO \"New Name\";"));
        QCOMPARE(done.document.attribute("ActionStatusFlag"), QStringLiteral("yes"));
        QCOMPARE(done.document.ownText(), QStringLiteral("ALTER TABLE"));
        // Joins the names of all relations in the schema, so the single name proves two things at
        // once: the new table is there and "Old" is gone.
        QCOMPARE(m_admin->scalar(
                     QStringLiteral("SELECT string_agg(relname, ',') FROM pg_class c JOIN pg_namespace n "
                                    "ON n.oid = c.relnamespace WHERE nspname = 'we\"ird'")),
                 QStringLiteral("New Name"));
    }

    // The table is named x"; DROP TABLE keep; -- including the quote. Pasted in without doubling
    // that quote, the identifier would end after x, the rest would run as a second statement and
    // the final quote would vanish in the comment. So two facts are checked afterwards: the oddly
    // named table is gone, and keep still exists.
    void dropQuotesAHostileName()
    {
        exec(
            QStringLiteral("CREATE TABLE keep(id int); CREATE TABLE \"x\"\"; DROP TABLE keep; --\"(id int)"));
        const SoapReply done =
            m_client->runAction(QStringLiteral("TABLE"), QStringLiteral("Drop"),
                                {{"SCHEMA_NAME", "public"}, {"TABLE_NAME", "x\"; DROP TABLE keep; --"}});
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname LIKE 'x\"%'")),
                 QStringLiteral("0"));
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT to_regclass('public.keep') IS NOT NULL")),
                 QStringLiteral("t"));
    }

    // Takes the path of a user who selects a table in the explorer: list the tables, copy the
    // row's cells into a request, fetch the statement, execute it. No name is typed in for the
    // request, so the test fails if the explorer's cells and the fields "GetActionsQuery" reads
    // stop having the same names.
    void actionOnARowOfTheExplorer()
    {
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS public.keep(id int)"));
        const SoapReply tables = m_client->call(
            QStringLiteral("GetDatabaseData"),
            {{"OBJECT_TYPE_NAME", "TABLE"}, {"SCHEMA_NAME", "public"}, {"USER_NAME", "tools"}});
        QVERIFY2(tables.error().isEmpty(), qPrintable(tables.error()));
        const Document row = rowWhere(tables, "TABLE_NAME", QStringLiteral("keep"));
        QVERIFY2(row, "the explorer does not list the table");
        QMap<QString, QString> request = rowAsTheClientSendsIt(row);
        request.insert(QStringLiteral("OBJECT_TYPE_NAME"), QStringLiteral("TABLE"));
        request.insert(QStringLiteral("ACTION_NAME"), QStringLiteral("Analyze"));
        const SoapReply statement = m_client->call(QStringLiteral("GetActionsQuery"), request);
        QVERIFY2(statement.error().isEmpty(), qPrintable(statement.error()));
        QCOMPARE(statement.document.ownText(), QStringLiteral("ANALYZE \"public\".\"keep\";"));
        // The statement goes back exactly as it was received; "Analyze" has no placeholder to
        // fill. The text "ANALYZE" expected below is the command tag PostgreSQL reports.
        const SoapReply done = m_client->call(QStringLiteral("ExecuteActionsQueryResult"),
                                              {{"OBJECT_TYPE_NAME", "TABLE"},
                                               {"ACTION_NAME", "Analyze"},
                                               {"QUERY_STRING", statement.document.ownText()}});
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QCOMPARE(done.document.attribute("ActionStatusFlag"), QStringLiteral("yes"));
        QCOMPARE(done.document.ownText(), QStringLiteral("ANALYZE"));
    }

    // Asks for the statement and does not execute it. <<ROLE_NAME>> must still be in the text, for
    // the user to replace, and "@IsGrant" tells the client what kind of statement this is. The
    // action is sent as "grant select" though "GetActions" lists it as "Grant Select", so the
    // lookup must accept the other case.
    void grantIsTextToCopy()
    {
        const SoapReply reply =
            m_client->call(QStringLiteral("GetActionsQuery"), {{"OBJECT_TYPE_NAME", "TABLE"},
                                                               {"ACTION_NAME", "grant select"},
                                                               {"SCHEMA_NAME", "public"},
                                                               {"TABLE_NAME", "keep"}});
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.attribute("IsGrant"), QStringLiteral("yes"));
        QCOMPARE(reply.document.ownText(),
                 QStringLiteral("GRANT SELECT ON \"public\".\"keep\" TO <<ROLE_NAME>>;"));
    }

    // Switches a trigger off and on again and reads pg_trigger.tgenabled after each step: D is
    // disabled, O is the normal enabled state. The trigger's name has a capital letter, so an
    // unquoted Audit would be folded to audit and not be found.
    void triggerCanBeDisabled()
    {
        exec(QStringLiteral(
            "CREATE TABLE audited(id int);"
            "CREATE FUNCTION noop() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;"
            "CREATE TRIGGER \"Audit\" BEFORE INSERT ON audited FOR EACH ROW EXECUTE FUNCTION noop()"));
        // One row serves both actions: runAction takes its map by value, so the object type and
        // action name it inserts do not reach this one.
        const QMap<QString, QString> row{
            {"SCHEMA_NAME", "public"}, {"TABLE_NAME", "audited"}, {"TRIGGER_NAME", "Audit"}};
        const SoapReply done =
            m_client->runAction(QStringLiteral("TRIGGER"), QStringLiteral("Disable Trigger"), row);
        QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT tgenabled FROM pg_trigger WHERE tgname = 'Audit'")),
                 QStringLiteral("D"));
        QVERIFY(m_client->runAction(QStringLiteral("TRIGGER"), QStringLiteral("Enable Trigger"), row)
                    .error()
                    .isEmpty());
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT tgenabled FROM pg_trigger WHERE tgname = 'Audit'")),
                 QStringLiteral("O"));
    }

    // An empty table or schema means that the field is left out of the request, not sent empty.
    // The message column holds only the part of the error that tells one refusal from another.
    void incompleteActionRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("message");
        QTest::newRow("no object name") << "Drop"
                                        << ""
                                        << "public"
                                        << "TABLE_NAME";
        QTest::newRow("no schema, two schemas hold the name") << "Drop"
                                                              << "twin"
                                                              << ""
                                                              << "Several schemas";
        QTest::newRow("no schema, no such table") << "Drop"
                                                  << "nowhere"
                                                  << ""
                                                  << "No TABLE named";
        QTest::newRow("unknown action") << "Explode"
                                        << "keep"
                                        << "public"
                                        << "does not exist";
    }

    void incompleteActionRequestsAreRefused()
    {
        QFETCH(QString, action);
        QFETCH(QString, table);
        QFETCH(QString, schema);
        QFETCH(QString, message);
        // The test runs once per data row, hence IF NOT EXISTS. A table named twin in two schemas
        // is what makes a request without a schema ambiguous; every row creates both, so a row can
        // also be run alone.
        exec(QStringLiteral(
            "CREATE SCHEMA IF NOT EXISTS \"we\"\"ird\"; CREATE TABLE IF NOT EXISTS public.twin(id int);"
            "CREATE TABLE IF NOT EXISTS \"we\"\"ird\".twin(id int)"));
        QMap<QString, QString> row{{"OBJECT_TYPE_NAME", "TABLE"}, {"ACTION_NAME", action}};
        if (!table.isEmpty())
            row.insert(QStringLiteral("TABLE_NAME"), table);
        if (!schema.isEmpty())
            row.insert(QStringLiteral("SCHEMA_NAME"), schema);
        const SoapReply reply = m_client->call(QStringLiteral("GetActionsQuery"), row);
        // The four refusals share code 9, so only the text shows whether the request was refused
        // for the expected reason.
        QCOMPARE(reply.errorCode(), QStringLiteral("9"));
        QVERIFY2(reply.error().contains(message), qPrintable(reply.error()));
    }

    // The counterpart of the ambiguous twin: keep exists in one schema only, so the gateway can
    // find the schema by itself and must write it into the statement. Only the text is fetched, so
    // the table is not truncated.
    void rowWithoutItsSchemaIsFoundByName()
    {
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS public.keep(id int)"));
        // What the client sends: the row's OWNER is never copied into the request.
        const SoapReply reply = m_client->call(
            QStringLiteral("GetActionsQuery"),
            {{"OBJECT_TYPE_NAME", "TABLE"}, {"ACTION_NAME", "Truncate"}, {"TABLE_NAME", "keep"}});
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.ownText(), QStringLiteral("TRUNCATE TABLE \"public\".\"keep\";"));
    }

    // The rows are steps of one story and cannot be run alone or reordered. Five rows are inserted
    // with ids 1 to 5, the update reaches ids 1 and 2, the delete reaches id 5, and the last step
    // drops the table. Each step is a request of its own, so it also needs the previous one to
    // have been committed.
    void commandsAnswerWithTheirOutcome_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::newRow("create") << "CREATE TABLE counted(id int, v text);"
                                << "CREATE TABLE";
        QTest::newRow("insert") << "INSERT INTO counted SELECT g, 'v' FROM generate_series(1, 5) g;"
                                << "5 rows affected";
        QTest::newRow("update counts its rows") << "UPDATE counted SET v = 'x' WHERE id <= 2;"
                                                << "2 rows affected";
        // Two commands give two outcomes, one on each line, and a single row is counted as "1
        // row", not "1 rows".
        QTest::newRow("two statements") << "DELETE FROM counted WHERE id = 5; DROP TABLE counted;"
                                        << "1 row affected\nDROP TABLE";
    }

    void commandsAnswerWithTheirOutcome()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        verifyTextOutcome(m_client->sql(sql), text);
    }

    // Every digit of float8, float4 and numeric, in the SQL editor and in a table's data.
    void floatsKeepEveryDigit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("shown");
        // The first text names the data row; the others are the type, the literal as it is sent
        // and the text the gateway must show. The last two differ where PostgreSQL normalises the
        // value or where the type cannot hold it exactly.
        const auto row = [](const char *name, const char *type, const char *literal, const char *shown) {
            QTest::newRow(name) << QString::fromLatin1(type) << QString::fromLatin1(literal)
                                << QString::fromLatin1(shown);
        };
        // Fifteen digits would give -1.79769313486232e+308, which lies beyond the largest double
        // and could not even be read back.
        row("most negative", "float8", "-1.7976931348623157e308", "-1.7976931348623157e+308");
        row("smallest subnormal", "float8", "5e-324", "5e-324");
        row("smallest normal", "float8", "2.2250738585072014e-308", "2.2250738585072014e-308");
        // 9007199254740993 is 2^53 + 1, which no double can hold; it is stored as
        // 9007199254740992, so the shown value ends in 2. The numeric row further down sends the
        // same number and must keep the 3.
        row("past 2^53: the nearest double", "float8", "9007199254740993", "9.007199254740992e+15");
        // With the database default of 15 digits this would be printed as 0.3, a different double.
        row("17 digits", "float8", "0.30000000000000004", "0.30000000000000004");
        row("17 digits, fixed", "float8", "123456789.12345678", "123456789.12345678");
        row("plus infinity", "float8", "Infinity", "Infinity");
        row("minus infinity", "float8", "-Infinity", "-Infinity");
        row("minus zero", "float8", "-0", "-0");
        row("NaN", "float8", "NaN", "NaN");
        row("float4 largest", "float4", "3.4028235e38", "3.4028235e+38");
        // The same edge for float4: 16777217 is 2^24 + 1 and is stored as 16777216.
        row("float4 past 2^24", "float4", "16777217", "1.6777216e+07");
        // The nearest float4 is 1 + 2^-23, about 1.00000012. The shorter 1.0000001 already
        // identifies it, since it is closer to that value than to either neighbour, so nothing is
        // lost by showing fewer digits.
        row("float4 9 digits", "float4", "1.00000012", "1.0000001");
        row("numeric past 2^53", "numeric", "9007199254740993.0", "9007199254740993.0");
        row("numeric 40 digits", "numeric", "1234567890.123456789012345678901234567890",
            "1234567890.123456789012345678901234567890");
    }

    // Checks each value on two routes, as the result of a typed query and as the data of a table.
    // Both must print in full although initTestCase set the database's own default to
    // extra_float_digits = 0. The literal is sent in quotes because Infinity and NaN have no
    // unquoted form in SQL.
    void floatsKeepEveryDigit()
    {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(QString, shown);
        // A failed check returns from the lambda only, so the table's data is still tried when the
        // SQL editor's cell was wrong.
        const auto verifyCell = [&shown](const SoapReply &reply) {
            QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
            QCOMPARE(reply.document.firstChild().childText("v"), shown);
        };
        verifyCell(m_client->sql(QStringLiteral("SELECT '%1'::%2 AS v;").arg(literal, type)));
        // The column's type changes with each data row, so the table is dropped and created anew
        // instead of being emptied.
        exec(QStringLiteral("DROP TABLE IF EXISTS public.floats; CREATE TABLE public.floats(v %1); "
                            "INSERT INTO public.floats VALUES ('%2');")
                 .arg(type, literal));
        verifyCell(m_client->call(QStringLiteral("Get_Detail_View"), {{"OBJECT_TYPE_NAME", "TABLE"},
                                                                      {"SCHEMA_NAME", "public"},
                                                                      {"TABLE_NAME", "floats"},
                                                                      {"SCREEN_ID", "DATA"}}));
    }

    // The first statement succeeds and returns a table; the reply must still be an error.
    // Statements are counted from 1, so the failing one is "Statement 2". Code 10 is also what the
    // time-out test expects.
    void laterStatementErrorIsNotLost()
    {
        const SoapReply reply = m_client->sql(QStringLiteral("SELECT 1; SELECT * FROM missing_table;"));
        QVERIFY2(reply.error().contains(QLatin1String("Statement 2")), qPrintable(reply.error()));
        QVERIFY2(reply.error().contains(QLatin1String("relation \"missing_table\" does not exist")),
                 qPrintable(reply.error()));
        QCOMPARE(reply.errorCode(), QStringLiteral("10"));
    }

    // Statements sent together are one transaction: after an error what they did is gone, and
    // their outcomes say so; a COMMIT in the text keeps what came before it.
    void aFailedTextSaysWhatWasRolledBack_data()
    {
        // Each inner list is one entry of "@Outcomes": its kind, then its text. In both rows the
        // third statement is the one that fails, which lets the test expect a single error text
        // for both.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<QStringList>>("lines");
        QTest::addColumn<bool>("tableKept");
        QTest::newRow("one transaction") << "CREATE TABLE rb(a int); INSERT INTO rb VALUES (1); SELECT 1 / 0;"
                                         << QList<QStringList>{{"command", "CREATE TABLE (rolled back)"},
                                                               {"command", "1 row affected (rolled back)"},
                                                               {"error", "ERROR:  division by zero"}}
                                         << false;
        QTest::newRow("a commit before the error")
            << "CREATE TABLE rb(a int); COMMIT; SELECT 1 / 0;"
            << QList<QStringList>{{"command", "CREATE TABLE"},
                                  {"command", "COMMIT"},
                                  {"error", "ERROR:  division by zero"}}
            << true;
    }

    void aFailedTextSaysWhatWasRolledBack()
    {
        QFETCH(QString, sql);
        QFETCH(QList<QStringList>, lines);
        QFETCH(bool, tableKept);
        const SoapReply reply = m_client->sql(sql);
        QCOMPARE(reply.error(), QStringLiteral("Statement 3: ERROR:  division by zero"));
        QCOMPARE(outcomeLines(reply), lines);
        // Asked in a new request, after the failed one has ended, so the answer is what was really
        // kept and not what the failed transaction could see.
        const SoapReply kept = m_client->sql(QStringLiteral("SELECT to_regclass('rb') IS NOT NULL AS kept;"));
        QCOMPARE(kept.document.firstChild().childText("kept"),
                 tableKept ? QStringLiteral("t") : QStringLiteral("f"));
        // The row with the COMMIT leaves the table behind. Without this a later CREATE TABLE rb
        // would fail at its first statement instead of its third.
        exec(QStringLiteral("DROP TABLE IF EXISTS rb"));
    }

    // The database's message keeps its lines (a syntax error points at its place below).
    void anErrorMessageKeepsItsLines()
    {
        const SoapReply reply = m_client->sql(QStringLiteral("SELECT 1; SELEC 2;"));
        // PostgreSQL parses the whole text before it runs any of it, so the syntax error in the
        // second statement also keeps SELECT 1 from running, and there is one outcome, not two.
        // The size check covers the escaping as well: outcomeLines splits at real line breaks
        // first, so an unescaped one inside the message would count as a further entry.
        const QList<QStringList> lines = outcomeLines(reply);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.constFirst().constFirst(), QStringLiteral("error"));
        QVERIFY2(lines.constFirst().last().contains(QLatin1String("\nLINE 1: SELECT 1; SELEC 2;")),
                 qPrintable(lines.constFirst().last()));
    }

    // The table of the last query must be the reply's own, even with another table and a command
    // before it. The column names differ so that a reply built from the first query cannot pass.
    void lastTableOfSeveralIsShown()
    {
        const SoapReply reply = m_client->sql(
            QStringLiteral("SELECT 1 AS first; CREATE TEMP TABLE scratch(a int); SELECT 2 AS second;"));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.attribute("ColumnNames"), QStringLiteral("second"));
        QCOMPARE(reply.document.firstChild().childText("second"), QStringLiteral("2"));
    }

    void nullIsShownApartFromEmpty()
    {
        const SoapReply reply = m_client->sql(
            QStringLiteral("SELECT NULL::text AS a, ''::text AS b, 'NULL' AS c, 'x<&>\"y' AS d;"));
        verifyNullApartFromEmpty(reply);
        // Column d is checked here because the shared helper looks only at a, b and c. It holds
        // the characters with a meaning in XML, which must come back unchanged after the reply is
        // written and parsed.
        QCOMPARE(reply.document.firstChild().childText("d"), QStringLiteral("x<&>\"y"));
    }

    // A shown value of -1 means that the number of rows is not known beforehand. Exactly 100 rows
    // must not be reported as truncated, hence the empty text. The size row stays under the row
    // cap with 90 rows, but its 90 x 2000 = 180,000 characters are far above 65,536 bytes, so only
    // the size limit can cut it.
    void capsSaySo_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("truncated");
        QTest::newRow("at the row cap") << "SELECT g FROM generate_series(1, 100) g;" << 100 << "";
        QTest::newRow("past the row cap")
            << "SELECT g FROM generate_series(1, 5000) g;" << 100 << "first 100 rows";
        QTest::newRow("past the size cap")
            << "SELECT g, repeat('x', 2000) AS wide FROM generate_series(1, 90) g;" << -1
            << "reply size limit of 0.0625 MiB";
    }

    void capsSaySo()
    {
        QFETCH(QString, sql);
        QFETCH(int, shown);
        QFETCH(QString, truncated);
        const SoapReply reply = m_client->sql(sql);
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        if (shown >= 0) {
            QCOMPARE(reply.document.childCount(), shown);
            QCOMPARE(reply.document.attribute("Truncated"), truncated);
        } else {
            QVERIFY2(reply.document.attribute("Truncated").contains(truncated),
                     qPrintable(reply.document.attribute("Truncated")));
            // How many rows fit depends on the markup around each cell, so only a range is
            // checked: clearly more than nothing, and fewer than the 90 that were selected.
            QVERIFY(reply.document.childCount() > 5 && reply.document.childCount() < 90);
        }
    }

    // The query makes 500 rows and 100 are kept, but the rest of the text must still run. The new
    // table is looked up over the direct connection. The reply stays the capped table and its
    // notice, although the last statement was a command.
    void statementsAfterACappedQueryStillRun()
    {
        const SoapReply reply = m_client->sql(
            QStringLiteral("SELECT g FROM generate_series(1, 500) g; CREATE TABLE after_cap(id int);"));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.attribute("Truncated"), QStringLiteral("first 100 rows"));
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT to_regclass('public.after_cap') IS NOT NULL")),
                 QStringLiteral("t"));
    }

    // The second row switches off the server's own statement_timeout before it sleeps. A limit
    // resting on that setting alone would be lifted by the user's text, so this row passes only if
    // the gateway enforces its limit in another way too.
    void sleepPastTheTimeOutIsCancelled_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("plain") << "SELECT pg_sleep(30);";
        QTest::newRow("after statement_timeout 0") << "SET statement_timeout = 0; SELECT pg_sleep(30);";
    }

    void sleepPastTheTimeOutIsCancelled()
    {
        QFETCH(QString, sql);
        QElapsedTimer timer;
        timer.start();
        const SoapReply reply = m_client->sql(sql);
        QVERIFY2(reply.error().contains(QLatin1String("time-out of 1.5 s")), qPrintable(reply.error()));
        QCOMPARE(reply.errorCode(), QStringLiteral("10"));
        // A wide margin over 1.5 s for a slow machine, yet far below the 30 s of the sleep, so
        // waiting for the statement to end by itself cannot pass. The query after it shows that
        // the client can go on working at once.
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(
            m_client->sql(QStringLiteral("SELECT 42 AS answer;")).document.firstChild().childText("answer"),
            QStringLiteral("42"));
    }

    void sessionStateEndsWithTheRequest()
    {
        // The setting is read first and compared later, so the test does not depend on which value
        // the gateway or the server uses.
        const QString timeoutBefore =
            m_client->sql(QStringLiteral("SELECT current_setting('statement_timeout') AS t;"))
                .document.firstChild()
                .childText("t");
        // PostgreSQL shows a setting of 4321 as "4321ms". If that were the value from the start,
        // the later comparison would prove nothing.
        QVERIFY(!timeoutBefore.isEmpty() && timeoutBefore != QLatin1String("4321ms"));
        // Two kinds of leftover: changed settings, and a transaction that is begun but not ended.
        // Each goes in a request of its own, and the query below must see neither. If open_tx can
        // be found there, the open transaction was kept or committed instead of rolled back.
        for (const char *text : {"SET statement_timeout = 4321; SET search_path = nowhere;",
                                 "BEGIN; CREATE TABLE public.open_tx(id int);"}) {
            const SoapReply set = m_client->sql(QLatin1String(text));
            QVERIFY2(set.error().isEmpty(), qPrintable(set.error()));
        }
        const SoapReply after = m_client->sql(QStringLiteral(
            "SELECT current_setting('statement_timeout') AS timeout, current_setting('search_path') AS path,"
            " to_regclass('public.open_tx') IS NULL AS rolled_back;"));
        QVERIFY2(after.error().isEmpty(), qPrintable(after.error()));
        const QMap<QString, QString> cells = cellsOf(after.document.firstChild());
        QCOMPARE(cells.value(QStringLiteral("timeout")), timeoutBefore);
        QVERIFY(!cells.value(QStringLiteral("path")).contains(QLatin1String("nowhere")));
        QCOMPARE(cells.value(QStringLiteral("rolled_back")), QStringLiteral("t"));
    }

    void aPooledConnectionTheServerClosedIsReplaced()
    {
        const QString pid = m_client->sql(QStringLiteral("SELECT pg_backend_pid() AS pid;"))
                                .document.firstChild()
                                .childText("pid");
        QVERIFY(!pid.isEmpty());
        QCOMPARE(m_admin->scalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)),
                 QStringLiteral("t"));
        // pg_terminate_backend only sends a signal and returns true before the process has gone.
        // Without the wait the next request could still reach the old backend and report the same
        // pid.
        QTRY_COMPARE(
            m_admin->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
            QStringLiteral("0"));
        const SoapReply again = m_client->sql(QStringLiteral("SELECT pg_backend_pid() AS pid;"));
        QVERIFY2(again.error().isEmpty(), qPrintable(again.error()));
        // No error alone would not be enough: a different pid proves that the query ran on a new
        // connection.
        QVERIFY(again.document.firstChild().childText("pid") != pid);
    }

    // A server restart ends every idle connection at once, not just one: the first request after
    // it must not meet the second dead one, whether it runs a user's text or reads the catalogue.
    void everyPooledConnectionTheServerClosedIsReplaced_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("SQL editor") << "SqlEditor"
                                    << "QUERY_STRING"
                                    << "SELECT 1 AS one;";
        QTest::newRow("monitor") << "DBMonitor"
                                 << "SCREEN_ID"
                                 << "SESSIONS";
    }

    void everyPooledConnectionTheServerClosedIsReplaced()
    {
        QFETCH(QString, operation);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Two requests at once leave two idle connections to the profile.
        SoapCaller second(m_gateway->port());
        // The same cookie makes this the same logged-in session. The second caller is there so
        // that each thread has its own.
        second.cookie = m_client->caller.cookie;
        SoapReply other;
        std::thread beside([&] {
            other = m_client->callWith(second, QStringLiteral("SqlEditor"),
                                       {{"QUERY_STRING", "SELECT pg_sleep(0.3);"}});
        });
        // Both statements sleep for 0.3 s so that they overlap; run one after the other, they
        // could share a single connection and the test would lose its point.
        const SoapReply first = m_client->sql(QStringLiteral("SELECT pg_sleep(0.3);"));
        // The thread writes its reply into a variable of this function, so it is read only after
        // the join. The join also has to come before the checks: a check that returned early would
        // destroy a running std::thread, which ends the program.
        beside.join();
        QVERIFY2(first.error().isEmpty() && other.error().isEmpty(),
                 qPrintable(first.error() + other.error()));
        // Limits the query to the gateway's sessions in this scratch database. The application
        // name keeps the direct connection, which runs the query, from ending itself.
        const QString ours = QStringLiteral("FROM pg_stat_activity WHERE datname = current_database() AND "
                                            "application_name = 'ornavel-gateway'");
        const int ended =
            m_admin->scalar(QStringLiteral("SELECT count(pg_terminate_backend(pid)) ") + ours).toInt();
        // Confirms the premise that at least two connections were idle; earlier tests may have
        // left more. The wait after it lets all of them disappear, so the single request that
        // follows finds nothing but dead connections.
        QVERIFY2(ended >= 2, qPrintable(QString::number(ended)));
        QTRY_COMPARE(m_admin->scalar(QStringLiteral("SELECT count(*) ") + ours), QStringLiteral("0"));
        const SoapReply after = m_client->call(operation, {{field, value}});
        QVERIFY2(after.error().isEmpty(), qPrintable(after.error()));
    }

    void theTimeOutCancelsOnlyTheLateStatement()
    {
        SoapCaller second(m_gateway->port());
        second.cookie = m_client->caller.cookie;
        SoapReply slow;
        std::thread late([&] {
            slow = m_client->callWith(second, QStringLiteral("SqlEditor"),
                                      {{"QUERY_STRING", "SELECT pg_sleep(30);"}});
        });
        // Gives the slow request a head start so that the two deadlines lie apart.
        QThread::msleep(700);
        // Runs from 0.7 s to 1.7 s: the first statement is cancelled at 1.5 s while this one runs,
        // and this one's own deadline is 2.2 s.
        const SoapReply quick = m_client->sql(QStringLiteral("SELECT pg_sleep(1.0), 7 AS seven;"));
        // Joined before the checks for the reason given in the test above: an early return must
        // not destroy a running thread, and the slow reply is complete only now.
        late.join();
        QVERIFY2(quick.error().isEmpty(), qPrintable(quick.error()));
        QCOMPARE(quick.document.firstChild().childText("seven"), QStringLiteral("7"));
        QVERIFY2(slow.error().contains(QLatin1String("time-out")), qPrintable(slow.error()));
    }

    // Sets up a real lock conflict with connections outside the gateway and follows it through the
    // monitor: the list of sessions, the locks, the detail view of the session that holds the
    // lock, and last the action that cancels the blocked query.
    void monitorShowsAnotherSessionAndItsLocks()
    {
        exec(QStringLiteral("CREATE TABLE locked(id int)"));
        PgAdmin holder(m_database->name());
        // The transaction is left open on purpose, since the lock lasts only as long as it does.
        // Nothing but the pid query may run on this connection afterwards, because the detail view
        // is later expected to show that query as its last statement.
        QVERIFY(holder.exec(QStringLiteral("BEGIN; LOCK TABLE locked IN ACCESS EXCLUSIVE MODE")).isEmpty());
        const QString holderPid = holder.scalar(QStringLiteral("SELECT pg_backend_pid()"));
        // This session only asks for its pid and then stays idle, as one more entry the monitor
        // must list. The session that really blocks is the libpq connection opened next.
        PgAdmin waiter(m_database->name());
        const QString waiterPid = waiter.scalar(QStringLiteral("SELECT pg_backend_pid()"));
        // The waiter blocks on the lock; it is sent, not awaited.
        PGconn *waiting =
            PQconnectdb(QStringLiteral("dbname=%1 host=%2 port=%3 user=%4 password=%5")
                            .arg(m_database->name(), qEnvironmentVariable("ORNAVEL_TEST_PG_HOST"),
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_PORT"),
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_USER"),
                                 qEnvironmentVariable("ORNAVEL_TEST_PG_PASSWORD"))
                            .toUtf8()
                            .constData());
        // PQconnectdb hands back a connection object even when connecting failed, so the status
        // has to be asked for.
        QVERIFY(PQstatus(waiting) == CONNECTION_OK);
        const QString blockedPid = QString::number(PQbackendPID(waiting));
        // A plain SELECT needs only an ACCESS SHARE lock, but that conflicts with ACCESS
        // EXCLUSIVE. PQsendQuery returns without waiting for the result; a blocking PQexec would
        // hang the test, as nothing else would end the holder's transaction.
        QVERIFY(PQsendQuery(waiting, "SELECT count(*) FROM locked"));

        const SoapReply tabs = m_client->call(QStringLiteral("DBMonitor_Object"), {});
        QVERIFY2(tabs.error().isEmpty(), qPrintable(tabs.error()));
        const Document sessionsTab = tabs.document.firstChild();
        QCOMPARE(sessionsTab.attribute("ScreenId"), QStringLiteral("SESSIONS"));
        QCOMPARE(sessionsTab.attribute("IsDeatilViewEnabled"), QStringLiteral("yes"));
        // The type for the detail view is taken from the tab, as a client would do, and used for
        // each detail request below.
        const QString detailType = sessionsTab.attribute("ObjectTypeName");

        const SoapReply sessions = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "SESSIONS"}});
        QVERIFY2(sessions.error().isEmpty(), qPrintable(sessions.error()));
        const Document holderRow = rowWhere(sessions, "SID", holderPid);
        QVERIFY2(holderRow, "the second session is not listed");
        QCOMPARE(holderRow.childText("ClientUser"), qEnvironmentVariable("ORNAVEL_TEST_PG_USER"));
        QVERIFY(rowWhere(sessions, "SID", waiterPid));
        // Asks again until the session is coloured, because the server may not yet have started on
        // the query that was just sent.
        QTRY_VERIFY(!rowWhere(m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "SESSIONS"}}), "SID",
                              blockedPid)
                         .attribute("BackColor")
                         .isEmpty()); // active sessions are coloured

        SoapReply locks;
        // The reply is assigned inside the condition, so after the last attempt locks holds the
        // very reply that contained the blocked row, and the checks below read that one.
        QTRY_VERIFY(rowWhere(locks = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "LOCKS"}}),
                             "BLOCKED_BY", holderPid));
        const Document blocked = rowWhere(locks, "BLOCKED_BY", holderPid);
        QCOMPARE(blocked.childText("SID"), blockedPid);
        QCOMPARE(blocked.childText("GRANTED"), QStringLiteral("no"));
        QVERIFY(!blocked.attribute("BackColor").isEmpty());
        // The holder can have further locks, for example the one on its own transaction id, so the
        // rows are searched for one that matches in session, object and mode together.
        bool holderLock = false;
        for (const Document &row : locks.document.children())
            holderLock |= row.childText("SID") == holderPid &&
                          row.childText("OBJECT") == QLatin1String("public.locked") &&
                          row.childText("MODE") == QLatin1String("AccessExclusiveLock");
        QVERIFY(holderLock);

        // The detail view of the holder: its query, its locks, its record.
        const QMap<QString, QString> detail{{"OBJECT_TYPE_NAME", detailType}, {"SID", holderPid}};
        // Without a "SCREEN_ID" the call answers with the tabs, which are compared in order; with
        // one it answers with the content of that tab.
        const SoapReply detailTabs =
            m_client->call(QStringLiteral("Get_Detail_View"), {{"OBJECT_TYPE_NAME", detailType}});
        QVERIFY2(detailTabs.error().isEmpty(), qPrintable(detailTabs.error()));
        QStringList ids;
        for (const Document &tab : detailTabs.document.children())
            ids << tab.attribute("ScreenId");
        QCOMPARE(ids, (QStringList{"SESSION_QUERY", "SESSION_LOCKS", "SESSION_DETAILS"}));
        // One copy of the request serves the three tabs: inserting "SCREEN_ID" again replaces the
        // earlier value.
        QMap<QString, QString> request = detail;
        request.insert(QStringLiteral("SCREEN_ID"), QStringLiteral("SESSION_QUERY"));
        const SoapReply query = m_client->call(QStringLiteral("Get_Detail_View"), request);
        QCOMPARE(query.document.attribute("ResultType"), QStringLiteral("xml"));
        QCOMPARE(query.document.firstChild().childText("QUERY"),
                 QStringLiteral("SELECT pg_backend_pid()")); // its last statement
        request.insert(QStringLiteral("SCREEN_ID"), QStringLiteral("SESSION_LOCKS"));
        QVERIFY(ToolsClient::column(m_client->call(QStringLiteral("Get_Detail_View"), request),
                                    QStringLiteral("OBJECT"))
                    .contains(QStringLiteral("public.locked")));
        request.insert(QStringLiteral("SCREEN_ID"), QStringLiteral("SESSION_DETAILS"));
        const SoapReply record = m_client->call(QStringLiteral("Get_Detail_View"), request);
        QCOMPARE(record.document.attribute("Direction"), QStringLiteral("V"));
        QCOMPARE(record.document.firstChild().childText("SID"), holderPid);

        // The monitor's own action on the blocked session: cancel its query.
        const SoapReply cancelled = m_client->runAction(
            QStringLiteral("SESSION"), QStringLiteral("Cancel Query"), {{"SID", blockedPid}});
        QVERIFY2(cancelled.error().isEmpty(), qPrintable(cancelled.error()));
        QCOMPARE(cancelled.document.attribute("ResultType"), QStringLiteral("xml"));
        // This action answers with a table of one cell, not with a command's text. The t is only
        // the server's word, so the blocked connection itself is asked next.
        QCOMPARE(cancelled.document.firstChild().firstChild().ownText(), QStringLiteral("t"));
        // Waits for the result of the query sent earlier. Its error text shows that the statement
        // was cancelled, and not that the session was ended or the lock came free.
        PGresult *outcome = PQgetResult(waiting);
        QVERIFY(QByteArray(PQresultErrorMessage(outcome)).contains("canceling statement"));
        PQclear(outcome);
        // libpq reports the end of a query with a null result, and each result before that has to
        // be cleared by the caller.
        while (PGresult *rest = PQgetResult(waiting))
            PQclear(rest);
        PQfinish(waiting);
    }

    void detailOfAnEndedSessionIsAClearError()
    {
        QString pid;
        {
            // Lives only in this block, so the session is closed at its end while the pid stays
            // known.
            PgAdmin gone(m_database->name());
            pid = gone.scalar(QStringLiteral("SELECT pg_backend_pid()"));
        }
        // The server removes a session a little after the client has left, so the request must
        // wait until the pid is really gone.
        QTRY_COMPARE(
            m_admin->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)),
            QStringLiteral("0"));
        const SoapReply reply = m_client->call(
            QStringLiteral("Get_Detail_View"),
            {{"OBJECT_TYPE_NAME", "MONITOR_SESSION"}, {"SCREEN_ID", "SESSION_QUERY"}, {"SID", pid}});
        QVERIFY2(reply.error().contains(QLatin1String("has ended")), qPrintable(reply.error()));
        QCOMPARE(reply.errorCode(), QStringLiteral("14"));
    }

    void databaseStatisticsAreOneVerticalRecord()
    {
        const SoapReply reply = m_client->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "DATABASE"}});
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        QCOMPARE(reply.document.attribute("Direction"), QStringLiteral("V"));
        QCOMPARE(reply.document.childCount(), 1);
        QCOMPARE(reply.document.firstChild().childText("DATABASE"), m_database->name());
        // The number of column names must match the number of cells, so no value of the record
        // lacks its heading.
        QCOMPARE(reply.document.attribute("ColumnNames").split(QLatin1Char(',')).size(),
                 reply.document.firstChild().childCount());
        // Read as a size and exactly: "7.4 MiB (7,758,383 bytes)"; the database does not change
        // size between the two looks.
        const QString size = reply.document.firstChild().childText("SIZE");
        // The pattern also fixes the form: one decimal place, then the exact count with thousands
        // separators. The group "7,758,383" becomes "7758383" without its commas and is compared
        // digit by digit with the server's own answer.
        const QRegularExpressionMatch parts =
            QRegularExpression(QStringLiteral("^\\d+\\.\\d MiB \\(([\\d,]+) bytes\\)$")).match(size);
        QVERIFY2(parts.hasMatch(), qPrintable(size));
        QCOMPARE(parts.captured(1).remove(QLatin1Char(',')),
                 m_admin->scalar(QStringLiteral("SELECT pg_database_size(current_database())")));
        // Accepts both forms a size can take: a plain "0 bytes", or a rounded size with the exact
        // count in brackets, which ends in "bytes)".
        QVERIFY2(reply.document.firstChild().childText("TEMP_SIZE").endsWith(QLatin1String(" bytes")) ||
                     reply.document.firstChild().childText("TEMP_SIZE").endsWith(QLatin1String(" bytes)")),
                 qPrintable(reply.document.firstChild().childText("TEMP_SIZE")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file and not in a header, so the output of moc has to be included after
// it.
QTEST_GUILESS_MAIN(TstGatewayToolsPg)
#include "tst_gateway_tools_pg.moc"
