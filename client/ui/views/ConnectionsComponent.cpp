/*
 * Backs the connection list: it reads the list and the busy flag from the shared model and turns
 * actions on a row into events and screen changes. It keeps no rows itself; watchList() and
 * updateLoading() follow the model's signals and tell the view when to read again. Row actions
 * fetch their profile through profileAt() and stop when it is null.
 */
#include "ui/views/ConnectionsComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/RecordList.h"

ConnectionsComponent::ConnectionsComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Connections"), parent)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    connect(model, &ORNAVELMODEL::CONNECTIONSChanged, this, &ConnectionsComponent::watchList);
    connect(model, &ORNAVELMODEL::showbusycursorChanged, this, &ConnectionsComponent::updateLoading);
    // Picks up a list that was in the model before this screen existed, for which no change signal
    // would arrive.
    watchList();
}

ConnectionsComponent::~ConnectionsComponent() = default;

QObject *ConnectionsComponent::connections() const
{
    return ORNAVELMODEL::getInstance()->CONNECTIONS();
}

int ConnectionsComponent::count() const
{
    const RecordList *list = ORNAVELMODEL::getInstance()->CONNECTIONS();
    return list ? list->count() : 0;
}

bool ConnectionsComponent::loading() const
{
    // The delegate clears the list when it sends a list request, and the reply refills it.
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return model->showbusycursor() && !model->CONNECTIONS();
}

bool ConnectionsComponent::loadFailed() const
{
    // The delegate clears the list when it sends a request; only a good reply fills it again.
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return !model->showbusycursor() && !model->CONNECTIONS();
}

void ConnectionsComponent::watchList()
{
    // Lets go of the former list first; if it were still alive, its count changes would go on
    // being reported as this screen's. On the first call there is nothing to disconnect, which is
    // harmless.
    disconnect(m_countWatch);
    if (RecordList *list = ORNAVELMODEL::getInstance()->CONNECTIONS())
        m_countWatch = connect(list, &RecordList::countChanged, this, &ConnectionsComponent::countChanged);
    Q_EMIT connectionsChanged();
    Q_EMIT countChanged();
    updateLoading();
}

void ConnectionsComponent::updateLoading()
{
    // With no list, busy means loading and idle means failed; with a list both are false. The
    // members hold the last announced answer, so a busy spell while a list is present emits
    // nothing.
    const bool pending = loading();
    const bool failed = loadFailed();
    if (pending == m_loading && failed == m_loadFailed)
        return;
    m_loading = pending;
    m_loadFailed = failed;
    Q_EMIT loadingChanged();
}

QSharedPointer<ConnectionInfoVO> ConnectionsComponent::profileAt(int row) const
{
    const RecordList *list = ORNAVELMODEL::getInstance()->CONNECTIONS();
    // objectCast() gives a null pointer when the row's object is of another class.
    return list ? list->shared(row).objectCast<ConnectionInfoVO>() : QSharedPointer<ConnectionInfoVO>();
}

void ConnectionsComponent::connectTo(int row)
{
    const QSharedPointer<ConnectionInfoVO> profile = profileAt(row);
    if (!profile)
        return;
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The model must hold the chosen profile before getDefaultSchema() is called, as that call is
    // passed no profile.
    model->setIS_REFRESH_DATA(true);
    model->setCONNECTION_VO(profile);
    Utilities::getDefaultSchema();
}

void ConnectionsComponent::edit(int row)
{
    const QSharedPointer<ConnectionInfoVO> profile = profileAt(row);
    if (!profile)
        return;
    // Hands over the list's own profile; ConnectionDetailsComponent::Show() clones it before
    // editing.
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Edit"), profile});
}

bool ConnectionsComponent::deleteConnection(int row)
{
    const QSharedPointer<ConnectionInfoVO> profile = profileAt(row);
    // A profile with id 0 raises no event. True means the delete was requested, not that the row
    // is gone.
    if (!profile || profile->CONNECTION_ID() == 0)
        return false;
    AppEventDispatcher::getInstance()->raise<ConnectionEvent>(
        ConnectionEvent::EVENT_CONNECTION, ConnectionEvent::EVENT_DELETE_CONNECTION, profile);
    return true;
}

void ConnectionsComponent::add()
{
    // The empty profile makes the form start a fresh one.
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Create"), {}});
}

void ConnectionsComponent::refresh()
{
    Utilities::getConnections();
}

void ConnectionsComponent::openSettings()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplaySettingsDialog();
}

void ConnectionsComponent::exitApplication()
{
    // Replaces the user info before the login screen is displayed; ExitApp() is called last, with
    // or without a navigator.
    ORNAVELMODEL::getInstance()->setUSER_INFO(UserInfoVO::create());
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayLoginDialog();
    Utilities::ExitApp();
}

void ConnectionsComponent::logout()
{
    Utilities::logout();
}
