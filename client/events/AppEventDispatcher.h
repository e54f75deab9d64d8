#pragma once

#include "events/AppEvent.h"

#include <QObject>

/// The one application-wide dispatcher. Raising an event hands it synchronously to the front
/// controller, so when dispatchEvent returns the command has run its execute step.
class AppEventDispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppEventDispatcher)

public:
    [[nodiscard]] static AppEventDispatcher *getInstance();

    void dispatchEvent(const AppEventPtr &event);

    /// Convenience: builds the event in place and raises it.
    template <typename E, typename... Args> void raise(Args &&...args)
    {
        dispatchEvent(std::make_shared<E>(std::forward<Args>(args)...));
    }

Q_SIGNALS:
    /// Emitted for every raised event; the controller listens with a direct connection.
    void eventDispatched(const AppEventPtr &event);

private:
    AppEventDispatcher();
};
