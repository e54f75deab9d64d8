#include "ConnectionsTest.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace connectionstest;
using namespace guitest;

namespace {
const QString storedProfile = profileXml(42, QStringLiteral("Sales"), QStringLiteral("sales.db"), QStringLiteral("ann"),
                                         QStringLiteral("db1.example"), QStringLiteral("5432"), QStringLiteral("PG"));

/// Scrolls the form, as a user would, until the control is in view.
void reveal(QQuickItem *control)
{
    QVERIFY(control);
    QQuickItem *form = control;
    while (form && form->objectName() != QLatin1String("ConnectionDetailsView"))
        form = form->parentItem();
    QVERIFY(form);
    QVERIFY(QMetaObject::invokeMethod(form, "ensureVisible", Q_ARG(QQuickItem *, control)));
}

struct Typed
{
    const char *control;
    QString text;
};
} // namespace

class tst_connection_details final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statesAndTexts();
    void validation_data();
    void validation();
    void sendsTheTrimmedValuesAsTyped();
    void editKeepsTheIdAndReturnsToAFreshList();
    void backAfterAFailedEditKeepsTheTypedValues();
    void saveErrors_data();
    void saveErrors();
    void databaseTypeChoices();
    void passwordFieldsAreMaskedAndNamed();
    void formScrollsToTheFocusedInputOnAPhone();

private:
    void openCreate();
    void openEditOfFirstRow();
    void type(const QList<Typed> &inputs);
    void save()
    {
        reveal(f->control("btnCreateConnection"));
        click(f->control("btnCreateConnection"));
    }
    std::unique_ptr<Fixture> f;
};

void tst_connection_details::init()
{
    f = std::make_unique<Fixture>();
    f->start(listXml({storedProfile}));
    QTRY_COMPARE(f->rows().size(), 1);
}

void tst_connection_details::cleanup()
{
    f.reset();
}

void tst_connection_details::openCreate()
{
    press(f->control("btnAddConnection"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
}

void tst_connection_details::openEditOfFirstRow()
{
    press(Fixture::inRow(f->rows()[0], "btnEditConnection"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
}

void tst_connection_details::type(const QList<Typed> &inputs)
{
    for (const Typed &input : inputs) {
        reveal(f->control(input.control));
        typeInto(f->control(input.control), input.text);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_connection_details::statesAndTexts()
{
    openCreate();
    QCOMPARE(f->control("lblHeading")->property("text").toString(), QStringLiteral("Create Connection"));
    QCOMPARE(f->control("connectionPanel")->property("title").toString(), QStringLiteral("Create Connection"));
    QCOMPARE(f->control("btnCreateConnection")->property("text").toString(), QStringLiteral("Save"));
    // The captions are there, in the order of the inputs.
    qreal previous = -1;
    for (const char *label : {"lblDatabaseType", "lblName", "lblConnectionDescription", "lblHostName", "lblPortId",
                              "lblDatabaseName", "lblUserName", "lblUserPassword"}) {
        QQuickItem *item = f->control(label);
        QVERIFY2(item, label);
        const qreal y = item->mapToScene(QPointF()).y();
        QVERIFY2(y > previous, label);
        previous = y;
    }
    click(f->control("btnBack"));

    openEditOfFirstRow();
    QCOMPARE(f->control("lblHeading")->property("text").toString(), QStringLiteral("Edit Connection"));
    QCOMPARE(f->control("connectionPanel")->property("title").toString(), QStringLiteral("Edit Connection"));
    QCOMPARE(f->control("btnCreateConnection")->property("text").toString(), QStringLiteral("Save"));
    QCOMPARE(f->control("txtHostName")->property("text").toString(), QStringLiteral("db1.example"));
    QCOMPARE(f->control("txtDatabaseTypeName")->property("text").toString(), QStringLiteral("PG"));
}

void tst_connection_details::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");

    QTest::newRow("all six blank")
        << "" << "" << "" << "" << "" << ""
        << "1.Connection Name Required.\n2.Database Name Required.\n3.User Name Required.\n"
           "4.Password Required.\n5.Host Name Required.\n6.Port Required.\n";
    QTest::newRow("only the port blank") << "n" << "d" << "u" << "p" << "h" << "" << "1.Port Required.\n";
    QTest::newRow("blanks count as empty")
        << "  " << "d" << "u" << "   " << "h" << "1" << "1.Connection Name Required.\n2.Password Required.\n";
}

void tst_connection_details::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, message);
    openCreate();
    type({{"txtConnectionName", name},
          {"txtDatabaseName", database},
          {"txtUserName", user},
          {"txtUserPassword", password},
          {"txtHostName", host},
          {"txtPortId", port}});
    save();
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:") + message});
    QCOMPARE(f->server.requests().size(), 0);
    // The screen keeps what was typed.
    QCOMPARE(f->control("txtPortId")->property("text").toString(), port);
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
}

void tst_connection_details::sendsTheTrimmedValuesAsTyped()
{
    openCreate();
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="5"/>)"));
    type({{"txtDatabaseTypeName", QString()},
          {"txtConnectionName", QStringLiteral("  Reports ")},
          {"txtHostName", QStringLiteral(" db.example ")},
          {"txtPortId", QStringLiteral(" fifty-four ")},
          {"txtDatabaseName", QStringLiteral("reports")},
          {"txtUserName", QStringLiteral("ann")},
          {"txtUserPassword", QStringLiteral("  s3cret ")}});
    save();
    QVERIFY(f->server.waitForRequests(createConnection, 1));
    const auto request = f->server.lastRequest(createConnection);
    const auto field = [&request](const char *name) {
        return request.field(QStringLiteral("connection"), QString::fromLatin1(name));
    };
    QCOMPARE(field("CONNECTION_ID"), QStringLiteral("0"));
    QCOMPARE(field("DB_TYPE_CD"), QString());
    QCOMPARE(field("CONNECTION_NAME"), QStringLiteral("Reports"));
    QCOMPARE(field("DB_HOST_NAME"), QStringLiteral("db.example"));
    QCOMPARE(field("DB_PORT_ID"), QStringLiteral("fifty-four"));
    QCOMPARE(field("DB_USER_PASSWORD"), QStringLiteral("s3cret"));
    QCOMPARE(field("USERGUID"), QStringLiteral("7"));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(f->server.waitForRequests(getConnections, 1));
}

void tst_connection_details::editKeepsTheIdAndReturnsToAFreshList()
{
    openEditOfFirstRow();
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="42"/>)"));
    f->server.setReply(getConnections,
                       listXml({profileXml(42, QStringLiteral("Sales EU"), QStringLiteral("sales.db"))}));
    type({{"txtConnectionName", QStringLiteral("Sales EU")}});
    QTest::keyClick(f->window(), Qt::Key_Return); // Enter in a field moves on, it does not save
    QCOMPARE(f->server.requests().size(), 0);
    save();
    QVERIFY(f->server.waitForRequests(createConnection, 1));
    QCOMPARE(f->server.requests(QStringLiteral("EditConnection")).size(), 0);
    const auto request = f->server.lastRequest(createConnection);
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_ID")), QStringLiteral("42"));
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_NAME")), QStringLiteral("Sales EU"));
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("DB_USER_PASSWORD")),
             QStringLiteral("stored-secret"));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    QTRY_COMPARE(Fixture::textIn(f->rows().value(0), "lblTitle"), QStringLiteral("Sales EU"));
}

void tst_connection_details::backAfterAFailedEditKeepsTheTypedValues()
{
    openEditOfFirstRow();
    type({{"txtConnectionName", QStringLiteral("Renamed")}, {"txtPortId", QString()}});
    save();
    QCOMPARE(openMessages(), QStringList{QStringLiteral("ERROR:1.Port Required.\n")});
    closeAllBoxes();
    click(f->control("btnBack"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QCOMPARE(f->server.requests().size(), 0);
    // The list's own profile holds the typed values, and so does the row.
    QTRY_COMPARE(Fixture::textIn(f->rows()[0], "lblTitle"), QStringLiteral("Renamed"));

    openEditOfFirstRow();
    QCOMPARE(f->control("txtConnectionName")->property("text").toString(), QStringLiteral("Renamed"));
    QCOMPARE(f->control("txtPortId")->property("text").toString(), QString());
}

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
    openEditOfFirstRow();
    f->server.setReply(createConnection, errorXml(QStringLiteral("Not saved"), code));
    save();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Not saved")});
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    pressOk();
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), afterOk);
}

void tst_connection_details::databaseTypeChoices()
{
    openCreate();
    QQuickItem *typeInput = f->control("txtDatabaseTypeName");
    QQuickItem *form = f->navigator()->dlgConnectionDetails()->view();
    QQuickItem *pg = findItem(form, "btnDatabaseTypePG");
    QQuickItem *sqlite = findItem(form, "btnDatabaseTypeSQLITE");
    click(pg);
    QCOMPARE(typeInput->property("text").toString(), QStringLiteral("PG"));
    QVERIFY(pg->property("highlighted").toBool());
    click(sqlite);
    QCOMPARE(typeInput->property("text").toString(), QStringLiteral("SQLITE"));
    QVERIFY(!pg->property("highlighted").toBool());
    // Any other code may still be typed.
    typeInto(typeInput, QStringLiteral("MSSQL"));
    QVERIFY(!sqlite->property("highlighted").toBool());
    QCOMPARE(f->navigator()->dlgConnectionDetails()->inputs().value(QStringLiteral("txtDatabaseTypeName")).toString(),
             QStringLiteral("MSSQL"));
}

void tst_connection_details::passwordFieldsAreMaskedAndNamed()
{
    openEditOfFirstRow();
    QQuickItem *stored = f->control("txtUserPassword");
    reveal(stored);
    QCOMPARE(stored->property("echoMode").toInt(), 2); // TextInput.Password
    verifyPasswordAccessible(stored, QStringLiteral("Password"), QStringLiteral("stored-secret"));
    typeInto(stored, QStringLiteral("typed-secret"));
    verifyPasswordAccessible(stored, QStringLiteral("Password"), QStringLiteral("typed-secret"));

    f->navigator()->DisplayLoginDialog();
    QTRY_VERIFY(f->control("txtUserName")->hasActiveFocus());
    QQuickItem *login = f->control("txtPassword");
    typeInto(login, QStringLiteral("login-secret"));
    verifyPasswordAccessible(login, QStringLiteral("Password"), QStringLiteral("login-secret"));
    // The other inputs keep their ordinary interface.
    QAccessibleInterface *user = QAccessible::queryAccessibleInterface(f->control("txtUserName"));
    QVERIFY(user && user->textInterface());
    QVERIFY(!user->state().passwordEdit);
}

void tst_connection_details::formScrollsToTheFocusedInputOnAPhone()
{
    openCreate();
    QQuickItem *flick = f->control("formFlickable");
    QVERIFY(flick);
    QTRY_VERIFY(flick->property("contentHeight").toReal() > flick->height());
    QQuickItem *password = f->control("txtUserPassword");
    password->forceActiveFocus();
    // The input is brought fully into the visible part of the form.
    QTRY_VERIFY([&] {
        const QRectF r = password->mapRectToItem(flick, QRectF(0, 0, password->width(), password->height()));
        return r.top() >= 0 && r.bottom() <= flick->height();
    }());
    QVERIFY(flick->property("contentY").toReal() > 0);
    typeInto(password, QStringLiteral("x"));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_connection_details test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connection_details.moc"
