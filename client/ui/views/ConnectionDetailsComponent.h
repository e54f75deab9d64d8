#pragma once

#include "ui/views/ScreenComponent.h"
#include "util/DialogUtils.h"

#include <QSharedPointer>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class ConnectionInfoVO;

/// The form that creates a connection profile ("Create") or edits one of the list ("Edit"). The
/// inputs hold their own text; save copies it, trimmed, into the profile before it validates, so
/// what was typed stays in the profile even when the form is refused.
class ConnectionDetailsComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ConnectionDetailsComponent)
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    /// "Create Connection" or "Edit Connection": the heading and the panel title.
    Q_PROPERTY(QString heading READ heading NOTIFY currentStateChanged)
    Q_PROPERTY(ConnectionInfoVO *connectionvo READ connectionvo NOTIFY connectionvoChanged)
    /// The text of each input by its control name (txtDatabaseTypeName, txtConnectionName, ...); a
    /// plain value for QML, which reads it by key.
    Q_PROPERTY(QVariant inputs READ inputsValue NOTIFY inputsChanged)
    /// The database types the gateway serves, offered beside the free text.
    Q_PROPERTY(QStringList databaseTypes READ databaseTypes CONSTANT)

public:
    static inline const QString STATE_CREATE = QStringLiteral("Create");
    static inline const QString STATE_EDIT = QStringLiteral("Edit");

    ConnectionDetailsComponent(const ScreenFlag &flag, QObject *parent);
    ~ConnectionDetailsComponent() override;

    /// The navigator's show step: the request's profile or a fresh one, and its state when given.
    void Show(const std::optional<ConnectionDetailsRequest> &request);
    void Show() override { Show(std::nullopt); }

    [[nodiscard]] QString currentState() const { return m_currentState; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] ConnectionInfoVO *connectionvo() const { return m_connectionvo.data(); }
    [[nodiscard]] QVariantMap inputs() const { return m_inputs; }
    [[nodiscard]] QVariant inputsValue() const { return m_inputs; }
    [[nodiscard]] QStringList databaseTypes() const;

    Q_INVOKABLE void setInput(const QString &control, const QString &text);
    /// The numbered message of the failing checks, each line ending in a line break; empty when
    /// the profile may be sent.
    [[nodiscard]] Q_INVOKABLE QString validateForm() const;
    /// btnCreateConnection: copy, validate, then send the profile or show the message.
    Q_INVOKABLE void save();
    /// btnBack: the connection list, without saving and without fetching it.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void currentStateChanged();
    void connectionvoChanged();
    void inputsChanged();

private:
    void setProfile(const QSharedPointer<ConnectionInfoVO> &profile);
    void copyInputsIntoProfile();

    QString m_currentState = STATE_CREATE;
    QSharedPointer<ConnectionInfoVO> m_connectionvo;
    QVariantMap m_inputs;
};
