#include "ui/components/PasswordAccessibility.h"

#include "ui/components/ItemAccessible.h"

namespace {

/// QQuickTextInput's echo modes, from TextInput.echoMode: only Normal shows the text.
constexpr int normalEchoMode = 0;
/// The property PasswordField.qml declares, present from the item's construction on.
constexpr const char *maskedMarker = "masksAccessibleText";

class PasswordFieldAccessible final : public ItemAccessible
{
public:
    explicit PasswordFieldAccessible(QQuickItem *item) : ItemAccessible(item) {}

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

    [[nodiscard]] QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction())
            item()->forceActiveFocus(Qt::OtherFocusReason);
    }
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
