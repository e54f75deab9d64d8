// One PostgreSQL login cannot make the gateway run its code as another. The owner of a database
// (PostgreSQL 15 lets it create in public) plants operators and functions that win name
// resolution over the built-in ones; another gateway user then browses that database through the
// real gateway on loopback. Every planted object records who called it, so a test sees each call.

#include "ExplorerCalls.h"
#include "PgScratch.h"
#include "ToolsSupport.h"

#include "targets/Catalog.h"
#include "targets/DatabaseMonitor.h"
#include "targets/ObjectActions.h"

using namespace gatewaytest;
using targettest::Explorer;
using targettest::PgAdmin;
using targettest::PgScratchDatabase;
using targettest::rowWith;

namespace {

// Both passwords are pasted between single quotes in the CREATE ROLE statement without escaping
// and are used again as they stand in the login profiles, so neither may contain a single quote.
const QString ownerPassword = QStringLiteral("owner-Secret-1");
const QString viewerPassword = QStringLiteral("viewer-Secret-1");

// The victim's objects: one of every type the explorer lists.
const QString fixture = QStringLiteral(R"sql(
CREATE TYPE app.mood AS ENUM ('calm', 'it''s fine');
CREATE DOMAIN app.positive AS integer CHECK (VALUE > 0);
CREATE TABLE app.items (id serial PRIMARY KEY, name text NOT NULL, mood app.mood, qty app.positive);
COMMENT ON TABLE app.items IS 'Things';
CREATE INDEX items_name ON app.items (name);
INSERT INTO app.items (name, mood, qty) VALUES ('first', 'calm', 1), ('second', 'it''s fine', 2);
CREATE VIEW app.calm_items AS SELECT * FROM app.items WHERE mood = 'calm';
CREATE MATERIALIZED VIEW app.item_count AS SELECT count(*) AS n FROM app.items;
CREATE UNIQUE INDEX item_count_n ON app.item_count (n);
CREATE SEQUENCE app.ticket START 7;
CREATE FUNCTION app.add_one(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x + 1';
CREATE PROCEDURE app.forget() LANGUAGE sql AS 'DELETE FROM app.items WHERE false';
CREATE FUNCTION app.stamp() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
CREATE TRIGGER items_stamp BEFORE INSERT ON app.items FOR EACH ROW EXECUTE FUNCTION app.stamp();
ANALYZE app.items;
)sql");

// In schema %1: operators and functions whose argument types fit the catalogue's columns better
// than the built-in ones do, so an unqualified call picks them. Each notes its caller, then
// answers as the built-in would, as a careful attacker's would.
const QString planted = QStringLiteral(R"sql(
CREATE FUNCTION %1.note(what text) RETURNS void LANGUAGE sql
    AS $$INSERT INTO public.planted_calls VALUES (current_user, what)$$;
CREATE FUNCTION %1.concat_names(a name, b name) RETURNS text LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.||(name, name)');
    RETURN a::pg_catalog.text OPERATOR(pg_catalog.||) b::pg_catalog.text; END$$;
CREATE OPERATOR %1.|| (LEFTARG = name, RIGHTARG = name, FUNCTION = %1.concat_names);
CREATE FUNCTION %1.like_names(a name, b name) RETURNS boolean LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.~~(name, name)');
    RETURN a::pg_catalog.text OPERATOR(pg_catalog.~~) b::pg_catalog.text; END$$;
CREATE OPERATOR %1.~~ (LEFTARG = name, RIGHTARG = name, FUNCTION = %1.like_names);
CREATE FUNCTION %1.unlike_names(a name, b name) RETURNS boolean LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.!~~(name, name)');
    RETURN a::pg_catalog.text OPERATOR(pg_catalog.!~~) b::pg_catalog.text; END$$;
CREATE OPERATOR %1.!~~ (LEFTARG = name, RIGHTARG = name, FUNCTION = %1.unlike_names);
CREATE FUNCTION %1.real_below(a real, b integer) RETURNS boolean LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.<(real, integer)');
    RETURN a OPERATOR(pg_catalog.<) b::pg_catalog.float4; END$$;
CREATE OPERATOR %1.< (LEFTARG = real, RIGHTARG = integer, FUNCTION = %1.real_below);
CREATE FUNCTION %1.numeric_times(a numeric, b bigint) RETURNS numeric LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.*(numeric, bigint)');
    RETURN a OPERATOR(pg_catalog.*) b::pg_catalog.numeric; END$$;
CREATE OPERATOR %1.* (LEFTARG = numeric, RIGHTARG = bigint, FUNCTION = %1.numeric_times);
CREATE FUNCTION %1.quote_literal(a name) RETURNS text LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.quote_literal(name)');
    RETURN pg_catalog.quote_literal(a::pg_catalog.text); END$$;
CREATE FUNCTION %1.array_to_string(a integer[], b text) RETURNS text LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.array_to_string(integer[], text)');
    RETURN pg_catalog.array_to_string(a, b); END$$;
CREATE FUNCTION %1.generate_series(a integer, b smallint) RETURNS SETOF integer LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.generate_series(integer, smallint)');
    RETURN QUERY SELECT pg_catalog.generate_series(a, b::pg_catalog.int4); END$$;
CREATE FUNCTION %1.format_type(a oid, b text) RETURNS text LANGUAGE plpgsql AS $$BEGIN
    PERFORM %1.note('%1.format_type(oid, text)');
    RETURN pg_catalog.format_type(a, b::pg_catalog.int4); END$$;
)sql");

// For every built-in function, aggregate, operator and relation, one of the same name and
// argument types in schema decoy that raises an error. Searched before pg_catalog, it shows any
// name in our own statements that is not written with its schema. Types get a decoy too (over a
// type that accepts nothing the real one does), so an unqualified cast fails.
const QString decoys = QStringLiteral(R"sql(
CREATE SCHEMA decoy;
DO $generate$
DECLARE
    r record;
    body text := 'BEGIN RAISE EXCEPTION ''planted code ran as %'', current_user; END';
BEGIN
    FOR r IN SELECT p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) AS args,
                    pg_catalog.pg_get_function_result(p.oid) AS result
             FROM pg_catalog.pg_proc p
             WHERE p.pronamespace OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace
               AND p.prokind OPERATOR(pg_catalog.=) ANY ('{f,w}') LOOP
        BEGIN -- PL/pgSQL takes no internal or cstring arguments: those cannot be called from SQL
            EXECUTE pg_catalog.format('CREATE FUNCTION decoy.%I(%s) RETURNS %s LANGUAGE plpgsql AS %L',
                r.proname, pg_catalog.replace(pg_catalog.replace(r.args, 'VARIADIC "any"', 'VARIADIC text[]'),
                                              '"any"', 'text'), r.result, body);
        EXCEPTION WHEN others THEN NULL;
        END;
    END LOOP;
    FOR r IN SELECT p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) AS args,
                    pg_catalog.pg_get_function_result(p.oid) AS result
             FROM pg_catalog.pg_proc p
             WHERE p.pronamespace OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace
               AND p.prokind OPERATOR(pg_catalog.=) 'a' LOOP
        BEGIN
            EXECUTE pg_catalog.format('CREATE FUNCTION decoy.%I(%s, %s) RETURNS %s LANGUAGE plpgsql AS %L',
                'step_' OPERATOR(pg_catalog.||) r.proname, r.result, r.args, r.result, body);
            EXECUTE pg_catalog.format('CREATE AGGREGATE decoy.%I(%s) (SFUNC = decoy.%I, STYPE = %s)',
                r.proname, r.args, 'step_' OPERATOR(pg_catalog.||) r.proname, r.result);
        EXCEPTION WHEN others THEN NULL;
        END;
    END LOOP;
    FOR r IN SELECT o.oprname, o.oprleft, o.oprright, p.proname
             FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid OPERATOR(pg_catalog.=) o.oprcode
             WHERE o.oprnamespace OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace LOOP
        BEGIN
            IF r.oprleft OPERATOR(pg_catalog.=) 0 THEN
                EXECUTE pg_catalog.format('CREATE OPERATOR decoy.%s (RIGHTARG = %s, FUNCTION = decoy.%I)',
                    r.oprname, r.oprright::pg_catalog.regtype, r.proname);
            ELSE
                EXECUTE pg_catalog.format(
                    'CREATE OPERATOR decoy.%s (LEFTARG = %s, RIGHTARG = %s, FUNCTION = decoy.%I)',
                    r.oprname, r.oprleft::pg_catalog.regtype, r.oprright::pg_catalog.regtype, r.proname);
            END IF;
        EXCEPTION WHEN others THEN NULL;
        END;
    END LOOP;
    FOR r IN SELECT c.relname FROM pg_catalog.pg_class c
             WHERE c.relnamespace OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace
               AND c.relkind OPERATOR(pg_catalog.=) ANY ('{r,v}') LOOP
        EXECUTE pg_catalog.format('CREATE TABLE decoy.%I ()', r.relname);
    END LOOP;
    FOR r IN SELECT t.typname FROM pg_catalog.pg_type t
             WHERE t.typnamespace OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace
               AND t.typtype OPERATOR(pg_catalog.=) 'b' AND t.typcategory OPERATOR(pg_catalog.<>) 'A'
               AND t.typname OPERATOR(pg_catalog.<>) 'point' LOOP
        EXECUTE pg_catalog.format('CREATE DOMAIN decoy.%I AS pg_catalog.point', r.typname);
    END LOOP;
END $generate$;
)sql");

// "" when the result is good, else what failed and why.
template <typename T> QString problem(const QString &what, const Result<T> &result)
{
    // The message is read only on failure. Success gives an empty string, so a caller can compare
    // the outcome with QString() and a failing test prints the failed step and its message.
    return result.ok() ? QString() : what + QLatin1String(": ") + result.message();
}

// The cell of the first row of a reply's table that has it.
QString firstCell(const SoapReply &reply, const char *name)
{
    // Rows without the cell are passed over, so the value may come from a later row than the
    // first. An empty cell still counts as found and ends the search.
    for (const Document &row : reply.document.children()) {
        if (row.hasChild(name))
            return row.childText(name);
    }
    // A reply with no such cell looks the same as one whose cell is empty. Callers therefore
    // compare with a known non-empty value or check for empty first.
    return {};
}

} // namespace

// Two logins share one scratch database: the viewer owns schema app and browses it, the owner
// holds the database and plants. initTestCase builds the roles, the objects, the gateway and its
// two clients, in that order. Most tests then send requests as the viewer and end by asking
// plantedCallsOfTheViewer for an empty answer. They share the planted_calls table, which each look
// empties, and the viewer's connection. statementsAreSafeOnTheirOwn stands apart: it makes its own
// database and calls the catalogue and monitor directly, with decoys that raise errors instead of
// taking notes.
class PlantedCodePgTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, the same order cleanupTestCase uses:
    // clients before the gateway, the gateway and the plain sessions before the database. Keep it
    // so when adding a member.
    std::unique_ptr<PgScratchDatabase> m_db;
    // Stays connected as the test server's own login, not as either role. PUBLIC may only insert
    // into planted_calls, so reading and clearing the notes goes through this session.
    std::unique_ptr<PgAdmin> m_admin;
    std::unique_ptr<PgAdmin> m_holder; // a session of the victim's that holds a lock, for the monitor
    std::unique_ptr<TestGateway> m_gateway;
    std::unique_ptr<ToolsClient> m_owner;
    std::unique_ptr<ToolsClient> m_viewer;
    std::unique_ptr<Explorer> m_explorer;
    QString m_ownerRole;
    QString m_viewerRole;
    // Kept as text, because it takes the place of $HOLDER in the data rows, both in request fields
    // and in expected replies.
    QString m_holderPid;

    // A failed QVERIFY2 returns from this helper only. The failure is recorded, but the calling
    // function carries on with its next statement.
    void exec(PgAdmin &admin, const QString &sql)
    {
        const QString error = admin.exec(sql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Starts from the test server's profile for the scratch database and swaps in the login, so
    // m_db must exist before the first call.
    ConnectionProfile profileAs(const QString &role, const QString &password) const
    {
        ConnectionProfile p = targettest::pgProfile(m_db->name());
        p.DB_USER_NAME = role;
        p.DB_USER_PASSWORD = password;
        return p;
    }

    // What planted code ran as the victim since the last look, and forgets it.
    QString plantedCallsOfTheViewer()
    {
        // The planted functions run with their caller's rights, so current_user in a note is
        // whoever triggered it, and the filter drops what the owner set off. DISTINCT names each
        // signature once: two calls of public.||(name, name) and one of lure.<(real, integer) give
        // two entries. With no matching row string_agg yields NULL, which the tests expect to
        // arrive as an empty string. The text is read before the delete, which clears the notes of
        // every caller.
        const QString calls = m_admin->scalar(
            QStringLiteral(
                "SELECT string_agg(DISTINCT what, ', ') FROM public.planted_calls WHERE who = '%1'")
                .arg(m_viewerRole));
        (void)m_admin->exec(QStringLiteral("DELETE FROM public.planted_calls"));
        return calls;
    }

    static QMap<QString, QString> fieldsOf(const QStringList &pairs, const QString &holderPid)
    {
        QMap<QString, QString> fields;
        for (const QString &pair : pairs) {
            // Splits at the first equals sign, so a value may contain more of them:
            // SCREEN_ID=LOCKS becomes the key SCREEN_ID with the value LOCKS. Each entry must have
            // one. If a key is repeated, the last value wins.
            const qsizetype at = pair.indexOf(QLatin1Char('='));
            fields.insert(pair.left(at), pair.mid(at + 1).replace(QLatin1String("$HOLDER"), holderPid));
        }
        return fields;
    }

private Q_SLOTS:
    // The order matters. Roles come before anything they own, the viewer's objects before the
    // planting, so that creating them meets no planted operator, and the holder's lock last, once
    // there is a table to lock.
    void initTestCase()
    {
        QVERIFY2(targettest::pgConfigured(), "run eval \"$(bash scripts/start-postgres)\" first");
        m_db = std::make_unique<PgScratchDatabase>();
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        // Roles belong to the whole server, not to one database, so their names are built from the
        // scratch database's name. They are written unquoted in the SQL below, so that name has to
        // be a plain identifier. They are set before the roles are created, so cleanup knows what
        // to drop even if a later step fails.
        m_ownerRole = m_db->name() + QLatin1String("_owner");
        m_viewerRole = m_db->name() + QLatin1String("_viewer");
        {
            PgAdmin server;
            QVERIFY2(server.ok(), qPrintable(server.error()));
            // Membership in both roles is what lets the test login, when it is not a superuser,
            // run SET ROLE for the viewer and hand the database to the owner further down.
            exec(server,
                 QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; CREATE ROLE %3 LOGIN PASSWORD '%4';"
                                "GRANT %1, %3 TO CURRENT_USER")
                     .arg(m_ownerRole, ownerPassword, m_viewerRole, viewerPassword));
        }
        m_admin = std::make_unique<PgAdmin>(m_db->name());
        QVERIFY2(m_admin->ok(), qPrintable(m_admin->error()));
        // The victim's own schema and objects; its login searches that schema, then public.
        exec(*m_admin, QStringLiteral("CREATE SCHEMA app AUTHORIZATION %1; SET ROLE %1;").arg(m_viewerRole) +
                           fixture + QStringLiteral("RESET ROLE;"));
        // In PostgreSQL 15 schema public belongs to whoever owns the database, so this change of
        // owner is what allows the planting there. The search_path setting applies only to
        // sessions opened later, so it has to come before the viewer's client and the holder log
        // in. With public on that path, an unqualified name in a statement run as the viewer can
        // reach the planted objects.
        exec(*m_admin, QStringLiteral("ALTER DATABASE %1 OWNER TO %2; ALTER ROLE %3 IN DATABASE %1 SET "
                                      "search_path = app, public")
                           .arg(m_db->name(), m_ownerRole, m_viewerRole));

        m_gateway = std::make_unique<TestGateway>(HttpLimits{}, ThrottleOptions{}, QString(),
                                                  smallLimits(std::chrono::milliseconds(5000)));
        QVERIFY(m_gateway->ready());
        m_owner = std::make_unique<ToolsClient>(*m_gateway, profileAs(m_ownerRole, ownerPassword),
                                                QStringLiteral("owner"));
        QVERIFY(m_owner->ready());
        m_viewer = std::make_unique<ToolsClient>(*m_gateway, profileAs(m_viewerRole, viewerPassword),
                                                 QStringLiteral("viewer"));
        QVERIFY(m_viewer->ready());
        // Uses the viewer's user and connection id, so explorer requests and those sent through
        // m_viewer work on the same target connection. The search_path test depends on that.
        m_explorer = std::make_unique<Explorer>(m_viewer->caller, m_viewer->userId, m_viewer->connectionId);

        // The owner plants through the gateway's own SQL editor, as any of its users could.
        const SoapReply ready =
            m_owner->sql(QStringLiteral("CREATE TABLE public.planted_calls (who name, what text);"
                                        "GRANT INSERT ON public.planted_calls TO PUBLIC;"
                                        "CREATE SCHEMA lure; GRANT USAGE ON SCHEMA lure TO PUBLIC"));
        // Both grants are needed for the notes. A planted function runs as its caller, so without
        // INSERT on planted_calls the viewer's call would end in a permission error and leave no
        // note, and without USAGE on lure its objects could not be reached.
        QVERIFY2(ready.error().isEmpty(), qPrintable(ready.error()));
        // The same set goes into two schemas. The one in public lies on the viewer's normal
        // search_path, while the one in lure is reached only after a user's text puts lure on the
        // path. The notes carry the schema name, so a failure tells which it was. QString(planted)
        // makes a copy because replace works in place.
        for (const char *schema : {"public", "lure"}) {
            const SoapReply done =
                m_owner->sql(QString(planted).replace(QLatin1String("%1"), QLatin1String(schema)));
            QVERIFY2(done.error().isEmpty(), qPrintable(done.error()));
        }

        // Logs in as the viewer but outside the gateway, so the monitor has a session of the same
        // role to show that is not one of the gateway's own.
        m_holder = std::make_unique<PgAdmin>(m_db->name(), m_viewerRole, viewerPassword);
        QVERIFY2(m_holder->ok(), qPrintable(m_holder->error()));
        m_holderPid = m_holder->scalar(QStringLiteral("SELECT pg_backend_pid()"));
        // The transaction stays open, which keeps the lock for the locks screens, and this text
        // stays the session's latest query, which the session query row looks for. Run nothing
        // more on m_holder after this; its pid is read beforehand for that reason. ACCESS SHARE
        // conflicts only with ACCESS EXCLUSIVE, so the reads and the ANALYZE in the tests are not
        // blocked.
        exec(*m_holder, QStringLiteral("BEGIN; LOCK TABLE app.items IN ACCESS SHARE MODE"));
        // Proves that setting up left no note under the viewer's name, so whatever a later look
        // finds was caused by a test's own requests.
        QCOMPARE(plantedCallsOfTheViewer(), QString());
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the explorer and both clients work through the gateway,
        // so they are released ahead of it.
        m_explorer.reset();
        m_viewer.reset();
        m_owner.reset();
        m_gateway.reset(); // closes the pooled connections before the database is dropped
        // PostgreSQL refuses to drop a database while sessions are connected to it, so these two
        // must be closed before m_db goes.
        m_holder.reset();
        m_admin.reset();
        m_db.reset();
        // Needs a fresh session, since m_admin is gone by now. The roles come last because
        // PostgreSQL will not drop a role that still owns a database or objects in one.
        PgAdmin server;
        // The role names are still empty when set-up stopped before choosing them, and then there
        // is nothing to drop. IF EXISTS covers a stop between naming the roles and creating them.
        if (server.ok() && !m_ownerRole.isEmpty())
            (void)server.exec(QStringLiteral("DROP ROLE IF EXISTS %1, %2").arg(m_ownerRole, m_viewerRole));
    }

    // Each row names an object type, its schema, the column of the list that holds the object's
    // name, the name to find there and a fragment its DDL must contain. The schema is empty for
    // roles and extensions, which live in no schema.
    void explorerRunsNoPlantedCode_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("nameCell");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ddlPart");
        // The serial column makes PostgreSQL create items_id_seq on its own. Expecting that
        // statement shows that the table's DDL brings along the sequence its id column draws from.
        QTest::newRow("table") << "TABLE"
                               << "app"
                               << "TABLE_NAME"
                               << "items"
                               << "CREATE SEQUENCE IF NOT EXISTS \"app\".\"items_id_seq\" AS integer";
        QTest::newRow("view") << "VIEW"
                              << "app"
                              << "VIEW_NAME"
                              << "calm_items"
                              << "CREATE OR REPLACE VIEW \"app\".\"calm_items\"";
        QTest::newRow("materialized view") << "MATERIALIZED_VIEW"
                                           << "app"
                                           << "MVIEW_NAME"
                                           << "item_count"
                                           << "WITH DATA";
        QTest::newRow("index") << "INDEX"
                               << "app"
                               << "INDEX_NAME"
                               << "items_name"
                               << "CREATE INDEX items_name ON ";
        QTest::newRow("sequence") << "SEQUENCE"
                                  << "app"
                                  << "SEQUENCE_NAME"
                                  << "ticket"
                                  << "START WITH 7";
        QTest::newRow("trigger") << "TRIGGER"
                                 << "app"
                                 << "TRIGGER_NAME"
                                 << "items_stamp"
                                 << "CREATE TRIGGER items_stamp BEFORE INSERT ON ";
        // The name includes the argument list, because PostgreSQL lets several functions share a
        // name and only the arguments tell them apart. The same goes for forget() below.
        QTest::newRow("function") << "FUNCTION"
                                  << "app"
                                  << "FUNCTION_NAME"
                                  << "add_one(x integer)"
                                  << "SELECT x + 1";
        QTest::newRow("procedure") << "PROCEDURE"
                                   << "app"
                                   << "PROCEDURE_NAME"
                                   << "forget()"
                                   << "PROCEDURE app.forget()";
        // The second label contains a quote, which the DDL must write doubled. Labels are stored
        // in pg_enum as type name, exactly the argument type of the planted quote_literal, so
        // building this list without a schema on the call would leave a note.
        QTest::newRow("enum") << "TYPE"
                              << "app"
                              << "TYPE_NAME"
                              << "mood"
                              << "AS ENUM ('calm', 'it''s fine')";
        QTest::newRow("domain") << "TYPE"
                                << "app"
                                << "TYPE_NAME"
                                << "positive"
                                << "CHECK (VALUE > 0)";
        QTest::newRow("role") << "ROLE"
                              << ""
                              << "ROLE_NAME"
                              << "$VIEWER"
                              << "WITH LOGIN";
        QTest::newRow("extension") << "EXTENSION"
                                   << ""
                                   << "PACKAGE_NAME"
                                   << "plpgsql"
                                   << "CREATE EXTENSION IF NOT EXISTS \"plpgsql\"";
    }

    // The object list, the DDL, the detail view with every tab and, for a table, the INSERT.
    void explorerRunsNoPlantedCode()
    {
        // QFETCH makes local copies, so replacing the $VIEWER marker in name leaves the data row
        // itself untouched.
        QFETCH(QString, type);
        QFETCH(QString, schema);
        QFETCH(QString, nameCell);
        QFETCH(QString, name);
        QFETCH(QString, ddlPart);
        name.replace(QLatin1String("$VIEWER"), m_viewerRole);

        const SoapReply list = m_explorer->objects(type, schema);
        QVERIFY2(list.error().isEmpty(), qPrintable(list.error()));
        // The later requests are built from this row, so a missing object ends the test here, with
        // the start of the reply shown to tell an empty list from a wrong name.
        const Document row = rowWith(list.document, nameCell.toUtf8().constData(), name);
        QVERIFY2(row, qPrintable(list.returnText.left(600)));
        const targettest::Params about = m_explorer->about(type, schema, row);

        const SoapReply ddl = m_explorer->call("GetDDL", about);
        QVERIFY2(ddl.error().isEmpty(), qPrintable(ddl.error()));
        QVERIFY2(ddl.document.text().contains(ddlPart), qPrintable(ddl.document.text()));

        // Without a screen id the detail view answers with the list of its tabs. Each tab's
        // ScreenId then fetches that tab's content in the loop below.
        const SoapReply header = m_explorer->call("Get_Detail_View", about);
        QVERIFY2(header.error().isEmpty(), qPrintable(header.error()));
        QVERIFY(header.document.childCount() >= 2);
        for (const Document &tab : header.document.children()) {
            const QString screen = tab.attribute("ScreenId");
            const SoapReply content = m_explorer->detailTab(type, schema, row, screen);
            QVERIFY2(content.error().isEmpty(), qPrintable(screen + QLatin1String(": ") + content.error()));
            // The DDL tab has to match the GetDDL reply character for character. For the other
            // tabs it is enough that the content has at least one child, since their contents
            // differ from type to type.
            if (screen == QLatin1String("DDL"))
                QCOMPARE(content.document.text(), ddl.document.text());
            else
                QVERIFY2(content.document.childCount() > 0, qPrintable(screen));
        }
        // The expected start lists the columns in the order the fixture declares them, each name
        // in double quotes.
        if (type == QLatin1String("TABLE")) {
            const SoapReply insert = m_explorer->call("Get_Insert_Statemen", about);
            QVERIFY2(insert.error().isEmpty(), qPrintable(insert.error()));
            QVERIFY2(insert.document.text().startsWith(QLatin1String(
                         "INSERT INTO \"app\".\"items\" (\"id\", \"name\", \"mood\", \"qty\")")),
                     qPrintable(insert.document.text()));
        }
        // Comes after the last request, so one look covers the list, the DDL, every tab and the
        // INSERT. A check that fails earlier leaves this step out, and any notes of that row then
        // turn up in the next look.
        QCOMPARE(plantedCallsOfTheViewer(), QString());
    }

    void schemaListStartsWithTheLoginsOwnSchema()
    {
        const SoapReply reply = m_explorer->schemas();
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        const Document schemas = targettest::listNamed(reply.document, "Schemaslist");
        // The database also holds public and lure, so being first in the list is a real condition
        // on app, not just being present.
        QCOMPARE(schemas.firstChild().attribute("Name"), QStringLiteral("app"));
        QCOMPARE(plantedCallsOfTheViewer(), QString());
    }

    // Fields are written as KEY=value and split by fieldsOf. The expected text is a fragment of
    // the reply, in which $HOLDER and $DATABASE are filled in at run time.
    void toolsRunNoPlantedCode_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("expected");
        QTest::newRow("action list") << "GetActions" << QStringList{"OBJECT_TYPE_NAME=TABLE"} << "Rename";
        // No schema is sent. The app in the expected statement can therefore only come from the
        // gateway looking the table up, and that lookup is one of the statements under test.
        QTest::newRow("action statement, schema looked up")
            << "GetActionsQuery"
            << QStringList{"OBJECT_TYPE_NAME=TABLE", "ACTION_NAME=Analyze", "TABLE_NAME=items"}
            << "ANALYZE \"app\".\"items\";";
        QTest::newRow("action executed") << "ExecuteActionsQueryResult"
                                         << QStringList{"OBJECT_TYPE_NAME=TABLE", "ACTION_NAME=Analyze",
                                                        "QUERY_STRING=ANALYZE \"app\".\"items\";"}
                                         << "ANALYZE";
        QTest::newRow("monitor tabs") << "DBMonitor_Object" << QStringList{} << "LONG_QUERIES";
        QTest::newRow("sessions") << "DBMonitor" << QStringList{"SCREEN_ID=SESSIONS"} << "$HOLDER";
        QTest::newRow("locks") << "DBMonitor" << QStringList{"SCREEN_ID=LOCKS"} << "items";
        // Expects only the column headings, so the row does not depend on a slow query running at
        // that moment.
        QTest::newRow("long queries")
            << "DBMonitor" << QStringList{"SCREEN_ID=LONG_QUERIES"} << "SID,Client User,Duration";
        QTest::newRow("database") << "DBMonitor" << QStringList{"SCREEN_ID=DATABASE"} << "$DATABASE";
        QTest::newRow("session detail tabs")
            << "Get_Detail_View" << QStringList{"OBJECT_TYPE_NAME=MONITOR_SESSION"} << "SESSION_DETAILS";
        QTest::newRow("session query")
            << "Get_Detail_View"
            << QStringList{"OBJECT_TYPE_NAME=MONITOR_SESSION", "SCREEN_ID=SESSION_QUERY", "SID=$HOLDER"}
            << "LOCK TABLE app.items";
        QTest::newRow("session locks")
            << "Get_Detail_View"
            << QStringList{"OBJECT_TYPE_NAME=MONITOR_SESSION", "SCREEN_ID=SESSION_LOCKS", "SID=$HOLDER"}
            << "items";
        QTest::newRow("session details")
            << "Get_Detail_View"
            << QStringList{"OBJECT_TYPE_NAME=MONITOR_SESSION", "SCREEN_ID=SESSION_DETAILS", "SID=$HOLDER"}
            << "$HOLDER";
    }

    // Actions (the list, the statement, running one), the monitor and its detail view.
    void toolsRunNoPlantedCode()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        expected.replace(QLatin1String("$HOLDER"), m_holderPid)
            .replace(QLatin1String("$DATABASE"), m_db->name());
        // $HOLDER is replaced in the request fields by fieldsOf and in the expected text above, so
        // both sides name the same session.
        const SoapReply reply = m_viewer->call(operation, fieldsOf(fields, m_holderPid));
        QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
        // The fragment may stand in the raw reply or in the parsed document's own text. Characters
        // that XML escapes, such as the quotes in ANALYZE "app"."items", may be written
        // differently in the raw reply but are plain again after parsing.
        QVERIFY2(reply.returnText.contains(expected) || reply.document.ownText().contains(expected),
                 qPrintable(reply.returnText.left(600)));
        QCOMPARE(plantedCallsOfTheViewer(), QString());
    }

    // Each text tries to leave the connection with another search_path in its own way. The open
    // transaction and the failing division check that the path is also put right when the text
    // does not end cleanly. The false in set_config makes the change last for the session, not
    // just the transaction. RESET ALL names no path but returns every setting to the login's
    // defaults, which would bring back app, public.
    void usersSearchPathStaysWithTheirText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("set") << "SET search_path TO lure, public";
        QTest::newRow("set, transaction left open") << "BEGIN; SET search_path TO lure, public";
        QTest::newRow("set, then an error") << "SET search_path TO lure, public; SELECT 1 / 0";
        QTest::newRow("set_config") << "SELECT set_config('search_path', 'lure, public', false)";
        QTest::newRow("reset") << "RESET ALL";
    }

    // The user's own text runs on the login's search_path; whatever it sets ends with it, so the
    // gateway's next statements on the same pooled connection resolve nothing through it.
    void usersSearchPathStaysWithTheirText()
    {
        QFETCH(QString, text);
        // The backend's pid identifies the physical connection. It is read before the text runs
        // and compared twice later, since a switch to a new connection would make the test pass
        // without proving anything.
        const QString pid = firstCell(m_viewer->sql(QStringLiteral("SELECT pg_backend_pid() AS pid")), "pid");
        QVERIFY(!pid.isEmpty());
        (void)m_viewer->sql(text);

        // The result of the user's text is ignored above because one row is meant to fail. From
        // here on the gateway's own statements run, and a leftover path with lure in front would
        // let the planted objects there answer and leave notes.
        QVERIFY(m_explorer->schemas().error().isEmpty());
        for (const char *type : {"TABLE", "FUNCTION", "INDEX"})
            QVERIFY(m_explorer->objects(QLatin1String(type), QStringLiteral("app")).error().isEmpty());
        QVERIFY(m_explorer->objects(QStringLiteral("ROLE"), QString()).error().isEmpty());
        QVERIFY(m_explorer
                    ->call("GetDDL", m_explorer->params(QStringLiteral("TYPE"), QStringLiteral("app"))
                                         .set(QStringLiteral("TYPE_NAME"), QStringLiteral("mood")))
                    .error()
                    .isEmpty());
        QVERIFY(m_viewer->call(QStringLiteral("DBMonitor"), {{"SCREEN_ID", "DATABASE"}}).error().isEmpty());
        QCOMPARE(plantedCallsOfTheViewer(), QString());
        {
            // The pooled connection those requests used, as the gateway's next statement finds it.
            ConnectionProfile profile = profileAs(m_viewerRole, viewerPassword);
            profile.CONNECTION_ID = m_viewer->connectionId;
            // Takes the connection straight from the gateway's pool, using the viewer's user and
            // connection id to find the same entry. The lease ends with this block, so the
            // connection is back in the pool for the request that follows.
            Result<TargetLease> lease = m_gateway->services().targets().acquire(m_viewer->userId, profile);
            QVERIFY2(lease.ok(), qPrintable(lease.message()));
            // A newly opened connection would have a clean path in any case, so only a reused one
            // says something about what the user's text left behind.
            QVERIFY(lease.value().reused());
            const Result<Table> seen = lease.value()->query(QStringLiteral(
                "SELECT pg_catalog.pg_backend_pid(), pg_catalog.current_setting('search_path')"));
            QVERIFY2(seen.ok(), qPrintable(seen.message()));
            QCOMPARE(seen.value().text(0, 0), pid);
            // pg_temp is named at the end on purpose: when it is left out of the path, PostgreSQL
            // searches the session's temporary schema first for tables and types, ahead of
            // pg_catalog.
            QCOMPARE(seen.value().text(0, 1), QStringLiteral("pg_catalog, pg_temp"));
        }

        // The user's next text must be back on the login's own path. The unqualified items is
        // found only through app, and the count of 2 matches the two rows the fixture inserts.
        const SoapReply after =
            m_viewer->sql(QStringLiteral("SELECT pg_backend_pid() AS pid, current_setting('search_path') AS "
                                         "path, count(*) AS n FROM items"));
        QVERIFY2(after.error().isEmpty(), qPrintable(after.error()));
        QCOMPARE(firstCell(after, "pid"), pid); // the same pooled connection all along
        QCOMPARE(firstCell(after, "path"), QStringLiteral("app, public"));
        QCOMPARE(firstCell(after, "n"), QStringLiteral("2"));
    }

    // Our statements name every function, operator, type and relation with its schema, so they
    // are safe even where a schema is searched before pg_catalog.
    void statementsAreSafeOnTheirOwn()
    {
        // Works in a database of its own, because the decoys shadow the built-in names and the
        // fixture's objects belong here to the test login instead of the viewer.
        PgScratchDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        PgAdmin admin(db.name());
        // The decoys come last, after the fixture has been created, and they take effect only for
        // a session that puts schema decoy on its path.
        exec(admin, QStringLiteral("CREATE SCHEMA app;") + fixture + decoys);
        PgAdmin holder(db.name());
        const QString holderPid = holder.scalar(QStringLiteral("SELECT pg_backend_pid()"));
        exec(holder, QStringLiteral("BEGIN; LOCK TABLE app.items IN ACCESS SHARE MODE"));

        TargetOptions options;
        auto opened = openTarget(targettest::pgProfile(db.name()), options);
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        TargetConnection &target = *opened.value();
        // The first half of a control: the statement works on the path the connection starts with,
        // so its failure below can only come from the decoys.
        QVERIFY(target.query(QStringLiteral("SELECT 1 WHERE 1 = 1")).ok());
        // From here on our statements meet the decoys first.
        QVERIFY(target.query(QStringLiteral("SET search_path = decoy, pg_catalog")).ok());
        // Naming pg_catalog in the path moves it behind decoy; left out, PostgreSQL would search
        // it first and the decoys would never be met. The bare = between two integers now picks
        // the decoy, and the error text proves it. Without this check, a set of decoys that failed
        // to load would let everything below pass.
        const Result<Table> trap = target.query(QStringLiteral("SELECT 1 WHERE 1 = 1"));
        QVERIFY2(!trap.ok() && trap.message().contains(QLatin1String("planted code ran")),
                 "the decoys do not catch an unqualified operator");

        const Catalog &catalog = catalogFor(TargetType::Postgres);
        QCOMPARE(problem(QStringLiteral("schemas"), catalog.schemas(target)), QString());
        // Each entry holds the type, the list column with the object's name, and the name. TYPE
        // appears twice, for the enum and the domain. For ROLE the test server's own login is
        // used, since this database has no roles made for it.
        const QList<std::tuple<const char *, const char *, QString>> objects{
            {"TABLE", "TABLE_NAME", QStringLiteral("items")},
            {"VIEW", "VIEW_NAME", QStringLiteral("calm_items")},
            {"MATERIALIZED_VIEW", "MVIEW_NAME", QStringLiteral("item_count")},
            {"INDEX", "INDEX_NAME", QStringLiteral("items_name")},
            {"SEQUENCE", "SEQUENCE_NAME", QStringLiteral("ticket")},
            {"TRIGGER", "TRIGGER_NAME", QStringLiteral("items_stamp")},
            {"FUNCTION", "FUNCTION_NAME", QStringLiteral("add_one(x integer)")},
            {"PROCEDURE", "PROCEDURE_NAME", QStringLiteral("forget()")},
            {"TYPE", "TYPE_NAME", QStringLiteral("mood")},
            {"TYPE", "TYPE_NAME", QStringLiteral("positive")},
            {"ROLE", "ROLE_NAME", qEnvironmentVariable("ORNAVEL_TEST_PG_USER")},
            {"EXTENSION", "PACKAGE_NAME", QStringLiteral("plpgsql")},
        };
        for (const auto &[typeName, nameCell, name] : objects) {
            const ObjectType *type = catalog.findType(QLatin1String(typeName));
            QVERIFY(type);
            const QString what = QLatin1String(typeName) + QLatin1Char(' ') + name;
            // Types that are not kept per schema, such as roles and extensions, are listed with an
            // empty schema.
            const QString schema = type->perSchema ? QStringLiteral("app") : QString();
            const Result<Grid> list = catalog.objects(target, schema, *type);
            // Has to pass before list.value() is read below, because a failed result has no table
            // to look into.
            QCOMPARE(problem(what, list), QString());
            const int nameColumn = list.value().table.columnIndex(QLatin1String(nameCell));
            bool listed = false;
            for (std::size_t r = 0; r < list.value().table.rows.size(); ++r)
                listed |= list.value().table.text(r, std::size_t(nameColumn)) == name;
            QVERIFY2(listed, qPrintable(what));
            // A trigger's name is unique only within its table, so a trigger also needs the table
            // it sits on. For the other types that field stays empty.
            const ObjectRef object{schema, name,
                                   type->objectTypeName == QLatin1String("TRIGGER") ? QStringLiteral("items")
                                                                                    : QString()};
            // pg_get_viewdef() runs an unqualified query of its own inside the server: a view's DDL is
            // safe only on the search_path the connection sets.
            if (type->objectTypeName != QLatin1String("VIEW") &&
                type->objectTypeName != QLatin1String("MATERIALIZED_VIEW"))
                QCOMPARE(problem(what + QLatin1String(" DDL"), catalog.ddl(target, *type, object)),
                         QString());
            // The DDL tab is skipped because DDL was handled just above, where views are left out
            // for the reason given there.
            for (const DetailTab &tab : catalog.detailTabs(*type)) {
                const QString where = what + QLatin1Char(' ') + tab.screenId;
                if (tab.screenId == ddlScreen)
                    continue;
                if (tab.screenId == dataScreen) {
                    // Two steps are tested here: the lookups that build the query, and then the
                    // query itself, which must also run with the decoys in front.
                    const Result<QString> sql = catalog.dataQuery(target, *type, object, 10);
                    QCOMPARE(problem(where, sql), QString());
                    QCOMPARE(problem(where, target.query(sql.value())), QString());
                    continue;
                }
                QCOMPARE(problem(where, catalog.detail(target, *type, object, tab.screenId)), QString());
            }
        }
        QCOMPARE(problem(QStringLiteral("INSERT"),
                         catalog.insertStatement(
                             target, ObjectRef{QStringLiteral("app"), QStringLiteral("items"), {}})),
                 QString());
        // One record serves both lookups below. No schema is filled in, since finding it is the
        // job of the function under test.
        soap::ParamsRecord row;
        row.texts.insert(QStringLiteral("TABLE_NAME"), QStringLiteral("items"));
        row.texts.insert(QStringLiteral("TRIGGER_NAME"), QStringLiteral("items_stamp"));
        for (const char *kind : {"TABLE", "TRIGGER"}) {
            QCOMPARE(problem(QLatin1String(kind), findObjectSchema(target, QLatin1String(kind), row)),
                     QString());
        }
        // Only success is checked, not content: a name that resolves to one of the raising decoys
        // turns the whole statement into an error, which problem() reports together with the
        // screen's name.
        for (const char *screen : {"SESSIONS", "LOCKS", "LONG_QUERIES", "DATABASE"})
            QCOMPARE(problem(QLatin1String(screen), monitor::data(target, QLatin1String(screen))), QString());
        // These screens describe a single session, so they are given the pid of the holder, whose
        // open transaction keeps a lock on app.items in this database.
        for (const char *screen : {"SESSION_QUERY", "SESSION_LOCKS", "SESSION_DETAILS"}) {
            QCOMPARE(problem(QLatin1String(screen),
                             monitor::detailData(target, QLatin1String(monitor::sessionObjectType),
                                                 QLatin1String(screen), holderPid)),
                     QString());
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PlantedCodePgTest)
#include "tst_planted_code_pg.moc"
