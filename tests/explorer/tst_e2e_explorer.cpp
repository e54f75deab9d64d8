/*
 * Drives the client through one session against a gateway process over a demo database. The
 * gateway and its data directory last for the whole run, from initTestCase() to cleanupTestCase(),
 * while settings and application are local to the single test. Its steps build on each other: the
 * login yields the connections, the first connection yields schema and rows, and the filtered,
 * selected row is what the DDL and INSERT steps act on. Waits for a reply mostly end on an open
 * message box too, so the comparison after them fails at once with the error text instead of
 * running into the timeout.
 */
#include "ExplorerTest.h"
#include "GatewayProcess.h"
#include "settings/ViewNames.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QGuiApplication>
#include <QQuickStyle>

using namespace guitest;
using namespace explorertest;

// The real client against the real gateway over its demo database: log in, connect, pick the
// object type, see the objects, open a table's DDL and INSERT statement, filter and sort.
class tst_e2e_explorer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void browseTheDemoShop();

private:
    void settle();
    // Searches again on each call, so it needs m_window to be set; a null result means the item is
    // not there yet, which the callers wait out.
    QQuickItem *control(const char *name) const { return named(m_window, QLatin1String(name)); }

    // Declared before the gateway and so destroyed after it: the directory is removed only when
    // the gateway object is gone.
    QTemporaryDir m_data;
    gatewaytest::ServingGateway m_gateway;
    QString m_password;
    // Borrowed from the application that lives inside the test, hence null outside of it.
    QQuickWindow *m_window = nullptr;
};

void tst_e2e_explorer::initTestCase()
{
    // The demo data has to be set up before the gateway starts on the directory. An empty password
    // is the sign that the setup failed.
    QVERIFY(m_data.isValid());
    QString error;
    m_password = gatewaytest::setUpDemo(m_data.path(), &error);
    QVERIFY2(!m_password.isEmpty(), qPrintable(error));
    // Port 0 lets the system pick a free port, which the test then reads from port().
    QVERIFY(m_gateway.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--data"), m_data.path()}));
}

void tst_e2e_explorer::cleanupTestCase()
{
    QCOMPARE(m_gateway.stop(), 0);
}

/// Every data load asks for the object type's actions, which this gateway does not serve yet; its
/// fault box is closed so that the screen takes input again. Any other message stays and fails.
void tst_e2e_explorer::settle()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY_WITH_TIMEOUT(!model->showbusycursor(), 20000);
    const QStringList messages = openMessages();
    // The whole list is compared, so the expected fault together with a second message closes
    // nothing, and the check below fails showing both.
    if (messages ==
        QStringList{QStringLiteral("ERROR:Operation GetActions is not available on this gateway yet.")})
        closeAllBoxes();
    QCOMPARE(openMessages(), QStringList());
}

void tst_e2e_explorer::browseTheDemoShop()
{
    // Declared before the application, so the settings outlive it; the root is stored before the
    // application is built.
    IsolatedSettings settings;
    QVERIFY(settings.isValid());
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(m_gateway.port());
    IsolatedSettings::storeRoot(root);
    ORNAVEL application(QUrl(root + QLatin1Char('/')));
    QVERIFY(application.start());
    m_window = application.window();
    m_window->resize(1280, 800);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QTRY_VERIFY(model->IsInternetConnectionAvailable());
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::LoginDialog);

    typeInto(findShown(m_window, "txtUserName"), QStringLiteral("demo"));
    typeInto(findShown(m_window, "txtPassword"), m_password);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(
        (model->CONNECTIONS() && model->CONNECTIONS()->count() > 0) || !openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages(), QStringList());
    QTRY_VERIFY(!model->showbusycursor());

    // What a Connect of the demo profile does.
    model->setCONNECTION_VO(model->CONNECTIONS()->shared(0).objectCast<ConnectionInfoVO>());
    // Has to be set before the schema request: the explorer loads its rows on opening only when
    // this flag is set.
    model->setIS_REFRESH_DATA(true);
    Utilities::getDefaultSchema();
    QTRY_VERIFY_WITH_TIMEOUT(
        model->CURRENT_VIEW() == ViewNames::DatabaseExplorerDialog || !openMessages().isEmpty(), 20000);
    QCOMPARE(openMessages(), QStringList());
    DatabaseExplorerComponent *explorer = application.dialogUtils()->dlgDatabaseExplorerView();
    GridTableModel *grid = explorer->gridModel();
    QTRY_VERIFY_WITH_TIMEOUT(grid->rowCount() > 0, 20000);
    settle();
    QCOMPARE(explorer->schemaNames(), QStringList{QStringLiteral("main")});

    // The views of the shop, then back to its tables.
    const auto typeIndexOf = [model](const QString &objectType) {
        // Looks in the category selected at the time of the call. The result is -1 for an unknown
        // type as well as for a missing list.
        const RecordList *types = model->SELECTED_SCHEMA_SYS_OBJECT()->SUB_SCHEMAS();
        for (int i = 0; types && i < types->count(); ++i) {
            if (types->itemAt<SchemaVO>(i)->OBJECT_TYPE_NAME() == objectType)
                return i;
        }
        return -1;
    };
    const int views = typeIndexOf(QStringLiteral("VIEW"));
    const int tables = typeIndexOf(QStringLiteral("TABLE"));
    // Checked before the indexes are used, as -1 would read outside objectTypeNames(), which runs
    // parallel to the type list.
    QVERIFY(views >= 0 && tables >= 0);
    choose(m_window, "btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
           explorer->objectTypeNames()[views]);
    // Waits for a column of the new type, since a row count above zero would also be met by the
    // table rows still in the grid.
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("VIEW_NAME"), 20000);
    settle();
    choose(m_window, "btnSelectedSchemaObjectsCalloutButton", "lstSelectedSchemaObjects",
           explorer->objectTypeNames()[tables]);
    QTRY_VERIFY_WITH_TIMEOUT(!grid->rows().isEmpty() && grid->rows().at(0).hasValue("TABLE_NAME"), 20000);
    settle();
    QTRY_VERIFY(gridCell(m_window, 0, 0));
    int tableColumn = -1;
    for (int c = 0; c < grid->columns().size(); ++c) {
        if (grid->columns().at(c).dataField() == QLatin1String("TABLE_NAME"))
            tableColumn = c;
    }
    QVERIFY(tableColumn >= 0);

    // Filter on the table name, then sort it both ways.
    choose(m_window, "btnFilter", "lstGridColumnsList", grid->headers().at(tableColumn));
    typeInto(control("txtColumnFilter"), QStringLiteral("ORDER"));
    // The filter ignores case, so ORDER finds both lower-case names. They are sorted before the
    // comparison because their order in the grid is not fixed yet.
    QCOMPARE(grid->rowCount(), 2);
    QStringList names{grid->cellText(0, tableColumn), grid->cellText(1, tableColumn)};
    names.sort();
    QCOMPARE(names, QStringList({"order_lines", "orders"}));
    QCOMPARE(control("lblRowCount")->property("text").toString(),
             QStringLiteral("2 of %1 rows").arg(grid->totalRowCount()));
    // The names first differ after "order", with '_' against 's': ascending puts order_lines
    // first, and the second toggle turns that round.
    grid->toggleSort(tableColumn);
    QCOMPARE(grid->cellText(0, tableColumn), QStringLiteral("order_lines"));
    grid->toggleSort(tableColumn);
    QCOMPARE(grid->cellText(0, tableColumn), QStringLiteral("orders"));

    // The table's DDL and its INSERT statement, each back to the explorer as it was.
    typeInto(control("txtColumnFilter"), QStringLiteral("products"));
    QCOMPARE(grid->rowCount(), 1);
    // The drawn cell, once the table has laid out the narrowed rows.
    QTRY_COMPARE(gridCell(m_window, 0, tableColumn)
                     ? gridCell(m_window, 0, tableColumn)->property("display").toString()
                     : QString(),
                 QStringLiteral("products"));
    clickAt(m_window, gridCell(m_window, 0, tableColumn));
    QTRY_COMPARE(grid->selectedRow(), 0);
    QTRY_VERIFY(control("btnDDL") && control("btnDDL")->isEnabled());
    clickAt(m_window, control("btnDDL"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::DDLDialog || !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QTRY_VERIFY(control("txtDDLinfo"));
    // A failure prints the model's text, which tells a wrong reply from a text that did not reach
    // the control.
    QVERIFY2(
        control("txtDDLinfo")->property("text").toString().startsWith(QLatin1String("CREATE TABLE products")),
        qPrintable(model->DDL_INFO()));
    clickAt(m_window, findShown(m_window, "btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    // Filter and selection have survived the other screen, so the INSERT step below needs no new
    // click on the row.
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->selectedRow(), 0);

    QTRY_VERIFY(control("btnGenerateInsertStatement")->isEnabled());
    clickAt(m_window, control("btnGenerateInsertStatement"));
    QTRY_VERIFY_WITH_TIMEOUT(model->CURRENT_VIEW() == ViewNames::GenerateInsertStatementDialog ||
                                 !openMessages().isEmpty(),
                             20000);
    QCOMPARE(openMessages(), QStringList());
    QTRY_VERIFY(control("txtGeneratedInsertStatement"));
    QVERIFY2(control("txtGeneratedInsertStatement")
                 ->property("text")
                 .toString()
                 .startsWith(QLatin1String("INSERT INTO \"main\".\"products\"")),
             qPrintable(model->GENERATED_INSERT_STATEMENT()));
    clickAt(m_window, findShown(m_window, "btnBack"));
    QTRY_COMPARE(model->CURRENT_VIEW(), ViewNames::DatabaseExplorerDialog);
    QTRY_VERIFY(!model->showbusycursor());
    closeAllBoxes();
    // The window goes with the application at the end of this function, so the pointer must not
    // outlive it.
    m_window = nullptr;
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The style takes effect only when it is set before the first Qt Quick Controls type is
    // loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_e2e_explorer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_explorer.moc"
