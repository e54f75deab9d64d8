/*
 * Checks the records that carry user, connection, schema and request data, and the list model that
 * holds them. XML is parsed and handed to a record's fill method, then the fields are read back;
 * the cases fix what absent, empty and malformed input does, which differs from record to record.
 * Other tests go the opposite way, to the ordered wire fields, or walk the meta-object to count
 * change signals. The last one follows records in and out of a list to check ownership and the
 * model's signals. The connection record also reads the current user from the shared model, so
 * that model is reset before each test.
 */
#include "CoreTestSupport.h"

#include "model/ORNAVELMODEL.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/ParamsVO.h"
#include "vo/RecordList.h"
#include "vo/SchemaVO.h"
#include "vo/UserInfoVO.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using coretest::parseXml;
using ornavel::Document;

// The slots ending in _data supply rows for the slot named before the suffix, and each row is run
// as a test of its own.
class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each row as well as each function. connectionFromListing() leaves user id 31 in
    // the shared model, which must not reach later tests.
    void init() { ORNAVELMODEL::resetForTesting(); }

    void integerOfText_data();
    void integerOfText();
    void userFromLoginReply_data();
    void userFromLoginReply();
    void connectionFromListing();
    void connectionWithMissingChildren();
    void schemaFlags_data();
    void schemaFlags();
    void schemaIndexAndTree();
    void schemaRefillAnnouncesWhatChanged();
    void paramsFromRow_data();
    void paramsFromRow();
    void fieldsNotifyOnlyOnChange_data();
    void fieldsNotifyOnlyOnChange();
    void wireFieldsInFieldOrder();
    void recordListIsAWellBehavedModel();
};

void TestRecords::integerOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // The conversion trims blanks, cuts fractions toward zero and answers 0 for anything that is
    // not wholly a decimal number. A caller thus cannot tell a real 0 from unreadable text.
    QTest::newRow("plain") << QStringLiteral("42") << 42;
    QTest::newRow("blanks around") << QStringLiteral("  42 \t") << 42;
    QTest::newRow("fraction cut") << QStringLiteral("12.9") << 12;
    // Cutting toward zero gives -3, where rounding down would give -4.
    QTest::newRow("negative fraction cut toward zero") << QStringLiteral("-3.7") << -3;
    QTest::newRow("signed") << QStringLiteral("+5") << 5;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("word") << QStringLiteral("abc") << 0;
    // Leading digits are not salvaged: one stray letter makes the whole text count as 0.
    QTest::newRow("number then word") << QStringLiteral("12abc") << 0;
    QTest::newRow("hexadecimal is not decimal") << QStringLiteral("0x10") << 0;
    QTest::newRow("infinity") << QStringLiteral("inf") << 0;
    // A number too large for int becomes 0 rather than wrapping around or stopping at the largest
    // value. The next row is that largest value and still passes through unchanged.
    QTest::newRow("beyond 32 bits") << QStringLiteral("99999999999") << 0;
    QTest::newRow("largest") << QStringLiteral("2147483647") << 2147483647;
}

void TestRecords::integerOfText()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(RecordSupport::integerOf(text), value);
}

void TestRecords::userFromLoginReply_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("userName");
    // The record starts as USER_ID 5, USER_NAME "before": absent or empty attributes keep those.
    QTest::newRow("both") << QByteArray("<User UserId='17' UserName='alice'/>") << 17
                          << QStringLiteral("alice");
    QTest::newRow("absent") << QByteArray("<User/>") << 5 << QStringLiteral("before");
    QTest::newRow("empty") << QByteArray("<User UserId='' UserName=''/>") << 5 << QStringLiteral("before");
    // The attribute is present and not empty, so it is converted and yields 0 instead of keeping
    // 5. The name is absent in this row and keeps its old value.
    QTest::newRow("not a number") << QByteArray("<User UserId='x1'/>") << 0 << QStringLiteral("before");
    QTest::newRow("names are case-sensitive")
        << QByteArray("<User userid='3' username='bob'/>") << 5 << QStringLiteral("before");
}

void TestRecords::userFromLoginReply()
{
    QFETCH(QByteArray, element);
    QFETCH(int, userId);
    QFETCH(QString, userName);
    const auto user = UserInfoVO::create();
    // Values that differ from both a blank record and the rows' input, so that a kept field can be
    // told from a cleared one.
    user->setUSER_ID(5);
    user->setUSER_NAME(QStringLiteral("before"));
    user->setProperties(parseXml(element));
    QCOMPARE(user->USER_ID(), userId);
    QCOMPARE(user->USER_NAME(), userName);
}

void TestRecords::connectionFromListing()
{
    // Has to come before setxml(), because the connection takes its USERGUID from the model's
    // current user; the element below carries no such value.
    ORNAVELMODEL::getInstance()->USER_INFO()->setUSER_ID(31);
    const Document element =
        parseXml("<con><con_id>4000000000</con_id><db_typ_cd>PG</db_typ_cd>"
                 "<con_nme>Sales</con_nme><con_description>d</con_description>"
                 "<db_host_nme>h</db_host_nme><db_port_id>5432</db_port_id><db_nme>n</db_nme>"
                 "<db_usr_nme>u</db_usr_nme><db_usr_pwd>p</db_usr_pwd>"
                 "<con_grp_nme>g</con_grp_nme><con_env_cd>e</con_env_cd>"
                 "<db_access_mode_cd>m</db_access_mode_cd><repo_file_nme>f</repo_file_nme>"
                 "<repo_date_time>t</repo_date_time><db_Version>15</db_Version></con>");
    const auto connection = ConnectionInfoVO::create();
    connection->setxml(element);
    // The id is a double because it may exceed an int: 4000000000 is above 2147483647, yet a
    // double holds it exactly, so comparing with == is sound.
    QCOMPARE(connection->CONNECTION_ID(), 4000000000.0);
    QCOMPARE(connection->DB_TYPE_CD(), QStringLiteral("PG"));
    QCOMPARE(connection->CONNECTION_NAME(), QStringLiteral("Sales"));
    QCOMPARE(connection->CONNECTION_DESCRIPTION(), QStringLiteral("d"));
    QCOMPARE(connection->DB_HOST_NAME(), QStringLiteral("h"));
    // The port is kept as text, unlike the id.
    QCOMPARE(connection->DB_PORT_ID(), QStringLiteral("5432"));
    QCOMPARE(connection->DB_NAME(), QStringLiteral("n"));
    QCOMPARE(connection->DB_USER_NAME(), QStringLiteral("u"));
    QCOMPARE(connection->DB_USER_PASSWORD(), QStringLiteral("p"));
    QCOMPARE(connection->CONNECTION_GROUP_NAME(), QStringLiteral("g"));
    QCOMPARE(connection->CONNECTION_ENV_CD(), QStringLiteral("e"));
    QCOMPARE(connection->DB_ACCESS_MODE_CD(), QStringLiteral("m"));
    QCOMPARE(connection->REPO_FILE_NAME(), QStringLiteral("f"));
    QCOMPARE(connection->REPO_DATE_TIME(), QStringLiteral("t"));
    QCOMPARE(connection->DB_VERSION(), QStringLiteral("15"));
    // 31 is the user id placed in the model at the top of this test.
    QCOMPARE(connection->USERGUID(), 31);
}

void TestRecords::connectionWithMissingChildren()
{
    const auto connection = ConnectionInfoVO::create();
    // Shows the starting value, so that the empty text further down is seen to come from the fill.
    QCOMPARE(connection->DB_TYPE_CD(), QStringLiteral("ORA"));
    // Lower-case db_version is not the capital-V child the listing uses.
    connection->setxml(
        parseXml("<con><con_id>abc</con_id><con_nme>x</con_nme><db_version>9</db_version></con>"));
    // A missing child empties its field, even one that starts with a default. UserInfoVO behaves
    // differently and keeps its old values when an attribute is absent.
    QCOMPARE(connection->DB_TYPE_CD(), QString());
    // "abc" is not a number, so the id becomes 0.
    QCOMPARE(connection->CONNECTION_ID(), 0.0);
    QCOMPARE(connection->CONNECTION_NAME(), QStringLiteral("x"));
    QCOMPARE(connection->DB_VERSION(), QString());
}

void TestRecords::schemaFlags_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("detail");
    QTest::addColumn<bool>("ddl");
    QTest::addColumn<bool>("insert");
    // Only the words yes and true switch a flag on, in upper or lower case, with no trimming. An
    // absent attribute means off.
    QTest::newRow("YES in capitals") << QByteArray("<S IsDeatilViewEnabled='YES'/>") << true << false
                                     << false;
    QTest::newRow("True") << QByteArray("<S IsDeatilViewEnabled='True'/>") << true << false << false;
    QTest::newRow("1 is no") << QByteArray("<S IsDeatilViewEnabled='1'/>") << false << false << false;
    QTest::newRow("y is no") << QByteArray("<S IsDeatilViewEnabled='y'/>") << false << false << false;
    // Flags are stricter than numbers here: " yes" is off, whereas the index text " 3 " is read as
    // 3 in schemaIndexAndTree().
    QTest::newRow("blank around yes is no")
        << QByteArray("<S IsDeatilViewEnabled=' yes'/>") << false << false << false;
    QTest::newRow("ddl true, insert no")
        << QByteArray("<S IsShowDDLEnabled='true' IsGenerateInst='no'/>") << false << true << false;
    QTest::newRow("insert from IsGenerateInst")
        << QByteArray("<S IsGenerateInst='yes'/>") << false << false << true;
    // The property is IsGenerateInstStmtEnabled but the attribute read for it is IsGenerateInst,
    // so the two names must not be swapped.
    QTest::newRow("field name is not the attribute")
        << QByteArray("<S IsGenerateInstStmtEnabled='yes'/>") << false << false << false;
}

void TestRecords::schemaFlags()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, detail);
    QFETCH(bool, ddl);
    QFETCH(bool, insert);
    const auto schema = SchemaVO::create();
    schema->SetSchemaProperties(parseXml(element));
    QCOMPARE(schema->IsDeatilViewEnabled(), detail);
    QCOMPARE(schema->IsShowDDLEnabled(), ddl);
    QCOMPARE(schema->IsGenerateInstStmtEnabled(), insert);
}

void TestRecords::schemaIndexAndTree()
{
    // -1 is the index of a record that was never filled. Filling it from an element without a
    // Value gives 0 instead.
    QCOMPARE(SchemaVO::create()->SCHEMA_INDEX(), -1);

    const auto root = SchemaVO::create();
    // One call on the root builds the whole tree. Child elements become sub-records whatever their
    // tag, since c, t and deep are all taken.
    root->SetSchemaProperties(
        parseXml("<DefaultSchemas Name='Objects'>"
                 "<c Name='Tables' Value='2'><t Name='Table' Value='7' ObjectTypeName='TABLE' "
                 "IsShowDDLEnabled='yes'/><t Name='View' Value='x'/></c>"
                 "<c Name='Code' Value=' 3 '><t Name='Proc'><deep Name='D'/></t></c>"
                 "</DefaultSchemas>"));
    QCOMPARE(root->SCHEMA_NAME(), QStringLiteral("Objects"));
    QCOMPARE(root->SCHEMA_INDEX(), 0); // no "@Value": 0, not the initial -1
    QCOMPARE(root->SUB_SCHEMAS()->count(), 2);

    // itemAt returns a plain pointer that keeps nothing alive; the list owns the record.
    const SchemaVO *tables = root->SUB_SCHEMAS()->itemAt<SchemaVO>(0);
    QVERIFY(tables);
    QCOMPARE(tables->SCHEMA_NAME(), QStringLiteral("Tables"));
    QCOMPARE(tables->SCHEMA_INDEX(), 2);
    QCOMPARE(tables->SUB_SCHEMAS()->count(), 2);
    const SchemaVO *table = tables->SUB_SCHEMAS()->itemAt<SchemaVO>(0);
    QCOMPARE(table->OBJECT_TYPE_NAME(), QStringLiteral("TABLE"));
    QCOMPARE(table->SCHEMA_INDEX(), 7);
    QVERIFY(table->IsShowDDLEnabled());
    // A leaf still has a sub-list, an empty one, so the count can be read without a null check.
    QCOMPARE(table->SUB_SCHEMAS()->count(), 0);
    // The View entry has Value='x', which is no number and so gives 0.
    QCOMPARE(tables->SUB_SCHEMAS()->itemAt<SchemaVO>(1)->SCHEMA_INDEX(), 0);

    const SchemaVO *code = root->SUB_SCHEMAS()->itemAt<SchemaVO>(1);
    // The blanks in Value=' 3 ' are trimmed before conversion.
    QCOMPARE(code->SCHEMA_INDEX(), 3);
    // Goes Code, Proc, D: the third level below the root shows that filling recurses instead of
    // stopping at grandchildren.
    const SchemaVO *deep = code->SUB_SCHEMAS()->itemAt<SchemaVO>(0)->SUB_SCHEMAS()->itemAt<SchemaVO>(0);
    QVERIFY(deep);
    QCOMPARE(deep->SCHEMA_NAME(), QStringLiteral("D"));

    // A record taken out of the tree outlives the tree.
    const QSharedPointer<QObject> kept = tables->SUB_SCHEMAS()->shared(0);
    // The refill replaces the sub-list and drops the old tree. The pointers taken above own
    // nothing, so from here on only kept is read.
    root->SetSchemaProperties(parseXml("<S/>"));
    QCOMPARE(root->SUB_SCHEMAS()->count(), 0);
    QCOMPARE(qobject_cast<SchemaVO *>(kept.data())->OBJECT_TYPE_NAME(), QStringLiteral("TABLE"));
}

void TestRecords::schemaRefillAnnouncesWhatChanged()
{
    // Refilling a record someone observes: a flag that goes back to false and a new sub-list are
    // announced, so the observer does not keep showing the old state.
    const auto schema = SchemaVO::create();
    // The first fill is done before the spies exist, so they count the second fill alone.
    schema->SetSchemaProperties(parseXml("<S Name='a' IsDeatilViewEnabled='yes'><c Name='x'/></S>"));
    QSignalSpy detailSpy(schema.data(), &SchemaVO::IsDeatilViewEnabledChanged);
    QSignalSpy ddlSpy(schema.data(), &SchemaVO::IsShowDDLEnabledChanged);
    QSignalSpy subSpy(schema.data(), &SchemaVO::SUB_SCHEMASChanged);
    QSignalSpy nameSpy(schema.data(), &SchemaVO::SCHEMA_NAMEChanged);
    // Against the first fill, the detail flag falls from true to false and the sub-list is
    // replaced, one signal each. The DDL flag was already false and the name is still "a", so
    // those two stay silent.
    schema->SetSchemaProperties(parseXml("<S Name='a'/>"));
    QVERIFY(!schema->IsDeatilViewEnabled());
    QCOMPARE(detailSpy.count(), 1);
    QCOMPARE(ddlSpy.count(), 0);
    QCOMPARE(subSpy.count(), 1);
    QCOMPARE(nameSpy.count(), 0);
}

void TestRecords::paramsFromRow_data()
{
    // Each row names one field to look at after the copy, so one element can be checked from
    // several sides in separate rows.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // The screen sets SCHEMA_NAME "S", SCHEMA_INDEX 4, OWNER "preset" before the row is copied.
    QTest::newRow("named cell fills its field")
        << QByteArray("<r><TABLE_NAME>T</TABLE_NAME></r>") << QStringLiteral("TABLE_NAME")
        << QVariant(QStringLiteral("T"));
    QTest::newRow("lower-case name fills nothing") << QByteArray("<r><table_name>T</table_name></r>")
                                                   << QStringLiteral("TABLE_NAME") << QVariant(QString());
    QTest::newRow("OWNER wins over OWNER_NAME")
        << QByteArray("<r><OWNER_NAME>b</OWNER_NAME><OWNER>a</OWNER></r>") << QStringLiteral("OWNER")
        << QVariant(QStringLiteral("a"));
    // OWNER_NAME is not a field of the record, as the list in wireFieldsInFieldOrder() shows; its
    // text is stored in OWNER when the row has no OWNER cell.
    QTest::newRow("OWNER_NAME alone") << QByteArray("<r><OWNER_NAME>b</OWNER_NAME></r>")
                                      << QStringLiteral("OWNER") << QVariant(QStringLiteral("b"));
    QTest::newRow("no owner keeps the preset")
        << QByteArray("<r><TABLE_NAME>T</TABLE_NAME></r>") << QStringLiteral("OWNER")
        << QVariant(QStringLiteral("preset"));
    QTest::newRow("row replaces the screen's schema")
        << QByteArray("<r><SCHEMA_NAME>X</SCHEMA_NAME></r>") << QStringLiteral("SCHEMA_NAME")
        << QVariant(QStringLiteral("X"));
    QTest::newRow("unnamed field keeps the screen's value")
        << QByteArray("<r><TABLE_NAME>T</TABLE_NAME></r>") << QStringLiteral("SCHEMA_NAME")
        << QVariant(QStringLiteral("S"));
    // The cell's text is converted to match the field's type: " 12 " is trimmed and stored as the
    // integer 12.
    QTest::newRow("integer field") << QByteArray("<r><SCHEMA_INDEX> 12 </SCHEMA_INDEX></r>")
                                   << QStringLiteral("SCHEMA_INDEX") << QVariant(12);
    // The cell is present, so the preset 4 is overwritten, and with 0 because the text is no
    // number.
    QTest::newRow("integer field, not a number") << QByteArray("<r><SCHEMA_INDEX>abc</SCHEMA_INDEX></r>")
                                                 << QStringLiteral("SCHEMA_INDEX") << QVariant(0);
    // An empty cell still counts as present and clears the field. Only a cell that is missing
    // altogether leaves the preset "S" in place.
    QTest::newRow("empty cell empties the field")
        << QByteArray("<r><SCHEMA_NAME/></r>") << QStringLiteral("SCHEMA_NAME") << QVariant(QString());
    // Cells are matched to properties by name, and every QObject has objectName, so inherited
    // properties must be kept out of the match.
    QTest::newRow("QObject's own property is no field")
        << QByteArray("<r><objectName>x</objectName></r>") << QStringLiteral("objectName")
        << QVariant(QString());
    QTest::newRow("unknown cells are ignored") << QByteArray("<r><COLOUR>red</COLOUR><SID>77</SID></r>")
                                               << QStringLiteral("SID") << QVariant(QStringLiteral("77"));
}

void TestRecords::paramsFromRow()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const auto params = ParamsVO::create();
    // These presets must come before setProperties(), which overwrites only the fields the row
    // names.
    params->setSCHEMA_NAME(QStringLiteral("S"));
    params->setSCHEMA_INDEX(4);
    params->setOWNER(QStringLiteral("preset"));
    params->setProperties(parseXml(row));
    // Reading by property name lets a single comparison serve text and integer fields alike.
    QCOMPARE(params->property(field.toUtf8().constData()), expected);
}

void TestRecords::fieldsNotifyOnlyOnChange_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("UserInfoVO") << QStringLiteral("UserInfoVO");
    QTest::newRow("ConnectionInfoVO") << QStringLiteral("ConnectionInfoVO");
    QTest::newRow("SchemaVO") << QStringLiteral("SchemaVO");
    QTest::newRow("ParamsVO") << QStringLiteral("ParamsVO");
}

void TestRecords::fieldsNotifyOnlyOnChange()
{
    QFETCH(QString, record);
    // A pointer to the common base is enough, because everything below goes through the
    // meta-object.
    QSharedPointer<QObject> object;
    if (record == QLatin1String("UserInfoVO")) {
        object = UserInfoVO::create();
    } else if (record == QLatin1String("ConnectionInfoVO")) {
        object = ConnectionInfoVO::create();
    } else if (record == QLatin1String("SchemaVO")) {
        object = SchemaVO::create();
    } else {
        object = ParamsVO::create();
    }
    const QMetaObject *meta = object->metaObject();
    // Begins after the inherited properties, so objectName is not tested. New fields are picked up
    // without a change here.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QVERIFY2(property.hasNotifySignal(), property.name());
        if (!property.isWritable()) {
            continue; // SUB_SCHEMAS: replaced by identity through its C++ setter
        }
        // This form of QSignalSpy takes the notify signal as a QMetaMethod, so the loop needs no
        // signal names.
        QSignalSpy spy(object.data(), property.notifySignal());
        const QVariant current = property.read(object.data());
        QVariant changed;
        switch (property.metaType().id()) {
        case QMetaType::QString:
            changed = current.toString() + QStringLiteral("x");
            break;
        case QMetaType::Bool:
            changed = !current.toBool();
            break;
        // Covers CONNECTION_ID, which is a double; adding 1 still gives a distinct value.
        case QMetaType::Double:
            changed = current.toDouble() + 1;
            break;
        // Anything that is not text, flag or double is treated as an integer. A writable field of
        // some other type would need its own case.
        default:
            changed = current.toInt() + 1;
            break;
        }
        // Three writes and one signal. A SCHEMA_INDEX of -1 is written as -1 (no change), then 0
        // (announced), then 0 again (no change).
        QVERIFY(property.write(object.data(), current));
        QVERIFY(property.write(object.data(), changed));
        QVERIFY(property.write(object.data(), changed));
        QVERIFY2(spy.count() == 1, property.name());
    }
}

static QStringList namesOf(const QList<WireField> &fields)
{
    QStringList names;
    for (const WireField &field : fields) {
        names.append(QString::fromUtf8(field.name));
    }
    return names;
}

void TestRecords::wireFieldsInFieldOrder()
{
    const auto connection = ConnectionInfoVO::create();
    // Chosen because default number formatting would turn it into an exponent such as 4e+09, which
    // the text check below rules out.
    connection->setCONNECTION_ID(4000000000.0);
    connection->setUSERGUID(-2);
    const QList<WireField> connectionFields = connection->wireFields();
    // Compares names as a list, so a field that is missing, added or moved fails. DB_TYPE_CD takes
    // part with its default although nothing set it.
    QCOMPARE(namesOf(connectionFields),
             QStringList({"CONNECTION_ID", "DB_TYPE_CD", "CONNECTION_NAME", "CONNECTION_DESCRIPTION",
                          "DB_HOST_NAME", "DB_PORT_ID", "DB_NAME", "DB_USER_NAME", "DB_USER_PASSWORD",
                          "CONNECTION_GROUP_NAME", "CONNECTION_ENV_CD", "DB_ACCESS_MODE_CD", "REPO_FILE_NAME",
                          "REPO_DATE_TIME", "DB_VERSION", "USERGUID"}));
    QCOMPARE(connectionFields.first().text, QStringLiteral("4000000000")); // whole number, no exponent
    QCOMPARE(connectionFields.first().kind, WireField::Kind::WholeNumber);
    QCOMPARE(connectionFields.at(1).text, QStringLiteral("ORA"));
    // The sign is kept in the text of a negative integer.
    QCOMPARE(connectionFields.last().text, QStringLiteral("-2"));
    QCOMPARE(connectionFields.last().kind, WireField::Kind::Integer);

    const auto params = ParamsVO::create();
    params->setQUERY_STRING(QStringLiteral("select 1 < 2"));
    const QList<WireField> paramsFields = params->wireFields();
    QCOMPARE(namesOf(paramsFields),
             QStringList({"CONNECTIONID",    "ACTION_NAME",        "OWNER",        "TABLE_NAME",
                          "CONSTRAINT_NAME", "INDEX_NAME",         "TRIGGER_NAME", "VIEW_NAME",
                          "MVIEW_NAME",      "SEQUENCE_NAME",      "TYPE_NAME",    "FUNCTION_NAME",
                          "PROCEDURE_NAME",  "DATABASE_LINK_NAME", "USER_NAME",    "OBJECT_TYPE_NAME",
                          "PACKAGE_NAME",    "PACKAGE_BODY_NAME",  "QUERY_STRING", "SCHEMA_NAME",
                          "SYNONYM_NAME",    "SCHEMA_INDEX",       "TABLE_SPACE",  "DIRECTORY_NAME",
                          "PROFILE_NAME",    "ROLE_NAME",          "SCREEN_ID",    "TYPE_BODY",
                          "CONSTRAINT_TYPE", "COLUMN_NAME",        "GROUP_NO",     "SID",
                          "USERGUID"}));
    // Positions count from 0, so 18 is QUERY_STRING and 21 is SCHEMA_INDEX; inserting a field
    // earlier in the list shifts them. The "<" is still raw here, so escaping is left to whoever
    // writes the XML.
    QCOMPARE(paramsFields.at(18).text, QStringLiteral("select 1 < 2"));
    // Never set in this test, so it shows the starting value -1 going out like any other number.
    QCOMPARE(paramsFields.at(21).text, QStringLiteral("-1"));
    QCOMPARE(paramsFields.at(21).kind, WireField::Kind::Integer);
    QCOMPARE(paramsFields.at(0).kind, WireField::Kind::Integer);
    QCOMPARE(paramsFields.at(1).kind, WireField::Kind::Text);
}

void TestRecords::recordListIsAWellBehavedModel()
{
    const QSharedPointer<RecordList> list = RecordList::create();
    // Stays attached for the whole test and checks the model's signals and indexes on each change,
    // reporting a broken rule as a test failure.
    QAbstractItemModelTester tester(list.data(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy counts(list.data(), &RecordList::countChanged);
    QCOMPARE(list->rowCount(), 0);
    // A row outside the list gives null, on an empty list as well.
    QVERIFY(!list->at(0));

    QSharedPointer<ConnectionInfoVO> first = ConnectionInfoVO::create();
    QSharedPointer<ConnectionInfoVO> second = ConnectionInfoVO::create();
    list->append(first);
    list->append(second);
    QCOMPARE(list->rowCount(), 2);
    // One count signal for each append.
    QCOMPARE(counts.count(), 2);

    // Delegates read the record itself under a lower-case role above Qt's own roles; nothing else.
    const int role = list->roleNames().key(QByteArrayLiteral("record"), -1);
    QVERIFY(role > Qt::UserRole);
    QCOMPARE(list->index(1).data(role).value<QObject *>(), second.data());
    QVERIFY(!list->index(1).data(Qt::DisplayRole).isValid());
    QVERIFY(!list->at(2) && !list->at(-1));
    QCOMPARE(list->itemAt<ConnectionInfoVO>(0), first.data());
    // Asking for the wrong record type gives null instead of a miscast pointer.
    QVERIFY(!list->itemAt<SchemaVO>(0));

    // A record taken out lives on after the list is cleared, and goes with its last holder.
    QSharedPointer<QObject> taken = list->shared(1);
    const QPointer<QObject> watched = second.data();
    // Gives up the test's own reference, leaving the list and taken as holders. The weak pointer
    // had to be set first, as second is empty from here on.
    second.reset();
    QObject *seenDuringReset = nullptr;
    // At this signal the rows must still be readable, so clear() has to announce the reset before
    // it drops the records. Otherwise at(1) would already be null.
    const auto check = connect(list.data(), &QAbstractItemModel::modelAboutToBeReset, this,
                               [&] { seenDuringReset = list->at(1); });
    list->clear();
    disconnect(check);
    QCOMPARE(seenDuringReset, watched.data());
    QCOMPARE(list->rowCount(), 0);
    // Two appends and one clear make 3.
    QCOMPARE(counts.count(), 3);
    QVERIFY(watched);
    taken.reset();
    // With the last holder gone the record is destroyed, possibly later from the event loop, which
    // is why this waits instead of checking once.
    QTRY_VERIFY(!watched);

    // Clearing a list that is already empty announces no count change.
    list->clear();
    QCOMPARE(counts.count(), 3);
}

// None of these checks needs a display, so the test runs without a GUI application. The included
// moc output serves the class defined above.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
