#pragma once

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

/// What the accessibility interfaces of our own for Qt Quick items share: a leaf in the tree
/// under the nearest item that has an interface, the item's window and geometry, and an action
/// interface that each subclass fills.
class ItemAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit ItemAccessible(QQuickItem *item) : QAccessibleObject(item) {}

    [[nodiscard]] QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }

    /// The item's Accessible attached object (name, role, description, flags), if QML set one.
    [[nodiscard]] static QObject *accessibleAttached(const QObject *item)
    {
        const QList<QObject *> children = item->children();
        for (QObject *child : children) {
            if (child->inherits("QQuickAccessibleAttached"))
                return child;
        }
        return nullptr;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        for (QQuickItem *p = item()->parentItem(); p; p = p->parentItem()) {
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(p))
                return iface;
        }
        return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return item()->window(); }

    [[nodiscard]] QRect rect() const override
    {
        const QQuickItem *shown = item();
        if (!shown->window())
            return {};
        const QRectF scene = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        return QRect(shown->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }
};
