/*
 * Answers assistive technology for Qt Quick buttons. Once installControlAccessibility() has
 * registered the factory, Qt asks controlFactory() for an interface and gets a ControlAccessible
 * for a button item, or null for other objects. ControlAccessible stores nothing itself: each
 * query reads the item and its attached accessibility object afresh, and copes with that object
 * being absent.
 */
#include "ui/components/ControlAccessibility.h"

#include "ui/components/ItemAccessible.h"

namespace {

bool flag(const QObject *object, const char *name)
{
    return object && object->property(name).toBool();
}

class ControlAccessible final : public ItemAccessible
{
public:
    explicit ControlAccessible(QQuickItem *item) : ItemAccessible(item)
    {
        // A screen reader learns of the change as a sighted user sees the control grey out.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            // These bits name what changed, not the new values, which a reader then gets from
            // state(). focusable is among them because state() ties it to isEnabled() too.
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    [[nodiscard]] QString text(QAccessible::Text type) const override
    {
        const QObject *attached = accessibleAttached(item());
        if (type == QAccessible::Name) {
            // An explicit accessible name wins; a button with only the text "Save" is announced by
            // that text.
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
        // A missing attached object and an unset role both come out as 0, NoRole, and are reported
        // as a button.
        const int role = attached ? attached->property("role").toInt() : 0;
        return role == QAccessible::NoRole ? QAccessible::Button : QAccessible::Role(role);
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        const QQuickItem *control = item();
        const QObject *attached = accessibleAttached(control);
        QAccessible::State state;
        // Opacity is tested separately because an item faded to 0 still counts as visible in Qt
        // Quick.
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
        // Checked again here, since a reader may still hold action names it fetched before the
        // control was disabled.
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
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Matches by class name, so types derived from the abstract button are covered too.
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
