/*
 * Collects a user name and password, checks that neither is blank and passes them on as a login
 * event, without waiting for an answer here. The shared model supplies the server address and the
 * busy flag that login() tests before it validates, so neither is kept in this class.
 */
#include "ui/views/LoginComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/LoginEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QDesktopServices>
#include <QUrl>

LoginComponent::LoginComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Login"), parent)
{
    // The address is read from the model on each call, so passing on the model's signal is enough
    // to refresh bindings.
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged, this,
            &LoginComponent::serverAddressChanged);
}

LoginComponent::~LoginComponent() = default;

void LoginComponent::setUserName(const QString &value)
{
    // Writing back the same text emits nothing, which keeps a two-way binding from looping.
    if (value == m_userName)
        return;
    m_userName = value;
    Q_EMIT userNameChanged();
}

void LoginComponent::setPassword(const QString &value)
{
    if (value == m_password)
        return;
    m_password = value;
    Q_EMIT passwordChanged();
}

QString LoginComponent::serverAddress() const
{
    return ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH();
}

void LoginComponent::cleardata()
{
    // A null QString equals an empty one, so an input that is already empty emits no signal.
    setUserName(QString());
    setPassword(QString());
}

QString LoginComponent::validateForm() const
{
    int counter = 0;
    QString message;
    // Numbers follow the failures, not the fields: with only the password missing the text is
    // "1.Password Required.", with both missing it becomes number 2 on its own line.
    if (m_userName.trimmed().isEmpty()) {
        ++counter;
        message += QString::number(counter) + QStringLiteral(".User Name Required. ") + QLatin1Char('\n');
    }
    if (m_password.trimmed().isEmpty()) {
        ++counter;
        message += QString::number(counter) + QStringLiteral(".Password Required.");
    }
    return message;
}

void LoginComponent::login()
{
    // The busy shade stops clicks, not the Enter key: a second Enter must not log in twice.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    const QString message = validateForm();
    if (!message.isEmpty()) {
        Utilities::DisplayError(message);
        return;
    }
    AppEventDispatcher::getInstance()->raise<LoginEvent>(LoginEvent::EVENT_CHECK_LOGIN_DETAILS,
                                                         m_userName.trimmed(), m_password.trimmed());
}

void LoginComponent::openSettings()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplaySettingsDialog();
}

void LoginComponent::exitApplication()
{
    ORNAVELMODEL::getInstance()->setUSER_INFO(UserInfoVO::create());
    Utilities::ExitApp();
}

void LoginComponent::openHelp()
{
    // The gateway in use serves its own help page at its root; a fixed address would be wrong on a
    // phone, where the demo's loopback address is the phone itself.
    const QUrl root(ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH().trimmed());
    const QString scheme = root.scheme().toLower();
    // A valid QUrl may still be relative: "gateway/app" parses but has no scheme or host, so the
    // product address opens instead.
    const bool usable = root.isValid() && !root.host().isEmpty() &&
                        (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    QDesktopServices::openUrl(usable ? root : QUrl(QStringLiteral(ORNAVEL_PRODUCT_URL)));
}
