/*
 * Shows what the model and the service description say about the gateway. The getters read their
 * sources afresh on each call, so m_checking is the only state held here, and one signal,
 * changed(), tells QML to read them all again. check() raises an event and gets its answer back
 * through the model: a stored SERVER_CHECK_RESULT that is an element, or the fall of the busy
 * flag, ends the check.
 */
#include "ui/views/ServerComponent.h"

#include "business/ORNAVELSERVICES.h"
#include "business/WebService.h"
#include "commands/ServerCommand.h"
#include "events/AppEventDispatcher.h"
#include "model/ORNAVELMODEL.h"
#include "ui/views/ConnectionDetailsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/RecordList.h"

#include <QDateTime>

ServerComponent::ServerComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Server"), parent)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    for (const auto signal : {&ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged, &ORNAVELMODEL::USER_INFOChanged,
                              &ORNAVELMODEL::DATABASE_TYPESChanged, &ORNAVELMODEL::CONNECTIONSChanged})
        connect(model, signal, this, &ServerComponent::changed);
    connect(model, &ORNAVELMODEL::SERVER_CHECK_RESULTChanged, this, [this] {
        // A result that is not an element does not end the check. When m_checking does fall,
        // setChecking() emits changed() itself; the emit below still serves a result that arrives
        // while no check is under way.
        if (ORNAVELMODEL::getInstance()->SERVER_CHECK_RESULT().isElement())
            setChecking(false);
        Q_EMIT changed();
    });
    // A check given up stores nothing: the busy flag's fall ends it.
    connect(model, &ORNAVELMODEL::showbusycursorChanged, this, [this] {
        if (!ORNAVELMODEL::getInstance()->showbusycursor())
            setChecking(false);
    });
}

ServerComponent::~ServerComponent() = default;

QString ServerComponent::address() const
{
    return ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH();
}

QString ServerComponent::userName() const
{
    const UserInfoVO *user = ORNAVELMODEL::getInstance()->USER_INFO();
    return user ? user->USER_NAME() : QString();
}

QStringList ServerComponent::databaseTypes() const
{
    QStringList names;
    for (const auto &[code, name] :
         ConnectionDetailsComponent::typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES()))
        names.append(name);
    return names;
}

int ServerComponent::profileCount() const
{
    const RecordList *profiles = ORNAVELMODEL::getInstance()->CONNECTIONS();
    return profiles ? profiles->count() : 0;
}

QStringList ServerComponent::operations() const
{
    const ORNAVELSERVICES *locator = Utilities::serviceLocator();
    const WebService *service = locator ? locator->ORNAVELWebServices() : nullptr;
    const SoapServiceDescription *description = service ? service->description() : nullptr;
    QStringList names;
    // A missing locator, service or description ends up here as an empty list, so no operations
    // are named.
    for (const SoapOperation &operation : description ? description->operations : QList<SoapOperation>())
        names.append(operation.name);
    return names;
}

bool ServerComponent::answered() const
{
    return ORNAVELMODEL::getInstance()->SERVER_CHECK_RESULT().value(QStringLiteral("@Answered")) ==
           QLatin1String("true");
}

QString ServerComponent::status() const
{
    const ornavel::Document result = ORNAVELMODEL::getInstance()->SERVER_CHECK_RESULT();
    // Tested before the stored result, so an earlier answer is not shown while a new check runs.
    if (m_checking)
        return tr("Checking…");
    if (!result.isElement())
        return {};
    // An @At ending in T10:15:30.250Z reads 10:15:30 on a device set to UTC and 12:15:30 on one
    // two hours ahead.
    const QString at = QDateTime::fromString(result.value(QStringLiteral("@At")), Qt::ISODateWithMs)
                           .toLocalTime()
                           .toString(QStringLiteral("HH:mm:ss"));
    if (answered())
        return tr("Answered in %1 ms at %2").arg(result.value(QStringLiteral("@RoundTripMs")), at);
    return tr("Not answering at %1: %2").arg(at, result.value(QStringLiteral("@Message")));
}

void ServerComponent::Show()
{
    // The description may have been loaded since the last display.
    Q_EMIT changed();
    check();
}

void ServerComponent::check()
{
    if (m_checking)
        return;
    // Set before the event is raised, so that a result or a busy flag change arriving during
    // raise() can already clear it. The test after raise() relies on the busy flag being up by
    // then for a check that was sent.
    setChecking(true);
    AppEventDispatcher::getInstance()->raise<AppEvent>(ServerCommand::EVENT_SERVER_CHECK);
    // Refused before it was sent (no network): nothing is under way.
    if (!ORNAVELMODEL::getInstance()->showbusycursor())
        setChecking(false);
}

void ServerComponent::back()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}

void ServerComponent::setChecking(bool checking)
{
    if (checking == m_checking)
        return;
    m_checking = checking;
    Q_EMIT changed();
}
