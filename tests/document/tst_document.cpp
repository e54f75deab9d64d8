/*
 * Pins down how Document, a handle on a node of an XML tree, and DocumentList behave: reading,
 * building, text, identity, lifetime and the errors for bad input. Parsing returns a result with a
 * document and an error text, so ok() is checked before the document is used. A lookup that finds
 * nothing gives an empty string or a none document instead of failing. The tests make their own
 * documents and share nothing, so their order does not matter.
 */
#include "Document.h"

#include <QtTest>

using ornavel::Document;
using ornavel::DocumentList;

class TestDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAttributesChildrenAndFieldReferences();
    void textOfADocument_data();
    void textOfADocument();
    void replyTextWithoutMarkupIsABareValue();
    void noneEmptyAndIdentity();
    void rowKeepsItsTreeAlive();
    void malformedInputIsAClearError_data();
    void malformedInputIsAClearError();
    void buildsVerticalRows();
    void returnedTextAsUtf8();
    void depthLimitBoundary();
};

void TestDocument::readsAttributesChildrenAndFieldReferences()
{
    const auto parsed = Document::parse(
        "<Root Error='' ColumnNames='A,B'><row BackColor='#ff0000'><TABLE_NAME>T1</TABLE_NAME>"
        "<OWNER>me</OWNER></row><row><TABLE_NAME>T2</TABLE_NAME></row></Root>");
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const Document root = parsed.document;
    QCOMPARE(root.name(), QStringLiteral("Root"));
    // An empty QString equals a null one in Qt, so attribute() looks the same for the empty Error
    // and the absent Missing below; hasAttribute() is what tells them apart.
    QVERIFY(root.hasAttribute("Error"));
    QCOMPARE(root.attribute("Error"), QString());
    QCOMPARE(root.attribute("Missing"), QString());
    // value() takes a field reference: with a leading @ it reads an attribute, without it the text
    // of the child element of that name.
    QCOMPARE(root.value("@ColumnNames"), QStringLiteral("A,B"));
    QCOMPARE(root.childCount(), 2);

    const DocumentList rows = root.children();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value("TABLE_NAME"), QStringLiteral("T1"));
    QCOMPARE(rows.at(0).value("@BackColor"), QStringLiteral("#ff0000"));
    QCOMPARE(rows.at(1).value("TABLE_NAME"), QStringLiteral("T2"));
    QCOMPARE(rows.at(1).value("OWNER"), QString());
    QVERIFY(!rows.at(1).hasValue("OWNER"));
    // The list has two rows, so index 2 is one past the end; at() answers with a none document
    // there.
    QVERIFY(rows.at(2).isNone());
    // names are case-sensitive
    QCOMPARE(rows.at(0).value("table_name"), QString());
    // Equality asks whether two handles mean the same node, so the sibling reached by walking
    // equals the one taken from the list.
    QCOMPARE(rows.at(0).nextSibling(), rows.at(1));

    // The prefixes show the difference between the names: name() keeps "s:Body" whole, localName()
    // drops the prefix, and childByLocalName() matches the local part only, so asking it for
    // "s:Body" finds nothing.
    const auto soap = Document::parse(
        "<s:Envelope xmlns:s='urn:e'><s:Header/><s:Body><r:X xmlns:r='urn:r'/></s:Body></s:Envelope>");
    QVERIFY2(soap.ok(), qPrintable(soap.error));
    QCOMPARE(soap.document.localName(), QStringLiteral("Envelope"));
    const Document body = soap.document.childByLocalName(QStringLiteral("Body"));
    QCOMPARE(body.name(), QStringLiteral("s:Body"));
    QCOMPARE(body.firstChild().localName(), QStringLiteral("X"));
    QVERIFY(soap.document.childByLocalName(QStringLiteral("s:Body")).isNone());
    QVERIFY(rows.at(1).nextSibling().isNone());
}

void TestDocument::textOfADocument_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("text");
    QTest::newRow("character content")
        << QByteArray("<R>CREATE TABLE t (a int);</R>") << QStringLiteral("CREATE TABLE t (a int);");
    QTest::newRow("entities decoded")
        << QByteArray("<R>a &lt; b &amp;&amp; c</R>") << QStringLiteral("a < b && c");
    // CDATA joins the text around it into one string, and its "<y>" stays plain characters.
    QTest::newRow("cdata joined") << QByteArray("<R>x<![CDATA[<y>]]>z</R>") << QStringLiteral("x<y>z");
    QTest::newRow("empty root") << QByteArray("<R/>") << QString();
    // With a child element present, text() gives the element's own markup. It is written out anew,
    // which is why the single quotes of the input come back as double quotes.
    QTest::newRow("child elements give markup")
        << QByteArray("<R A='1'><c>v</c></R>") << QStringLiteral("<R A=\"1\"><c>v</c></R>");
    QTest::newRow("unicode") << QByteArray("<R>\xc3\xa9t\xc3\xa9</R>")
                             << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
}

void TestDocument::textOfADocument()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, text);
    const auto parsed = Document::parse(xml);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(parsed.document.text(), text);
}

// fromReplyText() takes two kinds of reply: one whose first character after blanks is '<' is
// parsed as XML, and another becomes a text document, which has no name, attributes or children
// but answers those questions with empty values.
void TestDocument::replyTextWithoutMarkupIsABareValue()
{
    const auto plain = Document::fromReplyText("Operation completed");
    QVERIFY(plain.ok());
    QVERIFY(plain.document.isText());
    QVERIFY(!plain.document.isElement());
    QCOMPARE(plain.document.name(), QString());
    QCOMPARE(plain.document.attributeCount(), 0);
    QCOMPARE(plain.document.attribute("Error"), QString());
    QCOMPARE(plain.document.childCount(), 0);
    QCOMPARE(plain.document.text(), QStringLiteral("Operation completed"));

    const auto markup = Document::fromReplyText("  \n<Root Error='bad' ErrorCode='1'/>");
    QVERIFY(markup.ok());
    QCOMPARE(markup.document.attribute("ErrorCode"), QStringLiteral("1"));

    // A '<' further inside does not make a reply markup; parsing this one would only fail.
    const auto lessThanInside = Document::fromReplyText("a < b");
    QVERIFY(lessThanInside.ok());
    QCOMPARE(lessThanInside.document.text(), QStringLiteral("a < b"));
}

void TestDocument::noneEmptyAndIdentity()
{
    // None means no document at all, while createEmpty() is a document without content. isEmpty()
    // is false for none, so the two states do not overlap.
    const Document none;
    QVERIFY(none.isNone());
    QVERIFY(!none.isEmpty());
    QCOMPARE(none.attribute("Error"), QString());
    QVERIFY(none.firstChild().isNone());

    const Document empty = Document::createEmpty();
    QVERIFY(!empty.isNone());
    QVERIFY(empty.isEmpty());
    QVERIFY(empty != Document::createEmpty()); // each empty document is a value of its own
    // A copy is a second handle on the same document, so it compares equal.
    QVERIFY(empty == Document(empty));

    const auto a = Document::parse("<R x='1'/>");
    const auto b = Document::parse("<R x='1'/>");
    QVERIFY(a.document != b.document); // equal content, distinct documents
    QVERIFY(a.document == a.document.root());
    QVERIFY(DocumentList::createEmpty() != DocumentList::createEmpty());
    QVERIFY(DocumentList().isNone());
    QVERIFY(!DocumentList::createEmpty().isNone());
}

void TestDocument::rowKeepsItsTreeAlive()
{
    Document row;
    {
        // The parse result dies at the end of this block and leaves the row as the only handle.
        // The row must keep the whole tree alive, parents included, or the reads below would touch
        // freed memory.
        const auto parsed = Document::parse("<R><row><A>kept</A></row></R>");
        row = parsed.document.firstChild();
    }
    QCOMPARE(row.value("A"), QStringLiteral("kept"));
    QCOMPARE(row.root().name(), QStringLiteral("R"));
}

// The second column is a fragment that the error message must contain, so rewording a message in
// the parser means keeping these words or changing them here.
void TestDocument::malformedInputIsAClearError_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("errorContains");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty");
    QTest::newRow("blank") << QByteArray("   ") << QStringLiteral("no element");
    QTest::newRow("unclosed") << QByteArray("<R><a></R>") << QStringLiteral("not well-formed");
    QTest::newRow("truncated") << QByteArray("<R attr='1") << QStringLiteral("not well-formed");
    QTest::newRow("two roots") << QByteArray("<a/><b/>") << QStringLiteral("more than one root");
    // The document type alone gets the input refused, whatever its entities would expand to.
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE R [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><R>&x;</R>")
                             << QStringLiteral("document type");
    QTest::newRow("laughs") << QByteArray(
                                   "<!DOCTYPE l [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;&a;'>]><l>&b;</l>")
                            << QStringLiteral("document type");
    // The length is given because the bytes start with a NUL, at which a plain C string would end:
    // three control bytes and the four of "<R/>" make 7. Every string contains the empty one, so
    // this row only asks for some message.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02<R/>", 7) << QString(); // any clear message
    QTest::newRow("too deep") << QByteArray("<a>").repeated(Document::maxDepth() + 2)
                              << QStringLiteral("nested deeper");
}

void TestDocument::malformedInputIsAClearError()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, errorContains);
    QByteArray xml = input;
    // Closes the tags, so that depth is the only thing wrong with this input; left open, it could
    // be refused as not well-formed. The row is found by its name, which has to match the one in
    // the data function.
    if (QTest::currentDataTag() == QByteArrayLiteral("too deep")) {
        for (int i = 0; i < Document::maxDepth() + 2; ++i) {
            xml += "</a>";
        }
    }
    const auto parsed = Document::parse(xml);
    QVERIFY(!parsed.ok());
    QVERIFY(parsed.document.isNone());
    QVERIFY(!parsed.error.isEmpty());
    QVERIFY2(parsed.error.contains(errorContains), qPrintable(parsed.error));
}

void TestDocument::buildsVerticalRows()
{
    Document root = Document::createElement(QStringLiteral("Root"));
    // appendElement() returns a handle into root's tree, so attributes set through it afterwards
    // are visible from root.
    Document node = root.appendElement(QStringLiteral("node"));
    node.setAttribute(QStringLiteral("Name"), QStringLiteral("Owner <x>"));
    node.setAttribute(QStringLiteral("Value"), QStringLiteral("a&b"));
    root.setAttribute(QStringLiteral("Direction"), QStringLiteral("V"));
    QCOMPARE(root.firstChild().attribute("Name"), QStringLiteral("Owner <x>"));
    QCOMPARE(root.attribute("Direction"), QStringLiteral("V"));

    // The values above were set with raw '<', '>' and '&'; the round trip shows that toXml()
    // escapes them and parsing brings them back.
    const auto reparsed = Document::parse(root.toXml().toUtf8());
    QVERIFY2(reparsed.ok(), qPrintable(reparsed.error));
    QCOMPARE(reparsed.document.firstChild().attribute("Value"), QStringLiteral("a&b"));

    Document copy = Document::createElement(QStringLiteral("C"));
    // The node belongs to another tree, and its content is copied into this one. clone() likewise
    // gives equal XML but a document with an identity of its own.
    copy.appendCopy(reparsed.document.firstChild());
    QCOMPARE(copy.firstChild().attribute("Name"), QStringLiteral("Owner <x>"));
    const Document cloned = copy.clone();
    QVERIFY(cloned != copy);
    QCOMPARE(cloned.toXml(), copy.toXml());
}

void TestDocument::returnedTextAsUtf8()
{
    // An escaped reply inside its envelope, split by CDATA, with non-ASCII text.
    const auto envelope =
        Document::parse("<Body><return>&lt;Root Name=&quot;\xc3\xa9&quot;&gt;"
                        "<![CDATA[<row>x</row>]]>&lt;/Root&gt;</return><plain>caf\xc3\xa9</plain>"
                        "<empty/></Body>");
    QVERIFY2(envelope.ok(), qPrintable(envelope.error));
    const Document returned = envelope.document.child("return");
    QCOMPARE(returned.ownTextUtf8(), returned.ownText().toUtf8());
    // Decoding the envelope joins the escaped pieces and the CDATA into <Root
    // Name="é"><row>x</row></Root>, which is then parsed a second time as a document itself.
    const auto reply = Document::fromReplyText(returned.ownTextUtf8());
    QVERIFY2(reply.ok(), qPrintable(reply.error));
    QCOMPARE(reply.document.attribute("Name"), QStringLiteral("\u00e9"));
    QCOMPARE(reply.document.firstChild().ownText(), QStringLiteral("x"));
    QCOMPARE(envelope.document.child("plain").ownTextUtf8(), QByteArray("caf\xc3\xa9"));
    QCOMPARE(envelope.document.child("empty").ownTextUtf8(), QByteArray());
    QCOMPARE(Document::createText(QStringLiteral("t\u00e9")).ownTextUtf8(), QByteArray("t\xc3\xa9"));
    QCOMPARE(Document().ownTextUtf8(), QByteArray());
}

void TestDocument::depthLimitBoundary()
{
    // maxDepth() levels below the root are accepted; one more is refused, text nodes included.
    const int levels = Document::maxDepth() + 1;
    // With a limit of 3, levels is 4: the root and three elements below it, which is accepted.
    // Text inside the fourth element would lie at depth 4 and is refused, and so is a fifth
    // element.
    const QByteArray deepest = QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
    QVERIFY(Document::parse(deepest).ok());
    const QByteArray textTooDeep =
        QByteArray("<a>").repeated(levels) + "t" + QByteArray("</a>").repeated(levels);
    QVERIFY(!Document::parse(textTooDeep).ok());
    const QByteArray tooDeep =
        QByteArray("<a>").repeated(levels + 1) + QByteArray("</a>").repeated(levels + 1);
    QVERIFY(!Document::parse(tooDeep).ok());
}

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
