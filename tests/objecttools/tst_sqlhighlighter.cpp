/*
 * Checks which kind of SQL token the highlighter assigns to chosen pieces of text, and that
 * switching to dark colours keeps those kinds. The table-driven test loads one query into a fresh
 * document per row, then looks up a single character. The lookup works backwards from the formats
 * stored in the text layout to a kind, so both tests depend on the formats in the document
 * matching the highlighter's current ones.
 */
#include "ui/components/SqlSyntaxHighlighter.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using Kind = SqlSyntaxHighlighter::Kind;
// Lets Kind be a column type in the test table, which stores its values by meta type.
Q_DECLARE_METATYPE(Kind)

class tst_sqlhighlighter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kinds_data();
    void kinds();
    void darkChangesColoursNotKinds();
};

namespace {

// The kind the highlighter gave the first character of `needle` (its nth occurrence) in the document.
Kind kindAt(const QTextDocument &document, const SqlSyntaxHighlighter &highlighter, const QString &needle,
            int occurrence)
{
    // Blocks are joined by one newline each, so an index into this text is also a document
    // position.
    const QString all = document.toPlainText();
    qsizetype at = -1;
    // Starting from -1, the first search begins at 0 and each later one just past the previous
    // hit. In the query of kinds_data(), "select" with occurrence 1 gives 0, then 68; its block
    // starts at 61, so inBlock is 7.
    for (int i = 0; i <= occurrence; ++i)
        at = all.indexOf(needle, at + 1);
    Q_ASSERT(at >= 0);
    const QTextBlock block = document.findBlock(static_cast<int>(at));
    const int inBlock = static_cast<int>(at) - block.position();
    // Highlighting lives in the layout's extra formats, not in the character formats of the text
    // itself.
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange &range : ranges) {
        if (inBlock >= range.start && inBlock < range.start + range.length) {
            for (const Kind kind :
                 {Kind::Keyword, Kind::String, Kind::Identifier, Kind::Number, Kind::Comment}) {
                if (range.format == highlighter.formatFor(kind))
                    return kind;
            }
        }
    }
    // Reached when no range covers the character, or when the covering format equals none of the
    // five above.
    return Kind::Plain;
}

} // namespace

void tst_sqlhighlighter::kinds_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<Kind>("kind");

    // One query serves all rows; its block comment and its last string each cross a line break, so
    // the state at a line's end matters.
    const QString query = QStringLiteral("select o.id, \"Order Total\" -- the sum\n"
                                         "FROM orders o /* spans\nlines; select */ WHERE note = 'a -- b'\n"
                                         "  AND t1x > 42.5 and name = 'it''s\nstill open';");
    QTest::newRow("keyword in lower case") << query << QStringLiteral("select") << 0 << Kind::Keyword;
    QTest::newRow("keyword in upper case") << query << QStringLiteral("FROM") << 0 << Kind::Keyword;
    QTest::newRow("a plain name") << query << QStringLiteral("orders") << 0 << Kind::Plain;
    QTest::newRow("quoted identifier") << query << QStringLiteral("Order Total") << 0 << Kind::Identifier;
    QTest::newRow("line comment") << query << QStringLiteral("the sum") << 0 << Kind::Comment;
    QTest::newRow("block comment, first line") << query << QStringLiteral("spans") << 0 << Kind::Comment;
    // Occurrence 0 is the real keyword at the start; 1 is the word within the comment.
    QTest::newRow("block comment, keyword inside") << query << QStringLiteral("select") << 1 << Kind::Comment;
    QTest::newRow("after the block comment") << query << QStringLiteral("WHERE") << 0 << Kind::Keyword;
    QTest::newRow("dashes inside a string") << query << QStringLiteral("-- b") << 0 << Kind::String;
    QTest::newRow("name with digits") << query << QStringLiteral("t1x") << 0 << Kind::Plain;
    QTest::newRow("number") << query << QStringLiteral("42.5") << 0 << Kind::Number;
    QTest::newRow("doubled quote stays in the string") << query << QStringLiteral("''s") << 0 << Kind::String;
    QTest::newRow("string carried to the next line") << query << QStringLiteral("still") << 0 << Kind::String;
}

void tst_sqlhighlighter::kinds()
{
    QFETCH(QString, sql);
    QFETCH(QString, needle);
    QFETCH(int, occurrence);
    QFETCH(Kind, kind);

    QTextDocument document;
    // As in a text area: the document has a layout (without one nothing is coloured) and the text
    // arrives after the highlighter.
    (void)document.documentLayout();
    SqlSyntaxHighlighter highlighter(&document);
    document.setPlainText(sql);
    // Read straight after the text is set, with no event loop run in between, so the colouring
    // must already be done.
    QCOMPARE(kindAt(document, highlighter, needle, occurrence), kind);
}

void tst_sqlhighlighter::darkChangesColoursNotKinds()
{
    QTextDocument document;
    (void)document.documentLayout();
    SqlSyntaxHighlighter highlighter(&document);
    document.setPlainText(QStringLiteral("SELECT 'x';"));
    const QColor light = highlighter.formatFor(Kind::Keyword).foreground().color();
    highlighter.setDark(true);
    QVERIFY(highlighter.formatFor(Kind::Keyword).foreground().color() != light);
    // formatFor() now returns dark formats, so this passes only if setDark() also recoloured the
    // existing text; leftover light formats would match no keyword format and give Plain.
    QCOMPARE(kindAt(document, highlighter, QStringLiteral("SELECT"), 0), Kind::Keyword);
    QCOMPARE(kindAt(document, highlighter, QStringLiteral("'x'"), 0), Kind::String);
}

int main(int argc, char *argv[])
{
    // Text layout needs fonts, which need a GUI application object, though no window is shown.
    QGuiApplication app(argc, argv);
    tst_sqlhighlighter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqlhighlighter.moc"
