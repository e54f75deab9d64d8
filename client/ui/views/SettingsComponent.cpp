#include "ui/views/SettingsComponent.h"

#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"

SettingsComponent::SettingsComponent(QObject *parent)
    : ScreenComponent("IsSettingsDialogVisible", tr("Server Settings"), parent)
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
    const QString message = validateForm();
    if (!message.isEmpty()) {
        InformationBox::showError(message);
        return;
    }
}

void SettingsComponent::exitApplication() {}
