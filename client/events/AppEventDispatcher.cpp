/*
 * Creates the application-wide dispatcher on first use and emits eventDispatched for a non-null
 * event; a null one is dropped without a warning.
 */
#include "events/AppEventDispatcher.h"

#include <QCoreApplication>

AppEventDispatcher *AppEventDispatcher::getInstance()
{
    static AppEventDispatcher *instance = new AppEventDispatcher();
    return instance;
}

AppEventDispatcher::AppEventDispatcher() : QObject(QCoreApplication::instance())
{
    qRegisterMetaType<AppEventPtr>();
}

void AppEventDispatcher::dispatchEvent(const AppEventPtr &event)
{
    if (event) {
        Q_EMIT eventDispatched(event);
    }
}
