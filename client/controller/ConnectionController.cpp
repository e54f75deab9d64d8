/*
 * Routes a raised event to a fresh command by name. The constructor fills an ordered list of name
 * and factory pairs, first the built-in ones, then those brought by the screens, and connects to
 * the dispatcher last; execute() scans that list and runs the first match.
 */
#include "controller/ConnectionController.h"

#include "commands/ActionCommand.h"
#include "commands/ConnectionCommand.h"
#include "commands/DbmonitorCommand.h"
#include "commands/DetailsViewCommand.h"
#include "commands/GetDataCommand.h"
#include "commands/LoginCommand.h"
#include "commands/LogoutCommand.h"
#include "commands/SQLEditorCommand.h"
#include "commands/SchemaCommand.h"
#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "events/DbmonitorEvent.h"
#include "events/DetailsViewEvent.h"
#include "events/GetDataEvent.h"
#include "events/LoginEvent.h"
#include "events/LogoutEvent.h"
#include "events/SQLEditorEvent.h"
#include "events/SchemaEvent.h"
#include "util/DialogUtils.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcController, "ornavel.controller")
}

ConnectionController::ConnectionController(QObject *parent) : QObject(parent)
{
    addCommand(SchemaEvent::EVENT_SCHEMA, &SchemaCommand::create);
    addCommand(GetDataEvent::EVENT_GET_DATA, &GetDataCommand::create);
    addCommand(ActionEvent::EVENT_ACTION, &ActionCommand::create);
    addCommand(ConnectionEvent::EVENT_CONNECTION, &ConnectionCommand::create);
    addCommand(LoginEvent::EVENT_CHECK_LOGIN_DETAILS, &LoginCommand::create);
    addCommand(DetailsViewEvent::EVENT_DETAILS_VIEW, &DetailsViewCommand::create);
    addCommand(DbmonitorEvent::EVENT_DB_MONITOR, &DbmonitorCommand::create);
    addCommand(SQLEditorEvent::EVENT_SQLEDITOR_EVENT, &SQLEditorCommand::create);
    addCommand(LogoutEvent::EVENT_LOGOUT, &LogoutCommand::create);
    // A screen's own requests come with its row, so adding a screen leaves this file alone.
    for (const ScreenRow &row : DialogUtils::screens()) {
        for (const CommandRoute &route : row.commands)
            addCommand(route.eventName, route.create);
    }
    // Connected after the list is complete, so an event cannot meet a half-filled map. The direct
    // connection runs execute() inside the dispatcher's emit, which is what makes raising an event
    // synchronous.
    connect(AppEventDispatcher::getInstance(), &AppEventDispatcher::eventDispatched, this,
            &ConnectionController::execute, Qt::DirectConnection);
}

void ConnectionController::addCommand(const QString &eventName, CommandFactory factory)
{
    // Duplicates are not checked here. The earlier entry wins in execute(), so a screen route
    // named "getSchemaEvent" would be appended behind SchemaCommand's and stay unreached.
    m_commands.append({eventName, std::move(factory)});
}

QStringList ConnectionController::registeredEventNames() const
{
    QStringList names;
    for (const auto &[name, factory] : m_commands) {
        names << name;
    }
    return names;
}

void ConnectionController::execute(const AppEventPtr &event)
{
    for (const auto &[name, factory] : m_commands) {
        if (name == event->name()) {
            // The local pointer keeps the command alive until execute() returns; work that
            // finishes later needs a reference of its own.
            const std::shared_ptr<AppCommand> command = factory();
            command->execute(event);
            return;
        }
    }
    // A request raised and routed nowhere is a forgotten route: say so where a developer looks.
    qCWarning(lcController) << "no command for the event" << event->name();
}
