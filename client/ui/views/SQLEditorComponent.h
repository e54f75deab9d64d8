#pragma once

#include "ui/views/ResultScreen.h"

#include <Document.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

/// The SQL editor: SQL text typed by the user, run on the connected database through the
/// service, and its outcome as text or as a grid. It also times each execution, shows how much of
/// a large reply has arrived, and keeps the statements run in this session for recall (in memory
/// only).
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
    Q_PROPERTY(QStringList history READ history NOTIFY historyChanged)

public:
    static constexpr int kMaxHistory = 100;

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
    /// The gateway's "@Truncated" note of the last table outcome, "" when it sent every row.
    [[nodiscard]] QString truncatedNote() const { return m_truncatedNote; }
    /// One line for the status strip: running and for how long, or how the last run ended.
    [[nodiscard]] QString statusText() const;
    /// The statements sent in this session, the latest first.
    [[nodiscard]] QStringList history() const { return m_history; }
    [[nodiscard]] ornavel::Document SQL_EDITOR_RESULT() const { return m_SQL_EDITOR_RESULT; }

    /// Empties the outcome and the input, then starts observing the model's result.
    void Show() override;
    /// The error message for the input, "" when it may be sent.
    [[nodiscard]] Q_INVOKABLE QString validateQuery() const;
    /// btnExecuteQuery: checks, then sends the trimmed text with its semicolons.
    Q_INVOKABLE void execute();
    /// btnClear: empties the outcome and the input.
    Q_INVOKABLE void clear();
    /// btnBack.
    Q_INVOKABLE void back();
    /// Puts a statement of the history back into the input.
    Q_INVOKABLE void recallHistory(int index);

Q_SIGNALS:
    void queryTextChanged();
    void runningChanged();
    void elapsedChanged();
    void progressChanged();
    void outcomeNoteChanged();
    void statusTextChanged();
    void historyChanged();

private:
    void readModel();
    void applyDocument(const ornavel::Document &document);
    void startRunning();
    void stopRunning();
    void onReplyProgress(const QString &operation, qint64 received, qint64 total);
    void setTruncatedNote(const QString &note);
    void remember(const QString &statement);

    ornavel::Document m_SQL_EDITOR_RESULT;
    QString m_queryText;
    bool m_observing = false;
    bool m_running = false;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_lastElapsedMs = -1;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = -1;
    QString m_truncatedNote;
    QStringList m_history;
};
