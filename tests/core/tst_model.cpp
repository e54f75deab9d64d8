/*
 * Checks the model singleton through its getters, setters, change signals and Qt meta-object. The
 * field names in allFields() drive two tests: one compares them with the declared properties, the
 * other writes to the writable ones and counts signals. The remaining tests cover the single
 * instance, the path composed from the root, comparison by identity for documents and records, the
 * starting values and the reset. All of them work on the same process-wide model, so its state is
 * reset before each test, and signal spies are created only after a test's own preparation where
 * that preparation would be counted.
 */
#include "CoreTestSupport.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

#include <QtTest>

#include <stdexcept>

using ornavel::Document;
using ornavel::DocumentList;

// Qt Test runs the private slots as tests in declaration order. A slot ending in _data only fills
// the rows for the slot of the same name, and init() is a hook rather than a test.
class TestModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. Without it a
    // value written by one row would still be there for the next, and the expected signal counts
    // would depend on run order.
    void init() { ORNAVELMODEL::resetForTesting(); }

    void isOneInstance();
    void everyFieldIsObservable();
    void rootSetterComposesServicePath_data();
    void rootSetterComposesServicePath();
    void everyWritableFieldNotifiesOnlyOnChange_data();
    void everyWritableFieldNotifiesOnlyOnChange();
    void documentsAndListsNotifyByIdentity();
    void recordsNotifyByIdentityAndOutliveReplacement();
    void initialValuesTellNoneFromEmpty();
    void resetRestoresInitialValues();
};

void TestModel::isOneInstance()
{
    ORNAVELMODEL *first = ORNAVELMODEL::getInstance();
    QVERIFY(first);
    QCOMPARE(ORNAVELMODEL::getInstance(), first);

    // A marker that differs from the starting value. Finding it again at the end shows that the
    // failed construction neither replaced nor cleared the existing model.
    first->setDDL_INFO(QStringLiteral("kept"));
    QString message;
    try {
        // The constructor itself must throw once an instance exists. QFAIL leaves the function, so
        // the comparisons below are reached only by way of the exception.
        ORNAVELMODEL second;
        QFAIL("a second model was constructed");
    } catch (const std::logic_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message, QStringLiteral("Only one ModelLocator instance should be instantiated"));
    QCOMPARE(ORNAVELMODEL::getInstance(), first);
    QCOMPARE(first->DDL_INFO(), QStringLiteral("kept"));
}

// Every field of the model but the screens' visibility flags, in declaration order. Screens bind
// to these names, so they are checked letter for letter; the flags are checked against the
// navigator's screen table (tst_dialogutils).
static QStringList allFields()
{
    // Order matters as well as spelling, because everyFieldIsObservable() compares this list with
    // the declared properties position by position. A new field has to be inserted here at the
    // place where the model declares it.
    return {"WEB_SERVER_ROOT_PATH",
            "WEB_SERVER_PATH",
            "WEB_SERVER_APP_PATH",
            "WEB_SERVER_ENDPOINT_URI",
            "USER_INFO",
            "CONNECTION_VO",
            "CONNECTIONS",
            "DATABASE_TYPES",
            "SCHEMAS",
            "SCHEMAS_LIST",
            "SELECTED_SCHEMA",
            "SELECTED_SCHEMA_SYS_OBJECT",
            "SELECTED_SCHEMA_OBJECT",
            "SELECTED_ROW",
            "SELECTED_ACTION_NAME",
            "DATABASE_EXPLORER_GRID_DATA",
            "DATABASE_EXPLORER_GRID_COLLUMNS",
            "ACTIONS",
            "DB_MONITOR_ACTIONS",
            "DB_MONITOR_ACTION_OBJECT_TYPE",
            "DDL_INFO",
            "GENERATED_INSERT_STATEMENT",
            "DETAIL_VIEW_HEADER_RESULT",
            "DETAIL_VIEW_DATA_RESULT",
            "ACTIONS_RESULT",
            "SQL_EDITOR_RESULT",
            "DB_MONITOR_HEADER_RESULT",
            "DB_MONITOR_DATA_RESULT",
            "DB_MONITOR_DETAIL_VIEW_HEADER_RESULT",
            "DB_MONITOR_DETAIL_VIEW_DATA_RESULT",
            "DB_MONITOR_DETAIL_VIEW_SCREEN_NAME",
            "DB_MONITOR_SESSION_SELECTED_ROW",
            "CONTAINER_OBJECT",
            "CURRENT_VIEW",
            "SERVER_CHECK_RESULT",
            "showbusycursor",
            "busyShadeLifted",
            "IsInternetConnectionAvailable",
            "IS_REFRESH_DATA",
            "CONNECTED_USER_NAME",
            "CONNECTED_USER_ID",
            "ENABLE_DETAIL_VIEW",
            "ENABLE_DDL_VIEW",
            "IsIosDevice",
            "DATABASE_EXPLORER_GRID_MESSAGE",
            "LAST_REQUEST_FAILURE"};
}

void TestModel::everyFieldIsObservable()
{
    const QStringList fields = allFields();
    const QMetaObject *meta = ORNAVELMODEL::getInstance()->metaObject();
    QStringList declared;
    // Starting at propertyOffset() skips what is inherited, such as QObject's objectName, and
    // leaves the model's own properties in declaration order.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A binding needs a notify signal to follow a value, unless the property is constant and
        // so cannot change.
        QVERIFY2(property.hasNotifySignal() || property.isConstant(), property.name());
        const QString name = QString::fromLatin1(property.name());
        // Both ends of the name must match for it to be left out: IsLoginDialogVisible is dropped,
        // while IsIosDevice and IsInternetConnectionAvailable stay because they lack the suffix.
        if (!(name.startsWith(QLatin1String("Is")) && name.endsWith(QLatin1String("DialogVisible"))))
            declared.append(name);
    }
    QCOMPARE(declared, fields);
}

void TestModel::rootSetterComposesServicePath_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    const QString app = QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    // An empty root still yields the suffix alone, unlike a model whose root was never set, whose
    // path is empty.
    QTest::newRow("empty root") << QString() << app;
    QTest::newRow("host and port") << QStringLiteral("http://db.example:8085")
                                   << QStringLiteral("http://db.example:8085") + app;
    QTest::newRow("trailing slash is kept")
        << QStringLiteral("http://h/") << QStringLiteral("http://h/") + app;
    QTest::newRow("blanks are kept") << QStringLiteral(" http://h ") << QStringLiteral(" http://h ") + app;
}

void TestModel::rootSetterComposesServicePath()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Starts from a root that no row uses, so that the write under test is a real change in each
    // row, the empty one included.
    model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://before"));

    QString pathSeenByRootObserver;
    // Reads the path from inside the root's own signal. The setter must therefore have stored the
    // new path before it announces the root, or an observer of the root would read the old path.
    const auto connection = connect(model, &ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged, this,
                                    [&] { pathSeenByRootObserver = model->WEB_SERVER_PATH(); });
    QSignalSpy rootSpy(model, &ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged);
    QSignalSpy pathSpy(model, &ORNAVELMODEL::WEB_SERVER_PATHChanged);
    model->setWEB_SERVER_ROOT_PATH(root);
    // The lambda refers to local variables, so it is cut off once the observed write is done.
    disconnect(connection);

    QCOMPARE(model->WEB_SERVER_ROOT_PATH(), root);
    QCOMPARE(model->WEB_SERVER_PATH(), path);
    QCOMPARE(rootSpy.count(), 1);
    QCOMPARE(pathSpy.count(), 1);
    QCOMPARE(pathSeenByRootObserver, path);

    // Setting the same root again must announce neither field; both counts stay at 1.
    model->setWEB_SERVER_ROOT_PATH(root);
    QCOMPARE(rootSpy.count(), 1);
    QCOMPARE(pathSpy.count(), 1);
}

void TestModel::everyWritableFieldNotifiesOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("field");
    // Text, number and flag fields compare by value; documents, lists and the container by identity.
    // Records and record lists have C++ setters only and are covered below.
    const QMetaObject *meta = ORNAVELMODEL::getInstance()->metaObject();
    // Rows come from the same list as the declaration check, so a field added there is tested here
    // without further work.
    for (const QString &field : allFields()) {
        const QByteArray name = field.toLatin1();
        // An unknown name gives index -1 and an invalid property, which is not writable and so
        // gets no row. The comparison in everyFieldIsObservable() is what reports such a name.
        if (meta->property(meta->indexOfProperty(name.constData())).isWritable()) {
            QTest::newRow(name.constData()) << name;
        }
    }
}

// A value unlike the current one, of the property's type.
static QVariant differentValue(const QMetaProperty &property, const QVariant &current, QObject *someObject)
{
    // Custom types get their ids at registration, so they are compared with qMetaTypeId in a chain
    // of conditions.
    const int type = property.metaType().id();
    if (type == QMetaType::QString) {
        // Appending gives a different text whatever the current one is, so an empty field becomes
        // "x".
        return current.toString() + QStringLiteral("x");
    }
    if (type == QMetaType::Int) {
        return current.toInt() + 7;
    }
    if (type == QMetaType::Bool) {
        return !current.toBool();
    }
    if (type == QMetaType::QObjectStar) {
        return QVariant::fromValue(someObject);
    }
    if (type == qMetaTypeId<Document>()) {
        // A fresh parse is a new document, so it differs by identity from whatever the field
        // holds.
        return QVariant::fromValue(coretest::parseXml("<R a='1'/>"));
    }
    if (type == qMetaTypeId<DocumentList>()) {
        return QVariant::fromValue(coretest::parseXml("<R><r/></R>").children());
    }
    if (type == qMetaTypeId<GridColumnList>()) {
        return QVariant::fromValue(
            Utilities::CreateGridCollumnsFromData(coretest::parseXml("<R><r><A/></r></R>")));
    }
    // An invalid value marks a type with no branch above. The caller checks isValid(), so a
    // writable field of a new type fails the test until a branch is added for it.
    return {};
}

void TestModel::everyWritableFieldNotifiesOnlyOnChange()
{
    QFETCH(QByteArray, field);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QMetaObject *meta = model->metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty(field.constData()));
    QVERIFY2(property.isValid() && property.isWritable(), "no such writable field");
    auto spy = coretest::notifySpy(model, field.constData());
    QVERIFY2(spy, "the field has no change signal");

    QObject container;
    // The container is used just for the field that holds a QObject pointer; the other branches
    // ignore it.
    const QVariant value = differentValue(property, property.read(model), &container);
    QVERIFY(value.isValid());
    QVERIFY(property.write(model, value));
    QCOMPARE(spy->count(), 1);
    // Three writes, one signal: the new value counts, while writing back what was just read and
    // writing the same variant again do not. For documents and lists this also shows that a trip
    // through QVariant keeps their identity.
    QVERIFY(property.write(model, property.read(model)));
    QCOMPARE(spy->count(), 1);
    QVERIFY(property.write(model, value));
    QCOMPARE(spy->count(), 1);
}

void TestModel::documentsAndListsNotifyByIdentity()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QSignalSpy resultSpy(model, &ORNAVELMODEL::SQL_EDITOR_RESULTChanged);
    const QByteArray reply = "<Root ResultType='xml'><row><A>1</A></row></Root>";
    // Two separate parses of the same bytes give two documents, so both writes are announced and
    // the count reaches 2.
    model->setSQL_EDITOR_RESULT(coretest::parseXml(reply));
    model->setSQL_EDITOR_RESULT(coretest::parseXml(reply)); // equal content, a new reply
    QCOMPARE(resultSpy.count(), 2);
    model->setSQL_EDITOR_RESULT(model->SQL_EDITOR_RESULT());
    QCOMPARE(resultSpy.count(), 2);

    QSignalSpy actionsSpy(model, &ORNAVELMODEL::ACTIONSChanged);
    model->setACTIONS(DocumentList::createEmpty()); // a new empty list replaces the initial one
    QCOMPARE(actionsSpy.count(), 1);
    model->setACTIONS(model->ACTIONS());
    QCOMPARE(actionsSpy.count(), 1);

    QSignalSpy columnsSpy(model, &ORNAVELMODEL::DATABASE_EXPLORER_GRID_COLLUMNSChanged);
    model->setDATABASE_EXPLORER_GRID_COLLUMNS(GridColumnList::createEmpty());
    QCOMPARE(columnsSpy.count(), 1);
    model->setDATABASE_EXPLORER_GRID_COLLUMNS(model->DATABASE_EXPLORER_GRID_COLLUMNS());
    QCOMPARE(columnsSpy.count(), 1);
}

void TestModel::recordsNotifyByIdentityAndOutliveReplacement()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QSignalSpy spy(model, &ORNAVELMODEL::USER_INFOChanged);

    // An extra owner, so that replacing the record in the model does not end its life before the
    // checks below.
    QSharedPointer<UserInfoVO> held = model->USER_INFO()->sharedFromThis();
    QVERIFY(held);
    // QPointer owns nothing and turns null when the object is destroyed, which lets the test see
    // the moment the record goes away.
    QPointer<UserInfoVO> old = held.data();
    bool oldAliveWhileAnnounced = false;
    const auto connection = connect(model, &ORNAVELMODEL::USER_INFOChanged, this,
                                    [&] { oldAliveWhileAnnounced = !old.isNull(); });

    // Passing back the record already held is no change. The getter returns a plain pointer, and
    // sharedFromThis() turns it into shared ownership for the setter.
    model->setUSER_INFO(model->USER_INFO()->sharedFromThis());
    QCOMPARE(spy.count(), 0);

    const QSharedPointer<UserInfoVO> fresh = UserInfoVO::create();
    model->setUSER_INFO(fresh);
    disconnect(connection);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(model->USER_INFO(), fresh.data());
    QVERIFY(oldAliveWhileAnnounced);
    QVERIFY(!old.isNull()); // still held here

    // Released by its last holder, the replaced record goes away once the event loop runs.
    held.reset();
    // QTRY_VERIFY keeps the event loop turning while it waits. A plain QVERIFY would not give a
    // deferred deletion the chance to run.
    QTRY_VERIFY(old.isNull());

    // Lists of records are compared by identity as well: an equal new empty list notifies.
    QSignalSpy connectionsSpy(model, &ORNAVELMODEL::CONNECTIONSChanged);
    model->setCONNECTIONS(RecordList::create());
    QCOMPARE(connectionsSpy.count(), 1);
    model->setCONNECTIONS(model->CONNECTIONS()->sharedFromThis());
    QCOMPARE(connectionsSpy.count(), 1);
    // A null list is accepted, counts as a change from the empty one, and makes the getter return
    // null. Code that reads CONNECTIONS has to allow for that.
    model->setCONNECTIONS({});
    QCOMPARE(connectionsSpy.count(), 2);
    QVERIFY(!model->CONNECTIONS());
}

void TestModel::initialValuesTellNoneFromEmpty()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // None and empty are separate states: the grid data starts as none, while ACTIONS starts as a
    // list that exists and has no entries.
    QVERIFY(model->DATABASE_EXPLORER_GRID_DATA().isNone());
    QVERIFY(!model->ACTIONS().isNone());
    QVERIFY(model->ACTIONS().isEmpty());
    QVERIFY(!model->DATABASE_EXPLORER_GRID_COLLUMNS().isNone());
    QVERIFY(model->SELECTED_ROW().isEmpty());
    QVERIFY(!model->SELECTED_ROW().isNone());
    QVERIFY(model->DETAIL_VIEW_HEADER_RESULT().isEmpty());
    QVERIFY(model->DETAIL_VIEW_DATA_RESULT().isNone());
    QVERIFY(model->DB_MONITOR_SESSION_SELECTED_ROW().isNone());
    QVERIFY(model->CONNECTIONS() && model->CONNECTIONS()->isEmpty());
    QCOMPARE(model->USER_INFO()->USER_ID(), 0);
    QCOMPARE(model->CONNECTION_VO()->DB_TYPE_CD(), QStringLiteral("ORA"));
    QCOMPARE(model->SELECTED_SCHEMA_OBJECT()->SCHEMA_INDEX(), -1);
    // The path stays empty until the root setter runs, although the endpoint URI has its value
    // from the start.
    QCOMPARE(model->WEB_SERVER_PATH(), QString());
    QCOMPARE(model->WEB_SERVER_ENDPOINT_URI(), QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev"));
    QCOMPARE(model->DATABASE_EXPLORER_GRID_MESSAGE(), QStringLiteral("GRID MESSAGE : NO PREVILLAGE"));
    // The three selections are distinct records, not one shared record.
    QVERIFY(model->SELECTED_SCHEMA() != model->SELECTED_SCHEMA_OBJECT());
    QVERIFY(model->SELECTED_SCHEMA_SYS_OBJECT() != model->SELECTED_SCHEMA_OBJECT());
}

void TestModel::resetRestoresInitialValues()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Changes a text, a list, a flag and a value inside a record, so that the reset has each of
    // these kinds to restore.
    model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://h"));
    model->setDATABASE_EXPLORER_GRID_DATA(DocumentList::createEmpty());
    model->setIsLoginDialogVisible(true);
    model->USER_INFO()->setUSER_ID(9);
    // The spies start after the changes above, so they count only what the reset announces.
    QSignalSpy flagSpy(model, &ORNAVELMODEL::IsLoginDialogVisibleChanged);
    QSignalSpy pathSpy(model, &ORNAVELMODEL::WEB_SERVER_PATHChanged);
    QSignalSpy untouchedSpy(model, &ORNAVELMODEL::DDL_INFOChanged);
    bool pathFreshWhenFlagAnnounced = false;
    // The flag's observer reads a different field. It sees an empty path only if all values are
    // restored before the first signal goes out.
    const auto check = connect(model, &ORNAVELMODEL::IsLoginDialogVisibleChanged, this,
                               [&] { pathFreshWhenFlagAnnounced = model->WEB_SERVER_PATH().isEmpty(); });
    ORNAVELMODEL::resetForTesting();
    disconnect(check);
    QCOMPARE(model->WEB_SERVER_PATH(), QString());
    QVERIFY(model->DATABASE_EXPLORER_GRID_DATA().isNone());
    QVERIFY(!model->IsLoginDialogVisible());
    // The record is fetched from the model again, so the check holds whether the reset replaces
    // the record or refills it.
    QCOMPARE(model->USER_INFO()->USER_ID(), 0);
    // What changed is announced once, after every field is back; what did not is not announced.
    QCOMPARE(flagSpy.count(), 1);
    QCOMPARE(pathSpy.count(), 1);
    QCOMPARE(untouchedSpy.count(), 0);
    QVERIFY(pathFreshWhenFlagAnnounced);
}

// Runs on QCoreApplication, with no display needed. The moc output is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
