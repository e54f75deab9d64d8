/*
 * Works out what a grid cell shows from its row element: first the text, then the image mark,
 * which ends the work early, then the row's background and the value's own null mark and text
 * colour. Colour texts go through one strict reader that gives an invalid colour for text it
 * cannot read.
 */
#include "ui/renderer/CustomGridItemRenderer.h"

namespace {

bool isHexDigits(QStringView digits)
{
    // Six digits at most keep the number within the 24 bits that colorFromText splits up.
    if (digits.isEmpty() || digits.size() > 6) {
        return false;
    }
    for (const QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

} // namespace

CellAppearance CustomGridItemRenderer::prepareCell(const ornavel::Document &row, const GridColumn &column)
{
    CellAppearance cell;
    if (!row.isElement() || !column.hasDataField()) {
        return cell;
    }
    const char *field = column.dataFieldUtf8().constData();
    cell.text = row.value(field);

    if (row.attribute("ValueIsImage").compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
        // An image row takes no colours in any column.
        cell.showImage = cell.text.trimmed() == QLatin1String("1");
        return cell;
    }
    const QString backColor = row.attribute("BackColor");
    if (!backColor.isEmpty()) {
        cell.background = colorFromText(backColor);
    }
    // A field starting with "@" names an attribute, so no child element is read for it: the cell
    // can have a background but no null mark or text colour.
    if (field[0] != '@') {
        const ornavel::Document value = row.child(field);
        // The server's mark for SQL NULL, drawn apart from an empty string.
        cell.isNull = value.attribute("IsNull").compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        const QString textColor = value.attribute("TextColor");
        if (!textColor.isEmpty()) {
            cell.textColor = colorFromText(textColor);
        }
    }
    return cell;
}

QColor CustomGridItemRenderer::colorFromText(const QString &text)
{
    QString converted = text.trimmed();
    if (converted.startsWith(QLatin1Char('#'))) {
        converted = QLatin1String("0x") + converted.mid(1);
    }
    if (!converted.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        return {};
    }
    const QStringView digits = QStringView(converted).mid(2);
    // Checked beforehand because toUInt gives 0 for text it cannot read, which would show as
    // black.
    if (!isHexDigits(digits)) {
        return {};
    }
    // "#FF8000" has become "0xFF8000" by now and splits into red 255, green 128 and blue 0.
    const uint rgb = digits.toUInt(nullptr, 16);
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}
