/*
 * Prepares result documents for display in a grid, as a list of columns or as a vertical table
 * made from the first row. The two fit together: the vertical conversion writes Name and Value
 * attributes on its nodes, and the column builder binds to just those when the document's
 * direction is vertical. Both look at the first row only and use the column names only when there
 * is one for each cell.
 */
#include "util/Utilities.h"

#include "settings/ApplicationSettings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Anything but "V" or "v" counts as horizontal.
bool isVertical(const ornavel::Document &document)
{
    return document.value(ApplicationSettings::DIRECTION_ATTRIBUTE)
               .compare(QLatin1String("V"), Qt::CaseInsensitive) == 0;
}

int cellCount(const ornavel::Document &row)
{
    int count = 0;
    for (ornavel::Document cell = row.firstChild(); cell; cell = cell.nextSibling()) {
        ++count;
    }
    return count;
}

} // namespace

void Utilities::releaseFreedMemory()
{
#if defined(__GLIBC__)
    // The 0 asks glibc to keep no extra spare room at the top of the heap.
    malloc_trim(0);
#endif
}

GridColumnList Utilities::CreateGridCollumnsFromData(const ornavel::Document &document)
{
    QList<GridColumn> columns;
    if (isVertical(document)) {
        // The "@" fields address the attributes that ConvertHorizantalToVerticalXmlData() sets on
        // each node; change both together.
        columns.append(GridColumn(QStringLiteral("@Name"), QStringLiteral("Name")));
        columns.append(GridColumn(QStringLiteral("@Value"), QStringLiteral("Value")));
        return GridColumnList::fromColumns(std::move(columns));
    }

    const QStringList names = ApplicationSettings::getCollumnNames(document);
    // Only the first row decides: a large table costs the same as a one-row table.
    const ornavel::Document firstRow = document.firstChild();
    if (firstRow) {
        // Names are paired with cells by position, so with 3 cells and 2 names none is used. The
        // check also keeps names.at(i) within range.
        const bool namesMatchCells = cellCount(firstRow) == names.size();
        int i = 0;
        for (ornavel::Document cell = firstRow.firstChild(); cell; cell = cell.nextSibling(), ++i) {
            const QByteArray field = cell.nameUtf8();
            const QString header =
                namesMatchCells ? names.at(i).trimmed() : modifyHeaderText(QString::fromUtf8(field));
            columns.append(GridColumn::fromUtf8(field, header));
        }
    } else {
        // Without a row there are no cell names to bind to, but the user still sees the headers of
        // an empty table.
        for (const QString &name : names) {
            columns.append(GridColumn(QString(), name.trimmed()));
        }
    }
    return GridColumnList::fromColumns(std::move(columns));
}

ornavel::Document Utilities::ConvertHorizantalToVerticalXmlData(const ornavel::Document &document)
{
    const ornavel::Document firstRow = document.firstChild();
    if (!firstRow) {
        return document;
    }
    const QStringList names = ApplicationSettings::getCollumnNames(document);
    const bool namesMatchCells = cellCount(firstRow) == names.size();

    ornavel::Document result = ornavel::Document::createElement(document.name());
    int i = 0;
    for (ornavel::Document cell = firstRow.firstChild(); cell; cell = cell.nextSibling(), ++i) {
        ornavel::Document node = result.appendElement(QStringLiteral("node"));
        // Unlike the grid headers, the fallback here is the cell name unchanged, without
        // modifyHeaderText().
        node.setAttribute(QStringLiteral("Name"), namesMatchCells ? names.at(i).trimmed() : cell.name());
        node.setAttribute(QStringLiteral("Value"), cell.ownText());
    }
    // The converted table reads the same "@Direction", "@ColumnNames", "@ResultType" as the source.
    const QList<QPair<QString, QString>> attributes = document.attributes();
    for (const auto &[name, value] : attributes) {
        result.setAttribute(name, value);
    }
    return result;
}

QString Utilities::modifyHeaderText(const QString &elementName)
{
    QString header = elementName.toUpper();
    const qsizetype underscore = header.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        // "TABLE_NAME_X" becomes "TABLE NAME_X".
        header[underscore] = QLatin1Char(' ');
    }
    return header;
}
