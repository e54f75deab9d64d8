#pragma once

#include "GuiTest.h"
#include "SoapTestServer.h"

#include <QQuickItem>

#include <functional>

namespace explorertest {

/// The first visible item under root (by the visual tree, where pop-ups and table cells live)
/// that the predicate accepts.
inline QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (accept(root))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, accept))
            return found;
    }
    return nullptr;
}

inline QQuickItem *named(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), [&](QQuickItem *item) { return item->objectName() == name; });
}

/// The entry of a shown pop-up list with that text.
inline QQuickItem *listEntry(QQuickWindow *window, const QString &listName, const QString &text)
{
    QQuickItem *list = named(window, listName);
    return list ? findItem(list,
                           [&](QQuickItem *item) {
                               return item->inherits("QQuickItemDelegate") &&
                                      item->property("text").toString() == text;
                           })
                : nullptr;
}

/// The drawn cell of a shown grid row and column.
inline QQuickItem *gridCell(QQuickWindow *window, int row, int column)
{
    QQuickItem *grid = named(window, QStringLiteral("grdDisplay"));
    return grid ? findItem(grid,
                           [&](QQuickItem *item) {
                               return item->property("display").isValid() &&
                                      item->property("showImage").isValid() &&
                                      item->property("row").toInt() == row &&
                                      item->property("column").toInt() == column;
                           })
                : nullptr;
}

inline void clickAt(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY2(item, "no such item");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

/// Opens a chooser's list and taps one of its entries.
inline void choose(QQuickWindow *window, const char *button, const char *list, const QString &entry)
{
    clickAt(window, named(window, QLatin1String(button)));
    QTRY_VERIFY(listEntry(window, QLatin1String(list), entry));
    clickAt(window, listEntry(window, QLatin1String(list), entry));
}

} // namespace explorertest
