#pragma once

#include "ui/views/ScreenComponent.h"

class ConnectionInfoVO;

/// The connection list: the profiles the service stores for the logged-in user, one row each, and
/// the ways from there: connect, edit, add, delete after confirming, refresh, settings, exit.
class ConnectionsComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ConnectionsComponent)
    /// The model's CONNECTIONS; none while a list request is pending.
    Q_PROPERTY(QObject *connections READ connections NOTIFY connectionsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    /// A list request is under way: the list is empty because its reply has not come yet.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    /// The last list request failed: no list was received, which is not an empty one.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadingChanged)

public:
    ConnectionsComponent(const ScreenFlag &flag, QObject *parent);
    ~ConnectionsComponent() override;

    [[nodiscard]] QObject *connections() const;
    [[nodiscard]] int count() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool loadFailed() const;

    /// btnConnectDatabase: marks the explorer for fresh data, makes the row's profile the
    /// connection in use and asks for its schemas.
    Q_INVOKABLE void connectTo(int row);
    /// btnEditConnection: the details screen on the row's own profile, in the state "Edit".
    Q_INVOKABLE void edit(int row);
    /// btnYes of the delete confirmation: deletes the row's profile; a profile never stored (id 0)
    /// is left alone. Returns whether a request was raised.
    Q_INVOKABLE bool deleteConnection(int row);
    /// btnAddConnection: the details screen on a fresh profile, in the state "Create".
    Q_INVOKABLE void add();
    /// btnRefreshConnectionList and the pull-down: the list again.
    Q_INVOKABLE void refresh();
    /// btnSettings: the server settings screen.
    Q_INVOKABLE void openSettings();
    /// btnLogout: forgets the user, shows the login screen and ends the application.
    Q_INVOKABLE void exitApplication();
    /// btnLogOut: ends the session and returns to the login screen.
    Q_INVOKABLE void logout();

Q_SIGNALS:
    void connectionsChanged();
    void countChanged();
    void loadingChanged();

private:
    [[nodiscard]] QSharedPointer<ConnectionInfoVO> profileAt(int row) const;
    void watchList();
    void updateLoading();

    QMetaObject::Connection m_countWatch;
    bool m_loading = false;
    bool m_loadFailed = false;
};
