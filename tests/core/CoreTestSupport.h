#pragma once

#include <Document.h>

#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <QtTest>

// Small helpers shared by the core tests.
namespace coretest {

inline ornavel::Document parseXml(const QByteArray &xml)
{
    const auto parsed = ornavel::Document::parse(xml);
    if (!parsed.ok()) {
        qWarning("fixture does not parse: %s", qPrintable(parsed.error));
    }
    return parsed.document;
}

// A spy on the NOTIFY signal of a named property; invalid when the property has none.
inline std::unique_ptr<QSignalSpy> notifySpy(QObject *object, const char *property)
{
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0 || !meta->property(index).hasNotifySignal()) {
        return nullptr;
    }
    return std::make_unique<QSignalSpy>(object, meta->property(index).notifySignal());
}

} // namespace coretest
