// GridStore written cell by cell, as the reply reader writes it, and read back: every cell must be
// the one written, whatever form each batch's columns were packed into.
#include "vo/GridStore.h"

#include <QtTest>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

// kinds() fills the fields by position, so their order must not change. A cell that is not present
// is never written, while a NULL is written with its mark and may have text and colour too.
struct Cell
{
    bool present = true;
    bool isNull = false;
    std::string text;
    std::string color;
};

using CellAt = std::function<Cell(int row)>;

const std::string kGrey = "#9E9E9E";

// Each function must give the same cell whenever it is asked for the same row, because write() and
// compare() call it separately and nothing else records what was written.
std::map<QString, CellAt> kinds()
{
    const auto sized = [](std::size_t bytes, int row) {
        std::string text(bytes, 'a');
        // Zero bytes are asked for by the very long value kind on rows such as 0 and 5, and
        // front() of an empty string is undefined.
        if (!text.empty())
            text.front() = char('a' + row % 26); // a shift of one byte would show
        return text;
    };
    return {
        {"one width",
         [](int r) {
             return Cell{true, false, std::to_string(r % 10), {}};
         }},
        {"empty everywhere",
         [](int) {
             return Cell{true, false, {}, {}};
         }},
        {"NULL everywhere, grey",
         [](int) {
             return Cell{true, true, "NULL", kGrey};
         }},
        {"short and varying",
         [](int r) {
             return Cell{true, false, std::to_string(r * 7919), {}};
         }},
        // 128 rows make a block of 16-bit ends: 65,535 bytes still fit, 65,536 no longer do.
        {"blocks of 65535 bytes",
         [sized](int r) {
             // 127 cells of 512 bytes and one of 511 make 65,024 + 511 = 65,535.
             return Cell{true, false, sized(r % 128 ? 512 : 511, r), {}};
         }},
        {"blocks of 65536 bytes",
         [sized](int r) {
             const int at = r % 128;
             // 513 + 511 + 126 * 512 = 65,536. The first two cells keep the block from having a
             // single width.
             return Cell{true, false, sized(at == 0 ? 513 : at == 1 ? 511 : 512, r), {}};
         }},
        {"one very long value",
         [sized](int r) {
             return Cell{true, false, sized(r == 150 ? 200000 : std::size_t(r % 5), r), {}};
         }},
        {"non-ASCII",
         [](int r) {
             std::string text = r % 2 ? "Z\xc3\xbcrich" : "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
             return Cell{true, false, text + std::to_string(r), {}};
         }},
        {"missing, empty and NULL",
         [](int r) {
             // None of the three has any text, so only the flags and the colour tell them apart.
             if (r % 3 == 0)
                 return Cell{false, false, {}, {}};
             return r % 3 == 1 ? Cell{true, false, {}, {}} : Cell{true, true, {}, kGrey};
         }},
        {"more colours than the palette holds",
         [](int r) {
             // Eight bytes hold the hash, six digits and the closing zero. 37 and 90 share no
             // factor, so the formula reaches 90 values; the 18 divisible by 5 fall on rows
             // without colour, which leaves 72 colours.
             char color[8];
             std::snprintf(color, sizeof color, "#%06X", (r * 37) % 90);
             return Cell{true, r % 4 == 0, std::to_string(r), r % 5 ? std::string(color) : std::string()};
         }},
    };
}

/// Writes `rows` rows of two columns (the kind's, and a plain counter) through one builder, a batch
/// every `batchRows` rows.
void write(GridStore &store, GridStore::Builder &builder, const CellAt &cellAt, int from, int rows,
           int batchRows)
{
    for (int r = from; r < from + rows; ++r) {
        builder.beginRow(false, {});
        const Cell cell = cellAt(r);
        if (cell.present && builder.beginCell(0, cell.isNull, cell.color))
            builder.cellText(0, cell.text);
        const std::string counter = std::to_string(r);
        if (builder.beginCell(1, false, {}))
            builder.cellText(1, counter);
        builder.endRow();
        // With batchRows 0 this never matches, as at least one row is pending, and all rows go
        // into the single batch below.
        if (builder.pendingRows() == batchRows)
            store.append(builder.take());
    }
    // Takes what is left: 68 rows when 2500 are cut into batches of 128. After 300 batches of one
    // row nothing is left, and the empty batch must add no row.
    store.append(builder.take());
}

// A failed check leaves only this function; the calling test goes on but stays failed. firstOf
// shifts the row in the store, while the expected cell and counter still start at 0.
void compare(const GridStore &store, const CellAt &cellAt, int rows, int firstOf = 0)
{
    QVERIFY(store.rowCount() >= firstOf + rows);
    for (int r = 0; r < rows; ++r) {
        const Cell cell = cellAt(r);
        const int row = firstOf + r;
        QVERIFY2(store.isPresent(row, 0) == cell.present, qPrintable(QStringLiteral("row %1").arg(row)));
        QCOMPARE(store.isNull(row, 0), cell.isNull);
        const std::string_view utf8 = store.utf8(row, 0);
        QVERIFY2(std::string(utf8) == cell.text, qPrintable(QStringLiteral("row %1: %2 bytes, expected %3")
                                                                .arg(row)
                                                                .arg(utf8.size())
                                                                .arg(cell.text.size())));
        QCOMPARE(store.text(row, 0), QString::fromStdString(cell.text));
        QCOMPARE(store.textColor(row, 0), QString::fromStdString(cell.color));
        QCOMPARE(store.text(row, 1), QString::number(r));
        QCOMPARE(store.textColor(row, 1), QString());
    }
}

GridColumnList twoColumns()
{
    return GridColumnList::fromColumns({GridColumn(QStringLiteral("V"), QStringLiteral("V")),
                                        GridColumn(QStringLiteral("N"), QStringLiteral("N"))});
}

} // namespace

class tst_gridstore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsAreThoseWritten_data();
    void cellsAreThoseWritten();
    void batchesOfTwoBuildersKeepTheirColours();
};

void tst_gridstore::cellsAreThoseWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("batchRows");
    for (const auto &[kind, cellAt] : kinds()) {
        Q_UNUSED(cellAt)
        // One batch; batches cut at a block's edge, one past it, and at odd places.
        for (const int batchRows : {0, 128, 129, 1, 1000}) {
            // 300 rows still reach the long value at row 150 and the block edges at 128 and 256.
            const int rows = batchRows == 1 ? 300 : 2500;
            QTest::addRow("%s, batches of %d", qPrintable(kind), batchRows) << kind << rows << batchRows;
        }
    }
}

void tst_gridstore::cellsAreThoseWritten()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(int, batchRows);
    // The function is copied out, because the map returned by kinds() is gone at the end of this
    // statement and a reference into it would dangle.
    const CellAt cellAt = kinds().at(kind);
    const auto store = GridStore::forColumns(twoColumns());
    GridStore::Builder builder(twoColumns());
    write(*store, builder, cellAt, 0, rows, batchRows);
    QCOMPARE(store->rowCount(), rows);
    compare(*store, cellAt, rows);
    QCOMPARE(store->text(rows, 0), QString());
}

void tst_gridstore::batchesOfTwoBuildersKeepTheirColours()
{
    // Each builder numbers its colours from one; the store must not mix them up.
    const CellAt first = [](int r) { return Cell{true, false, "a", r % 2 ? "#111111" : "#222222"}; };
    const CellAt second = [](int r) {
        char color[8];
        std::snprintf(color, sizeof color, "#%06X", r % 80);
        return Cell{true, r % 3 == 0, "b", color};
    };
    const auto store = GridStore::forColumns(twoColumns());
    GridStore::Builder a(twoColumns());
    write(*store, a, first, 0, 300, 100);
    GridStore::Builder b(twoColumns());
    write(*store, b, second, 0, 300, 129);
    compare(*store, first, 300);
    for (int r = 0; r < 300; ++r)
        QCOMPARE(store->textColor(300 + r, 0), QString::fromStdString(second(r).color));
    // Row 300 of the store is row 0 of the second builder, a NULL since 0 % 3 is 0.
    QCOMPARE(store->isNull(300, 0), true);
    QCOMPARE(store->text(599, 0), QStringLiteral("b"));
}

QTEST_MAIN(tst_gridstore)
#include "tst_gridstore.moc"
