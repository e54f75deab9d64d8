/*
 * Puts fixed sample data into the shared model and opens the database explorer or the DDL screen
 * on it, ready to be photographed. A caller passes one of the strings from names() to arrange(),
 * which refills the model through fillModel(), lets the navigator show the screen and then sets
 * its search bar or schema list as the shot needs. The model is a singleton, so whatever is stored
 * here stays for the shots that follow.
 */
#pragma once

#include "model/ORNAVELMODEL.h"
#include "ui/views/DatabaseExplorerComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QQuickItem>
#include <QStringList>
#include <QTest>

/// The explorer's shots: coloured rows and image marks, an open chooser, a filtered grid with a
/// selected row, and the DDL screen. The model is filled as a connect and a data load would.
namespace explorershots {

// arrange() compares against these same strings, so a name changed here must change there too.
// "explorer" has no branch of its own and gets the plain grid.
inline QStringList names()
{
    return {QStringLiteral("explorer"), QStringLiteral("explorer-chooser"),
            QStringLiteral("explorer-filtered"), QStringLiteral("ddl")};
}

/// `cut`: the reply says the gateway cut it, with the longest note it writes.
inline void fillModel(bool cut = false)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document schemas =
        ornavel::Document::parse(
            "<R><L><S Name='main' Value='0'/><S Name='inventory' Value='1'/><S Name='archive' Value='2'/></L>"
            "<C Name='Tables'><T Name='Table' ObjectTypeName='TABLE' IsDeatilViewEnabled='yes' "
            "IsShowDDLEnabled='yes' IsGenerateInst='yes'/><T Name='View' ObjectTypeName='VIEW'/></C></R>")
            .document;
    const QSharedPointer<RecordList> list = RecordList::create();
    // The root's first child is the L element, so this walks main, inventory and archive in that
    // order; main is therefore the entry that shared(0) selects below.
    for (ornavel::Document s = schemas.firstChild().firstChild(); s; s = s.nextSibling()) {
        const QSharedPointer<SchemaVO> schema = SchemaVO::create();
        schema->SetSchemaProperties(s);
        list->append(schema);
    }
    const QSharedPointer<RecordList> categories = RecordList::create();
    const QSharedPointer<SchemaVO> category = SchemaVO::create();
    category->SetSchemaProperties(schemas.child("C"));
    categories->append(category);
    model->setSCHEMAS_LIST(list);
    model->setSELECTED_SCHEMA(list->shared(0).objectCast<SchemaVO>());
    model->setSCHEMAS(categories);
    model->setSELECTED_SCHEMA_SYS_OBJECT(category);
    model->setSELECTED_SCHEMA_OBJECT(category->SUB_SCHEMAS()->shared(0).objectCast<SchemaVO>());

    QByteArray rows = cut ? "<R ColumnNames='Table,Owner,Rows,Indexed' "
                            "Truncated='first 40 rows (reply size limit of 32 MiB)'>"
                          : "<R ColumnNames='Table,Owner,Rows,Indexed'>";
    // Odd rows belong to Smith or blacksmith, 20 of the 40, so the filter text "smith" meets both
    // a capital letter and a match inside a word.
    const char *owners[] = {"app", "Smith", "reporting", "blacksmith"};
    for (int i = 0; i < 40; ++i) {
        // The tag stays open while attributes are added; the bracket closing it comes with
        // TABLE_NAME. Rows 2, 9, 16 and so on get a background, rows 4, 9, 14 and so on the image
        // mark, so row 9 has both.
        QByteArray row = "<r";
        if (i % 7 == 2)
            row += " BackColor='#fff3c4'";
        if (i % 5 == 4)
            row += " ValueIsImage='yes'";
        // The cells follow the order of ColumnNames. The row count looks scattered but is the same
        // on every run: i = 1 gives 2919, i = 2 gives 15838 % 5000 = 838.
        row += "><TABLE_NAME" + QByteArray(i % 6 == 1 ? " TextColor='#c62828'" : "") + ">table_" +
               QByteArray::number(i) + "</TABLE_NAME><OWNER>" + owners[i % 4] + "</OWNER><ROWS>" +
               QByteArray::number((i * 7919) % 5000) + "</ROWS><INDEXED>" + QByteArray(i % 2 ? "1" : "0") +
               "</INDEXED></r>";
        rows += row;
    }
    const ornavel::Document data = ornavel::Document::parse(rows + "</R>").document;
    model->setIS_REFRESH_DATA(false);
    // The grid takes the r elements alone, while the columns are built from the whole document,
    // whose root carries ColumnNames.
    model->setDATABASE_EXPLORER_GRID_DATA(data.children());
    model->setDATABASE_EXPLORER_GRID_COLLUMNS(Utilities::CreateGridCollumnsFromData(data));
    model->setDDL_INFO(
        QStringLiteral("CREATE TABLE \"orders\" (\n    \"id\" INTEGER PRIMARY KEY,\n"
                       "    \"customer_id\" INTEGER NOT NULL REFERENCES \"customers\"(\"id\"),\n"
                       "    \"placed_at\" TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                       "    \"total\" NUMERIC(12, 2)\n);\n"
                       "CREATE INDEX \"orders_customer\" ON \"orders\" (\"customer_id\");"));
}

/// Arranges one of the shots named by names().
inline void arrange(const QString &screen, DialogUtils *navigator)
{
    fillModel(screen == QLatin1String("explorer-filtered"));
    if (screen == QLatin1String("ddl")) {
        // The row is stored before the view opens, and its table name matches the one in the DDL
        // text.
        ORNAVELMODEL::getInstance()->setSELECTED_ROW(
            ornavel::Document::parse("<Row><TABLE_NAME>orders</TABLE_NAME></Row>").document);
        navigator->DisplayDDLView();
        return;
    }
    navigator->DisplayDatabaseExplorerView();
    DatabaseExplorerComponent *explorer = navigator->dlgDatabaseExplorerView();
    auto *button = explorer->view()->findChild<QQuickItem *>(QStringLiteral("btnAllSchemaCalloutButton"));
    QObject *popup = button ? button->property("popup").value<QObject *>() : nullptr;
    if (screen != QLatin1String("explorer-chooser") && popup) {
        // The list of the chooser shot stays open on the same screen until closed.
        QMetaObject::invokeMethod(popup, "close");
        // Closing runs a transition, so the list can still be visible after the call returns. A
        // timeout only warns, and the shot is taken anyway.
        if (!QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }))
            qWarning("the schema list did not close");
    }
    if (screen == QLatin1String("explorer-filtered")) {
        explorer->gridSearchBar()->chooseColumn(1);
        explorer->gridSearchBar()->setText(QStringLiteral("smith"));
        explorer->gridModel()->setSelectedRow(1);
    } else if (screen == QLatin1String("explorer-chooser")) {
        if (popup) {
            QMetaObject::invokeMethod(popup, "open");
            if (!QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }))
                qWarning("the schema list did not open");
        }
    }
}

} // namespace explorershots
