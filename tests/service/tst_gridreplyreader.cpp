// A grid reply read while it arrives must give the grid the very cells the whole-tree read gives
// (the same reply, both ways), however it is cut and compressed; what it cannot stream it keeps
// whole for that read, and it refuses a cut or damaged reply and stops at its memory budget.
#include "business/GridReplyReader.h"
#include "business/SoapEnvelope.h"
#include "util/Utilities.h"
#include "vo/GridStore.h"

#include <QTest>

#include <zlib.h>
#include <zstd.h>

using ornavel::Document;

namespace {

// Builds SOAP replies in memory, feeds them to GridReplyReader in pieces of a chosen size and
// checks the resulting grid against a whole-tree read of the same bytes. After each piece the head
// is taken first and the batches second, because the batches go into the store made from the
// head's columns; one more round follows finish(). The reader's state then tells the outcomes
// apart: rows streamed, reply kept whole, or reply refused. What the root element says besides its
// rows is read from tail() at the end.
QByteArray envelope(const QByteArray &returned)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><tns:SqlEditorResponse "
           "xmlns:tns=\"urn:ornavel\"><tns:return>" +
           returned + "</tns:return></tns:SqlEditorResponse></soap:Body></soap:Envelope>";
}

// Rows of every shape the grid shows: NULL, empty, missing and repeated cells, quotes and references,
// line breaks, text outside ASCII, colours and image rows, cells out of order.
QByteArray table(int rows, const QByteArray &tail = {})
{
    // The row number modulo seven picks the shape, so 15 rows show each shape at least twice. The
    // tail goes after the last row but inside the root, where a late error would stand.
    QByteArray out = "<Result ResultType=\"xml\" ColumnNames=\"ID,NOTE,WHEN\" Truncated=\"\">";
    for (int r = 0; r < rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        switch (r % 7) {
        // The cell has the text "NULL" as well as the null mark, and WHEN is present but empty,
        // which is neither null nor missing.
        case 0:
            out += "<Row><ID>" + n +
                   "</ID><NOTE IsNull=\"yes\" TextColor=\"#808080\">NULL</NOTE><WHEN></WHEN></Row>";
            break;
        // Uses all five predefined XML entities, any of which a piece boundary may split.
        case 1:
            out += "<Row BackColor=\"#ffeeee\"><ID>" + n +
                   "</ID><NOTE>say &quot;hi&quot; &amp; &lt;go&gt; "
                   "&apos;now&apos;</NOTE><WHEN>2026-12-25</WHEN></Row>";
            break;
        // One line break is a character reference and one is a raw CR LF, which XML parsing turns
        // into a single LF. WHEN is missing altogether.
        case 2:
            out += "<Row><ID>" + n + "</ID><NOTE>line one&#10;line two\r\nthree</NOTE></Row>";
            break;
        // WHEN comes before ID, so cells must be placed by name and not by position. NOTE occurs
        // twice, and its characters take up to four bytes in UTF-8.
        case 3:
            out +=
                "<Row><WHEN>x</WHEN><ID>" + n + "</ID><NOTE>Zürich € 日本 😀</NOTE><NOTE>second</NOTE></Row>";
            break;
        case 4:
            out +=
                "<Row ValueIsImage=\"yes\"><ID>" + n + "</ID><NOTE TextColor=\"red\">1</NOTE><WHEN/></Row>";
            break;
        // CDATA and the text after it form one cell, "<raw> & tail". The null mark is in capitals
        // here, unlike in the first shape.
        case 5:
            out += "<Row><ID>" + n + "</ID><NOTE><![CDATA[<raw> & ]]>tail</NOTE><WHEN IsNull=\"YES\"/></Row>";
            break;
        // White space between the elements belongs to no cell, while the spaces inside NOTE are
        // part of its text. WHEN varies in length: row 13 has 13 letters, and row 300 has none.
        default:
            out += "<Row>\n  <ID>" + n + "</ID>\n  <NOTE>  spaced  </NOTE>\n  <WHEN>" +
                   QByteArray(r % 50, 'w') + "</WHEN>\n</Row>";
        }
    }
    return out + tail + "</Result>";
}

QByteArray gzip(const QByteArray &plain)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the initialisation. A
    // buffer of that size lets one deflate call with Z_FINISH do all the work.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))), Qt::Uninitialized);
    // The cast is needed because next_in is not a pointer to const by default; deflate only reads
    // from it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray zstd(const QByteArray &plain)
{
    // Allocates for the worst case and then shrinks to the size ZSTD_compress returns. The result
    // is one complete frame.
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(plain.size()))), Qt::Uninitialized);
    out.resize(
        qsizetype(ZSTD_compress(out.data(), size_t(out.size()), plain.constData(), size_t(plain.size()), 3)));
    return out;
}

// Names the operation and its return element as envelope() writes them, so that the tree read
// finds the result.
SoapOperation sqlEditor()
{
    SoapOperation operation;
    operation.name = QStringLiteral("SqlEditor");
    operation.returnName = QStringLiteral("return");
    return operation;
}

// The reply fed in pieces of `piece` bytes.
struct Read
{
    std::unique_ptr<GridReplyReader> reader;
    // Null until the reader hands out a table head, and so still null for a reply that is kept
    // whole.
    std::shared_ptr<GridStore> store;
    Document head;
    int batches = 0;
};

// The piece size must be above zero, or the loop would not advance. The default budget of 512 MiB
// is far more than these replies need, so only the budget test meets its limit.
Read readInPieces(const QByteArray &body, ReplyDecoder::Encoding encoding, qsizetype piece,
                  qint64 budget = 512LL * 1024 * 1024)
{
    Read read;
    read.reader = std::make_unique<GridReplyReader>(encoding, QStringLiteral("return"), budget);
    const auto collect = [&read] {
        GridColumnList columns = GridColumnList::createEmpty();
        // A new head starts a new store, which drops the rows of any table before it.
        if (read.reader->takeHead(read.head, columns))
            read.store = GridStore::forColumns(columns);
        for (GridStore::Batch &batch : read.reader->takeBatches()) {
            // Relies on the reader giving out no batch before the first head, since the store does
            // not exist until then.
            read.store->append(std::move(batch));
            ++read.batches;
        }
    };
    for (qsizetype at = 0; at < body.size(); at += piece) {
        // The last piece may be shorter: ten bytes in pieces of seven are fed as seven and three.
        read.reader->feed(std::string_view(body.constData() + at, size_t(std::min(piece, body.size() - at))));
        collect();
    }
    // Ending the input may release rows or a head still held back, so they are collected once more
    // afterwards.
    read.reader->finish();
    collect();
    return read;
}

// The whole-tree read of the same reply, as the client reads a reply it does not stream.
std::shared_ptr<const GridStore> treeRead(const QByteArray &plainBody)
{
    // Takes the uncompressed body only; the tests compress a copy for the streaming side. A failed
    // read gives a null pointer, which callers check before comparing.
    const SoapEnvelope::Outcome outcome = SoapEnvelope::read(plainBody, 200, QString(), sqlEditor());
    if (!outcome.ok)
        return nullptr;
    // The columns are worked out from the result itself, so they do not depend on what the
    // streaming reader found.
    return GridStore::fromRows(outcome.result.children(),
                               Utilities::CreateGridCollumnsFromData(outcome.result));
}

// A failing QCOMPARE returns from this helper only. The failure is recorded, but the calling test
// goes on with its next line.
void compareCells(const GridStore &streamed, const GridStore &tree)
{
    QCOMPARE(streamed.columns().size(), tree.columns().size());
    for (int c = 0; c < tree.columns().size(); ++c)
        QCOMPARE(streamed.columns().at(c), tree.columns().at(c));
    // Sizes are compared before the loops, so the indices taken from the tree are valid in the
    // streamed store too.
    QCOMPARE(streamed.rowCount(), tree.rowCount());
    for (int r = 0; r < tree.rowCount(); ++r) {
        QCOMPARE(streamed.isImageRow(r), tree.isImageRow(r));
        QCOMPARE(streamed.background(r), tree.background(r));
        for (int c = 0; c < tree.columnCount(); ++c) {
            // A missing cell, a null cell and an empty cell may show the same text, so presence
            // and null are compared separately.
            QCOMPARE(streamed.isPresent(r, c), tree.isPresent(r, c));
            QCOMPARE(streamed.isNull(r, c), tree.isNull(r, c));
            QCOMPARE(streamed.text(r, c), tree.text(r, c));
            QCOMPARE(streamed.textColor(r, c), tree.textColor(r, c));
        }
    }
}

// A map makes the comparison independent of the order in which the attributes were written.
QMap<QString, QString> attributesOf(const Document &element)
{
    QMap<QString, QString> out;
    for (const auto &[name, value] : element.attributes())
        out.insert(name, value);
    return out;
}

// A table's rows without its root element.
QByteArray rowsOf(const QByteArray &document)
{
    // The first ">" ends the root's start tag, which holds for table() because none of its root
    // attributes contains that character. In "<Result a><Row/></Result>" the rows start at 10 and
    // end before 16.
    const qsizetype start = document.indexOf('>') + 1;
    return document.mid(start, document.lastIndexOf("</Result>") - start);
}

} // namespace

class tst_gridreplyreader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsAreThoseOfTheTreeRead_data();
    void cellsAreThoseOfTheTreeRead();
    void otherRepliesAreKeptWhole_data();
    void otherRepliesAreKeptWhole();
    void aCutOrDamagedReplyIsRefused_data();
    void aCutOrDamagedReplyIsRefused();
    void theBudgetStopsTheRowsAndKeepsThoseRead();
    void anErrorAfterTheRowsReachesTheTable();
    void theSummaryAtTheEndGivesTheLastTableAndTheOutcome_data();
    void theSummaryAtTheEndGivesTheLastTableAndTheOutcome();
};

void tst_gridreplyreader::cellsAreThoseOfTheTreeRead_data()
{
    QTest::addColumn<int>("rows");
    // The encoding travels as an int and is cast back in the test.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<qsizetype>("piece");
    const int plain = int(ReplyDecoder::Encoding::Identity);
    // Single bytes put a boundary inside every tag, entity and multi-byte character.
    QTest::newRow("small, byte by byte") << 15 << plain << qsizetype(1);
    QTest::newRow("small, 7 bytes") << 15 << plain << qsizetype(7);
    // Without any row the reply must still count as a table and give its columns.
    QTest::newRow("no rows") << 0 << plain << qsizetype(3);
    QTest::newRow("many, 16 KiB") << 20000 << plain << qsizetype(16384);
    // Zero stands for the whole body, whose size is not known here; the test replaces it with the
    // real size.
    QTest::newRow("many, whole") << 20000 << plain << qsizetype(0);
    QTest::newRow("many, gzip, 1000 bytes") << 20000 << int(ReplyDecoder::Encoding::Gzip) << qsizetype(1000);
    QTest::newRow("many, zstd, 333 bytes") << 20000 << int(ReplyDecoder::Encoding::Zstd) << qsizetype(333);
    QTest::newRow("small, zstd, byte by byte") << 15 << int(ReplyDecoder::Encoding::Zstd) << qsizetype(1);
}

void tst_gridreplyreader::cellsAreThoseOfTheTreeRead()
{
    QFETCH(int, rows);
    QFETCH(int, encoding);
    QFETCH(qsizetype, piece);
    const QByteArray plain = envelope(table(rows));
    const auto coding = ReplyDecoder::Encoding(encoding);
    const QByteArray body = coding == ReplyDecoder::Encoding::Gzip   ? gzip(plain)
                            : coding == ReplyDecoder::Encoding::Zstd ? zstd(plain)
                                                                     : plain;
    // The pieces are cut from the compressed body, so their boundaries have nothing to do with
    // those of the markup.
    const Read read = readInPieces(body, coding, piece > 0 ? piece : body.size());
    QCOMPARE(read.reader->state(), GridReplyReader::State::Streaming);
    QVERIFY(read.store);
    const auto tree = treeRead(plain);
    QVERIFY(tree);
    // Checked against the requested number, because two reads that both lost rows would still
    // agree with each other.
    QCOMPARE(tree->rowCount(), rows);
    compareCells(*read.store, *tree);
    // A big table comes in several batches, each no larger than the limit.
    if (rows > GridReplyReader::kBatchRows)
        QVERIFY2(read.batches >= rows / GridReplyReader::kBatchRows,
                 qPrintable(QString::number(read.batches)));
    // The tail is the root element with its attributes but without its rows, which have already
    // gone to the store.
    const Document tail = read.reader->tail();
    QCOMPARE(tail.attribute("ColumnNames"), QStringLiteral("ID,NOTE,WHEN"));
    QCOMPARE(tail.attribute("ResultType"), QStringLiteral("xml"));
    QVERIFY(!tail.hasChildElements());
}

void tst_gridreplyreader::otherRepliesAreKeptWhole_data()
{
    QTest::addColumn<QByteArray>("body");
    // Here the document is text inside the return element, so there are no row elements to stream
    // until it has been unescaped.
    QTest::newRow("escaped document")
        << envelope("&lt;Result ResultType=\"xml\" "
                    "ColumnNames=\"A\"&gt;&lt;Row&gt;&lt;A&gt;1&lt;/A&gt;&lt;/Row&gt;&lt;/Result&gt;");
    // The result is real markup but has no rows; its error stands in the root's attributes.
    QTest::newRow("error document") << envelope(
        "<Result Error=\"relation does not exist\" ErrorCode=\"5\"/>");
    QTest::newRow("text result") << envelope("<Result ResultType=\"string\">3 rows affected</Result>");
    // A fault has no return element at all.
    QTest::newRow("soap fault") << QByteArray(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
        "<faultcode>soap:Server</faultcode><faultstring>no</faultstring></soap:Fault></soap:Body></"
        "soap:Envelope>");
    QTest::newRow("not xml") << QByteArray("<html><body>502 Bad Gateway</body></html>");
    QTest::newRow("not even markup") << QByteArray("Internal error");
}

void tst_gridreplyreader::otherRepliesAreKeptWhole()
{
    QFETCH(QByteArray, body);
    // The three sizes make the reader decide with one byte, a few bytes or everything at hand.
    // What it took in before deciding must not be lost.
    for (const qsizetype piece : {qsizetype(1), qsizetype(5), body.size()}) {
        Read read = readInPieces(body, ReplyDecoder::Encoding::Identity, piece);
        QCOMPARE(read.reader->state(), GridReplyReader::State::Buffered);
        QVERIFY(!read.store);
        // Byte for byte the same, as the ordinary read starts over from this body.
        QCOMPARE(read.reader->takeBody(), body);
    }
}

void tst_gridreplyreader::aCutOrDamagedReplyIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("failure");
    // Forty rows contain the "Zürich" cell that one of the cuts aims at. The letter "ü" takes two
    // bytes in UTF-8, so two bytes past the start of the word is in the middle of that letter.
    const QByteArray whole = envelope(table(40));
    const int plain = int(ReplyDecoder::Encoding::Identity);
    const int malformed = int(GridReplyReader::Failure::Malformed);
    // Cut inside the rows, inside a cell, in the envelope's end.
    for (const qsizetype at : {whole.indexOf("<Row") + 10, whole.indexOf("Zürich") + 2, whole.size() - 10})
        QTest::newRow(qPrintable(QStringLiteral("cut at %1").arg(at)))
            << whole.left(at) << plain << malformed;
    // The text is complete, but </B> closes <A>, so it fails as XML and not for want of data.
    QTest::newRow("mismatched markup in the rows")
        << envelope("<Result ResultType=\"xml\"><Row><A>1</B></Row></Result>") << plain << malformed;
    QByteArray damaged = gzip(whole);
    // XOR with a value other than zero is sure to change the byte. It makes no difference whether
    // inflating fails at once or only the checksum at the end disagrees: both count as damage.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    QTest::newRow("damaged gzip") << damaged << int(ReplyDecoder::Encoding::Gzip)
                                  << int(GridReplyReader::Failure::Damaged);
    // Three bytes short, the frame never ends, so the reply must fail even if much of its text has
    // already been unpacked.
    QTest::newRow("cut zstd") << zstd(whole).left(zstd(whole).size() - 3) << int(ReplyDecoder::Encoding::Zstd)
                              << int(GridReplyReader::Failure::Damaged);
}

void tst_gridreplyreader::aCutOrDamagedReplyIsRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(int, encoding);
    QFETCH(int, failure);
    // With pieces of 64 bytes, rows may have been handed out before the fault turns up; the final
    // state must be Failed all the same.
    const Read read = readInPieces(body, ReplyDecoder::Encoding(encoding), 64);
    QCOMPARE(read.reader->state(), GridReplyReader::State::Failed);
    QCOMPARE(int(read.reader->failure()), failure);
    if (failure == int(GridReplyReader::Failure::Malformed))
        QVERIFY(!read.reader->error().isEmpty());
}

void tst_gridreplyreader::theBudgetStopsTheRowsAndKeepsThoseRead()
{
    const QByteArray body = envelope(table(20000));
    // The budget of 256 KiB is well below what 20000 rows need.
    const Read read = readInPieces(body, ReplyDecoder::Encoding::Identity, 4096, 256 * 1024);
    QVERIFY(read.reader->overBudget());
    // Reaching the budget is not a failure: the state stays Streaming and the rows read so far can
    // be used.
    QCOMPARE(read.reader->state(), GridReplyReader::State::Streaming);
    QVERIFY(read.store);
    const int kept = read.store->rowCount();
    // The limits are wide because the exact number depends on how the store counts its memory.
    // They only rule out keeping next to nothing or everything.
    QVERIFY2(kept > 100 && kept < 20000, qPrintable(QString::number(kept)));
    QCOMPARE(qint64(kept), read.reader->rowsRead());
    // Leaves 44 KiB above the budget for what the store may hold beyond it.
    QVERIFY(read.store->memory() <= 300 * 1024);
    // What was kept is what the whole read has in those rows.
    const auto tree = treeRead(body);
    // A step of 97 leaves 6 when divided by 7, so the samples go through the row shapes as 0, 6,
    // 5, 4 and so on instead of meeting the same one each time.
    for (int r = 0; r < kept; r += 97)
        QCOMPARE(read.store->text(r, 1), tree->text(r, 1));
}

void tst_gridreplyreader::anErrorAfterTheRowsReachesTheTable()
{
    // The error element follows the thirty rows inside the root, as from a query that fails after
    // it has begun to send.
    const QByteArray body =
        envelope(table(30, "<Error Error=\"relation &quot;nowhere&quot; does not exist\" ErrorCode=\"5\" "
                           "Outcomes=\"rows&#9;30&#10;error&#9;relation\"/>"));
    const Read read = readInPieces(body, ReplyDecoder::Encoding::Identity, 50);
    QCOMPARE(read.reader->state(), GridReplyReader::State::Streaming);
    // The late error does not take back the rows already read.
    QCOMPARE(read.store->rowCount(), 30);
    const Document tail = read.reader->tail();
    QCOMPARE(tail.attribute("Error"), QStringLiteral("relation \"nowhere\" does not exist"));
    QCOMPARE(tail.attribute("ErrorCode"), QStringLiteral("5"));
    // The tab and line break are written as references because XML turns raw ones in an attribute
    // into spaces. They must come out as real characters.
    QCOMPARE(tail.attribute("Outcomes"), QStringLiteral("rows\t30\nerror\trelation"));
}

// The shape a SQL text's result takes when the client reads its summary at the end: the grid gets
// the last table only, read as the ordinary document's rows are, and the table's head ends as the
// ordinary document's root would be; a failed run leaves its error alone.
void tst_gridreplyreader::theSummaryAtTheEndGivesTheLastTableAndTheOutcome_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("lastRows"); // -1: the run failed, no table
    QTest::addColumn<QVariantMap>("head");
    QTest::addColumn<int>("heads"); // heads handed out while read in pieces
    // The first table has other columns and far more rows than the last, so anything left over
    // from it would show in the comparison.
    const QByteArray first = "<Result ResultType=\"xml\" ColumnNames=\"A,B\" Statement=\"1\">" +
                             QByteArray("<Row><A>1</A><B>x</B></Row>").repeated(5000);
    // Table1 holds a whole document as an attribute value, so its markup and quotes are escaped
    // and must be unescaped exactly once.
    const QByteArray outcomes =
        "Outcomes=\"rows&#9;5000&#10;command&#9;CREATE TABLE&#10;rows&#9;300\" "
        "Table1=\"&lt;Result ResultType=&quot;xml&quot;/&gt;\" Message=\"CREATE TABLE\"";
    // The expected head mixes three sources: ResultType from the root, ColumnNames from NextTable
    // and the rest from Outcome. Statement must be gone.
    QTest::newRow("two tables, the last one shown")
        << envelope(first + "<NextTable ColumnNames=\"ID,NOTE,WHEN\" Statement=\"3\"/>" + rowsOf(table(300)) +
                    "<Outcome " + outcomes + " Truncated=\"first 300 rows\"/></Result>")
        << 300
        << QVariantMap{{"ResultType", "xml"},
                       {"ColumnNames", "ID,NOTE,WHEN"},
                       {"Outcomes", "rows\t5000\ncommand\tCREATE TABLE\nrows\t300"},
                       {"Table1", "<Result ResultType=\"xml\"/>"},
                       {"Message", "CREATE TABLE"},
                       {"Truncated", "first 300 rows"}}
        << 2;
    QTest::newRow("one table, its action flag")
        << envelope("<Result ResultType=\"xml\" ColumnNames=\"ID,NOTE,WHEN\" Statement=\"1\">" +
                    rowsOf(table(40)) +
                    "<Outcome ActionStatusFlag=\"yes\" Outcomes=\"rows&#9;40\"/></Result>")
        << 40
        << QVariantMap{{"ResultType", "xml"},
                       {"ColumnNames", "ID,NOTE,WHEN"},
                       {"ActionStatusFlag", "yes"},
                       {"Outcomes", "rows\t40"}}
        << 1;
    // NextTable is followed by no row, so its head alone must give an empty grid with three
    // columns and not leave the first table standing.
    QTest::newRow("a later table without rows")
        << envelope(first + "<NextTable ColumnNames=\"ID,NOTE,WHEN\" Statement=\"2\"/><Outcome " +
                    "Outcomes=\"rows&#9;5000&#10;rows&#9;0\"/></Result>")
        << 0
        << QVariantMap{{"ResultType", "xml"},
                       {"ColumnNames", "ID,NOTE,WHEN"},
                       {"Outcomes", "rows\t5000\nrows\t0"}}
        << 2;
    // After a failure even ResultType and ColumnNames are gone from the head, and the 5000 rows
    // already read do not count.
    QTest::newRow("an error midway through the rows")
        << envelope(first +
                    "<Outcome Error=\"division by zero\" ErrorCode=\"5\" Outcomes=\"error&#9;division "
                    "by zero\"/></Result>")
        << -1
        << QVariantMap{{"Error", "division by zero"},
                       {"ErrorCode", "5"},
                       {"Outcomes", "error\tdivision by zero"}}
        << 1;
}

void tst_gridreplyreader::theSummaryAtTheEndGivesTheLastTableAndTheOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(int, lastRows);
    QFETCH(QVariantMap, head);
    QFETCH(int, heads);
    for (const qsizetype piece : {qsizetype(1), qsizetype(333), body.size()}) {
        auto reader = std::make_unique<GridReplyReader>(ReplyDecoder::Encoding::Identity,
                                                        QStringLiteral("return"), 512LL * 1024 * 1024);
        std::shared_ptr<GridStore> store;
        int headsTaken = 0;
        const auto collect = [&] {
            Document taken;
            GridColumnList columns = GridColumnList::createEmpty();
            if (reader->takeHead(taken, columns)) {
                // Replacing the store is what leaves only the last table in the grid; the rows of
                // the one before go with the old store.
                store = GridStore::forColumns(columns);
                ++headsTaken;
            }
            for (GridStore::Batch &batch : reader->takeBatches())
                store->append(std::move(batch));
        };
        for (qsizetype at = 0; at < body.size(); at += piece) {
            reader->feed(std::string_view(body.constData() + at, size_t(std::min(piece, body.size() - at))));
            collect();
        }
        reader->finish();
        collect();
        QCOMPARE(reader->state(), GridReplyReader::State::Streaming);
        const Document tail = reader->tail();
        QMap<QString, QString> expected;
        for (auto it = head.cbegin(); it != head.cend(); ++it)
            expected.insert(it.key(), it.value().toString());
        // The whole set is compared, so an attribute too many fails the test just like one that is
        // missing.
        QCOMPARE(attributesOf(tail), expected);
        QVERIFY(!tail.hasChildElements());
        // True for the failed run only: it tells the caller to discard the rows already taken.
        QCOMPARE(reader->rowsDropped(), lastRows < 0);
        if (lastRows < 0)
            continue;
        // Read in pieces, each table's head is handed out in its turn; read at once, the last only.
        QCOMPARE(headsTaken, piece < body.size() ? heads : 1);
        QVERIFY(store);
        // The reference is an ordinary reply with the same rows and no summary, so both forms must
        // lead to the same grid.
        const auto tree = treeRead(envelope(table(lastRows)));
        QVERIFY(tree);
        compareCells(*store, *tree);
    }
}

QTEST_MAIN(tst_gridreplyreader)
#include "tst_gridreplyreader.moc"
