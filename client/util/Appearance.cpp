/*
 * Reads the saved look and the Material style's environment variable once, at construction, and
 * answers from those two members afterwards. materialTheme gives 0 or 1 for an explicit choice and
 * otherwise the number taken from the environment.
 */
#include "util/Appearance.h"

#include <QSettings>

namespace {

// The store of the server address: the same organisation and application.
QSettings store()
{
    return QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"));
}

QString nameOf(Appearance::Theme theme)
{
    switch (theme) {
    case Appearance::Theme::Light:
        return QStringLiteral("light");
    case Appearance::Theme::Dark:
        return QStringLiteral("dark");
    case Appearance::Theme::System:
        break;
    }
    return QStringLiteral("system");
}

} // namespace

Appearance::Appearance(QObject *parent) : QObject(parent)
{
    const QByteArray given = qgetenv("QT_QUICK_CONTROLS_MATERIAL_THEME").trimmed().toLower();
    // Trimming and lower-casing make " Dark " give 1; an unset variable or another text gives 2.
    m_systemMaterialTheme = given == "light" ? 0 : given == "dark" ? 1 : 2;
    const QString stored = store().value(QLatin1String(SETTINGS_KEY)).toString().trimmed().toLower();
    // A stored "system" needs no branch: like a missing or unknown value, it leaves m_theme at
    // System.
    if (stored == QLatin1String("light"))
        m_theme = Theme::Light;
    else if (stored == QLatin1String("dark"))
        m_theme = Theme::Dark;
}

void Appearance::setTheme(Theme theme)
{
    if (theme == m_theme)
        return;
    m_theme = theme;
    store().setValue(QLatin1String(SETTINGS_KEY), nameOf(theme));
    Q_EMIT themeChanged();
}

int Appearance::materialTheme() const
{
    switch (m_theme) {
    case Theme::Light:
        return 0;
    case Theme::Dark:
        return 1;
    case Theme::System:
        break;
    }
    return m_systemMaterialTheme;
}
