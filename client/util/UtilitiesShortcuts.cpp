/*
 * Gives screens and commands one place to show messages, raise requests and change screens without
 * knowing the objects that do the work. Those objects are reached through file-level pointers that
 * must be set first. Until then messages go to the log and screen changes do nothing. Requests
 * take another path: they are raised as events on the application's dispatcher, and nothing here
 * waits for their results.
 */
#include "business/ORNAVELSERVICES.h"
#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "events/GetDataEvent.h"
#include "events/LogoutEvent.h"
#include "events/SchemaEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// None of these pointers is owned: the setters only store them and nothing here deletes them.
// Whoever sets one must keep the object alive, or set the pointer back to null before the object
// goes. There is no locking either.
MessageBoxHost *g_messageBoxHost = nullptr;
DialogUtils *g_navigator = nullptr;
Reachability *g_reachability = nullptr;
ORNAVELSERVICES *g_serviceLocator = nullptr;
Appearance *g_appearance = nullptr;

} // namespace

void Utilities::setMessageBoxHost(MessageBoxHost *host)
{
    g_messageBoxHost = host;
}
MessageBoxHost *Utilities::messageBoxHost()
{
    return g_messageBoxHost;
}
void Utilities::setNavigator(DialogUtils *navigator)
{
    g_navigator = navigator;
}
DialogUtils *Utilities::navigator()
{
    return g_navigator;
}

void Utilities::setReachability(Reachability *reachability)
{
    g_reachability = reachability;
}
Reachability *Utilities::reachability()
{
    return g_reachability;
}

void Utilities::setServiceLocator(ORNAVELSERVICES *services)
{
    g_serviceLocator = services;
}
ORNAVELSERVICES *Utilities::serviceLocator()
{
    return g_serviceLocator;
}

void Utilities::setAppearance(Appearance *appearance)
{
    g_appearance = appearance;
}
Appearance *Utilities::appearance()
{
    return g_appearance;
}

// The handler is moved on to the host. Without a host it is dropped, not run, so a caller must not
// count on it for work that has to happen.
void Utilities::DisplayError(const QString &message, MessageBoxHost::OkHandler okHandler)
{
    if (!g_messageBoxHost) {
        // Before the shell is up there is nowhere to show it; do not lose it silently.
        qWarning("ERROR: %s", qUtf8Printable(message));
        return;
    }
    g_messageBoxHost->showError(message, std::move(okHandler));
}

void Utilities::DisplayInfo(const QString &message, MessageBoxHost::OkHandler okHandler)
{
    // Falls back to the log as DisplayError() does, and likewise drops the handler.
    if (!g_messageBoxHost) {
        qWarning("INFORMATION: %s", qUtf8Printable(message));
        return;
    }
    g_messageBoxHost->showInfo(message, std::move(okHandler));
}

void Utilities::AskToConfirm(const QString &question, const QString &confirmText,
                             MessageBoxHost::OkHandler onConfirm)
{
    // Nowhere to ask is no yes.
    if (!g_messageBoxHost) {
        // onConfirm is dropped here, so the irreversible action does not happen; only the log
        // shows that it was requested.
        qWarning("CONFIRMATION not asked: %s", qUtf8Printable(question));
        return;
    }
    g_messageBoxHost->showQuestion(question, confirmText, std::move(onConfirm));
}

void Utilities::ShowInternetConnectionUnavailable()
{
    DisplayInfo(QCoreApplication::translate("Utilities", "Internet connection is not available."));
}

void Utilities::ExitApp()
{
    // Only tells the event loop to finish: the call returns, and code after it in the caller still
    // runs.
    QCoreApplication::exit(0);
}

// Raises the event and clears nothing itself; the local clean-up is in EndSession().
void Utilities::logout()
{
    AppEventDispatcher::getInstance()->raise<LogoutEvent>(LogoutEvent::EVENT_LOGOUT);
}

void Utilities::EndSession()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Must be read before the user record is replaced below, or the login screen would not get the
    // name of the user who was logged in.
    const QString userName = model->USER_INFO() ? model->USER_INFO()->USER_NAME() : QString();
    // A missing locator or navigator skips only its own step; the user record is replaced in any
    // case.
    if (g_serviceLocator)
        g_serviceLocator->ORNAVELWebServices()->clearCookies();
    model->setUSER_INFO(UserInfoVO::create());
    // Comes last, so the login screen opens only after the cookies and the old user are gone.
    if (g_navigator)
        g_navigator->ReturnToLogin(userName);
}

void Utilities::getConnections()
{
    AppEventDispatcher::getInstance()->raise<ConnectionEvent>(ConnectionEvent::EVENT_CONNECTION,
                                                              ConnectionEvent::EVENT_GET_CONNECTON);
}

void Utilities::getDefaultSchema()
{
    AppEventDispatcher::getInstance()->raise<SchemaEvent>(SchemaEvent::EVENT_SCHEMA);
}

void Utilities::getActions()
{
    AppEventDispatcher::getInstance()->raise<ActionEvent>(ActionEvent::EVENT_ACTION,
                                                          ActionEvent::TYPE_GET_ACTIONS);
}

// The common path of the DDL and INSERT requests, which differ only in the type. It checks the
// selection, packs schema and row into parameters and raises one event.
void Utilities::raiseRowRequest(const QString &type)
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document row = model->SELECTED_ROW();
    // The initial empty document means no row was ever selected.
    if (row.isNone() || row.isEmpty()) {
        DisplayError(QCoreApplication::translate("Utilities", "Please select the row in the grid"));
        return;
    }
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    // The schema is optional: without one its two parameters keep their initial values and the
    // request is still raised.
    if (const SchemaVO *schema = model->SELECTED_SCHEMA()) {
        params->setSCHEMA_NAME(schema->SCHEMA_NAME());
        params->setSCHEMA_INDEX(schema->SCHEMA_INDEX());
    }
    // Hands over the selected row itself as the properties, not just the object's name.
    params->setProperties(row);
    AppEventDispatcher::getInstance()->raise<GetDataEvent>(GetDataEvent::EVENT_GET_DATA, type, params);
}

void Utilities::GetDDLInfo()
{
    raiseRowRequest(GetDataEvent::TYPE_GET_DDL_DATA);
}

void Utilities::GenderateInsertStatemetForTable()
{
    raiseRowRequest(GetDataEvent::TYPE_GET_GENERATE_INSERT_STATEMENT);
}

// Like the other Open functions, does nothing while no navigator is set, so it can be called
// before the shell is up.
void Utilities::OpenDatabaseExplorer()
{
    if (g_navigator) {
        g_navigator->DisplayDatabaseExplorerView();
    }
}

// The document is accepted but not used; the screen opens the same way with or without it.
void Utilities::OpenActionView(const ornavel::Document &)
{
    if (g_navigator) {
        g_navigator->DisplayActionsView();
    }
}

void Utilities::OpenDDLView()
{
    if (g_navigator) {
        g_navigator->DisplayDDLView();
    }
}

void Utilities::OpenGeneratedInsertStatementView()
{
    if (g_navigator) {
        g_navigator->DisplayGeneratedInsertStatementView();
    }
}

void Utilities::OpenDetailsView()
{
    if (g_navigator) {
        g_navigator->DisplayDetailView();
    }
}

// Passes fetch on unchanged; the request for fresh data is not raised here.
void Utilities::OpenDBMonitorView(bool fetch)
{
    if (g_navigator) {
        g_navigator->DisplayDbmonitorView(fetch);
    }
}

void Utilities::OpenDBMonitorDetailView()
{
    if (g_navigator) {
        g_navigator->DisplayDbmonitorDetailView();
    }
}
