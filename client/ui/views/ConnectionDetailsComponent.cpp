#include "ui/views/ConnectionDetailsComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/ConnectionInfoVO.h"

namespace {

struct Input
{
    const char *control;
    QString (ConnectionInfoVO::*read)() const;
    void (ConnectionInfoVO::*write)(const QString &);
};

// In the order in which save copies them into the profile.
constexpr Input inputTable[] = {
    {"txtDatabaseTypeName", &ConnectionInfoVO::DB_TYPE_CD, &ConnectionInfoVO::setDB_TYPE_CD},
    {"txtConnectionName", &ConnectionInfoVO::CONNECTION_NAME, &ConnectionInfoVO::setCONNECTION_NAME},
    {"txtConnectionDescription", &ConnectionInfoVO::CONNECTION_DESCRIPTION,
     &ConnectionInfoVO::setCONNECTION_DESCRIPTION},
    {"txtHostName", &ConnectionInfoVO::DB_HOST_NAME, &ConnectionInfoVO::setDB_HOST_NAME},
    {"txtPortId", &ConnectionInfoVO::DB_PORT_ID, &ConnectionInfoVO::setDB_PORT_ID},
    {"txtDatabaseName", &ConnectionInfoVO::DB_NAME, &ConnectionInfoVO::setDB_NAME},
    {"txtUserName", &ConnectionInfoVO::DB_USER_NAME, &ConnectionInfoVO::setDB_USER_NAME},
    {"txtUserPassword", &ConnectionInfoVO::DB_USER_PASSWORD, &ConnectionInfoVO::setDB_USER_PASSWORD},
};

struct Check
{
    QString (ConnectionInfoVO::*read)() const;
    const char *text;
};

constexpr Check checks[] = {
    {&ConnectionInfoVO::CONNECTION_NAME, ".Connection Name Required."},
    {&ConnectionInfoVO::DB_NAME, ".Database Name Required."},
    {&ConnectionInfoVO::DB_USER_NAME, ".User Name Required."},
    {&ConnectionInfoVO::DB_USER_PASSWORD, ".Password Required."},
    {&ConnectionInfoVO::DB_HOST_NAME, ".Host Name Required."},
    {&ConnectionInfoVO::DB_PORT_ID, ".Port Required."},
};

} // namespace

ConnectionDetailsComponent::ConnectionDetailsComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Connection Details"), parent)
{
    setProfile(ConnectionInfoVO::create());
}

ConnectionDetailsComponent::~ConnectionDetailsComponent() = default;

void ConnectionDetailsComponent::Show(const std::optional<ConnectionDetailsRequest> &request)
{
    setProfile(request && request->connectionvo ? request->connectionvo : ConnectionInfoVO::create());
    if (request && !request->currentState.isEmpty() && request->currentState != m_currentState) {
        m_currentState = request->currentState;
        Q_EMIT currentStateChanged();
    }
}

QString ConnectionDetailsComponent::heading() const
{
    return m_currentState == STATE_EDIT ? tr("Edit Connection") : tr("Create Connection");
}

QStringList ConnectionDetailsComponent::databaseTypes() const
{
    return {QStringLiteral("SQLITE"), QStringLiteral("PG")};
}

void ConnectionDetailsComponent::setInput(const QString &control, const QString &text)
{
    if (m_inputs.value(control).toString() == text)
        return;
    m_inputs.insert(control, text);
    Q_EMIT inputsChanged();
}

void ConnectionDetailsComponent::setProfile(const QSharedPointer<ConnectionInfoVO> &profile)
{
    m_connectionvo = profile;
    QVariantMap inputs;
    for (const Input &input : inputTable)
        inputs.insert(QString::fromLatin1(input.control), (profile.data()->*input.read)());
    m_inputs = inputs;
    Q_EMIT connectionvoChanged();
    Q_EMIT inputsChanged();
}

void ConnectionDetailsComponent::copyInputsIntoProfile()
{
    if (!m_connectionvo)
        setProfile(ConnectionInfoVO::create());
    for (const Input &input : inputTable) {
        const QString text = m_inputs.value(QString::fromLatin1(input.control)).toString().trimmed();
        (m_connectionvo.data()->*input.write)(text);
    }
}

QString ConnectionDetailsComponent::validateForm() const
{
    QString message;
    if (!m_connectionvo)
        return message;
    int counter = 0;
    for (const Check &check : checks) {
        if ((m_connectionvo.data()->*check.read)().isEmpty()) {
            ++counter;
            message += QString::number(counter) + QLatin1String(check.text) + QLatin1Char('\n');
        }
    }
    return message;
}

void ConnectionDetailsComponent::save()
{
    // The busy shade stops clicks, not the Enter key: one save sends one request.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    copyInputsIntoProfile();
    const QString message = validateForm();
    if (!message.isEmpty()) {
        Utilities::DisplayError(message);
        return;
    }
    AppEventDispatcher::getInstance()->raise<ConnectionEvent>(
        ConnectionEvent::EVENT_CONNECTION, ConnectionEvent::EVENT_CREATE_CONNECTION, m_connectionvo);
}

void ConnectionDetailsComponent::back()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}
