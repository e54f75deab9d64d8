/*
 * Checks that the search bar filters the model it is given only once a column is chosen, and that
 * it starts afresh when its grid, its model or the model's content is replaced. Both tests fill a
 * model with three small rows, drive the bar as a user would, and read the effect from the model's
 * row count.
 */
#include "ui/components/DatagridSearchBar.h"
#include "util/Utilities.h"

#include <QSignalSpy>
#include <QtTest>

using ornavel::Document;

namespace {

Document people()
{
    return Document::parse("<R ColumnNames='Id,Name'><r><ID>1</ID><NAME>Smith</NAME></r>"
                           "<r><ID>2</ID><NAME>Jones</NAME></r><r><ID>3</ID></r></R>")
        .document;
}

void show(GridTableModel &model, const Document &document)
{
    model.setContent(document.children(), Utilities::CreateGridCollumnsFromData(document));
}

} // namespace

class TestSearchBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingFiltersOnlyWithAColumn();
    void replacingAnInputResetsTheBar();
};

void TestSearchBar::typingFiltersOnlyWithAColumn()
{
    GridTableModel model;
    show(model, people());
    DatagridSearchBar bar;
    bar.setDatagridData(&model);
    QCOMPARE(bar.columns(), QStringList({"Id", "Name"}));

    // Without a column the text is remembered but hides nothing; choosing a column then empties
    // it.
    bar.setText(QStringLiteral("smi"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(bar.currentFilterString(), QStringLiteral("smi"));
    bar.chooseColumn(1);
    QCOMPARE(bar.text(), QString());
    QCOMPARE(bar.selectedColumnHeader(), QStringLiteral("Name"));
    bar.setText(QStringLiteral("  SMI "));
    QCOMPARE(bar.currentFilterString(), QStringLiteral("SMI"));
    QCOMPARE(model.rowCount(), 1);
    bar.setText(QStringLiteral("   "));
    QCOMPARE(model.rowCount(), 3);
    bar.setText(QStringLiteral("o"));
    QCOMPARE(model.rowCount(), 1); // Jones; the row without a name is hidden
    bar.chooseColumn(0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(bar.text(), QString());
    bar.setText(QStringLiteral("3"));
    QCOMPARE(model.rowCount(), 1);
    bar.clear();
    QCOMPARE(bar.Selected_Column(), -1);
    QCOMPARE(model.rowCount(), 3);
}

void TestSearchBar::replacingAnInputResetsTheBar()
{
    GridTableModel model;
    GridTableModel other;
    show(model, people());
    // Plain objects are enough here, as the checks concern only whether the bar is given the same
    // grid or another.
    QObject grid;
    QObject otherGrid;
    DatagridSearchBar bar;
    bar.setDatagrid(&grid);
    bar.setDatagridData(&model);
    QSignalSpy closes(&bar, &DatagridSearchBar::closePopupRequested);

    // A failed comparison in here leaves only the lambda, not the test.
    const auto filterSmith = [&] {
        bar.chooseColumn(1);
        bar.setText(QStringLiteral("smith"));
        QCOMPARE(model.rowCount(), 1);
    };
    filterSmith();
    bar.setDatagrid(&grid); // the same grid again: nothing happens
    bar.setDatagridData(&model);
    QCOMPARE(bar.Selected_Column(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(closes.count(), 0);

    bar.setDatagrid(&otherGrid);
    QCOMPARE(bar.Selected_Column(), -1);
    QCOMPARE(bar.text(), QString());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(closes.count(), 1);

    filterSmith();
    show(model, people()); // new rows and columns
    QCOMPARE(bar.Selected_Column(), -1);
    QCOMPARE(bar.currentFilterString(), QString());
    QCOMPARE(closes.count(), 2);

    // Another model: the old one no longer resets the bar.
    bar.setDatagridData(&other);
    // The new content comes before the choice of column, because replacing the content of the
    // bar's current model would clear that choice.
    show(other, people());
    bar.chooseColumn(1);
    show(model, people());
    QCOMPARE(bar.Selected_Column(), 1);
}

// This main creates no GUI application, so tests added here must not need fonts or windows.
QTEST_GUILESS_MAIN(TestSearchBar)
#include "tst_searchbar.moc"
