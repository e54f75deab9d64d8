#pragma once

#include "ui/components/SqlHistory.h"
#include "ui/components/StatementOutcomes.h"
#include "ui/views/ResultScreen.h"

#include <Document.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

/// The SQL editor: SQL text typed by the user, run on the connected database through the
/// service, and its outcome: each statement's in order, the last table as a grid (an earlier one
/// on a tap), an error in the pane itself. It times each run, shows how much of a large reply has
/// arrived, lets the user cancel a run, keeps the draft and the history of statements on the
/// device per server and gateway user, and saves the shown table as CSV.
class SQLEditorComponent : public ResultScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(SQLEditorComponent)
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY elapsedChanged)
    Q_PROPERTY(qint64 lastElapsedMs READ lastElapsedMs NOTIFY elapsedChanged)
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY progressChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY progressChanged)
    Q_PROPERTY(double receivedFraction READ receivedFraction NOTIFY progressChanged)
    Q_PROPERTY(QString truncatedNote READ truncatedNote NOTIFY outcomeNoteChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY outcomeNoteChanged)
    Q_PROPERTY(bool cancelled READ wasCancelled NOTIFY outcomeNoteChanged)
    Q_PROPERTY(StatementOutcomes *outcomes READ outcomes CONSTANT)
    Q_PROPERTY(bool showOutcomeList READ showOutcomeList NOTIFY outcomeNoteChanged)
    Q_PROPERTY(SqlHistory *historyModel READ historyModel CONSTANT)
    Q_PROPERTY(bool phoneKeyboard READ phoneKeyboard WRITE setPhoneKeyboard NOTIFY phoneKeyboardChanged)
    Q_PROPERTY(QString csvFileName READ csvFileName NOTIFY resultGridChanged)

public:
    SQLEditorComponent(const ScreenFlag &flag, QObject *parent);
    ~SQLEditorComponent() override;

    /// The text of txtQuery, as typed.
    [[nodiscard]] QString queryText() const { return m_queryText; }
    void setQueryText(const QString &value);
    [[nodiscard]] bool isRunning() const { return m_running; }
    /// While running: the time since the statement was sent.
    [[nodiscard]] qint64 elapsedMs() const;
    /// How long the last execution took, until its outcome or fault; -1 before the first.
    [[nodiscard]] qint64 lastElapsedMs() const { return m_lastElapsedMs; }
    /// What has arrived of the reply under way; 0 until a reply over 1 MB is arriving.
    [[nodiscard]] qint64 receivedBytes() const { return m_receivedBytes; }
    /// The reply's size when the server said it; -1 when unknown.
    [[nodiscard]] qint64 totalBytes() const { return m_totalBytes; }
    /// How much of the reply has arrived, 0 to 1; -1 while that is not known.
    [[nodiscard]] double receivedFraction() const
    {
        return m_totalBytes > 0 && m_receivedBytes > 0
                   ? qMin(1.0, static_cast<double>(m_receivedBytes) / static_cast<double>(m_totalBytes))
                   : -1.0;
    }
    /// The server's "@Truncated" note of the shown table, "" when it sent every row.
    [[nodiscard]] QString truncatedNote() const { return m_truncatedNote; }
    /// One line for the status strip: running and for how long, or how the last run ended, with its
    /// rows and time said once.
    [[nodiscard]] QString statusText() const;
    /// The failure of the last run as the pane shows it ("Statement 3: ..."), "" when it did not fail.
    [[nodiscard]] QString errorText() const { return m_errorText; }
    /// The user cancelled the last run.
    [[nodiscard]] bool wasCancelled() const { return m_cancelled; }
    [[nodiscard]] StatementOutcomes *outcomes() { return &m_outcomes; }
    /// More than one statement ran, or one failed: the pane lists what each did.
    [[nodiscard]] bool showOutcomeList() const;
    [[nodiscard]] SqlHistory *historyModel() { return &m_history; }
    /// The statements of the history, the latest first.
    [[nodiscard]] QStringList history() const;
    /// On a phone the keyboard's action key runs a text that ends with ";".
    [[nodiscard]] bool phoneKeyboard() const { return m_phoneKeyboard; }
    void setPhoneKeyboard(bool phone);
    /// A name for the exported file: "query-<date>-<time>.csv".
    [[nodiscard]] QString csvFileName() const;
    [[nodiscard]] ornavel::Document SQL_EDITOR_RESULT() const { return m_SQL_EDITOR_RESULT; }

    /// Empties the outcome, brings back the draft of this server and user, observes the model.
    void Show() override;
    /// The last result is never shown again once the editor is left (Show() starts empty), so its
    /// memory goes back to the system now rather than with the next run.
    void hidden() override;
    /// The error message for the input, "" when it may be sent.
    [[nodiscard]] Q_INVOKABLE QString validateQuery() const;
    /// btnExecuteQuery, Ctrl+Enter: checks, then sends the trimmed text with its semicolons.
    Q_INVOKABLE void execute();
    /// btnCancel, Esc: gives up on the run under way; the connection closes, which the server takes
    /// as the cancel.
    Q_INVOKABLE void cancel();
    /// btnClear, Ctrl+L: empties the outcome and the input.
    Q_INVOKABLE void clear();
    /// btnBack.
    Q_INVOKABLE void back();
    /// Puts a statement of the history (its position among the shown entries) into the input.
    Q_INVOKABLE void recallHistory(int index);
    /// Shows the table of a statement's outcome in the grid.
    Q_INVOKABLE void openOutcome(int index);
    /// The keyboard's action key with the cursor there: runs the text when it ends with ";" there,
    /// on a phone; false when the key should make a new line.
    Q_INVOKABLE bool actionKey(int cursorPosition);
    /// Writes the shown table as CSV (UTF-8) to a file the user chose; the error, or "".
    Q_INVOKABLE QString exportCsv(const QUrl &file);

Q_SIGNALS:
    void queryTextChanged();
    void runningChanged();
    void elapsedChanged();
    void progressChanged();
    void outcomeNoteChanged();
    void statusTextChanged();
    void phoneKeyboardChanged();

private:
    void readModel();
    void applyDocument(const ornavel::Document &document);
    void showTable(int outcome);
    /// A table as the grid, its entry among the outcomes (-1: the reply has no list of them).
    void showTable(const ornavel::Document &table, int outcome);
    void releaseReplyRows(const std::shared_ptr<const GridStore> &store);
    void startRunning();
    void stopRunning();
    void onReplyProgress(const QString &operation, qint64 received, qint64 total);
    /// Rows of the run's table while its reply still comes: shown at once, then appended.
    void onReplyRows(const QString &operation, const ornavel::Document &table);
    /// The grid shows rows of the run under way, or of the cancelled one.
    [[nodiscard]] bool showsStreamedRows() const;
    void setTruncatedNote(const QString &note);
    void setOutcomeState(const QString &error, bool cancelled);
    /// The server and the gateway user: whose draft and history the editor shows.
    void followOwner();

    ornavel::Document m_SQL_EDITOR_RESULT;
    QString m_queryText;
    bool m_observing = false;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_cancelled = false;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QTimer m_draftTimer;
    qint64 m_lastElapsedMs = -1;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = -1;
    std::shared_ptr<const GridStore> m_streamStore; // the run's table as it arrives
    QString m_truncatedNote;
    QString m_errorText;
    StatementOutcomes m_outcomes;
    SqlHistory m_history;
    bool m_phoneKeyboard = false;
};
