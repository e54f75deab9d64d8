#include "model/ORNAVELMODEL.h"

#include <QMetaProperty>
#include <QVariantList>

#include <stdexcept>

namespace {
ORNAVELMODEL *s_instance = nullptr;
}

ORNAVELMODEL::ORNAVELMODEL(QObject *parent) : QObject(parent)
{
    if (s_instance) {
        throw std::logic_error("Only one ModelLocator instance should be instantiated");
    }
    s_instance = this;
}

ORNAVELMODEL::~ORNAVELMODEL()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

ORNAVELMODEL *ORNAVELMODEL::getInstance()
{
    if (!s_instance) {
        // Kept for the whole run: deliberately never deleted, like the process-wide state it is.
        new ORNAVELMODEL;
    }
    return s_instance;
}

void ORNAVELMODEL::resetForTesting()
{
    ORNAVELMODEL *model = getInstance();
    const QMetaObject *meta = model->metaObject();
    QVariantList before;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        before.append(meta->property(i).read(model));
    // The replaced fields live until every observer has seen the fresh ones.
    [[maybe_unused]] const Fields previous = std::exchange(model->m_fields, Fields());
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && property.read(model) != before.at(i - meta->propertyOffset()))
            property.notifySignal().invoke(model, Qt::DirectConnection);
    }
}

void ORNAVELMODEL::setWEB_SERVER_ROOT_PATH(const QString &value)
{
    // Both fields change before either is announced, so an observer of one reads the other fresh.
    const bool rootChanged = m_fields.WEB_SERVER_ROOT_PATH != value;
    const QString path = value + WEB_SERVER_APP_PATH();
    const bool pathChanged = m_fields.WEB_SERVER_PATH != path;
    m_fields.WEB_SERVER_ROOT_PATH = value;
    m_fields.WEB_SERVER_PATH = path;
    if (rootChanged) {
        Q_EMIT WEB_SERVER_ROOT_PATHChanged();
    }
    if (pathChanged) {
        Q_EMIT WEB_SERVER_PATHChanged();
    }
}
