// The one-pass reply writer: what a SOAP client and then the client's document parser read back.

#include "soap/ReplyWriter.h"
#include "soap/ServiceContract.h"
#include "soap/SoapMessage.h"

#include <Document.h>

#include <QTest>

using namespace ornavel;
using namespace ornavel::gateway;

namespace {

// The contract must list this operation, since the lookup result is dereferenced without a check.
// Every reply in these tests is written for it.
const soap::OperationSpec &getConnections()
{
    return *soap::findOperation(u"GetConnections");
}

// The document in `return`: its markup when it holds elements (the inline form), else its text as
// an XML parser reads it out of the envelope, then parsed as a document. `inlined` says which.
Document innerDocument(const QByteArray &reply, bool *inlined = nullptr)
{
    // An envelope that does not parse gives an empty Document and leaves `inlined` untouched, so
    // callers check the document before they read from it.
    const auto envelope = Document::parse(reply);
    if (!envelope.ok())
        return {};
    const Document response = envelope.document.childByLocalName(QStringLiteral("Body")).firstChild();
    const Document returned = response.childByLocalName(QStringLiteral("return"));
    // Escaped markup is only character data to the envelope's parser, so child elements under
    // `return` mean the inline form. This is set before the inner parse, so the form is known even
    // when the text turns out to be no document.
    if (inlined)
        *inlined = returned.hasChildElements();
    // The caller gets a copy of the element, because the envelope it sits in is local to this
    // call.
    if (returned.hasChildElements())
        return returned.firstChild().clone();
    // The envelope parse has already undone one layer: `&lt;Row/&gt;` arrives here as `<Row/>`.
    // This second parse undoes the document's own escaping.
    const auto inner = Document::fromReplyText(returned.ownText().toUtf8());
    return inner.ok() ? inner.document : Document();
}

// Names, attributes, character content and children: what a reader of the document sees.
QString canonical(const Document &element)
{
    // Builds one comparable string, depth first: `<Result A="x"><Row/></Result>` becomes `Result
    // A=[x] {} (Row {})`. Text is written once per element, ahead of the children, so its place
    // among them is not compared.
    QString out = element.name();
    for (const auto &[name, value] : element.attributes())
        out += QStringLiteral(" %1=[%2]").arg(name, value);
    out += QStringLiteral(" {%1}").arg(element.ownText());
    for (Document child = element.firstChild(); child; child = child.nextSibling())
        out += QStringLiteral(" (%1)").arg(canonical(child));
    return out;
}

// Runs `write` against a fresh writer and returns the whole reply. finish() has to come before the
// bytes are read, as it closes whatever the callback left open.
QByteArray streamed(const std::function<void(soap::DocumentWriter &)> &write,
                    soap::DocumentForm form = soap::DocumentForm::Escaped)
{
    soap::ByteArraySink sink;
    // The sink is declared before the writer, so it is destroyed after the writer that was given
    // it.
    soap::ReplyWriter writer(getConnections(), sink, form);
    write(writer.document());
    writer.finish();
    return sink.bytes;
}

} // namespace

// Apart from the header test, the slots write through a DocumentWriter and check the reply, mostly
// by parsing it back with innerDocument(). Qt Test calls a slot ending in `_data` first to fill a
// table, then runs the slot of the same name without the suffix once per row.
class TestReplyWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesSurviveBothLayers_data();
    void valuesSurviveBothLayers();
    void rowsStreamIntoOneWellFormedReply();
    void sameBytesAsTheTreeForPlainDocuments();
    void namesFromOutsideCannotChangeTheStructure();
    void inlineMarkupReadsAsTheEscapedText_data();
    void inlineMarkupReadsAsTheEscapedText();
    void theDocumentsHeaderIsReadByItsTokens_data();
    void theDocumentsHeaderIsReadByItsTokens();
};

constexpr soap::DocumentForm bothForms[] = {soap::DocumentForm::Escaped, soap::DocumentForm::Inline};

void TestReplyWriter::valuesSurviveBothLayers_data()
{
    QTest::addColumn<QString>("value");
    // A parser turns a literal CRLF or CR into LF, and in attributes a literal tab or LF into a
    // space. These values survive only as character references, and in the escaped form the
    // references must also pass through the outer layer.
    QTest::newRow("CRLF") << QStringLiteral("line one\r\nline two");
    QTest::newRow("lone CR") << QStringLiteral("a\rb");
    QTest::newRow("tab and LF") << QStringLiteral("a\tb\nc");
    // The value already contains `&amp;`, which must come back as those five characters and not as
    // a bare ampersand.
    QTest::newRow("markup and quotes") << QStringLiteral("<x a=\"1\">&amp;</x> 'q'");
    // U+1F600 takes two UTF-16 units but four UTF-8 bytes, so the two input paths see different
    // lengths for the same text.
    QTest::newRow("non-ASCII and astral") << QStringLiteral("\u00e9\u4e2d \U0001F600");
    // An ampersand must be written as a reference, whose own ampersand is escaped again in the
    // escaped form, so the output is several times the 100000 characters put in.
    QTest::newRow("a long value") << QString(100000, QLatin1Char('&'));
}

// CR, LF and tab must come back exactly, through the attribute and text paths, from UTF-8 and
// from UTF-16, and through the QString document path, in both forms.
void TestReplyWriter::valuesSurviveBothLayers()
{
    QFETCH(QString, value);
    for (const soap::DocumentForm form : bothForms) {
        const bool wantInline = form == soap::DocumentForm::Inline;
        // The string views below point into this array, so it has to stay alive until streamed()
        // returns.
        const QByteArray utf8 = value.toUtf8();
        const QByteArray reply = streamed(
            [&](soap::DocumentWriter &out) {
                out.startElement("Rows");
                out.startElement("Row");
                out.attribute("A8", std::string_view(utf8.constData(), std::size_t(utf8.size())));
                out.attribute("A16", QStringView(value));
                out.textElement("T8", std::string_view(utf8.constData(), std::size_t(utf8.size())));
                out.textElement("T16", QStringView(value));
                out.endElement();
                out.endElement();
            },
            form);
        bool inlined = false;
        const Document doc = innerDocument(reply, &inlined);
        QVERIFY(doc);
        // Checks the form as well as the values: an inline request that fell back to text would
        // still read back correctly.
        QCOMPARE(inlined, wantInline);
        const Document row = doc.firstChild();
        QCOMPARE(row.attribute("A8"), value);
        QCOMPARE(row.attribute("A16"), value);
        QCOMPARE(row.childText("T8"), value);
        QCOMPARE(row.childText("T16"), value);

        // An operation's QString document written by the document model.
        Document root = Document::createElement(QStringLiteral("Result"));
        root.setAttribute(QStringLiteral("Error"), value);
        root.appendElement(QStringLiteral("T")).setText(value);
        // toXml() has already escaped the value once, so markup() must take it as finished XML.
        // Escaping it as text would leave no elements under `return` in the inline form.
        const Document again = innerDocument(
            streamed([&](soap::DocumentWriter &out) { out.markup(root.toXml()); }, form), &inlined);
        QVERIFY(again);
        QCOMPARE(inlined, wantInline);
        QCOMPARE(again.attribute("Error"), value);
        QCOMPARE(again.childText("T"), value);
    }
}

void TestReplyWriter::rowsStreamIntoOneWellFormedReply()
{
    // A sink that counts its writes: a big result must arrive in pieces, not as one buffer.
    struct CountingSink final : soap::ByteSink
    {
        void write(const char *data, std::size_t size) override
        {
            // Counts calls, not bytes; the test uses the count to tell streaming from one final
            // write.
            ++writes;
            bytes.append(data, qsizetype(size));
        }
        int writes = 0;
        QByteArray bytes;
    } sink;
    constexpr int rows = 20000;
    {
        soap::ReplyWriter writer(getConnections(), sink);
        soap::DocumentWriter &out = writer.document();
        out.startElement("Result");
        out.attribute("ResultType", "xml");
        for (int i = 0; i < rows; ++i) {
            out.startElement("Row");
            out.textElement("ID", QString::number(i));
            // The byte 0xFF never occurs in valid UTF-8. Passed through raw it would make the
            // whole reply unreadable, so it is expected back as U+FFFD with the text around it
            // intact.
            out.textElement("NAME", "bad \xff byte");
            out.endElement();
        }
        // Left open on purpose: finish() closes what the operation left open.
        writer.finish();
    }
    QVERIFY2(sink.writes > 10, qPrintable(QString::number(sink.writes)));
    const Document doc = innerDocument(sink.bytes);
    QVERIFY(doc);
    QCOMPARE(doc.attribute("ResultType"), QStringLiteral("xml"));
    QCOMPARE(doc.childCount(), rows);
    // The last row must carry ID 19999, which shows that the rows kept their order up to the end.
    QCOMPARE(doc.children().at(rows - 1).childText("ID"), QString::number(rows - 1));
    QCOMPARE(doc.firstChild().childText("NAME"), QStringLiteral("bad \uFFFD byte"));
}

// Where the old path (a tree, written out, then escaped) had no fault to mend, the bytes are the same.
void TestReplyWriter::sameBytesAsTheTreeForPlainDocuments()
{
    Document root = Document::createElement(QStringLiteral("Connections"));
    for (int i = 0; i < 3; ++i) {
        Document row = root.appendElement(QStringLiteral("Connection"));
        row.setAttribute(QStringLiteral("Id"), QString::number(i));
        row.appendElement(QStringLiteral("con_id")).setText(QString::number(i));
        row.appendElement(QStringLiteral("name")).setText(QStringLiteral("<&\"'> \u00e9 %1").arg(i));
        // An empty element has two valid spellings, `<empty/>` and a start and end tag pair.
        // Comparing bytes requires both paths to choose the same one, as it does for the quotes in
        // `name`.
        row.appendElement(QStringLiteral("empty"));
    }
    const QByteArray fromTree = streamed([&](soap::DocumentWriter &out) { out.markup(root.toXml()); });
    const QByteArray fromWriter = streamed([](soap::DocumentWriter &out) {
        out.startElement("Connections");
        for (int i = 0; i < 3; ++i) {
            out.startElement("Connection");
            out.attribute("Id", QString::number(i));
            out.textElement("con_id", QString::number(i));
            out.textElement("name", QStringLiteral("<&\"'> \u00e9 %1").arg(i));
            out.startElement("empty");
            out.endElement();
            out.endElement();
        }
        out.endElement();
    });
    QCOMPARE(fromWriter, fromTree);
    // Plain text must sit directly inside `return`, with no wrapper or white space, and appear
    // exactly once.
    QCOMPARE(streamed([](soap::DocumentWriter &out) {
                 out.plainText("true");
             }).count("<tns:return>true</tns:return>"),
             1);
}

void TestReplyWriter::namesFromOutsideCannotChangeTheStructure()
{
    for (const soap::DocumentForm form : bothForms) {
        const QByteArray reply = streamed(
            [](soap::DocumentWriter &out) {
                out.startElement("Result");
                out.startElement("Row");
                // Each character not allowed in a name becomes an underscore: the quote, `>` and
                // `<` give three, then the space, `=` and last quote one each, hence
                // `a___Evil_x__`.
                out.textElement("a\"><Evil x=\"", "1");
                // A digit may stand in a name but not begin one, so it is kept behind an added
                // underscore, while the space is replaced.
                out.textElement("1st column", "2");
                // An element needs some name, so an empty one becomes a single underscore.
                out.textElement("", "3");
                // The two bytes C3 A9 are one letter that XML allows in names, so it must stay and
                // not turn into two underscores.
                out.textElement("pr\xc3\xa9nom", "4");
                out.endElement();
                out.endElement();
            },
            form);
        const Document doc = innerDocument(reply);
        QVERIFY(doc);
        const Document row = doc.firstChild();
        // Exactly four children: none of the names opened an element of its own.
        QCOMPARE(row.childCount(), 4);
        QCOMPARE(row.childText("a___Evil_x__"), QStringLiteral("1"));
        QCOMPARE(row.childText("_1st_column"), QStringLiteral("2"));
        QCOMPARE(row.childText("_"), QStringLiteral("3"));
        QCOMPARE(row.childText(QStringLiteral("pr\u00e9nom")), QStringLiteral("4"));
    }
}

void TestReplyWriter::inlineMarkupReadsAsTheEscapedText_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("inlined"); // well-formed markup goes inline; anything else as text
    // An XML declaration is legal only at the very start of a document, so it cannot be carried
    // into the envelope along with the root.
    QTest::newRow("declaration and comment")
        << QStringLiteral(
               "<?xml version=\"1.0\"?>\n<!-- c --><Result A=\"x\"><Row><c>1</c></Row><Row/></Result>")
        << true;
    QTest::newRow("references and line ends")
        << QStringLiteral(
               "<Result Error=\"a&#13;&#10;b&#9;&lt;&quot;\">x&#13;\ny &amp; &lt;z&gt;<e/></Result>")
        << true;
    // The text is `<not markup> & ]]>`. It needs two sections because `]]>` would end a single one
    // early.
    QTest::newRow("CDATA") << QStringLiteral("<Result><![CDATA[<not markup> & ]]]]><![CDATA[>]]></Result>")
                           << true;
    QTest::newRow("bare text") << QStringLiteral("plain & <text>") << false;
    QTest::newRow("not well-formed") << QStringLiteral("<Result><Row></Result>") << false;
    // Inline, both elements would land under `return` and a reader taking the first child would
    // lose `B`.
    QTest::newRow("two roots") << QStringLiteral("<A/><B/>") << false;
    // Well-formed by itself, yet a DOCTYPE cannot stand inside an element, so this document goes
    // as text too.
    QTest::newRow("DOCTYPE") << QStringLiteral("<!DOCTYPE x [<!ENTITY e \"y\">]><x>&e;</x>") << false;
}

// An operation's QString document reaches the client as the same document in both forms, and
// never as an envelope broken by its markup.
void TestReplyWriter::inlineMarkupReadsAsTheEscapedText()
{
    QFETCH(QString, document);
    QFETCH(bool, inlined);
    const auto write = [&](soap::DocumentWriter &out) { out.markup(document); };
    const QByteArray escaped = streamed(write);
    const QByteArray inlineReply = streamed(write, soap::DocumentForm::Inline);
    // Checked separately because innerDocument() returns an empty Document both for a broken
    // envelope and for text that is no document.
    QVERIFY(Document::parse(inlineReply).ok());
    bool wasInlined = false;
    const Document fromInline = innerDocument(inlineReply, &wasInlined);
    QCOMPARE(wasInlined, inlined);
    if (!inlined) {
        // Falling back to text must give the very bytes of the escaped form. The row ends here,
        // since such text need not parse as a document.
        QCOMPARE(inlineReply, escaped);
        return;
    }
    const Document fromEscaped = innerDocument(escaped);
    // Both are checked first, so that two empty documents cannot pass as equal.
    QVERIFY(fromEscaped);
    QVERIFY(fromInline);
    QCOMPARE(canonical(fromInline), canonical(fromEscaped));
}

// What a client asks for in X-Ornavel-Documents: whole tokens of a list, in any case and spacing.
void TestReplyWriter::theDocumentsHeaderIsReadByItsTokens_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("inlined");
    QTest::addColumn<bool>("tail");
    QTest::newRow("none") << QByteArray() << false << false;
    QTest::newRow("inline") << QByteArray("inline") << true << false;
    QTest::newRow("inline, tail") << QByteArray("inline, tail") << true << true;
    QTest::newRow("spaced, another case") << QByteArray(" Inline ,\tTAIL ") << true << true;
    // Each item merely begins with a token, so a prefix or substring match would fail here.
    QTest::newRow("not whole tokens") << QByteArray("inlined, tails") << false << false;
    // Empty items between commas are skipped and do not end the search before `tail`.
    QTest::newRow("empty items") << QByteArray(",,tail,") << false << true;
}

void TestReplyWriter::theDocumentsHeaderIsReadByItsTokens()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, inlined);
    QFETCH(bool, tail);
    const std::string_view header(value.constData(), std::size_t(value.size()));
    QCOMPARE(soap::headerHasToken(header, soap::inlineDocumentsValue), inlined);
    QCOMPARE(soap::headerHasToken(header, soap::tailDocumentsValue), tail);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReplyWriter)
#include "tst_reply_writer.moc"
