/*
 * Shows a CustomDataGrid in a phone-sized window and checks the cells it really builds, from their
 * properties and mouse handling down to the painted pixels. Each test parses a small XML table,
 * gives its rows and the columns derived from it to one GridTableModel, and then polls, because
 * the view builds its cells some time after the model changes. The helpers find cells by walking
 * the visual item tree. The window is new for each test while the engine and the model are shared,
 * so the model is emptied before each window is made.
 */
#include "ui/components/GridTableModel.h"
#include "util/Utilities.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ornavel::Document;

namespace {

// Keeps only the document of the parse result, so a typo in a test's XML is not reported here but
// shows up later as a missing cell.
Document parse(const QByteArray &xml)
{
    return Document::parse(xml).document;
}

// The Id equals the row index, so a cell's text tells which row it shows. Names repeat every 97
// rows: row 100 holds "name 3".
Document bigTable(int rows)
{
    QByteArray xml = "<R ColumnNames='Id,Name,Note'>";
    for (int i = 0; i < rows; ++i)
        xml += "<r><ID>" + QByteArray::number(i) + "</ID><NAME>name " + QByteArray::number(i % 97) +
               "</NAME><NOTE>n</NOTE></r>";
    return parse(xml + "</R>");
}

// Delegates belong to the table's content item, not to it as QObject children.
void collectCells(QQuickItem *item, QList<QQuickItem *> &out)
{
    for (QQuickItem *child : item->childItems()) {
        // A cell is recognised by its lblData label and collected as that label's parent. The
        // parent's visibility is tested, not the label's, because a cell that shows an image hides
        // its label and must still be found.
        if (child->objectName() == QLatin1String("lblData") && child->parentItem()->isVisible())
            out.append(child->parentItem());
        collectCells(child, out);
    }
}

// Walks the tree anew on each call. The view may drop or reuse delegates after a model change or a
// scroll, so the pointers should not be kept across one.
QList<QQuickItem *> cells(QQuickItem *grid)
{
    QList<QQuickItem *> out;
    collectCells(grid, out);
    return out;
}

// Looks at direct children only and returns null when none has the name.
QQuickItem *part(QQuickItem *cell, const char *name)
{
    for (QQuickItem *child : cell->childItems()) {
        if (child->objectName() == QLatin1String(name))
            return child;
    }
    return nullptr;
}

// Null until the view has built that cell, which is what the tests poll for before they touch its
// properties.
QQuickItem *cellAt(QQuickItem *grid, int row, int column)
{
    for (QQuickItem *cell : cells(grid)) {
        if (cell->property("row").toInt() == row && cell->property("column").toInt() == column)
            return cell;
    }
    return nullptr;
}

} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyGridSaysSo();
    void onlyVisibleCellsAreBuilt();
    void drawsColoursAndImages();
    void tapSelectsAndHeaderSorts();
    void separatorDragRaisesHeaderResizedOncePerRelease();
    void fewColumnsShareTheWidth();
    void rowsTakeTheHeightTheirTextNeeds();
    void renderedColoursAndMark();

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Outlives each window, since cleanup() destroys the window first; what one test sorts,
    // filters or selects would reach the next without the clear() in init().
    GridTableModel m_model;
    // Belongs to the window's item tree and is valid only between init() and cleanup().
    QQuickItem *m_grid = nullptr;
};

// Runs before init() loads the first QML: the style has to be chosen before any control is loaded,
// and the import path has to be known before Ornavel is imported.
void TestDataGrid::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
}

void TestDataGrid::init()
{
    m_model.clear();
    QQmlComponent component(&m_engine);
    // The QML is compiled from this text. The URL only names it in messages and serves as the base
    // for relative paths; nothing is read from it.
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Ornavel\n"
                      "ApplicationWindow { width: 360; height: 640; visible: true\n"
                      "  property alias grid: grd\n"
                      "  CustomDataGrid { id: grd; objectName: 'grdDisplay'; anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/tests/GridWindow.qml")));
    QObject *object = component.create();
    QVERIFY2(object, qPrintable(component.errorString()));
    // create() hands the object to the caller, and m_window owns it from here on.
    m_window.reset(qobject_cast<QQuickWindow *>(object));
    QVERIFY(m_window);
    m_grid = m_window->findChild<QQuickItem *>(QStringLiteral("grdDisplay"));
    QVERIFY(m_grid);
    m_grid->setProperty("model", QVariant::fromValue<QObject *>(&m_model));
    // Mouse events and grabbed images need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDataGrid::cleanup()
{
    m_window.reset();
    m_grid = nullptr;
}

void TestDataGrid::emptyGridSaysSo()
{
    auto *empty = m_grid->findChild<QQuickItem *>(QStringLiteral("lblEmptyGrid"));
    QVERIFY(empty);
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->property("text").toString(), QStringLiteral("No items in grid"));
    const Document doc = parse("<R><r><A>1</A></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(!empty->isVisible());
    // The rows stay in the model and only the filter hides them, so the message must follow the
    // rows shown, not the rows loaded.
    m_model.setFilter(0, QStringLiteral("nothing like it"));
    QTRY_VERIFY(empty->isVisible());
}

void TestDataGrid::onlyVisibleCellsAreBuilt()
{
    // 100000 rows of three columns would be 300000 cells if each one were built.
    const Document doc = bigTable(100000);
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 0, 0));
    // The limit of 200 leaves room for rows buffered outside the 640 pixel high window, yet is far
    // below the full number.
    QVERIFY2(cells(m_grid).size() < 200, qPrintable(QString::number(cells(m_grid).size())));
    QCOMPARE(cellAt(m_grid, 0, 0)->property("display").toString(), QStringLiteral("0"));
    // Scrolling to the end builds the last row, and still not all of them.
    auto *table = m_grid->findChild<QQuickItem *>(QStringLiteral("gridTable"));
    QVERIFY(table);
    // Until the content is higher than the view, the subtraction below would give zero or a
    // negative position, and nothing would scroll.
    QTRY_VERIFY(table->property("contentHeight").toReal() > table->height());
    // The largest scroll position is the content height less the visible height: 5000 of content
    // in a view of 600 ends at 4400.
    table->setProperty("contentY", table->property("contentHeight").toReal() - table->height());
    QTRY_VERIFY(cellAt(m_grid, 99999, 0));
    QVERIFY(cells(m_grid).size() < 200);
}

void TestDataGrid::drawsColoursAndImages()
{
    // The first row sets a background for the whole row and a text colour for one cell, in two
    // notations. The second asks for images: its value 1 becomes the mark, its value 2 does not.
    const Document doc = parse("<R ColumnNames='A,B'>"
                               "<r BackColor='#336699'><A TextColor='0xff0000'>red</A><B>plain</B></r>"
                               "<r ValueIsImage='yes' BackColor='#336699'><A>1</A><B>2</B></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    // Waits for the last cell of the table, so the others can be fetched below without a wait of
    // their own.
    QTRY_VERIFY(cellAt(m_grid, 1, 1));
    QQuickItem *red = cellAt(m_grid, 0, 0);
    QCOMPARE(red->property("color").value<QColor>(), QColor(0x33, 0x66, 0x99));
    auto *label = part(red, "lblData");
    QCOMPARE(label->property("color").value<QColor>(), QColor(0xff, 0, 0));
    QQuickItem *plain = cellAt(m_grid, 0, 1);
    // The text colour belongs to one cell and must not spread to its neighbour in the same row.
    QVERIFY(part(plain, "lblData")->property("color").value<QColor>() != QColor(0xff, 0, 0));

    QQuickItem *image = cellAt(m_grid, 1, 0);
    QVERIFY(part(image, "imgGreenLogo")->isVisible());
    QVERIFY(!part(image, "lblData")->isVisible());
    // A row of images ignores its BackColor.
    QVERIFY(image->property("color").value<QColor>() != QColor(0x33, 0x66, 0x99));
    QQuickItem *notImage = cellAt(m_grid, 1, 1);
    QVERIFY(!part(notImage, "imgGreenLogo")->isVisible());

    // The same delegates, given other cells, keep nothing of the colours or the image.
    const Document plainDoc =
        parse("<R ColumnNames='A,B'><r><A>x</A><B>y</B></r><r><A>1</A><B>2</B></r></R>");
    m_model.setContent(plainDoc.children(), Utilities::CreateGridCollumnsFromData(plainDoc));
    // Polls for the new text, not just for a cell, because the old delegate showing "red" may
    // still be in place. The null test covers the moment when neither is there.
    QTRY_COMPARE(cellAt(m_grid, 0, 0) ? cellAt(m_grid, 0, 0)->property("display").toString() : QString(),
                 QStringLiteral("x"));
    // Two rows by two columns; a delegate left visible from the earlier content would raise the
    // count.
    QCOMPARE(cells(m_grid).size(), 4);
    for (QQuickItem *cell : cells(m_grid)) {
        QVERIFY(cell->property("color").value<QColor>() != QColor(0x33, 0x66, 0x99));
        QVERIFY(!part(cell, "imgGreenLogo")->isVisible());
        QVERIFY(part(cell, "lblData")->property("color").value<QColor>() != QColor(0xff, 0, 0));
    }
}

void TestDataGrid::tapSelectsAndHeaderSorts()
{
    // The ids tell numeric order from text order: as numbers they sort 9, 10, 100, as text 10,
    // 100, 9. So 9 must come first ascending and 100 first descending.
    const Document doc = parse("<R ColumnNames='Id,Name'><r><ID>10</ID><N>b</N></r><r><ID>9</ID><N>a</N></r>"
                               "<r><ID>100</ID><N>c</N></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 1, 1));
    QQuickItem *cell = cellAt(m_grid, 1, 1);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    QCOMPARE(m_model.selectedRow(), 1);
    // The click fell on column 1 and column 0 is tested, so the whole row has to be marked.
    QTRY_VERIFY(cellAt(m_grid, 1, 0)->property("selected").toBool());
    QVERIFY(!cellAt(m_grid, 0, 0)->property("selected").toBool());

    auto *header = m_grid->findChild<QQuickItem *>(QStringLiteral("gridHeader"));
    QVERIFY(header);
    // 40 pixels in is well inside the first column and away from its separator, where a press
    // would begin a resize.
    const QPoint firstHeader = header->mapToScene(QPointF(40, header->height() / 2)).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, firstHeader);
    QCOMPARE(m_model.sortColumn(), 0);
    QVERIFY(!m_model.sortDescending());
    QTRY_COMPARE(cellAt(m_grid, 0, 0)->property("display").toString(), QStringLiteral("9"));
    QCOMPARE(m_model.selectedRow(), 0); // the selection moved with its row
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, firstHeader);
    QVERIFY(m_model.sortDescending());
    QTRY_COMPARE(cellAt(m_grid, 0, 0)->property("display").toString(), QStringLiteral("100"));
}

void TestDataGrid::separatorDragRaisesHeaderResizedOncePerRelease()
{
    const Document doc = parse("<R ColumnNames='Id,Name,Owner,Size'><r><ID>1</ID><N>b</N><O/><S/></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 0, 1));
    // The signal is named as text because the test knows the grid only as a QQuickItem, which has
    // no such C++ member.
    QSignalSpy resized(m_grid, SIGNAL(headerResized(int, qreal)));
    // Four columns in a phone's width: each at its minimum.
    QCOMPARE(cellAt(m_grid, 0, 0)->width(), 120.0);
    auto *header = m_grid->findChild<QQuickItem *>(QStringLiteral("gridHeader"));
    const int y = int(header->mapToScene(QPointF(0, header->height() / 2)).y());
    // Two pixels left of the column's edge at 120, so the press has to be taken by the separator.
    QPoint at(118, y); // on the first column's separator
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
    // Eight moves of 10 pixels take the pointer from 118 to 198. Several small steps would expose
    // a signal sent on each move.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(m_window.get(), at + QPoint(step * 10, 0));
    QCOMPARE(resized.count(), 0);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at + QPoint(80, 0));
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.first().at(0).toInt(), 0);
    // The starting width of 120 plus the 80 dragged.
    QTRY_COMPARE(cellAt(m_grid, 0, 0)->width(), 200.0);
    QCOMPARE(m_model.sortColumn(), -1); // a drag is no header tap

    // Narrower than the minimum width is not possible.
    at = QPoint(198, y);
    // The edge is now at 200 and the press is again two pixels inside it. Dragging 190 to the left
    // would leave a width of 10, which is held at 120; the release still raises the signal.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
    QTest::mouseMove(m_window.get(), at - QPoint(100, 0));
    QTest::mouseMove(m_window.get(), at - QPoint(190, 0));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at - QPoint(190, 0));
    QCOMPARE(resized.count(), 2);
    QTRY_COMPARE(cellAt(m_grid, 0, 0)->width(), 120.0);
}

void TestDataGrid::fewColumnsShareTheWidth()
{
    const Document doc = parse("<R ColumnNames='Id,Name'><r><ID>1</ID><N>b</N></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 0, 1));
    // Half of the 360 pixel window is 180. The looser bound allows for a few pixels lost
    // elsewhere, yet lies well above the 120 minimum.
    QVERIFY(cellAt(m_grid, 0, 0)->width() > 170);
    QCOMPARE(cellAt(m_grid, 0, 0)->width(), cellAt(m_grid, 0, 1)->width());
}

void TestDataGrid::rowsTakeTheHeightTheirTextNeeds()
{
    // The line breaks are real ones inside the XML text, so the middle row needs three lines and
    // its neighbours one.
    const Document doc = parse("<R ColumnNames='Name,Text'><r><N>a</N><T>one line</T></r>"
                               "<r><N>b</N><T>first\nsecond\nthird</T></r><r><N>c</N><T>x</T></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 2, 1));
    const qreal single = cellAt(m_grid, 0, 1)->height();
    // Polled because the height may settle after the cell first appears. The factor is below three
    // since a cell's height need not be text alone.
    QTRY_VERIFY(cellAt(m_grid, 1, 0)->height() > single * 1.5);
    // The whole row takes the height, also its one-line cells.
    QCOMPARE(cellAt(m_grid, 1, 0)->height(), cellAt(m_grid, 1, 1)->height());
    // The row after the tall one must not inherit its height.
    QCOMPARE(cellAt(m_grid, 2, 1)->height(), single);
}

void TestDataGrid::renderedColoursAndMark()
{
    const Document doc = parse("<R ColumnNames='A,B'><r BackColor='#336699'><A>x</A><B>y</B></r>"
                               "<r ValueIsImage='yes' BackColor='#336699'><A>1</A><B>0</B></r></R>");
    m_model.setContent(doc.children(), Utilities::CreateGridCollumnsFromData(doc));
    QTRY_VERIFY(cellAt(m_grid, 1, 1));
    QImage image;
    // The assignment sits inside the polled condition, so each try grabs afresh and image keeps
    // the first grab that is not null.
    QTRY_VERIFY(!(image = m_window->grabWindow()).isNull());
    // Reads from the image grabbed above, so an item must not have moved since. Scene positions
    // are in logical pixels and the image in device pixels: at a ratio of 2, the scene point (100,
    // 50) is pixel (200, 100).
    const auto pixelIn = [&](QQuickItem *item, QPointF at) {
        const QPointF scene = item->mapToScene(at) * m_window->devicePixelRatio();
        return image.pixelColor(scene.toPoint());
    };
    // The coloured row's background, well clear of the text.
    QQuickItem *coloured = cellAt(m_grid, 0, 1);
    QCOMPARE(pixelIn(coloured, QPointF(coloured->width() - 4, 4)), QColor(0x33, 0x66, 0x99));
    // The image row takes no colour, and its marked cell shows a green mark in the middle.
    QQuickItem *marked = cellAt(m_grid, 1, 0);
    QVERIFY(pixelIn(marked, QPointF(marked->width() - 4, 4)) != QColor(0x33, 0x66, 0x99));
    const QColor centre = pixelIn(marked, QPointF(marked->width() / 2, marked->height() / 2));
    // Compares the channels with margins and not one exact shade, which leaves room for smoothing.
    // White or grey fails, because there green does not exceed red and blue by 40.
    QVERIFY2(centre.green() > 120 && centre.green() > centre.red() + 40 &&
                 centre.green() > centre.blue() + 40,
             qPrintable(centre.name()));
}

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
