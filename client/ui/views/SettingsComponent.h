#pragma once

#include "business/WebService.h"
#include "ui/views/ScreenComponent.h"

#include <Document.h>

#include <QPointer>
#include <QString>

/// The server settings screen: the root address of the web server that hosts the service. An
/// address is kept only after the service at it has confirmed it.
class SettingsComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(SettingsComponent)
    Q_PROPERTY(QString WEB_SERVER_ROOT_PATH READ WEB_SERVER_ROOT_PATH WRITE setWEB_SERVER_ROOT_PATH NOTIFY
                   WEB_SERVER_ROOT_PATHChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)

public:
    /// Where the device keeps the confirmed root: its settings store, under this key.
    static constexpr const char *SETTINGS_ORGANIZATION = "Ornavel";
    static constexpr const char *SETTINGS_APPLICATION = "Ornavel";
    static constexpr const char *SETTINGS_KEY = "webserverurl";

    SettingsComponent(const ScreenFlag &flag, QObject *parent);
    ~SettingsComponent() override;

    /// The screen's own copy of the root address, as typed.
    [[nodiscard]] QString WEB_SERVER_ROOT_PATH() const { return m_WEB_SERVER_ROOT_PATH; }
    void setWEB_SERVER_ROOT_PATH(const QString &value);
    /// A probe of the typed address is under way.
    [[nodiscard]] bool isChecking() const { return m_checking; }

    /// Shows the address in use, discarding unsaved typing.
    void Show() override;
    /// "Webserver Path Required." for a blank address, else empty.
    [[nodiscard]] Q_INVOKABLE QString validateForm() const;

    /// btnSave: validates, asks the service at the typed address to confirm it, and keeps it.
    Q_INVOKABLE void save();
    /// btnLogout: ends the application.
    Q_INVOKABLE void exitApplication();

Q_SIGNALS:
    void WEB_SERVER_ROOT_PATHChanged();
    void checkingChanged();

private:
    void setChecking(bool checking);
    /// Asks the service at this root to confirm it ("ValidateServerUrl").
    void confirm(const QString &root);
    /// The probe of this save has answered; a probe replaced by a newer save is ignored.
    void probeReplied(const WebService *probe, const ornavel::Document &reply);
    void probeFailed(const WebService *probe, const QString &message);
    [[nodiscard]] bool finishProbe(const WebService *probe);

    QPointer<WebService> m_probe;
    QString m_probedRoot;

    QString m_WEB_SERVER_ROOT_PATH;
    bool m_checking = false;
};
