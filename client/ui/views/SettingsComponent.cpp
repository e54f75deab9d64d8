#include "ui/views/SettingsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QPointer>
#include <QSettings>

SettingsComponent::SettingsComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Server Settings"), parent)
{
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::setWEB_SERVER_ROOT_PATH(const QString &value)
{
    if (value == m_WEB_SERVER_ROOT_PATH)
        return;
    m_WEB_SERVER_ROOT_PATH = value;
    Q_EMIT WEB_SERVER_ROOT_PATHChanged();
}

void SettingsComponent::setChecking(bool checking)
{
    if (checking == m_checking)
        return;
    m_checking = checking;
    Q_EMIT checkingChanged();
}

void SettingsComponent::Show()
{
    setWEB_SERVER_ROOT_PATH(ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH());
}

QString SettingsComponent::validateForm() const
{
    if (m_WEB_SERVER_ROOT_PATH.trimmed().isEmpty())
        return QStringLiteral("Webserver Path Required.");
    return QString();
}

void SettingsComponent::save()
{
    // The busy shade stops clicks, not the Enter key.
    if (m_checking)
        return;
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString message = validateForm();
    if (!message.isEmpty()) {
        Utilities::DisplayError(message);
        return;
    }
    // The root is joined as typed after trimming: no scheme or slash is added or removed.
    const QString root = m_WEB_SERVER_ROOT_PATH.trimmed();
    Reachability *reachability = Utilities::reachability();
    if (!reachability) {
        if (!model->IsInternetConnectionAvailable()) {
            Utilities::ShowInternetConnectionUnavailable();
            return;
        }
        confirm(root);
        return;
    }
    // The verdict that counts is about the address being confirmed, not the one stored before.
    model->setshowbusycursor(true);
    setChecking(true);
    QPointer<SettingsComponent> self(this);
    reachability->checkRoot(root, [self, root](bool available) {
        if (!self)
            return;
        if (!available) {
            ORNAVELMODEL::getInstance()->setshowbusycursor(false);
            self->setChecking(false);
            Utilities::ShowInternetConnectionUnavailable();
            return;
        }
        self->confirm(root);
    });
}

void SettingsComponent::confirm(const QString &root)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setshowbusycursor(true);
    setChecking(true);
    m_probedRoot = root;
    if (m_probe)
        m_probe->deleteLater();
    auto *probe = new WebService(this);
    m_probe = probe;
    probe->setEndpointAddress(m_probedRoot + model->WEB_SERVER_ENDPOINT_URI());
    probe->setDescriptionAddress(m_probedRoot + model->WEB_SERVER_APP_PATH());
    connect(probe, &WebService::serviceFault, this,
            [this, probe](const QString &fault) { probeFailed(probe, fault); });
    connect(probe, &WebService::descriptionLoaded, this, [this, probe] {
        PendingCall *call = probe->call(QStringLiteral("ValidateServerUrl"));
        connect(call, &PendingCall::succeeded, this,
                [this, probe](const ornavel::Document &reply) { probeReplied(probe, reply); });
        connect(call, &PendingCall::failed, this,
                [this, probe](const QString &fault) { probeFailed(probe, fault); });
    });
    probe->loadDescription();
}

bool SettingsComponent::finishProbe(const WebService *probe)
{
    if (probe != m_probe)
        return false;
    m_probe->deleteLater();
    m_probe = nullptr;
    ORNAVELMODEL::getInstance()->setshowbusycursor(false);
    setChecking(false);
    return true;
}

void SettingsComponent::probeReplied(const WebService *probe, const ornavel::Document &reply)
{
    if (!finishProbe(probe))
        return;
    // Anything but the boolean true ends the attempt without a word.
    if (!reply.isText() || reply.text() != QLatin1String("true"))
        return;

    ORNAVELMODEL::getInstance()->setWEB_SERVER_ROOT_PATH(m_probedRoot);
    QSettings settings(QString::fromLatin1(SETTINGS_ORGANIZATION), QString::fromLatin1(SETTINGS_APPLICATION));
    settings.setValue(QString::fromLatin1(SETTINGS_KEY), m_probedRoot);
    settings.sync();
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayLoginDialog();
    if (settings.status() != QSettings::NoError) {
        // The address works for this run; say so rather than lose it silently at the next start.
        Utilities::DisplayError(tr("The server address could not be stored on this device; it is used until "
                                   "the application ends."));
    }
}

void SettingsComponent::probeFailed(const WebService *probe, const QString &message)
{
    if (!finishProbe(probe))
        return;
    Utilities::DisplayError(message);
}

void SettingsComponent::exitApplication()
{
    Utilities::ExitApp();
}
