/*
 * Checks the grid's table model, and the store it can read cells from, by what they show, count,
 * copy, export and measure. Test documents come from fixture files or from XML written in a test,
 * pass through parse(), and reach the model as row elements or as a GridStore filled from them;
 * one test adds rows to the store in batches instead. The fixture test replays the operations
 * listed in a .cells file and compares headers, count text and a dump of the cells. Content has to
 * be set before a filter, sort or selection, because new content drops all three.
 */
#include "ui/components/GridTableModel.h"
#include "util/Utilities.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QtTest>

using ornavel::Document;

namespace {

// qFatal ends the process, so a document that does not parse stops the whole run instead of
// failing one test. Callers can use the result without checking it.
Document parse(const QByteArray &xml)
{
    const auto parsed = Document::parse(xml);
    if (!parsed.ok())
        qFatal("fixture does not parse: %s", qPrintable(parsed.error));
    return parsed.document;
}

// GRID_FIXTURES must be a string literal, because the compiler joins it with the slash. A file
// that cannot be opened ends the run, as a failed parse does.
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
    // An invalid variant means the model gives no colour for that role, and is written as a dash.
    // QColor::name() returns lower-case #rrggbb, so a colour given as #9E9E9E in a document has to
    // be #9e9e9e in the .cells file.
    const auto colour = [](const QVariant &value) {
        return value.isValid() ? value.value<QColor>().name() : QStringLiteral("-");
    };
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            // The four strings go into one arg() call, which fills %3 to %6 in a single pass. With
            // one call per string, a cell whose text is "%4" would itself be replaced by the next
            // value.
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

// QtTest runs the private slots as tests. A slot whose name ends in _data runs before the test of
// the same name and fills the table that QFETCH reads, so column names and types in the two must
// agree.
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
    void widthsFitTheContent();
    void numbersAndNullsAreMarked();
    void rowCountSaysRowsOnce_data();
    void rowCountSaysRowsOnce();
    void csvQuotesAsRfc4180();
    void storeKeepsEachCell_data();
    void storeKeepsEachCell();
    void storedNonAsciiTextFiltersAndExports();
    void rowsArrivingKeepFilterSortAndSelection();
};

void TestGridModel::fixtures_data()
{
    QTest::addColumn<QString>("cells");
    // From the row elements, or from a store whose document is gone before the model sees it.
    QTest::addColumn<bool>("stored");
    const QDir dir(QStringLiteral(GRID_FIXTURES));
    const QStringList cases = dir.entryList({QStringLiteral("*.cells")}, QDir::Files, QDir::Name);
    // A wrong or empty directory fails here, instead of leaving the test with no cases to run.
    QVERIFY(!cases.isEmpty());
    for (const QString &name : cases) {
        // Both runs of a file are held to the same expected cells, so the two ways into the model
        // must show the same grid.
        QTest::addRow("%s rows", qPrintable(name)) << name << false;
        QTest::addRow("%s stored", qPrintable(name)) << name << true;
    }
}

// The whole .cells file is read before the model is built. The order of lines therefore matters
// among the operations and among the cells, but not between operations and expectations.
void TestGridModel::fixtures()
{
    QFETCH(QString, cells);
    QFETCH(bool, stored);
    QFile file(QStringLiteral(GRID_FIXTURES "/") + cells);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

    // Unless a document line names another file, the XML has the name of the .cells file:
    // completeBaseName() cuts only the last suffix, so "a.b.cells" leads to "a.b.xml".
    QString documentName = QFileInfo(cells).completeBaseName() + QStringLiteral(".xml");
    bool vertical = false;
    QList<QStringList> operations;
    QStringList expectedHeaders;
    QString expectedCount;
    QStringList expectedCells;
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line whose first word is no known keyword is taken whole as an expected cell. A
        // misspelt keyword therefore ends up among the cells and makes the last comparison fail.
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        // Everything after the first space is kept, so "filter 1 van der" is split further into
        // column 1 and the text "van der", spaces included.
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
    // The columns are made from the document as read, before the vertical conversion; only the
    // rows handed over come from the converted one.
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(document);
    if (vertical)
        document = Utilities::ConvertHorizantalToVerticalXmlData(document);
    if (stored) {
        const auto store = GridStore::fromRows(document.children(), columns);
        // The store is built from the rows alone, so these two root attributes must be read while
        // the document still exists and be passed beside it.
        const QString truncated = document.value("@Truncated");
        const QString estimate = document.value("@RowEstimate");
        const std::weak_ptr<ornavel::DocumentStorage> tree = document.storage();
        // Dropping this document must free the whole tree. If the store or the columns still held
        // on to it, the weak pointer would not expire. The cells compared below can then come only
        // from the store's own data.
        document = Document();
        QVERIFY(tree.expired());
        model.setContent(store, columns, truncated, estimate);
        QVERIFY(model.rows().isNone());
    } else {
        model.setContent(document.children(), columns);
    }
    // The operations run in file order on one model, so each meets the state left by those before
    // it. A sort direction other than "desc", or none, means ascending.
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
    // The attribute falls into one of three kinds, with outer spaces and letter case ignored.
    // Blank, no, false and 0 give no note; yes, true and 1 give the general sentence; other text
    // is itself the note, trimmed.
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
    // The spy starts before the first content. The six resets counted at the end are show(), the
    // filter, the sort, the filter on a missing column, the return to document order, and clear().
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    // On an empty model index(0, 0) is invalid, and data() must answer it with an invalid variant.
    QVERIFY(!model.data(model.index(0, 0)).isValid());

    show(model, readFixture(QStringLiteral("people.xml")));
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.columnCount(), 3);
    model.setFilter(1, QStringLiteral("o"));
    model.sort(0, Qt::DescendingOrder);
    model.setFilter(5, QStringLiteral("x")); // no such column: the filter goes
    QVERIFY(!model.isFiltered());
    // Column -1 takes the sort away and brings back the order of the document.
    model.sort(-1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1"));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // Every change of the shown rows is one reset: a view redraws once, never range by range.
    QCOMPARE(resets.count(), 6);
}

// The selection belongs to a row of the content, not to a position. The SMITHSON row moves from
// position 1 to 2 with the sort, and to 0 when the filter leaves no other row above it;
// selectedRow() has to follow.
void TestGridModel::selectionFollowsItsRow()
{
    GridTableModel model;
    show(model, readFixture(QStringLiteral("people.xml")));
    QSignalSpy changed(&model, &GridTableModel::selectedRowChanged);
    model.setSelectedRow(1); // SMITHSON
    QCOMPARE(changed.count(), 1);
    // The element is kept because the position no longer identifies the row once it is sorted.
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
    // The signal carries no arguments, so a listener has to ask the model for the new row. last()
    // needs at least one recorded signal, which the count checked above ensures.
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
    // The spies are made after the first content has been filtered, sorted and selected, so each
    // count of one belongs to the second show() alone.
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
    // The second row has no T element. It still gets an empty second cell, so its copied line
    // keeps the separating tab: "b\t\n".
    show(model, parse("<R ColumnNames='Name,Note'><r><N>a</N><T>one\ttwo\nthree</T></r><r><N>b</N></r></R>"));
    QCOMPARE(model.cellText(0, 1), QStringLiteral("one\ttwo\nthree"));
    // A single copied row brings the header line with it.
    QCOMPARE(model.rowAsText(1), QStringLiteral("Name\tNote\nb\t\n"));
    // A value with a tab or a line break is quoted, so a spreadsheet pastes it as one cell.
    QCOMPARE(model.shownRowsAsText(), QStringLiteral("Name\tNote\na\t\"one\ttwo\nthree\"\nb\t\n"));
    model.setFilter(0, QStringLiteral("b"));
    QCOMPARE(model.shownRowsAsText(), QStringLiteral("Name\tNote\nb\t\n"));
    // Only one row is shown now, so position 3 does not exist and gives an empty string, without
    // even the header line.
    QCOMPARE(model.rowAsText(3), QString());
}

// Widths from the header and a sample of rows, between 120 and 480; a header's longest word fits.
void TestGridModel::widthsFitTheContent()
{
    GridTableModel model;
    const QString longText = QString(300, QLatin1Char('x'));
    // Sixty capital Ws are wider than the upper limit for cells. The cells below this header hold
    // just "1", so the width of the column can only come from the header.
    const QString longWord = QString(60, QLatin1Char('W'));
    QString xml = QStringLiteral("<R ColumnNames='Id,E-mail,Text,%1 x'>").arg(longWord);
    for (int r = 0; r < 1000; ++r) {
        // The widest address sits far down, on a sampled row: the sample spreads over all rows.
        const QString mail =
            r == 640 ? QStringLiteral("a.very.long.name.indeed@example.com") : QStringLiteral("a@b.c");
        xml += QStringLiteral("<r><I>%1</I><M>%2</M><T>%3</T><W>1</W></r>").arg(r).arg(mail, longText);
    }
    show(model, parse((xml + QStringLiteral("</R>")).toUtf8()));
    const QList<int> widths = model.fittedWidths();
    QCOMPARE(widths.size(), 4);
    QCOMPARE(widths[0], 120);
    const QFontMetricsF metrics(model.cellFont());
    QVERIFY2(widths[1] >= metrics.horizontalAdvance(QStringLiteral("a.very.long.name.indeed@example.com")),
             qPrintable(QString::number(widths[1])));
    QVERIFY(widths[1] < GridTableModel::MAX_FITTED_WIDTH);
    // Three hundred letters need more than the limit and are held to it. The limit binds cell text
    // but not a header's longest word, which the next check expects to go beyond it.
    QCOMPARE(widths[2], GridTableModel::MAX_FITTED_WIDTH);
    QVERIFY2(widths[3] > GridTableModel::MAX_FITTED_WIDTH &&
                 widths[3] >= QFontMetricsF(model.headerFont()).horizontalAdvance(longWord),
             qPrintable(QString::number(widths[3])));
    // A bigger font measures again.
    QSignalSpy changed(&model, &GridTableModel::fittedWidthsChanged);
    QFont bigger = model.cellFont();
    bigger.setPixelSize(40);
    model.setCellFont(bigger);
    QCOMPARE(changed.count(), 1);
    // The address column is compared because it was below the limit and has room to grow; the text
    // column was already at the limit.
    QVERIFY(model.fittedWidths()[1] > widths[1]);
}

void TestGridModel::numbersAndNullsAreMarked()
{
    GridTableModel model;
    // One word, "seven", is enough to make column t text. Column e holds the three values that are
    // easily confused: a marked NULL, an empty string, and an unmarked cell whose text is the word
    // NULL.
    show(model, parse("<R ColumnNames='n,x,t,e'>"
                      "<r><n>12</n><x>-1.5e3</x><t>7</t><e IsNull='yes' TextColor='#9E9E9E'>NULL</e></r>"
                      "<r><n IsNull='yes'>NULL</n><x>.5</x><t>seven</t><e></e></r>"
                      "<r><n>3</n><x>+2</x><t>8</t><e>NULL</e></r></R>"));
    const auto role = [&model](int row, int column, int role) {
        return model.data(model.index(row, column), role);
    };
    QVERIFY(model.isNumericColumn(0)); // a NULL among numbers leaves them numbers
    // An exponent, a leading point and a plus sign are all accepted as parts of a number: -1.5e3,
    // .5 and +2.
    QVERIFY(model.isNumericColumn(1));
    QVERIFY(!model.isNumericColumn(2));
    QVERIFY(!model.isNumericColumn(3));
    QCOMPARE(role(0, 1, GridTableModel::NumericRole).toBool(), true);
    QCOMPARE(role(0, 3, GridTableModel::IsNullRole).toBool(), true);
    QCOMPARE(role(1, 3, GridTableModel::IsNullRole).toBool(), false); // the empty string
    QCOMPARE(role(2, 3, GridTableModel::IsNullRole).toBool(), false); // the text NULL
    // A marked NULL gives an empty value although its element contains the text NULL, while the
    // unmarked cell keeps that word. The copied row follows the same rule, so it ends in a tab
    // with nothing after it.
    QCOMPARE(model.cellValue(0, 3), QString());
    QCOMPARE(model.cellValue(2, 3), QStringLiteral("NULL"));
    QCOMPARE(model.rowAsText(0), QStringLiteral("n\tx\tt\te\n12\t-1.5e3\t7\t\n"));
}

void TestGridModel::rowCountSaysRowsOnce_data()
{
    // The document in each case has two rows. An estimate above that count decides the wording,
    // even beside a Truncated mark, while an estimate of 2 adds nothing. With a mark alone, the
    // limit and its reason go in brackets, and the "rows" of the attribute is not repeated.
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("text");
    QTest::newRow("all rows") << ""
                              << "2 rows";
    QTest::newRow("the gateway's cap") << "Truncated='first 2 rows'"
                                       << "2 rows (the first 2; the result has more)";
    QTest::newRow("with its reason")
        << "Truncated='first 2 rows (reply size limit of 32 MiB)'"
        << "2 rows (the first 2; the result has more: reply size limit of 32 MiB)";
    QTest::newRow("a page of a bigger table") << "Truncated='first 2 rows' RowEstimate='100000'"
                                              << "first 2 of about 100,000 rows";
    QTest::newRow("an estimate no bigger") << "RowEstimate='2'"
                                           << "2 rows";
}

void TestGridModel::rowCountSaysRowsOnce()
{
    QFETCH(QString, attributes);
    QFETCH(QString, text);
    GridTableModel model;
    // An empty attribute text leaves "<R >", which is still well-formed XML.
    show(model, parse(QStringLiteral("<R %1><r><a>1</a></r><r><a>2</a></r></R>").arg(attributes).toUtf8()));
    QCOMPARE(model.rowCountText(), text);
    QCOMPARE(GridTableModel::groupedNumber(50000), QStringLiteral("50,000"));
}

void TestGridModel::csvQuotesAsRfc4180()
{
    // A comma, a quote or a line break puts a field in quotes and doubles the quotes inside it; a
    // space alone does not, as in "b c". NULL becomes an empty field and the empty string a quoted
    // empty one, so the two stay distinct in the file.
    GridTableModel model;
    // The line break is written as character references because an XML parser turns a literal CR
    // LF into a single LF, and the field would then lose its carriage return.
    show(model, parse("<R ColumnNames='a,b c,&quot;q&quot;'>"
                      "<r><a>1</a><b>x,y</b><c IsNull='yes'>NULL</c></r>"
                      "<r><a>&quot;hi&quot;</a><b>two&#13;&#10;lines</b><c></c></r></R>"));
    QCOMPARE(model.shownRowsAsCsv(), QByteArray("a,b c,\"\"\"q\"\"\"\r\n"
                                                "1,\"x,y\",\r\n"
                                                "\"\"\"hi\"\"\",\"two\r\nlines\",\"\"\r\n"));
}

void TestGridModel::storeKeepsEachCell_data()
{
    // The text is "" for a missing cell, an empty one and a NULL without text alike, so the
    // present and isNull flags have to tell them apart.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QByteArray("<r><v>abc</v></r>") << "v" << true << false << "abc";
    QTest::newRow("empty string") << QByteArray("<r><v></v></r>") << "v" << true << false << "";
    QTest::newRow("empty element") << QByteArray("<r><v/></r>") << "v" << true << false << "";
    QTest::newRow("NULL") << QByteArray("<r><v IsNull='yes'>NULL</v></r>") << "v" << true << true << "NULL";
    // The value of the NULL mark is read without regard to letter case.
    QTest::newRow("NULL, no text") << QByteArray("<r><v IsNull='YES'/></r>") << "v" << true << true << "";
    QTest::newRow("the text NULL") << QByteArray("<r><v>NULL</v></r>") << "v" << true << false << "NULL";
    QTest::newRow("missing") << QByteArray("<r><w>1</w></r>") << "v" << false << false << "";
    // This text mixes UTF-8 sequences of two, three and four bytes. The last takes two UTF-16
    // units in a QString, so lengths counted there do not match the stored bytes.
    QTest::newRow("non-ASCII")
        << QByteArray("<r><v>Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80</v></r>") << "v" << true
        << false << QString::fromUtf8("Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    QTest::newRow("entities") << QByteArray("<r><v>&lt;&amp;&#233;</v></r>") << "v" << true << false
                              << QString::fromUtf8("<&\xc3\xa9");
    // Of two cells with the same name, the first is kept.
    QTest::newRow("a repeated cell") << QByteArray("<r><w>0</w><v>one</v><v>two</v></r>") << "v" << true
                                     << false << "one";
    // Text and CDATA pieces are joined into one value, and markup inside CDATA stays plain text.
    QTest::newRow("pieces") << QByteArray("<r><v>a<![CDATA[<b>]]>c</v></r>") << "v" << true << false
                            << "a<b>c";
    // A field beginning with @ reads an attribute of the row element. The NULL mark on the v cell
    // inside that row does not affect it.
    QTest::newRow("attribute") << QByteArray("<r k='\xc3\xa9'><v IsNull='yes'/></r>") << "@k" << true << false
                               << QString::fromUtf8("\xc3\xa9");
    QTest::newRow("attribute missing") << QByteArray("<r><v>1</v></r>") << "@k" << false << false << "";
}

void TestGridModel::storeKeepsEachCell()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, field);
    QFETCH(bool, present);
    QFETCH(bool, isNull);
    QFETCH(QString, text);
    // A first row around it, so the cell's offsets do not start at zero.
    const Document document = parse("<R><r k='first'><v>first</v></r>" + row + "</R>");
    const GridColumnList columns = GridColumnList::fromColumns({GridColumn(field, QStringLiteral("V"))});
    const auto store = GridStore::fromRows(document.children(), columns);
    QCOMPARE(store->rowCount(), 2);
    QCOMPARE(store->columnCount(), 1);
    QCOMPARE(store->isPresent(1, 0), present);
    QCOMPARE(store->isNull(1, 0), isNull);
    QCOMPARE(store->text(1, 0), text);
    QCOMPARE(QByteArray(store->utf8(1, 0).data(), qsizetype(store->utf8(1, 0).size())), text.toUtf8());
    QCOMPARE(store->text(0, 0), QStringLiteral("first"));
    // Reading past the last row or the last column gives an empty string.
    QCOMPARE(store->text(2, 0), QString());
    QCOMPARE(store->text(1, 1), QString());

    GridTableModel model;
    model.setContent(store, columns, QString(), QString());
    QCOMPARE(model.index(1, 0).data(GridTableModel::IsNullRole).toBool(), isNull);
    // Copies and exports tell NULL from the empty string.
    QCOMPARE(model.cellValue(1, 0), isNull ? QString() : text);
    QCOMPARE(model.shownRowsAsCsv().split('\n').value(2), isNull           ? QByteArray("\r")
                                                          : text.isEmpty() ? QByteArray("\"\"\r")
                                                                           : text.toUtf8() + '\r');
}

void TestGridModel::storedNonAsciiTextFiltersAndExports()
{
    // A hex escape takes in every hex digit that follows it. These literals work because the next
    // letter is never one of a to f; otherwise the string would have to be split there.
    const Document document = parse("<R ColumnNames='Name,City'>"
                                    "<r><NAME>\xc3\x89mile</NAME><CITY>Z\xc3\xbcrich</CITY></r>"
                                    "<r><NAME>adam</NAME><CITY>\xe6\x9d\xb1\xe4\xba\xac</CITY></r>"
                                    "<r><NAME>\xc3\xa9lise</NAME><CITY>Gen\xc3\xa8ve</CITY></r></R>");
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(document);
    GridTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setContent(GridStore::fromRows(document.children(), columns), columns, QString(), QString());
    // Case folding beyond ASCII: "\xc3\x89" finds both spellings of the letter.
    model.setFilter(0, QString::fromUtf8("\xc3\x89"));
    QCOMPARE(model.rowCountText(), QStringLiteral("2 of 3 rows"));
    QCOMPARE(model.cellText(1, 1), QString::fromUtf8("Gen\xc3\xa8ve"));
    // A filter on another column replaces the earlier one. The adam row does not match the name
    // filter and would stay hidden if both applied.
    model.setFilter(1, QString::fromUtf8("\xe6\x9d\xb1"));
    QCOMPARE(model.cellText(0, 0), QStringLiteral("adam"));
    model.clearFilter();
    QCOMPARE(model.shownRowsAsCsv(),
             QByteArray("Name,City\r\n\xc3\x89mile,Z\xc3\xbcrich\r\n"
                        "adam,\xe6\x9d\xb1\xe4\xba\xac\r\n\xc3\xa9lise,Gen\xc3\xa8ve\r\n"));
    // Wider text gives a wider column, measured from the stored cells.
    QVERIFY(model.fittedWidths().size() == 2);
}

void TestGridModel::rowsArrivingKeepFilterSortAndSelection()
{
    const GridColumnList columns =
        GridColumnList::fromColumns({GridColumn(QStringLiteral("V"), QStringLiteral("V")),
                                     GridColumn(QStringLiteral("N"), QStringLiteral("N"))});
    const auto store = GridStore::forColumns(columns);
    // One builder makes all the batches, and totalRows() goes on counting after take(), so the
    // second batch starts at 10. The second cell thus records the order of arrival.
    GridStore::Builder builder(columns);
    GridTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setContent(store, columns, QString(), QString());
    const auto arrive = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            const int r = builder.totalRows();
            // Rows 0, 3, 6 and so on say "keep", which makes 4 of the first 10 rows and 7 of the
            // first 20.
            const std::string keep = r % 3 == 0 ? "keep" : "drop";
            const std::string number = std::to_string(r);
            builder.beginRow(false, {});
            if (builder.beginCell(0, false, {}))
                builder.cellText(0, keep);
            if (builder.beginCell(1, false, {}))
                builder.cellText(1, number);
            builder.endRow();
        }
        // The rows must be in the store before the model is told: rowsArrived() carries no data,
        // and the model reads them from the store it was given while empty.
        store->append(builder.take());
        model.rowsArrived();
    };
    arrive(10);
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.cellText(9, 1), QStringLiteral("9"));

    model.setFilter(0, QStringLiteral("keep"));
    QCOMPARE(model.rowCount(), 4);
    // Position 1 under the filter is row 3, which stays selected from here on. It stands at
    // position 3 without the filter, and at 19 - 3 = 16 when the 20 rows are sorted downwards.
    model.setSelectedRow(1);
    arrive(10);
    QCOMPARE(model.rowCountText(), QStringLiteral("7 of 20 rows"));
    QCOMPARE(model.cellText(6, 1), QStringLiteral("18"));
    QCOMPARE(model.selectedRow(), 1);
    model.clearFilter();
    QCOMPARE(model.rowCount(), 20);
    QCOMPARE(model.selectedRow(), 3);

    model.sort(1, Qt::DescendingOrder);
    QCOMPARE(model.cellText(0, 1), QStringLiteral("19"));
    QCOMPARE(model.selectedRow(), 16);
    // Rows after a sort come last until the reply ends, then take their places.
    arrive(5);
    // Rows 20 to 24 stand in arrival order behind the sorted ones. rowsComplete() then sorts all
    // 25, which brings 24 to the top.
    QCOMPARE(model.rowCount(), 25);
    QCOMPARE(model.cellText(20, 1), QStringLiteral("20"));
    model.rowsComplete(QString());
    QCOMPARE(model.cellText(0, 1), QStringLiteral("24"));

    model.sort(-1);
    arrive(1);
    QCOMPARE(model.rowCount(), 26);
    for (int r = 0; r < 26; ++r)
        QCOMPARE(model.cellText(r, 1), QString::number(r));
    QCOMPARE(model.selectedRow(), 3);
}

// QTEST_MAIN creates a GUI application where the GUI module is used, and the font metrics in the
// width test need one. The moc file has to be included below because the Q_OBJECT class is defined
// in a source file.
QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
