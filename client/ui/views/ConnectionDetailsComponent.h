#pragma once

#include "ui/views/ScreenComponent.h"
#include "util/DialogUtils.h"

#include <QSharedPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ConnectionInfoVO;

/// The form that creates a connection profile ("Create") or edits one of the list ("Edit"). The
/// database type is chosen from the types the server serves, or typed as a code of its own; only
/// the inputs that type uses are shown and checked. An edit works on a copy of the list's
/// profile, so nothing shows in the list as saved before the server has saved it.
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
    /// The database types offered, each a map of "code" and "name".
    Q_PROPERTY(QVariantList databaseTypes READ databaseTypes NOTIFY databaseTypesChanged)
    /// The chosen entry of databaseTypes; -1 while a code of the user's own is typed.
    Q_PROPERTY(int typeIndex READ typeIndex NOTIFY typeChanged)
    /// Whether the chosen type uses an input, by control name (true or absent), for QML to read by key.
    Q_PROPERTY(QVariant inputsShown READ inputsShown NOTIFY typeChanged)
    /// What is wrong with each input, as a sentence, by control name; empty when nothing is.
    Q_PROPERTY(QVariant errors READ errorsValue NOTIFY errorsChanged)
    /// The server keeps a password for this profile, and it stays unless one is typed or forgotten.
    Q_PROPERTY(bool passwordSaved READ passwordSaved NOTIFY connectionvoChanged)
    Q_PROPERTY(bool forgetPassword READ forgetPassword WRITE setForgetPassword NOTIFY forgetPasswordChanged)

public:
    static inline const QString STATE_CREATE = QStringLiteral("Create");
    static inline const QString STATE_EDIT = QStringLiteral("Edit");
    /// The port a PostgreSQL profile starts with.
    static inline const QString POSTGRES_PORT = QStringLiteral("5432");

    ConnectionDetailsComponent(const ScreenFlag &flag, QObject *parent);
    ~ConnectionDetailsComponent() override;

    /// The navigator's show step: a copy of the request's profile or a fresh one, and its state
    /// when given.
    void Show(const std::optional<ConnectionDetailsRequest> &request);
    void Show() override { Show(std::nullopt); }

    [[nodiscard]] QString currentState() const { return m_currentState; }
    [[nodiscard]] QString heading() const;
    [[nodiscard]] ConnectionInfoVO *connectionvo() const { return m_connectionvo.data(); }
    [[nodiscard]] QVariantMap inputs() const { return m_inputs; }
    [[nodiscard]] QVariant inputsValue() const { return m_inputs; }
    [[nodiscard]] QVariantList databaseTypes() const;
    [[nodiscard]] int typeIndex() const;
    /// The control names of the inputs the chosen type uses, in form order.
    [[nodiscard]] QStringList shownInputs() const;
    [[nodiscard]] QVariant inputsShown() const;
    [[nodiscard]] QVariantMap errors() const { return m_errors; }
    [[nodiscard]] QVariant errorsValue() const { return m_errors; }
    [[nodiscard]] bool passwordSaved() const;
    [[nodiscard]] bool forgetPassword() const { return m_forgetPassword; }
    void setForgetPassword(bool forget);

    /// The types a server announces ("CODE=Name;..."), or SQLite and PostgreSQL when it says none.
    [[nodiscard]] static QList<QPair<QString, QString>> typesOf(const QString &announced);

    Q_INVOKABLE void setInput(const QString &control, const QString &text);
    /// An entry of databaseTypes, or -1 for a code of the user's own.
    Q_INVOKABLE void chooseType(int index);
    /// What is wrong, one sentence per line in form order; empty when the profile may be sent.
    [[nodiscard]] Q_INVOKABLE QString validateForm() const;
    /// btnCreateConnection: copy, check, then send the profile or show what is wrong at its inputs.
    Q_INVOKABLE void save();
    /// btnBack: the connection list, without saving and without fetching it.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void currentStateChanged();
    void connectionvoChanged();
    void inputsChanged();
    void databaseTypesChanged();
    void typeChanged();
    void errorsChanged();
    void forgetPasswordChanged();
    /// A save was refused: the first input in error, for the form to bring into view.
    void refused(const QString &control);

private:
    enum class Kind { Sqlite, Postgres, Other };

    void setProfile(const QSharedPointer<ConnectionInfoVO> &profile);
    void copyInputsIntoProfile();
    /// The failing checks in form order: control name and sentence.
    [[nodiscard]] QList<QPair<QString, QString>> failedChecks() const;
    [[nodiscard]] Kind kind() const;
    [[nodiscard]] QString chosenCode() const;
    [[nodiscard]] bool isShown(const QString &control) const;

    QString m_currentState = STATE_CREATE;
    QSharedPointer<ConnectionInfoVO> m_connectionvo;
    QVariantMap m_inputs;
    QVariantMap m_errors;
    /// A code of the user's own is typed rather than a served type chosen.
    bool m_ownCode = false;
    bool m_forgetPassword = false;
};
