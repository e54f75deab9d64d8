#include "ui/components/ControlAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QObject *accessibleAttached(const QObject *item)
{
    const QList<QObject *> children = item->children();
    for (QObject *child : children) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

bool flag(const QObject *object, const char *name)
{
    return object && object->property(name).toBool();
}

class ControlAccessible final : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit ControlAccessible(QQuickItem *item) : QAccessibleObject(item)
    {
        // A screen reader learns of the change as a sighted user sees the control grey out.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    [[nodiscard]] QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }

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

    [[nodiscard]] QString text(QAccessible::Text type) const override
    {
        const QObject *attached = accessibleAttached(item());
        if (type == QAccessible::Name) {
            const QString name = attached ? attached->property("name").toString() : QString();
            return name.isEmpty() ? item()->property("text").toString() : name;
        }
        if (type == QAccessible::Description)
            return attached ? attached->property("description").toString() : QString();
        return QString();
    }

    [[nodiscard]] QAccessible::Role role() const override
    {
        const QObject *attached = accessibleAttached(item());
        const int role = attached ? attached->property("role").toInt() : 0;
        return role == QAccessible::NoRole ? QAccessible::Button : QAccessible::Role(role);
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        const QQuickItem *control = item();
        const QObject *attached = accessibleAttached(control);
        QAccessible::State state;
        const bool shown = control->isVisible() && control->window() && control->window()->isVisible() &&
                           !qFuzzyIsNull(control->opacity());
        state.invisible = !shown;
        state.offscreen = !shown;
        state.disabled = !control->isEnabled();
        state.focusable = control->isEnabled();
        state.focused = control->hasActiveFocus();
        state.checkable = flag(control, "checkable") || flag(attached, "checkable");
        state.checked = flag(control, "checked") || flag(attached, "checked");
        state.pressed = flag(control, "pressed") || flag(attached, "pressed");
        state.selectable = flag(attached, "selectable");
        state.selected = flag(attached, "selected");
        state.defaultButton = flag(attached, "defaultButton");
        return state;
    }

    [[nodiscard]] QRect rect() const override
    {
        const QQuickItem *control = item();
        if (!control->window())
            return {};
        const QRectF scene = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        return QRect(control->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        // What cannot be pressed on screen cannot be pressed through a screen reader either.
        if (!item()->isEnabled())
            return {};
        QStringList names{pressAction()};
        if (state().checkable)
            names << toggleAction();
        return names << setFocusAction();
    }

    void doAction(const QString &name) override
    {
        if (!item()->isEnabled())
            return;
        QObject *attached = accessibleAttached(item());
        // The controls' QML answers these signals (Accessible.onPressAction and the like).
        if (name == pressAction() && attached)
            QMetaObject::invokeMethod(attached, "pressAction");
        else if (name == toggleAction() && attached)
            QMetaObject::invokeMethod(attached, "toggleAction");
        else if (name == setFocusAction())
            item()->forceActiveFocus(Qt::OtherFocusReason);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickAbstractButton"))
        return nullptr;
    return new ControlAccessible(item);
}

} // namespace

void installControlAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlFactory);
}
