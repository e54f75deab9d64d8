#include "ui/components/GridTableModel.h"
#include "util/Utilities.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using ornavel::Document;

namespace {

Document parse(const QByteArray &xml)
{
    const auto parsed = Document::parse(xml);
    if (!parsed.ok())
        qFatal("fixture does not parse: %s", qPrintable(parsed.error));
    return parsed.document;
}

Document readFixture(const QString &name)
{
    QFile file(QStringLiteral(GRID_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return parse(file.readAll());
}

/// The shown cells as the fixture files write them: row,col|text|fg|bg|img.
QStringList dumpCells(const GridTableModel &model)
{
    const auto colour = [](const QVariant &value) {
        return value.isValid() ? value.value<QColor>().name() : QStringLiteral("-");
    };
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            out.append(QStringLiteral("%1,%2|%3|%4|%5|%6")
                           .arg(row)
                           .arg(column)
                           .arg(index.data(Qt::DisplayRole).toString(),
                                colour(index.data(Qt::ForegroundRole)),
                                colour(index.data(Qt::BackgroundRole)),
                                index.data(GridTableModel::ShowImageRole).toBool() ? QStringLiteral("1")
                                                                                   : QStringLiteral("0")));
        }
    }
    return out;
}

QStringList headersOf(const GridTableModel &model)
{
    QStringList out;
    for (int column = 0; column < model.columnCount(); ++column)
        out.append(model.headerData(column, Qt::Horizontal).toString());
    return out;
}

void show(GridTableModel &model, const Document &document)
{
    model.setContent(document.children(), Utilities::CreateGridCollumnsFromData(document));
}

} // namespace

class TestGridModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void truncationNote_data();
    void truncationNote();
    void tester();
    void selectionFollowsItsRow();
    void newContentDropsFilterSortAndSelection();
    void copyAsTabSeparatedText();
};

void TestGridModel::fixtures_data()
{
    QTest::addColumn<QString>("cells");
    const QDir dir(QStringLiteral(GRID_FIXTURES));
    const QStringList cases = dir.entryList({QStringLiteral("*.cells")}, QDir::Files, QDir::Name);
    QVERIFY(!cases.isEmpty());
    for (const QString &name : cases)
        QTest::newRow(qPrintable(name)) << name;
}

void TestGridModel::fixtures()
{
    QFETCH(QString, cells);
    QFile file(QStringLiteral(GRID_FIXTURES "/") + cells);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

    QString documentName = QFileInfo(cells).completeBaseName() + QStringLiteral(".xml");
    bool vertical = false;
    QList<QStringList> operations;
    QStringList expectedHeaders;
    QString expectedCount;
    QStringList expectedCells;
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (word == QLatin1String("document"))
            documentName = rest;
        else if (word == QLatin1String("vertical"))
            vertical = true;
        else if (word == QLatin1String("filter") || word == QLatin1String("sort") ||
                 word == QLatin1String("clearfilter"))
            operations.append(
                {word, rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1)});
        else if (word == QLatin1String("headers"))
            expectedHeaders = rest.split(QLatin1Char('|'));
        else if (word == QLatin1String("count"))
            expectedCount = rest;
        else
            expectedCells.append(line);
    }

    Document document = readFixture(documentName);
    GridTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(document);
    if (vertical)
        document = Utilities::ConvertHorizantalToVerticalXmlData(document);
    model.setContent(document.children(), columns);
    for (const QStringList &op : operations) {
        if (op[0] == QLatin1String("filter"))
            model.setFilter(op[1].toInt(), op[2]);
        else if (op[0] == QLatin1String("clearfilter"))
            model.clearFilter();
        else
            model.sort(op[1].toInt(),
                       op[2] == QLatin1String("desc") ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    QCOMPARE(headersOf(model), expectedHeaders);
    QCOMPARE(model.rowCountText(), expectedCount);
    QCOMPARE(dumpCells(model), expectedCells);
}

void TestGridModel::truncationNote_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("note");
    const QString generic = QStringLiteral("the server cut the result short");
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("blank") << QStringLiteral("  ") << QString();
    QTest::newRow("no") << QStringLiteral("no") << QString();
    QTest::newRow("FALSE") << QStringLiteral("FALSE") << QString();
    QTest::newRow("0") << QStringLiteral("0") << QString();
    QTest::newRow("yes") << QStringLiteral("yes") << generic;
    QTest::newRow("True") << QStringLiteral("True") << generic;
    QTest::newRow("1") << QStringLiteral(" 1 ") << generic;
    QTest::newRow("row cap") << QStringLiteral("first 50,000 rows") << QStringLiteral("first 50,000 rows");
    QTest::newRow("size cap") << QStringLiteral(" first 12,345 rows (reply size limit of 32 MiB) ")
                              << QStringLiteral("first 12,345 rows (reply size limit of 32 MiB)");
}

void TestGridModel::truncationNote()
{
    QFETCH(QString, attribute);
    QFETCH(QString, note);
    QCOMPARE(GridTableModel::truncationNote(attribute), note);
}

void TestGridModel::tester()
{
    GridTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());

    show(model, readFixture(QStringLiteral("people.xml")));
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.columnCount(), 3);
    model.setFilter(1, QStringLiteral("o"));
    model.sort(0, Qt::DescendingOrder);
    model.setFilter(5, QStringLiteral("x")); // no such column: the filter goes
    QVERIFY(!model.isFiltered());
    model.sort(-1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1"));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // Every change of the shown rows is one reset: a view redraws once, never range by range.
    QCOMPARE(resets.count(), 6);
}

void TestGridModel::selectionFollowsItsRow()
{
    GridTableModel model;
    show(model, readFixture(QStringLiteral("people.xml")));
    QSignalSpy changed(&model, &GridTableModel::selectedRowChanged);
    model.setSelectedRow(1); // SMITHSON
    QCOMPARE(changed.count(), 1);
    const Document selected = model.selectedElement();
    QCOMPARE(selected.childText("NAME"), QStringLiteral("SMITHSON"));

    model.sort(2, Qt::AscendingOrder); // sizes: "", -2.5, 9, ...
    QCOMPARE(model.selectedRow(), 2);
    QCOMPARE(model.selectedElement(), selected);
    model.setFilter(1, QStringLiteral("son"));
    QCOMPARE(model.selectedRow(), 0);
    model.setFilter(1, QStringLiteral("jones")); // hidden: no selection any more
    QCOMPARE(model.selectedRow(), -1);
    QVERIFY(model.selectedElement().isNone());
    QCOMPARE(changed.last().size(), 0);

    model.setSelectedRow(7);
    QCOMPARE(model.selectedRow(), -1);
}

void TestGridModel::newContentDropsFilterSortAndSelection()
{
    GridTableModel model;
    show(model, readFixture(QStringLiteral("people.xml")));
    model.setFilter(1, QStringLiteral("smith"));
    model.sort(2, Qt::DescendingOrder);
    model.setSelectedRow(0);
    QSignalSpy replaced(&model, &GridTableModel::contentReplaced);
    QSignalSpy selection(&model, &GridTableModel::selectedRowChanged);
    show(model, readFixture(QStringLiteral("colours.xml")));
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(selection.count(), 1);
    QVERIFY(!model.isFiltered());
    QCOMPARE(model.sortColumn(), -1);
    QCOMPARE(model.selectedRow(), -1);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.headers(), QStringList({"Name", "Owner", "Status"}));
    QCOMPARE(model.minimumWidths(), QList<int>({120, 120, 120}));
}

void TestGridModel::copyAsTabSeparatedText()
{
    GridTableModel model;
    show(model, parse("<R ColumnNames='Name,Note'><r><N>a</N><T>one\ttwo\nthree</T></r><r><N>b</N></r></R>"));
    QCOMPARE(model.cellText(0, 1), QStringLiteral("one\ttwo\nthree"));
    QCOMPARE(model.rowAsText(1), QStringLiteral("Name\tNote\nb\t\n"));
    QCOMPARE(model.shownRowsAsText(), QStringLiteral("Name\tNote\na\tone two three\nb\t\n"));
    model.setFilter(0, QStringLiteral("b"));
    QCOMPARE(model.shownRowsAsText(), QStringLiteral("Name\tNote\nb\t\n"));
    QCOMPARE(model.rowAsText(3), QString());
}

QTEST_GUILESS_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
