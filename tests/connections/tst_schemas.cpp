/*
 * Tests what happens when a listed profile is connected and the server answers with its schemas.
 * init() gives each data row a new fixture showing one profile. The test sets the canned reply and
 * then calls connectFirstRow(), in that order, because the press sends the request. The results
 * are read from the model: the two lists, the selected entries, the current view and any message
 * boxes.
 */
#include "ConnectionsTest.h"
#include "vo/SchemaVO.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace connectionstest;
using namespace guitest;

namespace {

// The two lists are told apart by their Name attribute. They are kept as separate pieces so that
// the rows below can swap, change or drop one of them.
const QString schemaList = QStringLiteral(
    R"(<List Name="Schemaslist"><Schema Name="main" Value="0"/><Schema Name="audit" Value="1"/></List>)");
// The first category has two types and the second has none. The flags of "Table" are written as
// "yes", "TRUE" and "no" on purpose: the first two must read as true whatever their spelling, the
// last as false.
const QString categories = QStringLiteral(
    R"(<List Name="DefaultSchemas">)"
    R"(<Category Name="Tables"><Type Name="Table" ObjectTypeName="TABLE" IsDeatilViewEnabled="yes" IsShowDDLEnabled="TRUE" IsGenerateInst="no"/><Type Name="View" ObjectTypeName="VIEW"/></Category>)"
    R"(<Category Name="Code"/>)"
    R"(</List>)");

// Adds a third list with an unknown name to each reply built here, so these rows also show that
// such a list does no harm.
QString reply(const QString &inner)
{
    return QStringLiteral("<Schemas>") + inner + QStringLiteral("<Other Name=\"Ignored\"/></Schemas>");
}

// A null list gives an empty result, the same as a list without entries, so callers cannot tell
// the two apart from this.
QStringList names(const RecordList *list)
{
    QStringList result;
    for (int i = 0; list && i < list->count(); ++i)
        result.append(list->itemAt<SchemaVO>(i)->SCHEMA_NAME());
    return result;
}

} // namespace

class tst_schemas final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void missingListIsAnError_data();
    void missingListIsAnError();
    void errorDocuments_data();
    void errorDocuments();
    void offlineLeavesTheModelAlone();

private:
    void connectFirstRow();
    std::unique_ptr<Fixture> f;
};

// Waits until the single profile is on screen, since connectFirstRow() takes row 0 without
// checking that it exists.
void tst_schemas::init()
{
    f = std::make_unique<Fixture>();
    f->start(listXml({profileXml(3, QStringLiteral("Demo"), QStringLiteral("demo.db"))}));
    QTRY_COMPARE(f->rows().size(), 1);
}

void tst_schemas::cleanup()
{
    f.reset();
}

// The reply must be set before this call. The request is awaited first and the busy cursor second:
// the cursor alone could still be off before the request has started.
void tst_schemas::connectFirstRow()
{
    press(Fixture::inRow(f->rows()[0], "btnConnectDatabase"));
    QVERIFY(f->server.waitForRequests(schemasName, 1));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
}

// The last two columns name the category and the object type that should be selected afterwards,
// and an empty string stands for nothing selected.
void tst_schemas::replies_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("schemas");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("objectType");

    const QStringList both = {QStringLiteral("main"), QStringLiteral("audit")};
    const QStringList cats = {QStringLiteral("Tables"), QStringLiteral("Code")};
    QTest::newRow("lists first then categories")
        << reply(schemaList + categories) << both << cats << "Tables" << "Table";
    // The replacement works on a copy and changes the opening and the closing tag alike, so the
    // document stays well formed while its element is called Groups.
    QTest::newRow("either order, any element name")
        << reply(QString(categories).replace(QStringLiteral("List"), QStringLiteral("Groups")) + schemaList) << both
        << cats << "Tables" << "Table";
    // A list that is present but empty is accepted. Leaving it out altogether is an error, as
    // missingListIsAnError() shows.
    QTest::newRow("no categories") << reply(schemaList + QStringLiteral(R"(<L Name="DefaultSchemas"/>)")) << both
                                   << QStringList() << "" << "";
    // The selection does not move on to a category that has types: "Code" comes first and is
    // chosen, so the object type stays empty although "Tables" offers one.
    QTest::newRow("first category without types")
        << reply(schemaList + QStringLiteral(R"(<L Name="DefaultSchemas"><C Name="Code"/><C Name="Tables"><T Name="Table"/></C></L>)"))
        << both << QStringList{QStringLiteral("Code"), QStringLiteral("Tables")} << "Code" << "";
    QTest::newRow("no schemas") << reply(QStringLiteral(R"(<L Name="Schemaslist"/>)") + categories) << QStringList()
                                << cats << "Tables" << "Table";
}

void tst_schemas::replies()
{
    QFETCH(QString, document);
    QFETCH(QStringList, schemas);
    QFETCH(QStringList, categories);
    QFETCH(QString, category);
    QFETCH(QString, objectType);
    f->server.setReply(schemasName, document);
    // The explorer that opens loads the first object type's rows, then its actions.
    f->server.setReply(QStringLiteral("GetDatabaseData"), QStringLiteral("<Result/>"));
    f->server.setReply(QStringLiteral("GetActions"), QStringLiteral("<Result/>"));
    connectFirstRow();

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QVERIFY(openMessages().isEmpty());
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // The flag is already off again when the busy cursor has gone, and the GetDatabaseData request
    // checked next shows that the explorer acted on it.
    QVERIFY2(!model->IS_REFRESH_DATA(), "consumed by the explorer, which loads the data");
    QVERIFY(f->server.waitForRequests(QStringLiteral("GetDatabaseData"), 1));
    // Mind the names: SCHEMAS_LIST holds the schemas, while SCHEMAS holds the categories with
    // their object types.
    QCOMPARE(names(model->SCHEMAS_LIST()), schemas);
    QCOMPARE(names(model->SCHEMAS()), categories);
    QCOMPARE(model->SELECTED_SCHEMA()->SCHEMA_NAME(), schemas.value(0));
    // With "main" and "audit" the first is selected, index 0. Without schemas there is still a
    // selected object, with an empty name and index -1.
    QCOMPARE(model->SELECTED_SCHEMA()->SCHEMA_INDEX(), schemas.isEmpty() ? -1 : 0);
    QCOMPARE(model->SELECTED_SCHEMA_SYS_OBJECT()->SCHEMA_NAME(), category);
    QCOMPARE(model->SELECTED_SCHEMA_OBJECT()->SCHEMA_NAME(), objectType);
    // Compares pointers: the selected category is the very object in the list, not a copy. The
    // same holds for the object type below. Without categories there is no element 0 to ask for.
    if (!categories.isEmpty())
        QCOMPARE(model->SELECTED_SCHEMA_SYS_OBJECT(), model->SCHEMAS()->at(0));
    if (objectType == QLatin1String("Table")) {
        const SchemaVO *type = model->SELECTED_SCHEMA_OBJECT();
        QCOMPARE(type->OBJECT_TYPE_NAME(), QStringLiteral("TABLE"));
        QVERIFY(type->IsDeatilViewEnabled());
        QVERIFY(type->IsShowDDLEnabled());
        QVERIFY(!type->IsGenerateInstStmtEnabled());
        QCOMPARE(type, model->SELECTED_SCHEMA_SYS_OBJECT()->SUB_SCHEMAS()->at(0));
    }
}

// Either list missing is enough for the error, and so is a reply that is no XML at all. The third
// row has elements with the right names but no Name attribute, which does not count.
void tst_schemas::missingListIsAnError_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("no schema list") << reply(categories);
    QTest::newRow("no categories") << reply(schemaList);
    QTest::newRow("named by element, not by @Name")
        << QStringLiteral("<Schemas><Schemaslist/><DefaultSchemas/></Schemas>");
    QTest::newRow("not a document") << QStringLiteral("plain text");
}

void tst_schemas::missingListIsAnError()
{
    QFETCH(QString, document);
    f->server.setReply(schemasName, document);
    connectFirstRow();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Error Occured While getting Schemas list.")});
    QCOMPARE(model->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // Both null and empty are accepted, since either way a failed reply has put nothing into the
    // model.
    QVERIFY(!model->SCHEMAS() || model->SCHEMAS()->isEmpty());
    QVERIFY(!model->SCHEMAS_LIST() || model->SCHEMAS_LIST()->isEmpty());
    QCOMPARE(model->SELECTED_SCHEMA()->SCHEMA_INDEX(), -1);
}

// The code decides where the user lands after confirming the message: 1 leads back to the login, 6
// stays on the connection list.
void tst_schemas::errorDocuments_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("afterOk");
    QTest::newRow("code 1") << "1" << ViewNames::LoginDialog;
    QTest::newRow("code 6") << "6" << ViewNames::ConnectionsDialog;
}

void tst_schemas::errorDocuments()
{
    QFETCH(QString, code);
    QFETCH(QString, afterOk);
    f->server.setReply(schemasName, errorXml(QStringLiteral("Cannot open the database"), code));
    connectFirstRow();
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Cannot open the database")});
    // The view must not change while the message is still open. The move to the login for code 1
    // happens after OK, which is why the view is checked on both sides of pressOk().
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    pressOk();
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), afterOk);
}

void tst_schemas::offlineLeavesTheModelAlone()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The pointer is compared later, so even replacing the selection with an equal, fresh object
    // would fail.
    const SchemaVO *before = model->SELECTED_SCHEMA();
    model->setIsInternetConnectionAvailable(false);
    press(Fixture::inRow(f->rows()[0], "btnConnectDatabase"));
    // Compared without waiting, because the notice has to appear within the press itself. No
    // request may go out, which the count at the end confirms.
    QCOMPARE(openMessages(), QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(model->SELECTED_SCHEMA(), before);
    QCOMPARE(f->server.requestCount(schemasName), 0);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_schemas test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_schemas.moc"
