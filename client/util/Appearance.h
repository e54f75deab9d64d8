#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/// Light, dark or the device's own look: the user's choice, kept in the device's settings store
/// under "theme" and applied to the main window at once.
class Appearance final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application object holds the one appearance")
    Q_DISABLE_COPY_MOVE(Appearance)
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(int materialTheme READ materialTheme NOTIFY themeChanged)

public:
    enum class Theme { System, Light, Dark };
    Q_ENUM(Theme)

    static constexpr const char *SETTINGS_KEY = "theme";

    /// Reads the stored choice; the device's look when there is none.
    explicit Appearance(QObject *parent);

    [[nodiscard]] Theme theme() const { return m_theme; }
    /// Applies and stores the choice.
    void setTheme(Theme theme);
    /// The value for the Material style's theme (Light 0, Dark 1, System 2). The device's look is
    /// what the style was started with, so a look given to the process from outside still holds.
    [[nodiscard]] int materialTheme() const;

Q_SIGNALS:
    void themeChanged();

private:
    Theme m_theme = Theme::System;
    int m_systemMaterialTheme = 2;
};
