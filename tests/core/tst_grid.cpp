/*
 * Checks how a result document becomes a grid: which columns it gets, how its first row is turned
 * into name and value pairs, and how a single cell is prepared for drawing. The functions under
 * test are static and work on parsed documents, so no window is needed and the tests share no
 * state. Most cases come as data rows of XML text with the expected outcome beside them. The first
 * two steps must also leave their source document unchanged.
 */
#include "CoreTestSupport.h"

#include "ui/renderer/CustomGridItemRenderer.h"
#include "util/Utilities.h"

#include <QtTest>

using coretest::parseXml;
using ornavel::Document;

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row
// added there.
class TestGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsFromDocument_data();
    void columnsFromDocument();
    void verticalConversion_data();
    void verticalConversion();
    void verticalConversionOfEmptyTableIsTheSameDocument();
    void cellPreparation_data();
    void cellPreparation();
    void colourForms_data();
    void colourForms();
};

// Each column as "field|header"; every column's minimum width is checked separately.
static QStringList describe(const GridColumnList &columns)
{
    QStringList out;
    for (const GridColumn &column : columns) {
        out.append(column.dataField() + QLatin1Char('|') + column.headerText());
    }
    return out;
}

// In the expected values the part before "|" is the cell's element or attribute and the part after
// it is the header. An empty part is meant literally: "A|" is a column on A without a header.
void TestGrid::columnsFromDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("columns");
    const QStringList nameValue{"@Name|Name", "@Value|Value"};
    QTest::newRow("vertical") << QByteArray("<R Direction='V'><r><A>1</A><B>2</B><C>3</C></r></R>")
                              << nameValue;
    // The direction is compared without regard to case, and a vertical table has its two fixed
    // columns even when it has no rows.
    QTest::newRow("vertical lower-case, no rows") << QByteArray("<R Direction='v'/>") << nameValue;
    QTest::newRow("direction other than V")
        << QByteArray("<R Direction='VERTICAL'><r><A/></r></R>") << QStringList({"A|"});
    // Three names meet three cells, so they are paired by position and trimmed: " Id " becomes the
    // header of ID. The names need not resemble the elements.
    QTest::newRow("names match cells, trimmed")
        << QByteArray("<R ColumnNames=' Id ,Full name, Owner'><r><ID/><NAME/><OWNER/></r></R>")
        << QStringList({"ID|Id", "NAME|Full name", "OWNER|Owner"});
    // Two names against three cells cannot be paired, so all the names are dropped and headers are
    // made from the elements: upper case, with the first underscore turned into a space. Thus
    // first_name_x gives "FIRST NAME_X", the second underscore staying.
    QTest::newRow("names do not match cells")
        << QByteArray("<R ColumnNames='Id,Name'><r><ID/><first_name_x/><OWNER/></r></R>")
        << QStringList({"ID|ID", "first_name_x|FIRST NAME_X", "OWNER|OWNER"});
    // A missing list counts as one empty name. That matches one cell, so the header is that empty
    // name and not "TABLE NAME". With two cells, in the next row, the counts differ and the
    // element names are used.
    QTest::newRow("no names, one cell")
        << QByteArray("<R><r><table_name>t</table_name></r></R>") << QStringList({"table_name|"});
    QTest::newRow("no names, two cells") << QByteArray("<R><r><table_name/><Owner_Name/></r></R>")
                                         << QStringList({"table_name|TABLE NAME", "Owner_Name|OWNER NAME"});
    // Without rows the names alone make the columns. They have a header but no data field, so no
    // cell can be read through them.
    QTest::newRow("no rows, two names")
        << QByteArray("<R ColumnNames='Name , Size'/>") << QStringList({"|Name", "|Size"});
    QTest::newRow("no rows, no names") << QByteArray("<R/>") << QStringList({"|"});
    // The first row decides the columns. B and C appear only in the second row and get none.
    QTest::newRow("later rows' extra cells give no column")
        << QByteArray("<R><r><A>1</A></r><r><A>2</A><B>3</B><C>4</C></r></R>") << QStringList({"A|"});
    QTest::newRow("same name twice gives two columns")
        << QByteArray("<R><r><A>1</A><A>2</A></r></R>") << QStringList({"A|A", "A|A"});
    QTest::newRow("attributes and text of a row are no cells")
        << QByteArray("<R><r BackColor='#ffffff'>loose text<A>1</A><!-- c --><B>2</B></r></R>")
        << QStringList({"A|A", "B|B"});
}

void TestGrid::columnsFromDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, columns);
    const Document source = parseXml(document);
    // The text form is taken before and after the call to show that building columns does not
    // alter the document passed in.
    const QString before = source.toXml();
    const GridColumnList built = Utilities::CreateGridCollumnsFromData(source);
    QCOMPARE(describe(built), columns);
    for (const GridColumn &column : built) {
        QCOMPARE(column.minWidth(), 120);
        // Columns made without a row have an empty field and must say so here. The UTF-8 form must
        // match the field in both cases.
        QCOMPARE(column.hasDataField(), !column.dataField().isEmpty());
        QCOMPARE(column.dataFieldUtf8(), column.dataField().toUtf8());
    }
    QCOMPARE(source.toXml(), before);
}

// Each expected node is written as Name=Value. All other rows of the table are lost in the
// conversion, so the first case gives two nodes, not one per row.
void TestGrid::verticalConversion_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("nodes");
    QTest::newRow("first row only, names from the list")
        << QByteArray("<Detail Direction='V' ColumnNames='Table , Owner' ResultType='xml'>"
                      "<r><TABLE_NAME>T1</TABLE_NAME><OWNER>me</OWNER></r>"
                      "<r><TABLE_NAME>T2</TABLE_NAME><OWNER>you</OWNER></r><r/><r/><r/></Detail>")
        << QStringList({"Table=T1", "Owner=me"});
    // One name for two cells: the fallback keeps the element names as they are. Here first_name
    // stays first_name, unlike the column headers, where it would become "FIRST NAME".
    QTest::newRow("counts differ: element names unchanged")
        << QByteArray("<Detail Direction='V' ColumnNames='One'><r><first_name>a &amp; "
                      "b</first_name><Size>3</Size></r>"
                      "</Detail>")
        << QStringList({"first_name=a & b", "Size=3"});
    // No list is one empty name, which matches a single cell: the name is that empty entry.
    QTest::newRow("single cell, no names")
        << QByteArray("<Detail><r><A/></r></Detail>") << QStringList({"="});
}

void TestGrid::verticalConversion()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, nodes);
    const Document source = parseXml(document);
    const QString before = source.toXml();
    const Document converted = Utilities::ConvertHorizantalToVerticalXmlData(source);

    QVERIFY(converted != source);
    QCOMPARE(converted.name(), source.name());
    // The attributes are carried over, so Direction is still V on the result and the columns built
    // from either document are the same.
    QCOMPARE(converted.attributes(), source.attributes());
    QStringList seen;
    for (const Document &node : converted.children()) {
        QCOMPARE(node.name(), QStringLiteral("node"));
        seen.append(node.attribute("Name") + QLatin1Char('=') + node.attribute("Value"));
    }
    QCOMPARE(seen, nodes);
    QCOMPARE(source.toXml(), before);
    // The grid over the converted rows reads the two columns of the vertical layout.
    if (source.attribute("Direction") == QLatin1String("V")) {
        // Links the two halves: column 1 of the vertical layout reads "@Value", and preparing that
        // cell from the first converted node must give the node's value. The case without a
        // direction is left out, as its source has no such columns.
        const GridColumnList columns = Utilities::CreateGridCollumnsFromData(source);
        const Document firstNode = converted.firstChild();
        QCOMPARE(CustomGridItemRenderer::prepareCell(firstNode, columns.at(1)).text,
                 firstNode.attribute("Value"));
    }
}

// Where there is no first row to convert, the input comes back as it is. This covers a table
// without rows, a bare text node and the null document.
void TestGrid::verticalConversionOfEmptyTableIsTheSameDocument()
{
    const Document empty = parseXml("<Detail Direction='V' ColumnNames='A,B'/>");
    QCOMPARE(Utilities::ConvertHorizantalToVerticalXmlData(empty), empty);
    const Document text = Document::createText(QStringLiteral("plain"));
    QCOMPARE(Utilities::ConvertHorizantalToVerticalXmlData(text), text);
    QVERIFY(Utilities::ConvertHorizantalToVerticalXmlData(Document()).isNone());
}

void TestGrid::cellPreparation_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QColor>("textColor");
    QTest::addColumn<QColor>("background");
    // A default QColor is invalid and stands for "not set". It differs from black, which is a
    // valid colour.
    const QColor none;
    const QColor red(0xff, 0, 0);
    const QColor teal(0x00, 0x80, 0x80);
    QTest::newRow("plain cell") << QByteArray("<r><A>x</A></r>") << "A"
                                << "x" << false << none << none;
    // BackColor belongs to the row and reaches all its cells, while TextColor belongs to the one
    // cell that carries it. Cell B of the same row, below, gets the red background but no text
    // colour.
    QTest::newRow("row background, cell text colour")
        << QByteArray("<r BackColor='#FF0000'><A TextColor='0x008080'>x</A><B>y</B></r>") << "A"
        << "x" << false << teal << red;
    QTest::newRow("background on every cell of the row")
        << QByteArray("<r BackColor='#FF0000'><A TextColor='0x008080'>x</A><B>y</B></r>") << "B"
        << "y" << false << none << red;
    // The value is trimmed for the comparison with 1, yet the text is returned with its blanks. In
    // an image row both colours are ignored, although they are given here.
    QTest::newRow("image row, 1 with blanks")
        << QByteArray("<r ValueIsImage='YES' BackColor='#FF0000'><A TextColor='#008080'> 1 </A></r>") << "A"
        << " 1 " << true << none << none;
    // Only the exact value 1 asks for the image, so 10 is shown as text. The row is still an image
    // row, and its background stays off.
    QTest::newRow("image row, 10 shows text")
        << QByteArray("<r ValueIsImage='yes' BackColor='#FF0000'><A>10</A></r>") << "A"
        << "10" << false << none << none;
    QTest::newRow("not an image row") << QByteArray("<r ValueIsImage='no'><A>1</A></r>") << "A"
                                      << "1" << false << none << none;
    // A field starting with "@" reads an attribute of the row element, which is how the converted
    // name and value nodes are shown.
    QTest::newRow("attribute field") << QByteArray("<node Name='Size' Value='3' BackColor='#FF0000'/>")
                                     << "@Value"
                                     << "3" << false << none << red;
    QTest::newRow("row without the field") << QByteArray("<r><A>x</A></r>") << "B"
                                           << "" << false << none << none;
    // Without a data field the cell stays blank in every respect: even the row's background is not
    // applied.
    QTest::newRow("column without data field") << QByteArray("<r BackColor='#FF0000'><A>x</A></r>") << ""
                                               << "" << false << none << none;
    // A colour that cannot be read is treated as if it were absent. The G makes the second one
    // invalid as a hexadecimal number.
    QTest::newRow("unreadable colour is the default")
        << QByteArray("<r BackColor='red'><A TextColor='#12345G'>x</A></r>") << "A"
        << "x" << false << none << none;
}

void TestGrid::cellPreparation()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, image);
    QFETCH(QColor, textColor);
    QFETCH(QColor, background);
    const CellAppearance cell =
        CustomGridItemRenderer::prepareCell(parseXml(row), GridColumn(field, QStringLiteral("header")));
    // The header passed to the column plays no part in the result. Below, the two "has" answers
    // must agree with the validity of the colours, so a caller can rely on either.
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.showImage, image);
    QCOMPARE(cell.textColor, textColor);
    QCOMPARE(cell.background, background);
    QCOMPARE(cell.hasTextColor(), textColor.isValid());
    QCOMPARE(cell.hasBackground(), background.isValid());
}

void TestGrid::colourForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("#") << QStringLiteral("#1A2b3C") << QColor(0x1a, 0x2b, 0x3c);
    QTest::newRow("0x") << QStringLiteral("0x1A2b3C") << QColor(0x1a, 0x2b, 0x3c);
    // The digits are read as one number, with blue in the lowest byte. 0xFF is 255, so red and
    // green are 0 and blue is full.
    QTest::newRow("short number is blue") << QStringLiteral("0xFF") << QColor(0, 0, 0xff);
    QTest::newRow("black") << QStringLiteral("#000000") << QColor(0, 0, 0);
    // Eight digits are refused outright. They are not cut to six and not read as a colour with an
    // alpha part.
    QTest::newRow("too many digits") << QStringLiteral("#FF00FF00") << QColor();
    // Once the first prefix is removed, "0x12" is left, which a lenient hexadecimal parser would
    // accept. It must give no colour.
    QTest::newRow("0x twice") << QStringLiteral("0x0x12") << QColor();
    QTest::newRow("colour name") << QStringLiteral("red") << QColor();
    QTest::newRow("bare #") << QStringLiteral("#") << QColor();
}

void TestGrid::colourForms()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(CustomGridItemRenderer::colorFromText(text), colour);
}

// Starts a core application without a GUI platform, which is enough here because QColor is a plain
// value type and nothing is drawn.
QTEST_GUILESS_MAIN(TestGrid)
#include "tst_grid.moc"
