#pragma once

#include "commands/AppCommand.h"
#include "events/AppEvent.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>

/// The front controller: maps each event name to a command, and for every raised event whose name
/// it knows creates a fresh command and runs its execute step, synchronously.
class ConnectionController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionController)

public:
    using CommandFactory = std::function<std::shared_ptr<AppCommand>()>;

    /// Registers the map and listens to the application's dispatcher.
    explicit ConnectionController(QObject *parent = nullptr);

    /// The event names in the order they were registered.
    [[nodiscard]] QStringList registeredEventNames() const;
    /// Runs the mapped command for the event; an unknown name reaches no command.
    void execute(const AppEventPtr &event);

private:
    void addCommand(const QString &eventName, CommandFactory factory);

    QList<QPair<QString, CommandFactory>> m_commands;
};
