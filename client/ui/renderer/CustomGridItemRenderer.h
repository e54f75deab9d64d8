#pragma once

#include "vo/GridColumn.h"

#include <Document.h>

#include <QColor>
#include <QMetaType>
#include <QString>

/// What one grid cell shows: its text, or the marker image in its place, and the colours the
/// server chose. An invalid colour means the default: the inherited text colour, no background.
struct CellAppearance
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool showImage MEMBER showImage CONSTANT)
    Q_PROPERTY(bool hasTextColor READ hasTextColor CONSTANT)
    Q_PROPERTY(QColor textColor MEMBER textColor CONSTANT)
    Q_PROPERTY(bool hasBackground READ hasBackground CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(bool isNull MEMBER isNull CONSTANT)

public:
    QString text;
    bool showImage = false;
    /// The server marked the value as SQL NULL ("@IsNull" yes); its text is what it sent.
    bool isNull = false;
    QColor textColor;
    QColor background;

    [[nodiscard]] bool hasTextColor() const { return textColor.isValid(); }
    [[nodiscard]] bool hasBackground() const { return background.isValid(); }
};

/// The cell renderer of every result grid. Its preparation is plain C++ so that the grid's model
/// computes exactly the cells on screen; the QML delegate only draws the result.
class CustomGridItemRenderer final
{
public:
    CustomGridItemRenderer() = delete;

    /// Prepares one cell from its row element and its column. Every call starts from the defaults,
    /// so a reused delegate never keeps a previous cell's colours or image. Only the asked cell's
    /// value and marks are read.
    [[nodiscard]] static CellAppearance prepareCell(const ornavel::Document &row, const GridColumn &column);

    /// A colour text as the server writes it: "#RRGGBB" or "0xRRGGBB" (the same colour). Any
    /// other text gives an invalid colour, shown as the default.
    [[nodiscard]] static QColor colorFromText(const QString &text);
};

Q_DECLARE_METATYPE(CellAppearance)
