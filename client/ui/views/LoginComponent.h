#pragma once

#include "ui/views/ScreenComponent.h"

#include <QString>

/// The login screen: the user name and password of an account of the service.
class LoginComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(LoginComponent)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY serverAddressChanged)

public:
    LoginComponent(const ScreenFlag &flag, QObject *parent);
    ~LoginComponent() override;

    [[nodiscard]] QString userName() const { return m_userName; }
    void setUserName(const QString &value);
    [[nodiscard]] QString password() const { return m_password; }
    void setPassword(const QString &value);
    /// The server root in use, so the user sees where the login goes.
    [[nodiscard]] QString serverAddress() const;

    /// Empties both inputs; the navigator calls it on every display.
    Q_INVOKABLE void cleardata();
    /// Every display starts with empty inputs, before the screen shows.
    void aboutToShow() override { cleardata(); }
    /// The numbered validation message, empty when both inputs hold more than blanks.
    [[nodiscard]] Q_INVOKABLE QString validateForm() const;

    /// btnLogin: validates, then raises the login event with the trimmed inputs; nothing while a
    /// request is under way.
    Q_INVOKABLE void login();
    /// btnSettings: the server settings screen.
    Q_INVOKABLE void openSettings();
    /// btnLogout: forgets the user and ends the application.
    Q_INVOKABLE void exitApplication();
    /// btnHelp: the help page of the gateway in use (its root) in the device's browser; the
    /// product's web address while no root is known.
    Q_INVOKABLE void openHelp();

Q_SIGNALS:
    void userNameChanged();
    void passwordChanged();
    void serverAddressChanged();

private:
    QString m_userName;
    QString m_password;
};
