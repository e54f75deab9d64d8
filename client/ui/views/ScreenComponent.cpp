#include "ui/views/ScreenComponent.h"

#include "model/ORNAVELMODEL.h"

#include <QMetaProperty>
#include <QQuickItem>

ScreenComponent::ScreenComponent(const QByteArray &visibilityFlag, const QString &title, QObject *parent)
    : QObject(parent), m_flag(visibilityFlag), m_title(title)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QMetaObject *meta = model->metaObject();
    const int index = meta->indexOfProperty(m_flag.constData());
    Q_ASSERT_X(index >= 0, "ScreenComponent", "the model has no such visibility flag");
    const QMetaProperty property = meta->property(index);
    const int slot = metaObject()->indexOfMethod("readFlag()");
    QMetaObject::connect(model, property.notifySignalIndex(), this, slot);
    readFlag();
}

ScreenComponent::~ScreenComponent() = default;

void ScreenComponent::setView(QQuickItem *view)
{
    m_view = view;
}

void ScreenComponent::readFlag()
{
    const bool visible = ORNAVELMODEL::getInstance()->property(m_flag.constData()).toBool();
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
}
