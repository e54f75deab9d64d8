// The streaming tokenizer that reads replies as they arrive: it must see what pugixml sees in the
// same bytes, however the bytes are cut into pieces, and refuse bad or cut markup without crashing.
#include <XmlTokenizer.h>

#include <QTest>

#include <pugixml.hpp>

#include <string>

using ornavel::XmlAttribute;
using ornavel::XmlTokenizer;

namespace {

// Events as one line each; text pieces joined and blank runs dropped, as pugixml keeps them.
class Recorder final : public ornavel::XmlHandler
{
public:
    std::string events;

    // The text collected so far ended at this tag, so it is written out first; otherwise it would
    // appear after the element it stands before.
    bool startElement(std::string_view name, const std::vector<XmlAttribute> &attributes) override
    {
        flush();
        events += "<" + std::string(name);
        for (const XmlAttribute &a : attributes)
            events += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
        events += ">\n";
        return true;
    }
    // The event carries no name; nesting alone tells which element closes, and walk() writes the
    // same bare mark.
    bool endElement() override
    {
        flush();
        events += "</>\n";
        return true;
    }
    // How many pieces a run of text arrives in depends on where the input was cut, so they are
    // only collected here and become one event at the next tag.
    bool text(std::string_view piece) override
    {
        m_text.append(piece);
        return true;
    }
    // Drops a run that is empty or only blanks, but keeps the blanks of a run that has other
    // characters: " a " gives "T[ a ]", while "\n  " gives nothing.
    void flush()
    {
        if (m_text.find_first_not_of(" \t\r\n") != std::string::npos)
            events += "T[" + m_text + "]\n";
        m_text.clear();
    }

private:
    std::string m_text;
};

// Writes a pugixml tree in exactly the format Recorder uses, so the two strings can be compared
// directly. A change to one format has to be made in the other too.
void walk(const pugi::xml_node &node, std::string &out)
{
    std::string text;
    const auto flush = [&] {
        if (text.find_first_not_of(" \t\r\n") != std::string::npos)
            out += "T[" + text + "]\n";
        text.clear();
    };
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // pugixml keeps text and CDATA as separate sibling nodes; they are joined here, as
        // Recorder joins its pieces.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
            continue;
        }
        // Skipped before flush(), so that text on both sides of a node that is neither text nor
        // element stays one run.
        if (child.type() != pugi::node_element)
            continue;
        flush();
        out += "<" + std::string(child.name());
        for (const pugi::xml_attribute &a : child.attributes())
            out += " " + std::string(a.name()) + "=[" + a.value() + "]";
        out += ">\n";
        walk(child, out);
        out += "</>\n";
    }
    flush();
}

// "unreadable" cannot be mistaken for events, since an event line starts with '<' or "T[".
std::string pugixmlEvents(const QByteArray &xml)
{
    pugi::xml_document doc;
    // The flags the client's documents are read with.
    const pugi::xml_parse_result result =
        doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_doctype);
    if (!result)
        return "unreadable";
    std::string out;
    walk(doc, out);
    return out;
}

// Fed in pieces cut at `cuts` (positions in the input); the events, or "" when it refused.
std::string tokenize(const QByteArray &xml, const std::vector<qsizetype> &cuts, QString *error = nullptr)
{
    Recorder recorder;
    XmlTokenizer tokenizer(recorder);
    qsizetype at = 0;
    bool ok = true;
    // The pieces run from one cut to the next, so the cuts must ascend and lie within the input; a
    // cut before the previous one would turn into a huge size_t. After the first refusal, ok keeps
    // further pieces from being fed.
    for (qsizetype cut : cuts) {
        ok = ok && tokenizer.feed(std::string_view(xml.constData() + at, size_t(cut - at)));
        at = cut;
    }
    // The rest after the last cut, or the whole input when there are no cuts. finish() then tells
    // the tokenizer that nothing follows, which is when a document cut short can be recognised.
    ok = ok && tokenizer.feed(std::string_view(xml.constData() + at, size_t(xml.size() - at)));
    ok = ok && tokenizer.finish();
    if (error)
        *error = tokenizer.error();
    recorder.flush();
    // An empty string can stand for a refusal because a document that is accepted has at least the
    // start and end of its root among the events.
    return ok ? recorder.events : std::string();
}

// Pairs of row name and document, used by both the comparison with pugixml and the cut-short test.
// The characters of several bytes in the first one make some byte cuts fall inside a character.
const char *const wellFormed[][2] = {
    {"cells", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result ResultType=\"xml\" ColumnNames=\"A,B\">"
              "<Row BackColor=\"#ff0000\"><A IsNull=\"yes\">NULL</A><B></B></Row>"
              "<Row><A>say &quot;hi&quot; &amp; &lt;bye&gt; &apos;x&apos;</A><B>Zürich € 日本 😀</B></Row>"
              "<Row><A>one\r\ntwo\rthree\nfour</A><B TextColor=\"blue\">&#10;&#x20AC;&#65;</B></Row>"
              "</Result>\n"},
    {"attributes", "<a x='single \"quoted\"' y=\"tab\there\nline\r\nend\" z = \"&lt;&#x3E;\"/>"},
    {"cdata and comments", "<!-- before --><a><![CDATA[<not> &amp; markup ]] ]>]]><!-- inside -->tail<?pi x?>"
                           "<b/></a><!-- after -->"},
    {"unknown reference", "<a>&nbsp; &unknown; & alone &#; &</a>"},
    {"long references", "<a>&#x0000000000000000041; &#000000000000000000066;</a>"},
    {"soap envelope", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                      "<tns:SqlEditorResponse xmlns:tns=\"urn:x\"><tns:return><Result ResultType=\"xml\">"
                      "<Row><n>1</n></Row></Result></tns:return></tns:SqlEditorResponse></soap:Body>"
                      "</soap:Envelope>"},
};

} // namespace

class tst_xmltokenizer final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seesWhatPugixmlSees_data();
    void seesWhatPugixmlSees();
    void aDocumentCutShortIsRefused_data();
    void aDocumentCutShortIsRefused();
    void badMarkupIsRefused_data();
    void badMarkupIsRefused();
    void aHandlerStopsTheParse();
};

void tst_xmltokenizer::seesWhatPugixmlSees_data()
{
    QTest::addColumn<QByteArray>("xml");
    for (const auto &[name, xml] : wellFormed)
        QTest::newRow(name) << QByteArray(xml);
}

void tst_xmltokenizer::seesWhatPugixmlSees()
{
    QFETCH(QByteArray, xml);
    // The expected events come from pugixml and are not written by hand, so a new document in the
    // table needs no expected result, only that pugixml can read it.
    const std::string expected = pugixmlEvents(xml);
    QVERIFY(expected != "unreadable");
    QCOMPARE(QString::fromStdString(tokenize(xml, {})), QString::fromStdString(expected));
    // Cut once at every byte, and fed a byte at a time: a token or a character split between
    // pieces reads the same.
    std::vector<qsizetype> everyByte;
    // Runs from 1 to size - 1, so that both pieces hold at least one byte.
    for (qsizetype cut = 1; cut < xml.size(); ++cut) {
        QCOMPARE(QString::fromStdString(tokenize(xml, {cut})), QString::fromStdString(expected));
        everyByte.push_back(cut);
    }
    QCOMPARE(QString::fromStdString(tokenize(xml, everyByte)), QString::fromStdString(expected));
}

void tst_xmltokenizer::aDocumentCutShortIsRefused_data()
{
    seesWhatPugixmlSees_data();
}

void tst_xmltokenizer::aDocumentCutShortIsRefused()
{
    QFETCH(QByteArray, xml);
    // Where the root element closes: a cut anywhere before is a document cut short.
    const qsizetype lastEnd = xml.lastIndexOf("</");
    // The +1 and +2 step past the closing '>' or "/>", so rootEnd is the first length at which the
    // root is complete. A document without any "</", such as the one with only attributes, has a
    // root that closes itself.
    const qsizetype rootEnd = lastEnd >= 0 ? xml.indexOf('>', lastEnd) + 1 : xml.lastIndexOf("/>") + 2;
    // Length 0 is included: no input at all must be refused with a message too.
    for (qsizetype length = 0; length < rootEnd; ++length) {
        const QByteArray cut = xml.left(length);
        QString error;
        QVERIFY2(tokenize(cut, {}, &error).empty(), cut.constData());
        QVERIFY2(!error.isEmpty(), cut.constData());
        // Also when the cut comes after a first piece.
        if (length > 1)
            QVERIFY2(tokenize(cut, {length / 2}).empty(), cut.constData());
    }
}

void tst_xmltokenizer::badMarkupIsRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("mismatched end") << QByteArray("<a><b></a></b>");
    QTest::newRow("end without start") << QByteArray("</a>");
    QTest::newRow("second root") << QByteArray("<a/><b/>");
    QTest::newRow("text before the root") << QByteArray("text<a/>");
    QTest::newRow("text after the root") << QByteArray("<a/>text");
    QTest::newRow("unquoted value") << QByteArray("<a b=c/>");
    QTest::newRow("unclosed quote") << QByteArray("<a b='x/>");
    QTest::newRow("attribute without value") << QByteArray("<a b/>");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
    // This reference and the next two are written correctly but name no XML character: NUL, half
    // of a surrogate pair, and a number above 0x10FFFF.
    QTest::newRow("nul reference") << QByteArray("<a>&#0;</a>");
    QTest::newRow("surrogate reference") << QByteArray("<a>&#xD800;</a>");
    QTest::newRow("huge reference") << QByteArray("<a>&#x110000;</a>");
    // The number has more digits than a 64-bit integer holds. It must be refused and not wrap
    // round to some valid character, while the long references among the well-formed documents are
    // only leading zeros and are accepted.
    QTest::newRow("huge and long reference")
        << QByteArray("<b>!DATA&#x19AAEEEEEEEEEEEEEEEEEEEEEEEEEEEEEC;&#EE;</b>");
    QTest::newRow("bad name") << QByteArray("<1a/>");
    QTest::newRow("lt in tag") << QByteArray("<a <b/>");
    QTest::newRow("unknown declaration") << QByteArray("<a><!ELEMENT a ANY></a>");
    QTest::newRow("cdata outside the root") << QByteArray("<![CDATA[x]]><a/>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \n ");
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "<d>";
    QTest::newRow("too deep") << deep;
}

void tst_xmltokenizer::badMarkupIsRefused()
{
    QFETCH(QByteArray, xml);
    QString error;
    QVERIFY(tokenize(xml, {}, &error).empty());
    QVERIFY(!error.isEmpty());
    // The same input byte by byte must be refused as well, since a fault may then be spread over
    // many pieces. For the empty input the list stays empty.
    std::vector<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < xml.size(); ++cut)
        everyByte.push_back(cut);
    QVERIFY(tokenize(xml, everyByte).empty());
}

void tst_xmltokenizer::aHandlerStopsTheParse()
{
    struct Stopper final : ornavel::XmlHandler
    {
        int rows = 0;
        bool startElement(std::string_view name, const std::vector<XmlAttribute> &) override
        {
            // Counts only Row elements, as the || skips the increment for other names. Result
            // passes with rows at 0, the first Row makes it 1 and passes, the second makes it 2
            // and returns false, which stops the parse.
            return name != "Row" || ++rows < 2;
        }
        bool endElement() override { return true; }
        bool text(std::string_view) override { return true; }
    } stopper;
    XmlTokenizer tokenizer(stopper);
    // feed() fails at the second Row, so the third is not reported and rows stays at 2. A stop by
    // the handler is no fault of the document: error() is empty, stoppedByHandler() gives the
    // reason, and later pieces are refused.
    QVERIFY(!tokenizer.feed("<Result><Row/><Row/><Row/></Result>"));
    QVERIFY(tokenizer.stoppedByHandler());
    QVERIFY(tokenizer.error().isEmpty());
    QCOMPARE(stopper.rows, 2);
    QVERIFY(!tokenizer.feed("more"));
}

QTEST_APPLESS_MAIN(tst_xmltokenizer)
#include "tst_xmltokenizer.moc"
