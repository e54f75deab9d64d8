/*
 * Mirrors one boolean flag of the model as a QML property, using the member pointers in m_flag.
 * setFlag() writes only to the model; the model's change signal then runs readFlag(), which
 * updates m_visible and emits visibleChanged().
 */
#include "ui/views/ScreenComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QQuickItem>

ScreenComponent::ScreenComponent(const ScreenFlag &visibilityFlag, const QString &title, QObject *parent)
    : QObject(parent), m_flag(visibilityFlag), m_title(title), m_baseTitle(title)
{
    connect(ORNAVELMODEL::getInstance(), m_flag.changed, this, &ScreenComponent::readFlag);
    // Picks up a flag that is already true. m_visible starts as false, so this first read cannot
    // reach the virtual hidden() from inside the constructor.
    readFlag();
}

ScreenComponent::~ScreenComponent() = default;

void ScreenComponent::setFlag(bool visible) const
{
    (ORNAVELMODEL::getInstance()->*m_flag.write)(visible);
}

void ScreenComponent::openScreen(const QString &viewName) const
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->display(viewName);
}

void ScreenComponent::setView(QQuickItem *view)
{
    m_view = view;
}

void ScreenComponent::readFlag()
{
    const bool visible = (ORNAVELMODEL::getInstance()->*m_flag.read)();
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
    if (!visible)
        hidden();
}

void ScreenComponent::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void ScreenComponent::nameObject(const QString &prefix, const QString &fullName)
{
    setTitle(fullName.isEmpty() ? m_baseTitle : tr("%1: %2").arg(prefix, fullName));
}
