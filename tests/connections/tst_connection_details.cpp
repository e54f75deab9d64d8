/*
 * Runs the real client against a scriptable SOAP server and checks the connection profile form:
 * what it shows for each database type, what it refuses, what it sends and where it leads
 * afterwards. A test calls start() with the list the server is to return, opens the form from that
 * list with openCreate() or openEditOfFirstRow(), fills it through chooseType() and type(), and
 * submits it with save(). Results are read from the controls, the current view of the shared model
 * and the requests the server recorded. The Fixture forgets the requests made while starting, so
 * counts in a test begin at zero. A reply has to be set before the step that triggers its request.
 */
#include "ConnectionsTest.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace connectionstest;
using namespace guitest;

namespace {
// Carries no PasswordSaved mark, so profileXml() puts the password "stored-secret" into it; tests
// that look for that text depend on this.
const QString storedProfile =
    profileXml(42, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("ann"),
               QStringLiteral("db1.example"), QStringLiteral("5432"), QStringLiteral("PG"));

// One input to fill, by object name, and the text to type into it.
struct Typed
{
    // Borrowed, not copied: the characters must outlive the call to type() that uses them.
    const char *control;
    QString text;
};

// Kept in form order, because shownInputs() and validation() build their results by walking this
// list and compare them with expected lists in the same order.
const QStringList allInputs{"txtDatabaseTypeName", "txtConnectionName", "txtConnectionDescription",
                            "txtHostName",         "txtPortId",         "txtDatabaseName",
                            "txtUserName",         "txtUserPassword"};
} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to supply the
// rows for its namesake. The helpers stand outside the slots section so that they are not run as
// tests themselves.
class tst_connection_details final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and, for tests with data, after each row, also
    // when the test failed.
    void cleanup();

    void statesAndTexts();
    void typesAndTheirInputs_data();
    void typesAndTheirInputs();
    void validation_data();
    void validation();
    void sendsWhatTheTypeUses_data();
    void sendsWhatTheTypeUses();
    void editKeepsTheIdAndReturnsToAFreshList();
    void backAfterAFailedEditRestoresTheStoredProfile();
    void savedPasswordStaysOnTheServer();
    void saveErrors_data();
    void saveErrors();
    void passwordFieldsAreMaskedAndNamed();
    void formScrollsToTheFocusedInputOnAPhone();
    void formOpensAtItsTop();

private:
    void start(const QString &list);
    void openCreate();
    void openEditOfFirstRow();
    /// Taps a button of the type chooser: btnDatabaseTypeSQLITE, ...PG, ...Other.
    void chooseType(const char *button);
    void type(const QList<Typed> &inputs);
    // Scrolls to the button first, as it can lie below the visible part of the form. It does not
    // wait for an outcome, because a save may be refused by the form, rejected by the server or
    // accepted; the caller checks for the one it expects.
    void save()
    {
        reveal(f->control("btnCreateConnection"));
        click(f->control("btnCreateConnection"));
    }
    /// The inputs drawn on the form, in form order.
    [[nodiscard]] QStringList shownInputs() const;
    // Reads one value from the connection part of the latest CreateConnection request, so wait for
    // that request before calling it.
    [[nodiscard]] QString field(const char *name) const
    {
        return f->server.lastRequest(createConnection)
            .field(QStringLiteral("connection"), QString::fromLatin1(name));
    }
    // Holds the running client and its server for one test: filled by start(), emptied by
    // cleanup().
    std::unique_ptr<Fixture> f;
};

// The list needs at least one profile, since this waits until a row is drawn.
void tst_connection_details::start(const QString &list)
{
    // The new Fixture is built before the assignment would drop an old one, and its constructor
    // resets the model all tests share. f must therefore be empty here, which cleanup() ensures
    // between tests.
    f = std::make_unique<Fixture>();
    f->start(list);
    // The Fixture waits for the reply, but the rows are drawn later. openEditOfFirstRow() takes
    // row 0 without a check and relies on this wait.
    QTRY_VERIFY(!f->rows().isEmpty());
}

void tst_connection_details::cleanup()
{
    // The Fixture's destructor closes open boxes and then ends the client, while the server and
    // the isolated settings still exist.
    f.reset();
}

void tst_connection_details::openCreate()
{
    // The view is compared right after the press with no retry, so the form has to open while the
    // press is being handled.
    press(f->control("btnAddConnection"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
}

// Needs a drawn row; start() waits for one, and a test that reloads the list has to wait again
// before calling this.
void tst_connection_details::openEditOfFirstRow()
{
    press(Fixture::inRow(f->rows()[0], "btnEditConnection"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
}

void tst_connection_details::chooseType(const char *button)
{
    // Searched through the item tree because buttons created by a repeater have no QObject parent
    // through which findChild() could reach them.
    QQuickItem *item = findItem(f->navigator()->dlgConnectionDetails()->view(), button);
    QVERIFY2(item, button);
    reveal(item);
    click(item);
    // Waits until the button is shown and checked, so callers go on with the new type in force.
    QTRY_VERIFY2(typeChosen(f->navigator(), button), button);
}

// Fills the inputs in the order given, scrolling to each one before typing, as the small window
// shows only part of the form.
void tst_connection_details::type(const QList<Typed> &inputs)
{
    for (const Typed &input : inputs) {
        reveal(f->control(input.control));
        typeInto(f->control(input.control), input.text);
        // A failed check in reveal() or typeInto() returns only from that helper. Without this
        // test the loop would go on typing into the remaining inputs after the failure.
        if (QTest::currentTestFailed())
            return;
    }
}

// control() finds only what is shown, so inputs the chosen type hides drop out and the rest keep
// the order of allInputs.
QStringList tst_connection_details::shownInputs() const
{
    QStringList shown;
    for (const QString &name : allInputs) {
        if (f->control(name.toLatin1().constData()))
            shown << name;
    }
    return shown;
}

// Checks headings, button texts and caption order for a new profile, then goes back and checks
// that the same form shows the edit texts and the stored values.
void tst_connection_details::statesAndTexts()
{
    start(listXml({storedProfile}));
    openCreate();
    QCOMPARE(f->control("lblHeading")->property("text").toString(), QStringLiteral("Create Connection"));
    QCOMPARE(f->control("connectionPanel")->property("title").toString(),
             QStringLiteral("Create Connection"));
    QCOMPARE(f->control("btnCreateConnection")->property("text").toString(), QStringLiteral("Save"));
    // A server that does not say what it serves is offered this gateway's two types, by name.
    QQuickItem *form = f->navigator()->dlgConnectionDetails()->view();
    QCOMPARE(findItem(form, "btnDatabaseTypeSQLITE")->property("text").toString(), QStringLiteral("SQLite"));
    QCOMPARE(findItem(form, "btnDatabaseTypePG")->property("text").toString(), QStringLiteral("PostgreSQL"));
    chooseType("btnDatabaseTypePG");
    // The captions are there, in the order of the inputs, once the new type's fields are laid out.
    const auto firstOutOfOrder = [this]() -> QString {
        // Starts below zero so that a first caption at scene position 0 still counts as lower than
        // its predecessor.
        qreal previous = -1;
        for (const char *label : {"lblDatabaseType", "lblName", "lblConnectionDescription", "lblHostName",
                                  "lblPortId", "lblDatabaseName", "lblUserName", "lblUserPassword"}) {
            QQuickItem *item = f->control(label);
            if (!item)
                return QStringLiteral("%1 missing").arg(QLatin1String(label));
            const qreal y = item->mapToScene(QPointF()).y();
            // Equal positions fail too: with captions at 40, 90 and 90, the third one is reported.
            if (y <= previous)
                return QLatin1String(label);
            previous = y;
        }
        // An empty string means all captions are present and in order; otherwise the comparison
        // prints the name of the offending one.
        return {};
    };
    QTRY_COMPARE(firstOutOfOrder(), QString());
    click(f->control("btnBack"));

    openEditOfFirstRow();
    QCOMPARE(f->control("lblHeading")->property("text").toString(), QStringLiteral("Edit Connection"));
    QCOMPARE(f->control("connectionPanel")->property("title").toString(), QStringLiteral("Edit Connection"));
    QCOMPARE(f->control("btnCreateConnection")->property("text").toString(), QStringLiteral("Save"));
    QCOMPARE(f->control("txtHostName")->property("text").toString(), QStringLiteral("db1.example"));
    QVERIFY(typeChosen(f->navigator(), "btnDatabaseTypePG"));
}

// "announced" is the server's type list, where empty means the reply has no such list. "firstType"
// is the code expected on opening, before "button" is tapped; "shown" and "port" describe the form
// after the tap.
void tst_connection_details::typesAndTheirInputs_data()
{
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("firstType");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("port");

    const QStringList sqlite{"txtConnectionName", "txtConnectionDescription", "txtDatabaseName"};
    const QStringList server{"txtConnectionName", "txtConnectionDescription", "txtHostName",
                             "txtPortId",         "txtDatabaseName",          "txtUserName",
                             "txtUserPassword"};
    QTest::newRow("SQLite: only the file") << QString() << "btnDatabaseTypeSQLITE"
                                           << "SQLITE" << sqlite << "";
    QTest::newRow("PostgreSQL: a server, port 5432") << QString() << "btnDatabaseTypePG"
                                                     << "SQLITE" << server << "5432";
    // Only here is the code itself typed, so its input comes before those of a server type.
    QTest::newRow("a code of one's own: everything")
        << QString() << "btnDatabaseTypeOther"
        << "SQLITE" << QStringList{"txtDatabaseTypeName"} + server << "";
    // "PG" stands first in the announced list and is expected as the starting type, although
    // SQLITE leads when nothing is announced.
    QTest::newRow("the server's own list, first first") << "PG=PostgreSQL;SQLITE=SQLite;MYSQL=MySQL"
                                                        << "btnDatabaseTypeSQLITE"
                                                        << "PG" << sqlite << "";
    // The code comes from the announced list, so txtDatabaseTypeName stays hidden while all the
    // server inputs appear.
    QTest::newRow("a served type this app does not know: everything")
        << "PG=PostgreSQL;SQLITE=SQLite;MYSQL=MySQL"
        << "btnDatabaseTypeMYSQL"
        << "PG" << server << "";
}

void tst_connection_details::typesAndTheirInputs()
{
    QFETCH(QString, announced);
    QFETCH(QString, button);
    QFETCH(QString, firstType);
    QFETCH(QStringList, shown);
    QFETCH(QString, port);
    start(listXml({storedProfile}, announced));
    openCreate();
    // A fresh profile starts on the first type served: never on a code this gateway refuses.
    ConnectionDetailsComponent *details = f->navigator()->dlgConnectionDetails();
    // Reads the form's values rather than a control, since the type code is held there even while
    // its input is hidden.
    QCOMPARE(details->inputs().value(QStringLiteral("txtDatabaseTypeName")).toString(), firstType);
    QVERIFY(typeChosen(f->navigator(), qPrintable(QStringLiteral("btnDatabaseType") + firstType)));
    chooseType(qPrintable(button));
    QCOMPARE(shownInputs(), shown);
    // An empty port in the row means the port is not checked, not that it has to be empty.
    if (!port.isEmpty())
        QCOMPARE(f->control("txtPortId")->property("text").toString(), port);
    // Every other type is not chosen.
    for (const QVariant &entry : details->databaseTypes()) {
        // Button names are the prefix plus the code, so an entry with code "PG" belongs to
        // btnDatabaseTypePG.
        const QString other = QStringLiteral("btnDatabaseType") + entry.toMap().value("code").toString();
        if (other != button)
            QVERIFY2(!typeChosen(f->navigator(), qPrintable(other)), qPrintable(other));
    }
}

// "typed" holds entries of the form input=text and "errors" entries of the form input:sentence,
// the latter in form order.
void tst_connection_details::validation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("SQLite, nothing typed")
        << "btnDatabaseTypeSQLITE" << QStringList()
        << QStringList{"txtConnectionName:Enter a name for the connection.",
                       "txtDatabaseName:Enter the name of the database file in the gateway's data folder."};
    // "txtPortId=" types an empty text over the 5432 that choosing PostgreSQL fills in; otherwise
    // the port would not be missing.
    QTest::newRow("PostgreSQL, nothing typed and the port cleared")
        << "btnDatabaseTypePG" << QStringList{"txtPortId="}
        << QStringList{"txtConnectionName:Enter a name for the connection.",
                       "txtHostName:Enter the host name of the database server.",
                       "txtPortId:Enter the port of the database server.",
                       "txtDatabaseName:Enter the name of the database.",
                       "txtUserName:Enter the user name for the database.",
                       "txtUserPassword:Enter the password for the database user."};
    QTest::newRow("PostgreSQL, a port that is no port")
        << "btnDatabaseTypePG" << QStringList{"txtConnectionName=n", "txtHostName=h", "txtPortId=fifty-four",
                                              "txtDatabaseName=d",   "txtUserName=u", "txtUserPassword=p"}
        << QStringList{"txtPortId:The port must be a whole number from 1 to 65535."};
    // The port "any" raises no error here, while the row above shows PostgreSQL insisting on a
    // number. The two inputs holding only blanks are reported as empty.
    QTest::newRow("a code of one's own, blanks count as empty")
        << "btnDatabaseTypeOther"
        << QStringList{"txtDatabaseTypeName=  ", "txtConnectionName=n", "txtHostName=h",      "txtPortId=any",
                       "txtDatabaseName=d",      "txtUserName=u",       "txtUserPassword=   "}
        << QStringList{"txtDatabaseTypeName:Enter the code of the database type.",
                       "txtUserPassword:Enter the password for the database user."};
}

void tst_connection_details::validation()
{
    QFETCH(QString, button);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, errors);
    start(listXml({storedProfile}));
    openCreate();
    chooseType(qPrintable(button));
    for (const QString &entry : typed) {
        // Splits at the first equals sign: "txtPortId=fifty-four" gives the name txtPortId and the
        // text fifty-four, and further equals signs would stay in the text. The byte array is a
        // named variable because Typed only points at its characters.
        const QByteArray name = entry.section(QLatin1Char('='), 0, 0).toLatin1();
        type({{name.constData(), entry.section(QLatin1Char('='), 1)}});
    }
    save();
    // No box: each sentence stands under its input, and the first input in error has the cursor.
    QCOMPARE(openMessages(), QStringList());
    // The form must stop a faulty profile itself, so nothing may have reached the server since the
    // list was loaded.
    QCOMPARE(f->server.requests().size(), 0);
    QStringList shownErrors;
    for (const QString &name : allInputs) {
        // The note under an input is named after it, for example txtPortIdError, and is found only
        // while shown.
        const QByteArray note = (name + QStringLiteral("Error")).toLatin1();
        if (QQuickItem *item = f->control(note.constData()))
            shownErrors << name + QLatin1Char(':') + item->property("text").toString();
    }
    QCOMPARE(shownErrors, errors);
    ConnectionDetailsComponent *details = f->navigator()->dlgConnectionDetails();
    QStringList sentences;
    for (const QString &error : errors)
        sentences << error.section(QLatin1Char(':'), 1);
    // validateForm() returns the same sentences without the input names, one per line and in form
    // order.
    QCOMPARE(details->validateForm(), sentences.join(QLatin1Char('\n')));
    const QString first = errors.constFirst().section(QLatin1Char(':'), 0, 0);
    QTRY_VERIFY2(f->control(first.toLatin1().constData())->hasActiveFocus(), qPrintable(first));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    // What the user types again is no longer in error.
    QTest::sendKeyEvent(QTest::Click, f->window(), Qt::Key_unknown, QChar(u'x'), Qt::NoModifier);
    QTRY_VERIFY(!f->control((first + QStringLiteral("Error")).toLatin1().constData()));
}

// Each entry of "sent" is a request field and its expected value; nothing after the equals sign
// means the field must be empty.
void tst_connection_details::sendsWhatTheTypeUses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("sent");

    // Typed first on the PostgreSQL form; the type chosen last decides what goes out.
    QTest::newRow("PostgreSQL, trimmed")
        << "btnDatabaseTypePG"
        << QStringList{"DB_TYPE_CD=PG",          "CONNECTION_NAME=Reports", "DB_HOST_NAME=db.example",
                       "DB_PORT_ID=5433",        "DB_NAME=reports",         "DB_USER_NAME=ann",
                       "DB_USER_PASSWORD=s3cret"};
    QTest::newRow("SQLite keeps nothing it does not use")
        << "btnDatabaseTypeSQLITE"
        << QStringList{"DB_TYPE_CD=SQLITE", "CONNECTION_NAME=Reports", "DB_HOST_NAME=",    "DB_PORT_ID=",
                       "DB_NAME=reports",   "DB_USER_NAME=",           "DB_USER_PASSWORD="};
}

void tst_connection_details::sendsWhatTheTypeUses()
{
    QFETCH(QString, button);
    QFETCH(QStringList, sent);
    start(listXml({storedProfile}));
    openCreate();
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="5"/>)"));
    chooseType("btnDatabaseTypePG");
    // All values are typed while PostgreSQL is chosen, because SQLite hides most of these inputs.
    // The surrounding blanks test the trimming, which covers the password as well: "  s3cret " has
    // to go out as "s3cret".
    type({{"txtConnectionName", QStringLiteral("  Reports ")},
          {"txtHostName", QStringLiteral(" db.example ")},
          {"txtPortId", QStringLiteral(" 5433 ")},
          {"txtDatabaseName", QStringLiteral("reports")},
          {"txtUserName", QStringLiteral("ann")},
          {"txtUserPassword", QStringLiteral("  s3cret ")}});
    // For the SQLite row this hides host, port, user and password after they were filled; their
    // values must not be sent, while name and database name are kept.
    chooseType(qPrintable(button));
    save();
    QVERIFY(f->server.waitForRequests(createConnection, 1));
    // A new profile goes out with id 0; the 7 below is the id of the user the Fixture logs in.
    QCOMPARE(field("CONNECTION_ID"), QStringLiteral("0"));
    QCOMPARE(field("USERGUID"), QStringLiteral("7"));
    for (const QString &entry : sent) {
        const QByteArray name = entry.section(QLatin1Char('='), 0, 0).toLatin1();
        // Comparing name and value together makes a failure show which field was wrong.
        QCOMPARE(name + '=' + field(name.constData()).toUtf8(), entry.toUtf8());
    }
    QVERIFY(!f->server.lastRequest(createConnection)
                 .hasField(QStringLiteral("connection"), QStringLiteral("FORGET_PASSWORD")));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // Requests from the start were cleared, so this one can only be the list being reloaded after
    // the save.
    QVERIFY(f->server.waitForRequests(getConnections, 1));
}

void tst_connection_details::editKeepsTheIdAndReturnsToAFreshList()
{
    // A server of the contract that lists passwords gets the stored one back, as before.
    start(listXml({storedProfile}));
    openEditOfFirstRow();
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="42"/>)"));
    // Set before saving, because the reload follows the save. The new title can then only come
    // from the second reply.
    f->server.setReply(getConnections,
                       listXml({profileXml(42, QStringLiteral("Sales EU"), QStringLiteral("sales.db"))}));
    // The stored profile has no PasswordSaved mark, so the form offers nothing to forget.
    QVERIFY(!f->control("chkForgetPassword"));
    type({{"txtConnectionName", QStringLiteral("Sales EU")}});
    QTest::keyClick(f->window(), Qt::Key_Return); // Enter in a field moves on, it does not save
    QCOMPARE(f->server.requests().size(), 0);
    save();
    QVERIFY(f->server.waitForRequests(createConnection, 1));
    // An edit uses the same CreateConnection call as a new profile; the id 42 is what tells them
    // apart.
    QCOMPARE(f->server.requests(QStringLiteral("EditConnection")).size(), 0);
    QCOMPARE(field("CONNECTION_ID"), QStringLiteral("42"));
    QCOMPARE(field("CONNECTION_NAME"), QStringLiteral("Sales EU"));
    // The password field was not touched, so the value that came with the list has to be sent back
    // unchanged.
    QCOMPARE(field("DB_USER_PASSWORD"), QStringLiteral("stored-secret"));
    QVERIFY(!f->server.lastRequest(createConnection)
                 .hasField(QStringLiteral("connection"), QStringLiteral("FORGET_PASSWORD")));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    // While the list is being rebuilt there may be no row: value(0) then gives null and textIn()
    // an empty string, so the retry goes on where rows()[0] would fail.
    QTRY_COMPARE(Fixture::textIn(f->rows().value(0), "lblTitle"), QStringLiteral("Sales EU"));
}

void tst_connection_details::backAfterAFailedEditRestoresTheStoredProfile()
{
    start(listXml({storedProfile}));
    // Refused by the form, then by the server: neither shows in the list.
    openEditOfFirstRow();
    // The cleared port makes the form refuse the save, which leaves the new name typed but
    // unsaved.
    type({{"txtConnectionName", QStringLiteral("Renamed")}, {"txtPortId", QString()}});
    save();
    QTRY_VERIFY(f->control("txtPortIdError"));
    click(f->control("btnBack"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QCOMPARE(Fixture::textIn(f->rows()[0], "lblTitle"), QStringLiteral("Sales"));

    f->server.setReply(createConnection, errorXml(QStringLiteral("Not saved"), QStringLiteral("6")));
    openEditOfFirstRow();
    QCOMPARE(f->control("txtConnectionName")->property("text").toString(), QStringLiteral("Sales"));
    QCOMPARE(f->control("txtPortId")->property("text").toString(), QStringLiteral("5432"));
    type({{"txtConnectionName", QStringLiteral("Renamed")}});
    save();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Not saved")});
    closeAllBoxes();
    click(f->control("btnBack"));
    QCOMPARE(Fixture::textIn(f->rows()[0], "lblTitle"), QStringLiteral("Sales"));
    // No reload took place, so the old title in the list was not merely fetched again: the failed
    // edits never changed the profile held by the client.
    QCOMPARE(f->server.requestCount(getConnections), 0);

    openEditOfFirstRow();
    QCOMPARE(f->control("txtConnectionName")->property("text").toString(), QStringLiteral("Sales"));
}

void tst_connection_details::savedPasswordStaysOnTheServer()
{
    // The two profiles differ in name, database and mark: the first has a password saved on the
    // server, the second has none. Neither reply contains the password itself.
    start(listXml({profileXml(42, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("ann"),
                              QStringLiteral("db1.example"), QStringLiteral("5432"), QStringLiteral("PG"),
                              QStringLiteral("yes")),
                   profileXml(43, QStringLiteral("Bare"), QStringLiteral("bare"), QStringLiteral("ann"),
                              QStringLiteral("db1.example"), QStringLiteral("5432"), QStringLiteral("PG"),
                              QStringLiteral("no"))}));
    QTRY_COMPARE(f->rows().size(), 2);
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="42"/>)"));
    const auto request = [this] { return f->server.lastRequest(createConnection); };
    // Saves and waits until the list is back and usable. The requests of the three saves add up,
    // so it waits for one more than before; the later waits let the reload finish and both rows be
    // drawn before the next step picks one.
    const auto saveAndReturn = [this] {
        const int before = f->server.requestCount(createConnection);
        save();
        QVERIFY(f->server.waitForRequests(createConnection, before + 1));
        QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
        QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
        QTRY_COMPARE(f->rows().size(), 2);
    };

    // The field is empty and says a password is saved; left so, the server keeps it.
    openEditOfFirstRow();
    QQuickItem *password = f->control("txtUserPassword");
    reveal(password);
    QCOMPARE(password->property("text").toString(), QString());
    QVERIFY(f->control("lblPasswordSaved"));
    QCOMPARE(f->control("lblPasswordSaved")->property("text").toString(),
             QStringLiteral("a password is saved; type to replace it"));
    QVERIFY(f->control("chkForgetPassword"));
    saveAndReturn();
    // The field goes out empty and without FORGET_PASSWORD. That pair means "keep"; the next case
    // sends an equally empty password and differs only by the flag.
    QCOMPARE(request().field(QStringLiteral("connection"), QStringLiteral("DB_USER_PASSWORD")), QString());
    QVERIFY(!request().hasField(QStringLiteral("connection"), QStringLiteral("FORGET_PASSWORD")));

    // "forget password" asks the server to drop it.
    openEditOfFirstRow();
    reveal(f->control("chkForgetPassword"));
    click(f->control("chkForgetPassword"));
    // Ticking the box removes the note about a saved password, as it would no longer hold.
    QTRY_VERIFY(!f->control("lblPasswordSaved"));
    saveAndReturn();
    QCOMPARE(request().field(QStringLiteral("connection"), QStringLiteral("FORGET_PASSWORD")),
             QStringLiteral("yes"));
    QCOMPARE(request().field(QStringLiteral("connection"), QStringLiteral("DB_USER_PASSWORD")), QString());

    // A typed one replaces it.
    openEditOfFirstRow();
    type({{"txtUserPassword", QStringLiteral("new-secret")}});
    // Typing a replacement takes the forget box away, so the two requests cannot be combined.
    QTRY_VERIFY(!f->control("chkForgetPassword"));
    saveAndReturn();
    QCOMPARE(request().field(QStringLiteral("connection"), QStringLiteral("DB_USER_PASSWORD")),
             QStringLiteral("new-secret"));
    QVERIFY(!request().hasField(QStringLiteral("connection"), QStringLiteral("FORGET_PASSWORD")));

    // With none saved, there is nothing to forget, and PostgreSQL needs one typed.
    press(Fixture::inRow(f->rows()[1], "btnEditConnection"));
    reveal(f->control("txtUserPassword"));
    QVERIFY(!f->control("lblPasswordSaved"));
    QVERIFY(!f->control("chkForgetPassword"));
    // Calls save() alone, since the form refuses here and saveAndReturn() would wait for a request
    // that does not come.
    save();
    QTRY_VERIFY(f->control("txtUserPasswordError"));
}

// "afterOk" is the view expected once the error box is confirmed: code 1 leads to the login, code
// 6 stays on the form.
void tst_connection_details::saveErrors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("afterOk");
    QTest::newRow("code 1") << "1" << ViewNames::LoginDialog;
    QTest::newRow("code 6") << "6" << ViewNames::ConnectionsDetailsDialog;
}

void tst_connection_details::saveErrors()
{
    QFETCH(QString, code);
    QFETCH(QString, afterOk);
    start(listXml({storedProfile}));
    openEditOfFirstRow();
    f->server.setReply(createConnection, errorXml(QStringLiteral("Not saved"), code));
    save();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Not saved")});
    // The box alone changes nothing; the move to another view may happen only after OK.
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    pressOk();
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), afterOk);
}

void tst_connection_details::passwordFieldsAreMaskedAndNamed()
{
    start(listXml({storedProfile}));
    openEditOfFirstRow();
    QQuickItem *stored = f->control("txtUserPassword");
    reveal(stored);
    QCOMPARE(stored->property("echoMode").toInt(), 2); // TextInput.Password
    // Checked once with the stored password and once with a typed one, as either could leak to
    // assistive technology.
    verifyPasswordAccessible(stored, QStringLiteral("Password"), QStringLiteral("stored-secret"));
    typeInto(stored, QStringLiteral("typed-secret"));
    verifyPasswordAccessible(stored, QStringLiteral("Password"), QStringLiteral("typed-secret"));

    f->navigator()->DisplayLoginDialog();
    // Waits for the login view to set its own focus first, so that it cannot take the focus away
    // from the password field while typing.
    QTRY_VERIFY(f->control("txtUserName")->hasActiveFocus());
    QQuickItem *login = f->control("txtPassword");
    typeInto(login, QStringLiteral("login-secret"));
    verifyPasswordAccessible(login, QStringLiteral("Password"), QStringLiteral("login-secret"));
    // The other inputs keep their ordinary interface.
    QAccessibleInterface *user = QAccessible::queryAccessibleInterface(f->control("txtUserName"));
    // Shows that the missing text interface is particular to password fields and not how inputs
    // behave here in general.
    QVERIFY(user && user->textInterface());
    QVERIFY(!user->state().passwordEdit);
}

void tst_connection_details::formScrollsToTheFocusedInputOnAPhone()
{
    start(listXml({storedProfile}));
    openCreate();
    chooseType("btnDatabaseTypePG");
    QQuickItem *flick = f->control("formFlickable");
    QVERIFY(flick);
    // If the form fitted the window there would be nothing to scroll, and the checks below would
    // prove nothing.
    QTRY_VERIFY(flick->property("contentHeight").toReal() > flick->height());
    QQuickItem *password = f->control("txtUserPassword");
    // Laid out with the PostgreSQL inputs: below the part of the form in view, inside the form.
    QTRY_VERIFY(password->mapToItem(flick, QPointF()).y() > flick->height());
    // Measured against the scrolled content instead of the viewport, so the result does not depend
    // on the current scroll position.
    QTRY_VERIFY(password->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF()).y() +
                    password->height() <
                flick->property("contentHeight").toReal());
    // Focus is set directly. reveal() would scroll the form itself and hide whether the form
    // follows the focus on its own.
    password->forceActiveFocus();
    // The input is brought fully into the visible part of the form.
    QTRY_VERIFY([&] {
        const QRectF r = password->mapRectToItem(flick, QRectF(0, 0, password->width(), password->height()));
        return r.top() >= 0 && r.bottom() <= flick->height();
    }());
    // Confirms that the input came into view by scrolling, not by a change in layout.
    QVERIFY(flick->property("contentY").toReal() > 0);
    typeInto(password, QStringLiteral("x"));
}

void tst_connection_details::formOpensAtItsTop()
{
    start(listXml({storedProfile}));
    openEditOfFirstRow();
    // Kept across Back and reopening, which relies on the one form item serving both editing and
    // creating.
    QQuickItem *flick = f->control("formFlickable");
    reveal(f->control("btnCreateConnection"));
    // Makes sure the form really is scrolled down; otherwise the checks for position 0 would pass
    // without a reset.
    QTRY_VERIFY(flick->property("contentY").toReal() > 0);
    click(f->control("btnBack"));
    openEditOfFirstRow();
    // Compared without a retry, so the form must already stand at its top when it opens. The same
    // is checked below for a new profile.
    QCOMPARE(flick->property("contentY").toReal(), 0.0);
    click(f->control("btnBack"));
    openCreate();
    QCOMPARE(flick->property("contentY").toReal(), 0.0);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Has to come before any QML that uses Qt Quick Controls is loaded, as the style cannot be
    // changed afterwards.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_connection_details test;
    // Returns the number of failed tests as the exit code, so 0 means success. The arguments let a
    // caller pick single tests by name.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connection_details.moc"
