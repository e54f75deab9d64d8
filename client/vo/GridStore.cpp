/*
 * Keeps the cells of a grid and answers reads by row and column in one of two modes. With m_kept
 * set, by overRows(), reads go to the row elements on demand; otherwise they go to compact
 * segments. Those come from a Builder, which collects each row between beginRow() and endRow()
 * into a draft per column, and whose take() packs the drafts into a Batch. append() then renumbers
 * the batch's rows and colours to follow what the store already holds. A text colour travels as a
 * number in the cell's flag byte, so builder and store palettes must agree before a segment is
 * stored.
 */
#include "vo/GridStore.h"

#include <algorithm>
#include <limits>

namespace {

bool isYes(const QString &value)
{
    return value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

bool isYes(std::string_view value)
{
    // OR-ing 0x20 folds ASCII capitals to small letters ('Y' 0x59 becomes 'y' 0x79), so the check
    // needs no QString.
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

} // namespace

std::shared_ptr<const GridStore> GridStore::empty()
{
    // One shared instance, built on the first call. It has no rows and no columns, so range checks
    // turn away any cell asked of it.
    static const std::shared_ptr<const GridStore> none = std::make_shared<GridStore>();
    return none;
}

std::shared_ptr<const GridStore> GridStore::overRows(const ornavel::DocumentList &rows,
                                                     const GridColumnList &columns)
{
    auto store = std::make_shared<GridStore>();
    store->m_columnList = columns.isNone() ? GridColumnList::createEmpty() : columns;
    store->m_rows = rows.size();
    // Whether m_kept is none decides the mode in the readers. A none list is therefore swapped for
    // an empty one, or this store would be read as one with segments.
    store->m_kept = rows.isNone() ? ornavel::DocumentList::createEmpty() : rows;
    // Only overRows() fills m_fields; a store from forColumns() leaves it empty. Code that indexes
    // it must first have found m_kept set.
    for (const GridColumn &column : store->m_columnList)
        store->m_fields.push_back(column.dataFieldUtf8());
    return store;
}

ornavel::Document GridStore::cellElement(int row, int column) const
{
    // No range check here: callers test inRange() first. The field's constData() ends in a NUL, so
    // field[0] can be read even when the name is empty.
    const char *field = m_fields[static_cast<std::size_t>(column)].constData();
    if (!field[0] || field[0] == '@')
        return {};
    return m_kept.at(row).child(field);
}

bool GridStore::isPresent(int row, int column) const
{
    // flags() gives 0 for a cell out of range, so the stored branch needs no check of its own.
    if (m_kept.isNone())
        return flags(row, column) & Present;
    if (!inRange(row, column) || m_fields[static_cast<std::size_t>(column)].isEmpty())
        return false;
    return m_kept.at(row).hasValue(m_fields[static_cast<std::size_t>(column)].constData());
}

bool GridStore::isNull(int row, int column) const
{
    if (m_kept.isNone())
        return flags(row, column) & Null;
    return inRange(row, column) && isYes(cellElement(row, column).attribute("IsNull"));
}

GridStore::Builder::Builder(const GridColumnList &columns)
{
    for (const GridColumn &column : columns) {
        m_fields.push_back(column.dataFieldUtf8());
        m_attributeColumns = m_attributeColumns || column.dataFieldUtf8().startsWith('@');
    }
    // Columns without a data field get a draft and a flag slot too, so that a column number
    // indexes m_fields, m_drafts and m_row alike.
    m_drafts.resize(m_fields.size());
    m_row.assign(m_fields.size(), 0);
}

// Gives a colour's number as the flag byte holds it: 1 to 62 for a palette entry, in order of
// first use, or 63 (kColorElsewhere) once the palette is full and the colour is not in it. 0 stays
// free for "no colour". Entries are neither moved nor removed, because flag bytes already written
// refer to them.
std::uint8_t GridStore::Builder::colorIndex(std::string_view textColor)
{
    // Results use a colour or two (NULL's grey) for many cells: one byte each, not a string.
    for (std::size_t i = 0; i < m_palette.size(); ++i) {
        if (m_palette[i] == textColor)
            return static_cast<std::uint8_t>(i + 1);
    }
    if (m_palette.size() == kPaletteSize)
        return kColorElsewhere;
    m_palette.emplace_back(textColor);
    return static_cast<std::uint8_t>(m_palette.size());
}

// Compares whole names, case included, and passes over "@" fields, which attributeColumn()
// handles. If two columns name the same field, the first one is returned.
int GridStore::Builder::cellColumn(std::string_view name) const
{
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const QByteArray &field = m_fields[c];
        if (!field.isEmpty() && field[0] != '@' && std::string_view(field.constData(), field.size()) == name)
            return static_cast<int>(c);
    }
    return -1;
}

int GridStore::Builder::attributeColumn(std::string_view name) const
{
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const QByteArray &field = m_fields[c];
        // The name is compared without its "@"; a field that is just "@" matches nothing.
        if (field.size() > 1 && field[0] == '@' &&
            std::string_view(field.constData() + 1, field.size() - 1) == name)
            return static_cast<int>(c);
    }
    return -1;
}

void GridStore::Builder::beginRow(bool imageRow, std::string_view background)
{
    // The row is not counted until endRow(), so totalRows() is its own number, counted from the
    // builder's first row and not from the batch's. append() shifts these numbers to the store's.
    const int row = totalRows();
    m_imageRow = imageRow;
    if (imageRow)
        m_batch.imageRows.push_back(row);
    else if (!background.empty())
        m_batch.backgrounds.emplace_back(row,
                                         QString::fromUtf8(background.data(), qsizetype(background.size())));
    // Cleared flags mean "missing": a column that gets no beginCell() before endRow() is stored as
    // not present.
    std::fill(m_row.begin(), m_row.end(), std::uint8_t(0));
}

// Sets the cell's flag byte in m_row; the text follows through cellText(). The column must be a
// valid index, so a -1 from cellColumn() or attributeColumn() has to be dropped before. After a
// false return the caller must not send the text, since cellText() would append it to the first
// cell's.
bool GridStore::Builder::beginCell(int column, bool isNull, std::string_view textColor)
{
    std::uint8_t &flags = m_row[static_cast<std::size_t>(column)];
    if (flags & Present)
        return false;
    flags = Present | (isNull ? Null : 0);
    if (m_imageRow || textColor.empty())
        return true;
    const std::uint8_t color = colorIndex(textColor);
    // Colour sits above the two flag bits: a NULL cell in the palette's first colour becomes 1 + 2
    // + (1 << 2) = 7. The largest number, 63, still fits the byte as 252.
    flags |= static_cast<std::uint8_t>(color << kColorShift);
    if (color == kColorElsewhere)
        m_batch.textColors.emplace_back(qint64(totalRows()) * qint64(m_fields.size()) + column,
                                        QString::fromUtf8(textColor.data(), qsizetype(textColor.size())));
    return true;
}

// Appends straight to the column's buffer, so a cell may arrive in several pieces. Where it ends
// is only recorded by endRow().
void GridStore::Builder::cellText(int column, std::string_view piece)
{
    Draft &c = m_drafts[static_cast<std::size_t>(column)];
    // True only when one row is complete and nothing of the second has been written to this
    // column. With 10 bytes in the first row and 1000 rows expected, this reserves 10 * 1000 * 9 /
    // 8 + 64 = 11314 bytes. Builders not made by fromRows() have m_reserveRows at 0 and skip it.
    if (m_batch.segment.rows == 1 && m_reserveRows > 2 && c.ends.size() == 1 && c.bytes.size() == c.ends[0]) {
        // The first row's size, times the rows to come, and a little more: seldom a reallocation.
        c.bytes.reserve(c.bytes.size() * static_cast<std::size_t>(m_reserveRows) * 9 / 8 + 64);
    }
    c.bytes.append(piece.data(), piece.size());
}

// Closes the row by noting, for each column with a data field, where its text now ends. A missing
// cell repeats the previous end and so has empty text; its 0 flag tells it from a cell that is
// present but empty. Fieldless columns record nothing, which is how take() recognises them.
void GridStore::Builder::endRow()
{
    Segment &segment = m_batch.segment;
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        if (m_fields[c].isEmpty())
            continue;
        Draft &column = m_drafts[c];
        // A batch's text past 4 GiB is far beyond any result budget; its later cells stay empty.
        if (column.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            // Cutting back to the previous row's end keeps the offsets within 32 bits, and the
            // cleared flag makes the cell read as missing.
            column.bytes.resize(column.ends.empty() ? 0 : column.ends.back());
            m_row[c] = 0;
        }
        column.ends.push_back(static_cast<std::uint32_t>(column.bytes.size()));
        column.flags.push_back(m_row[c]);
    }
    // Counted last, because beginRow() and beginCell() number the row under way by totalRows().
    ++segment.rows;
}

// Looks up each column's field in the row, instead of each cell's column, so two columns with the
// same field both get the value. Every column is visited once after beginRow() cleared the flags,
// so beginCell() cannot refuse here and its result is not needed. The cells vector is passed in so
// that its memory can serve row after row.
void GridStore::Builder::addRow(const ornavel::Document &row, std::vector<ornavel::Document::CellView> &cells)
{
    const bool imageRow = isYes(row.attribute("ValueIsImage"));
    const std::string background = imageRow ? std::string() : row.attribute("BackColor").toStdString();
    beginRow(imageRow, background);
    row.readCells(cells);
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const char *field = m_fields[c].constData();
        const int column = static_cast<int>(c);
        if (!field[0])
            continue;
        if (field[0] == '@') {
            // A missing attribute leaves the cell not present, while an attribute with an empty
            // value makes it present with empty text.
            if (row.hasAttribute(field + 1)) {
                beginCell(column, false, {});
                cellText(column, row.attribute(field + 1).toStdString());
            }
            continue;
        }
        // The first cell of that name, as a lookup by name finds it.
        const std::string_view name(field, static_cast<std::size_t>(m_fields[c].size()));
        const auto cell =
            std::find_if(cells.cbegin(), cells.cend(),
                         [name](const ornavel::Document::CellView &v) { return v.name == name; });
        if (cell == cells.cend())
            continue;
        beginCell(column, isYes(cell->isNull), cell->textColor);
        if (!cell->pieces) {
            cellText(column, cell->text);
        } else {
            // Text held in several pieces has no single view, so it is joined first. The joined
            // bytes need to live only until cellText() has copied them.
            const QByteArray joined = row.child(field).ownTextUtf8();
            cellText(column, std::string_view(joined.constData(), static_cast<std::size_t>(joined.size())));
        }
    }
    endRow();
}

std::size_t GridStore::Column::memory() const
{
    // Counts capacity, not size, since that is what the buffers really occupy.
    return bytes.capacity() + blockStarts.capacity() * sizeof(std::uint32_t) +
           ends16.capacity() * sizeof(std::uint16_t) + ends32.capacity() * sizeof(std::uint32_t) +
           flags.capacity();
}

// Finds where a row's text begins and ends in whichever of the three forms take() chose, told
// apart by which ends vector is filled. A column without a data field has neither ends nor width
// and gives an empty view.
std::string_view GridStore::Column::textAt(std::size_t at) const
{
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!ends32.empty()) {
        begin = at == 0 ? 0 : ends32[at - 1];
        end = ends32[at];
    } else if (!ends16.empty()) {
        const std::size_t base = blockStarts[at >> kBlockShift];
        // A block's first row starts at the block's base, as the end before it is counted from
        // another block's start. Row 130 is in block 1 (130 >> 7) at place 2, so it runs from
        // blockStarts[1] + ends16[129] to blockStarts[1] + ends16[130]; row 128 begins at
        // blockStarts[1] itself.
        begin = (at & (kBlockRows - 1)) == 0 ? base : base + ends16[at - 1];
        end = base + ends16[at];
    } else {
        begin = at * width;
        end = begin + width;
    }
    return std::string_view(bytes).substr(begin, end - begin);
}

std::size_t GridStore::Batch::memory() const
{
    std::size_t bytes = 0;
    for (const Column &column : segment.columns)
        bytes += column.memory();
    return bytes;
}

// Measures the drafts, where pending rows live until take(). Buffers kept from an earlier batch
// count with their full capacity, even right after a take().
std::size_t GridStore::Builder::pendingMemory() const
{
    std::size_t bytes = 0;
    for (const Draft &draft : m_drafts)
        bytes +=
            draft.bytes.capacity() + draft.ends.capacity() * sizeof(std::uint32_t) + draft.flags.capacity();
    return bytes;
}

namespace {

// A builder keeps buffers up to this size for its next batch: a streamed batch's grow in place.
constexpr std::size_t kKeptBuffer = 1024 * 1024;

// clear() keeps a vector's capacity, so an oversized one is swapped with an empty temporary, which
// frees the memory.
template <typename T> void recycle(std::vector<T> &buffer)
{
    if (buffer.capacity() * sizeof(T) > kKeptBuffer)
        std::vector<T>().swap(buffer);
    else
        buffer.clear();
}

} // namespace

// Packs each draft into its tightest form, hands the batch over and leaves the builder ready for
// more rows. Drafts are emptied, but the palette stays and row numbers carry on, so later batches
// use the same colour numbers and follow on from this one.
GridStore::Batch GridStore::Builder::take()
{
    Batch out = std::move(m_batch);
    const std::size_t rows = static_cast<std::size_t>(out.segment.rows);
    // Copied, not moved: the builder goes on numbering colours by its own palette.
    out.palette = m_palette;
    out.segment.columns.resize(m_fields.size());
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        Draft &draft = m_drafts[c];
        Column &column = out.segment.columns[c];
        if (rows == 0 || draft.flags.size() != rows) {
            // A column without a data field: nothing of it is stored.
            column.sharedFlags = 0;
            continue;
        }
        const auto firstFlags = draft.flags.front();
        // One shared byte replaces the flags when they are all equal, as in a column whose cells
        // are all present, not NULL and uncoloured.
        if (std::all_of(draft.flags.cbegin(), draft.flags.cend(),
                        [firstFlags](std::uint8_t f) { return f == firstFlags; }))
            column.sharedFlags = firstFlags;
        else
            column.flags.assign(draft.flags.cbegin(), draft.flags.cend());

        const std::uint64_t width = draft.ends.front();
        bool fixed = true;
        // Row i must end at (i + 1) times the first row's length. Ends of 4, 8, 12 give a width of
        // 4; ends of 4, 8, 13 do not qualify. A column with only empty texts qualifies with width
        // 0.
        for (std::size_t i = 0; i < rows && fixed; ++i)
            fixed = draft.ends[i] == (i + 1) * width;
        bool narrow = !fixed;
        for (std::size_t block = 0; block < rows && narrow; block += kBlockRows) {
            const std::uint32_t start = block == 0 ? 0 : draft.ends[block - 1];
            // Ends never decrease, so a block's last end, less the block's start, is its largest
            // offset; if that fits 16 bits, all of the block's do. A single block over 65535 bytes
            // sends the whole column to 32-bit ends.
            narrow = draft.ends[std::min(block + kBlockRows, rows) - 1] - start <= 0xFFFF;
        }
        if (fixed) {
            column.width = static_cast<std::uint32_t>(width);
        } else if (narrow) {
            // Rounds up so a part-filled last block has a start as well: 300 rows give (300 + 127)
            // >> 7 = 3 blocks.
            column.blockStarts.resize((rows + kBlockRows - 1) >> kBlockShift);
            column.ends16.resize(rows);
            for (std::size_t i = 0; i < rows; ++i) {
                const std::size_t block = i >> kBlockShift;
                if ((i & (kBlockRows - 1)) == 0)
                    column.blockStarts[block] = i == 0 ? 0 : draft.ends[i - 1];
                column.ends16[i] = static_cast<std::uint16_t>(draft.ends[i] - column.blockStarts[block]);
            }
        } else {
            column.ends32.assign(draft.ends.cbegin(), draft.ends.cend());
        }

        // A streamed batch's text is copied at its exact size and its buffer reused; a large one
        // (a whole reply's rows) is moved unless it is far too large, rather than copied at its peak.
        const std::size_t spare = draft.bytes.capacity() - draft.bytes.size();
        const bool large = draft.bytes.capacity() > kKeptBuffer;
        // With 3200 bytes of text, up to 3200 / 32 + 64 = 164 spare bytes still allow a move. A
        // buffer above kKeptBuffer may have about a quarter to spare.
        if (spare <= draft.bytes.size() / 32 + 64 || (large && spare <= draft.bytes.size() / 4 + 4096)) {
            column.bytes = std::move(draft.bytes);
            // A moved-from string has an unspecified value, and the next row must start from an
            // empty buffer.
            draft.bytes = std::string();
        } else {
            column.bytes = std::string(draft.bytes.data(), draft.bytes.size());
            if (draft.bytes.capacity() > kKeptBuffer)
                std::string().swap(draft.bytes);
            else
                draft.bytes.clear();
        }
        recycle(draft.ends);
        recycle(draft.flags);
    }
    m_batch = Batch();
    // Lets totalRows() carry on across batches; append() relies on this number to work out its
    // shift.
    m_batch.segment.first = out.segment.first + out.segment.rows;
    return out;
}

// m_kept stays none, which makes this a store read from its segments.
std::shared_ptr<GridStore> GridStore::forColumns(const GridColumnList &columns)
{
    auto store = std::make_shared<GridStore>();
    store->m_columnList = columns.isNone() ? GridColumnList::createEmpty() : columns;
    return store;
}

// Places a batch after the rows already held. Its columns must match the store's in number and
// order, since cell keys and column lookups use the store's column count.
void GridStore::append(Batch batch)
{
    if (batch.segment.rows == 0)
        return;
    // The builder counted from its own first row; the store places the batch after its last.
    const int shift = m_rows - batch.segment.first;
    batch.segment.first = m_rows;
    const qint64 columns = columnCount();
    // The shift is 0 while one builder's batches arrive in order. If a second builder starts from
    // row 0 and the store holds 10 rows, it is 10: with 3 columns, the key of row 2, column 1 goes
    // from 7 to 37, which is 12 * 3 + 1.
    for (auto &[key, color] : batch.textColors)
        m_textColors.insert(key + qint64(shift) * columns, std::move(color));
    // Must run before m_rows grows and before the segment is moved away: it rewrites the segment's
    // flags and takes m_rows as the batch's first row.
    adoptPalette(batch);
    for (auto &[row, back] : batch.backgrounds)
        m_backgrounds.insert(row + shift, std::move(back));
    if (!batch.imageRows.empty()) {
        // Grown only when a batch has image rows; rows skipped until then become false, and
        // isImageRow() treats rows past the end as false.
        m_imageRows.resize(static_cast<std::size_t>(m_rows + batch.segment.rows));
        for (const int row : batch.imageRows)
            m_imageRows[static_cast<std::size_t>(row + shift)] = true;
    }
    m_rows += batch.segment.rows;
    m_segments.push_back(std::move(batch.segment));
}

// Maps the batch's colour numbers to the store's, adding colours the store lacks. With a store
// palette of red and a batch palette of grey, red, grey is added second, so 1 becomes 2 and 2
// becomes 1. If every colour already has the same place in both, the flags are left untouched.
void GridStore::adoptPalette(Batch &batch)
{
    // One builder's batches share its palette, which the store's then begins with; another
    // builder's colours are renumbered, and those past a full palette kept by cell.
    std::vector<std::uint8_t> to(batch.palette.size() + 1, 0);
    bool same = true;
    for (std::size_t i = 0; i < batch.palette.size(); ++i) {
        const auto known = std::find(m_paletteUtf8.cbegin(), m_paletteUtf8.cend(), batch.palette[i]);
        // The position is worked out before the push_back below, which may invalidate the
        // iterator. For a new colour it equals the old size, the very place the colour then takes.
        std::size_t at = static_cast<std::size_t>(known - m_paletteUtf8.cbegin());
        if (known == m_paletteUtf8.cend()) {
            if (m_palette.size() < kPaletteSize) {
                m_paletteUtf8.push_back(batch.palette[i]);
                m_palette.push_back(QString::fromStdString(batch.palette[i]));
            } else {
                at = kColorElsewhere - 1;
            }
        }
        to[i + 1] = static_cast<std::uint8_t>(at + 1);
        same = same && at == i;
    }
    if (same)
        return;
    // Widened to 64 entries, so that any number a flag byte can hold is a valid index.
    to.resize(kColorElsewhere + 1, 0);
    to[kColorElsewhere] = kColorElsewhere;
    const std::size_t rows = static_cast<std::size_t>(batch.segment.rows);
    for (std::size_t c = 0; c < batch.segment.columns.size(); ++c) {
        Column &column = batch.segment.columns[c];
        // A shared byte with a colour is spread over the rows so that the loop below can renumber
        // it. Without a colour there is nothing to change and the single byte stays.
        if (column.flags.empty() && (column.sharedFlags >> kColorShift) != 0)
            column.flags.assign(rows, column.sharedFlags);
        for (std::size_t r = 0; r < column.flags.size(); ++r) {
            std::uint8_t &flags = column.flags[r];
            const std::uint8_t from = flags >> kColorShift;
            // Cells marked kColorElsewhere had their colours moved into m_textColors by append()
            // already.
            if (from == 0 || from == kColorElsewhere)
                continue;
            const std::uint8_t color = to[from];
            if (color == kColorElsewhere)
                m_textColors.insert(qint64(m_rows + int(r)) * qint64(columnCount()) + qint64(c),
                                    QString::fromStdString(batch.palette[from - 1]));
            // Keeps the Present and Null bits and replaces the colour: a present cell going from
            // colour 1 to 2 changes from 5 to 9.
            flags = static_cast<std::uint8_t>((flags & ((1 << kColorShift) - 1)) | (color << kColorShift));
        }
    }
}

std::pair<const GridStore::Segment *, std::size_t> GridStore::locate(int row) const
{
    // A lone segment begins at row 0, so the row is its own place.
    if (m_segments.size() == 1)
        return {&m_segments.front(), static_cast<std::size_t>(row)};
    // Finds the first segment that starts after the row; the one before it holds the row. With
    // segments starting at 0, 100 and 250, row 120 gives the second, at place 20. A row out of
    // range could yield a place past the segment's end.
    const auto after = std::upper_bound(m_segments.cbegin(), m_segments.cend(), row,
                                        [](int r, const Segment &s) { return r < s.first; });
    const Segment &segment = *std::prev(after);
    return {&segment, static_cast<std::size_t>(row - segment.first)};
}

std::uint8_t GridStore::flags(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= columnCount())
        return 0;
    const auto [segment, at] = locate(row);
    return segment->columns[static_cast<std::size_t>(column)].flagsAt(at);
}

std::shared_ptr<const GridStore> GridStore::fromRows(const ornavel::DocumentList &rows,
                                                     const GridColumnList &columns)
{
    auto store = forColumns(columns);
    const int count = rows.size();
    Builder builder(store->m_columnList);
    // The row count is known here, so the builder can size its text buffers after the first row.
    builder.m_reserveRows = count;
    std::vector<QByteArray> fields;
    for (const GridColumn &column : store->m_columnList)
        fields.push_back(column.dataFieldUtf8());
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].isEmpty())
            continue;
        builder.m_drafts[c].ends.reserve(static_cast<std::size_t>(count));
        builder.m_drafts[c].flags.reserve(static_cast<std::size_t>(count));
    }
    std::vector<ornavel::Document::CellView> cells;
    for (int r = 0; r < count; ++r)
        builder.addRow(rows.at(r), cells);
    // Everything goes in as one batch, so locate() takes its short way.
    store->append(builder.take());
    return store;
}

ornavel::Document GridStore::storedTable(const ornavel::Document &table, const GridColumnList &columns)
{
    return withoutRows(table, fromRows(table.children(), columns));
}

ornavel::Document GridStore::withoutRows(const ornavel::Document &table,
                                         std::shared_ptr<const GridStore> store)
{
    // A new element with copied attributes, so the result does not hold on to the table's tree and
    // its rows.
    ornavel::Document light = ornavel::Document::createElement(table.name());
    for (const auto &[name, value] : table.attributes())
        light.setAttribute(name, value);
    light.setAttachment(std::move(store));
    return light;
}

std::shared_ptr<const GridStore> GridStore::attachedTo(const ornavel::Document &table)
{
    // Only this class attaches anything to a document.
    return std::static_pointer_cast<const GridStore>(table.attachment());
}

// The view points into the store's own buffer, so the store must outlive it. A store over kept
// rows has no such buffer and gives an empty view; use text() there.
std::string_view GridStore::utf8(int row, int column) const
{
    if (!m_kept.isNone() || !inRange(row, column))
        return {};
    // One look for the row's segment serves the flag and the text: a sort reads every cell.
    const auto [segment, at] = locate(row);
    const Column &c = segment->columns[static_cast<std::size_t>(column)];
    if (!(c.flagsAt(at) & Present))
        return {};
    return c.textAt(at);
}

QString GridStore::text(int row, int column) const
{
    if (!m_kept.isNone()) {
        if (!inRange(row, column) || m_fields[static_cast<std::size_t>(column)].isEmpty())
            return {};
        return m_kept.at(row).value(m_fields[static_cast<std::size_t>(column)].constData());
    }
    const std::string_view bytes = utf8(row, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString GridStore::textColor(int row, int column) const
{
    if (!m_kept.isNone())
        return inRange(row, column) ? cellElement(row, column).attribute("TextColor") : QString();
    const int color = flags(row, column) >> kColorShift;
    if (color == 0)
        return {};
    if (color != kColorElsewhere)
        return m_palette[static_cast<std::size_t>(color - 1)];
    return m_textColors.value(qint64(row) * qint64(columnCount()) + qint64(column));
}

QString GridStore::background(int row) const
{
    if (!m_kept.isNone())
        return row >= 0 && row < m_rows ? m_kept.at(row).attribute("BackColor") : QString();
    return m_backgrounds.isEmpty() ? QString() : m_backgrounds.value(row);
}

bool GridStore::isImageRow(int row) const
{
    if (!m_kept.isNone())
        return row >= 0 && row < m_rows && isYes(m_kept.at(row).attribute("ValueIsImage"));
    return row >= 0 && static_cast<std::size_t>(row) < m_imageRows.size() &&
           m_imageRows[static_cast<std::size_t>(row)];
}

// Counts the object and its segments' columns, not the palette, the row colours or kept row
// elements. For a store made by overRows() that leaves only the object's own size.
std::size_t GridStore::memory() const
{
    std::size_t bytes = sizeof(*this);
    for (const Segment &segment : m_segments) {
        for (const Column &column : segment.columns)
            bytes += column.memory();
    }
    return bytes;
}
