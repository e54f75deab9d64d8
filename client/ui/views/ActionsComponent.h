#pragma once

#include "ui/views/ResultScreen.h"

#include <Document.h>

#include <QString>

/// The actions screen: one server-defined action's statement for the selected explorer row, an
/// input for the value of its placeholders ("New Name"), and the outcome of running it.
class ActionsComponent : public ResultScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ActionsComponent)
    Q_PROPERTY(QString QUERY_RESULT READ QUERY_RESULT NOTIFY QUERY_RESULTChanged)
    Q_PROPERTY(bool IS_INPUT_REQUIRED READ IS_INPUT_REQUIRED NOTIFY IS_INPUT_REQUIREDChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel CONSTANT)
    Q_PROPERTY(QString inputValue READ inputValue WRITE setInputValue NOTIFY inputValueChanged)
    Q_PROPERTY(QString isGrant READ isGrant NOTIFY documentApplied)
    Q_PROPERTY(QString statusflag READ statusflag NOTIFY documentApplied)
    // Which controls the view state shows; a hidden control also gives up its place.
    Q_PROPERTY(bool showQuery READ showQuery NOTIFY controlsChanged)
    Q_PROPERTY(bool showInputGroup READ showInputGroup NOTIFY controlsChanged)
    Q_PROPERTY(bool showExecute READ showExecute NOTIFY controlsChanged)
    Q_PROPERTY(bool showOutcomeText READ showOutcomeText NOTIFY controlsChanged)
    Q_PROPERTY(bool showOutcomeGrid READ showOutcomeGrid NOTIFY controlsChanged)

public:
    static inline const QString DISPLAY_QUERY_STRING = QStringLiteral("DISPLAY_QUERY_STRING");
    static inline const QString IS_GRANT = QStringLiteral("IS_GRANT");

    ActionsComponent(const ScreenFlag &flag, QObject *parent);
    ~ActionsComponent() override;

    [[nodiscard]] QString QUERY_RESULT() const { return m_QUERY_RESULT; }
    [[nodiscard]] bool IS_INPUT_REQUIRED() const { return m_IS_INPUT_REQUIRED; }
    [[nodiscard]] QString currentLabel() const { return tr("New Name"); }
    /// The text of txtInputParmValue, as typed.
    [[nodiscard]] QString inputValue() const { return m_inputValue; }
    void setInputValue(const QString &value);
    [[nodiscard]] QString isGrant() const { return m_isGrant; }
    [[nodiscard]] QString statusflag() const { return m_statusflag; }
    [[nodiscard]] bool showQuery() const { return currentState() != IS_GRANT; }
    /// Only while a statement with placeholders waits to be executed.
    [[nodiscard]] bool showInputGroup() const
    {
        return currentState() == DISPLAY_QUERY_STRING && m_IS_INPUT_REQUIRED;
    }
    [[nodiscard]] bool showExecute() const { return currentState() == DISPLAY_QUERY_STRING; }
    [[nodiscard]] bool showOutcomeText() const { return currentState() != RESULT_IS_GRID; }
    [[nodiscard]] bool showOutcomeGrid() const { return currentState() == RESULT_IS_GRID; }
    /// The document the screen holds, a copy of the model's ACTIONS_RESULT.
    [[nodiscard]] ornavel::Document ACTIONS_RESULT() const { return m_ACTIONS_RESULT; }

    /// Remembers the screen the action was chosen on, which Back returns to.
    void aboutToShow() override;
    /// Starts observing the model's result (applying it at once when it is new) and empties the input.
    void Show() override;
    /// Leaving: the outcome grid is emptied and the explorer told whether to reload its data.
    void Hide();

    /// btnRefreshActionsQuery: the held statement with every placeholder replaced by the trimmed
    /// input, or unchanged when the input is blank.
    Q_INVOKABLE void applyInput();
    /// btnExecuteActionsQuery: applies the input; an action that cannot be undone is asked about
    /// first (confirmationQuestion()); then hides the input and sends the rebuilt statement.
    Q_INVOKABLE void execute();
    /// The question execute() asks first, naming the object ("Drop table public.orders? This
    /// cannot be undone."); empty for an action that needs none. A server that marks its actions
    /// ("@Destructive") decides; for one that does not, a statement that starts with DROP,
    /// TRUNCATE, DELETE or ALTER is asked about.
    [[nodiscard]] QString confirmationQuestion() const;
    /// The screen the action was chosen on.
    [[nodiscard]] QString origin() const { return m_origin; }
    /// btnBack.
    Q_INVOKABLE void back();

    /// Every "<<...>>" that does not cross a line break, shortest first, replaced by the value in the
    /// form its place in the statement asks for, so the value cannot change the statement: inside
    /// "..." with each " doubled, inside '...' with each ' doubled (and each backslash in E'...'),
    /// bare as a quoted name; in a comment without what could end it; in a $$-quoted body, where
    /// nothing can be escaped, not at all. A "\1" or "$1" in the value is just text.
    [[nodiscard]] static QString replacePlaceholders(const QString &statement, const QString &value);
    [[nodiscard]] static bool hasPlaceholder(const QString &statement);

Q_SIGNALS:
    void QUERY_RESULTChanged();
    void IS_INPUT_REQUIREDChanged();
    void inputValueChanged();
    void documentApplied();
    void controlsChanged();

private:
    void readModel();
    void applyDocument(const ornavel::Document &document);
    void setQueryResult(const QString &text);
    void setInputRequired(bool required);
    /// Hides the input and sends the statement.
    void run();
    /// The action list and row the action was chosen from, on its screen.
    [[nodiscard]] ornavel::DocumentList originActions() const;
    [[nodiscard]] ornavel::Document originRow() const;
    [[nodiscard]] QString originObjectType() const;

    ornavel::Document m_ACTIONS_RESULT;
    QString m_QUERY_RESULT;
    bool m_IS_INPUT_REQUIRED = false;
    QString m_inputValue;
    QString m_isGrant;
    QString m_statusflag;
    bool m_observing = false;
    QString m_origin;
};
