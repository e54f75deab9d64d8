#include "ui/components/PasswordAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

/// QQuickTextInput's echo modes, from TextInput.echoMode: only Normal shows the text.
constexpr int normalEchoMode = 0;
/// The property PasswordField.qml declares, present from the item's construction on.
constexpr const char *maskedMarker = "masksAccessibleText";

QObject *accessibleAttached(const QObject *item)
{
    const QList<QObject *> children = item->children();
    for (QObject *child : children) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

class PasswordFieldAccessible final : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit PasswordFieldAccessible(QQuickItem *item) : QAccessibleObject(item) {}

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
        if (type != QAccessible::Name && type != QAccessible::Description)
            return QString(); // the value is the secret
        const QObject *attached = accessibleAttached(item());
        const char *key = type == QAccessible::Name ? "name" : "description";
        QString text = attached ? attached->property(key).toString() : QString();
        if (type == QAccessible::Name) {
            if (const QString label = item()->property("label").toString(); !label.isEmpty())
                text = label;
            if (text.isEmpty())
                text = item()->property("placeholderText").toString();
        }
        return text;
    }

    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::EditableText; }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        const QQuickItem *field = item();
        state.passwordEdit = true;
        state.editable = !field->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.focusable = field->isEnabled();
        state.focused = field->hasActiveFocus();
        state.disabled = !field->isEnabled();
        state.invisible = !field->isVisible();
        state.offscreen = !field->isVisible();
        return state;
    }

    [[nodiscard]] QRect rect() const override
    {
        const QQuickItem *field = item();
        if (!field->window())
            return {};
        const QRectF scene = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        return QRect(field->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    [[nodiscard]] QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction())
            item()->forceActiveFocus(Qt::OtherFocusReason);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *passwordFieldFactory(const QString &, QObject *object)
{
    // Asked for the most derived class first, as is Qt Quick's own factory, which answers for any
    // item: this one must be installed before Qt Quick loads, and answers at the first call. The
    // interface may be asked for while the item is still being built, before its echo mode is set,
    // so a field declared masked (PasswordField.qml) is known by its marker property instead.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickTextInput"))
        return nullptr;
    const bool declaredMasked = item->metaObject()->indexOfProperty(maskedMarker) >= 0;
    if (!declaredMasked && item->property("echoMode").toInt() == normalEchoMode)
        return nullptr;
    return new PasswordFieldAccessible(item);
}

} // namespace

void installPasswordAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(passwordFieldFactory);
}
