#pragma once

#include "ui/views/ScreenComponent.h"

#include <QString>

/// A screen that shows one text of the model (the DDL, a generated INSERT statement) exactly as
/// stored, always the current value, and leads only back to the explorer.
class TextResultScreen : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(TextResultScreen)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString textControlName READ textControlName CONSTANT)

public:
    /// The model field the screen shows: its getter and change signal.
    struct TextField
    {
        QString (ORNAVELMODEL::*read)() const;
        void (ORNAVELMODEL::*changed)();
    };

    ~TextResultScreen() override;

    [[nodiscard]] QString text() const;
    /// The name of the text control, for tests and screen readers.
    [[nodiscard]] QString textControlName() const { return m_textControlName; }

    /// Names the explorer's selected object in the title.
    void Show() override;
    /// btnBack: the explorer, which reloads nothing unless asked to.
    Q_INVOKABLE void back();
    /// The whole text to the clipboard.
    Q_INVOKABLE void copyAll() const;

Q_SIGNALS:
    void textChanged();

protected:
    /// titlePrefix goes before the object's name: "DDL" gives "DDL: public.orders".
    TextResultScreen(const ScreenFlag &flag, const TextField &field, const QString &textControlName,
                     const QString &title, const QString &titlePrefix, QObject *parent);

private:
    QString m_titlePrefix;
    TextField m_field;
    QString m_textControlName;
};
