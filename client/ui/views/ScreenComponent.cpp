#include "ui/views/ScreenComponent.h"

#include "model/ORNAVELMODEL.h"

#include <QQuickItem>

ScreenComponent::ScreenComponent(const ScreenFlag &visibilityFlag, const QString &title, QObject *parent)
    : QObject(parent), m_flag(visibilityFlag), m_title(title)
{
    connect(ORNAVELMODEL::getInstance(), m_flag.changed, this, &ScreenComponent::readFlag);
    readFlag();
}

ScreenComponent::~ScreenComponent() = default;

void ScreenComponent::setFlag(bool visible) const
{
    (ORNAVELMODEL::getInstance()->*m_flag.write)(visible);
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
