#pragma once

#include "ui/views/ScreenComponent.h"

#include <QStringList>

/// The server screen, reached from the connection list: which gateway the client works with, as
/// whom, what it offers, and whether it answers now (checked on every display and on request).
class ServerComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ServerComponent)
    /// The gateway's address as the settings hold it.
    Q_PROPERTY(QString address READ address NOTIFY changed)
    /// The signed-in gateway user; empty without a session.
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    /// The database types the gateway said it serves, by name.
    Q_PROPERTY(QStringList databaseTypes READ databaseTypes NOTIFY changed)
    /// The same names as one line: "SQLite, PostgreSQL".
    Q_PROPERTY(QString databaseTypesText READ databaseTypesText NOTIFY changed)
    /// The user's connection profiles in the last list.
    Q_PROPERTY(int profileCount READ profileCount NOTIFY changed)
    /// The operations the service description offers, in its order.
    Q_PROPERTY(QStringList operations READ operations NOTIFY changed)
    /// The same names as one text, comma-separated.
    Q_PROPERTY(QString operationsText READ operationsText NOTIFY changed)
    /// A check is under way.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    /// The last check's answer: true once the gateway has confirmed itself.
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    /// What the last check found, in words; empty before the first.
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    static inline const QString VIEW_NAME = QStringLiteral("ServerDialog");

    ServerComponent(const ScreenFlag &flag, QObject *parent);
    ~ServerComponent() override;

    [[nodiscard]] QString address() const;
    [[nodiscard]] QString userName() const;
    [[nodiscard]] QStringList databaseTypes() const;
    [[nodiscard]] QString databaseTypesText() const { return databaseTypes().join(QStringLiteral(", ")); }
    [[nodiscard]] int profileCount() const;
    [[nodiscard]] QStringList operations() const;
    [[nodiscard]] QString operationsText() const { return operations().join(QStringLiteral(", ")); }
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool answered() const;
    [[nodiscard]] QString status() const;

    /// Checks the gateway on every display, so what the screen says is current.
    void Show() override;
    /// btnCheckServer: asks the gateway again.
    Q_INVOKABLE void check();
    /// btnBack: the connection list.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();

private:
    void setChecking(bool checking);

    bool m_checking = false;
};
