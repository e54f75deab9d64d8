#include "ui/views/SQLEditorComponent.h"

#include "business/ORNAVELSERVICES.h"
#include "events/AppEventDispatcher.h"
#include "events/SQLEditorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

#include <QLocale>

namespace {

const QString operationName = QStringLiteral("SqlEditor");

QString seconds(qint64 ms)
{
    return QLocale::c().toString(static_cast<double>(ms) / 1000.0, 'f', ms < 10000 ? 2 : 1);
}

QString megabytes(qint64 bytes)
{
    return QLocale::c().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

SQLEditorComponent::SQLEditorComponent(const ScreenFlag &flag, QObject *parent)
    : ResultScreen(flag, RESULT_IS_TEXT, tr("SQL Editor"), parent)
{
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        Q_EMIT elapsedChanged();
        Q_EMIT statusTextChanged();
    });
    // The busy flag falls when the delegate has answered, with an outcome or a fault.
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::showbusycursorChanged, this, [this] {
        if (m_running && !ORNAVELMODEL::getInstance()->showbusycursor())
            stopRunning();
    });
    if (const ORNAVELSERVICES *services = Utilities::serviceLocator())
        connect(services->ORNAVELWebServices(), &WebService::replyProgress, this,
                &SQLEditorComponent::onReplyProgress);
    connect(this, &ResultScreen::resultGridChanged, this, &SQLEditorComponent::statusTextChanged);
    connect(this, &ResultScreen::currentStateChanged, this, &SQLEditorComponent::statusTextChanged);
}

SQLEditorComponent::~SQLEditorComponent() = default;

void SQLEditorComponent::setQueryText(const QString &value)
{
    if (value == m_queryText)
        return;
    m_queryText = value;
    Q_EMIT queryTextChanged();
}

qint64 SQLEditorComponent::elapsedMs() const
{
    return m_running ? m_clock.elapsed() : m_lastElapsedMs;
}

QString SQLEditorComponent::statusText() const
{
    if (m_running) {
        QString text = tr("Running for %1 s").arg(seconds(m_clock.elapsed()));
        if (m_receivedBytes > 0) {
            text +=
                m_totalBytes > m_receivedBytes
                    ? tr(", %1 of %2 MB received").arg(megabytes(m_receivedBytes), megabytes(m_totalBytes))
                    : tr(", %1 MB received").arg(megabytes(m_receivedBytes));
        }
        return text;
    }
    if (m_lastElapsedMs < 0)
        return QString();
    QString text = tr("Ran in %1 s").arg(seconds(m_lastElapsedMs));
    if (currentState() == RESULT_IS_GRID && !RESULT_DATA_GRID().isNone())
        text += resultRowCount() == 1 ? tr(", 1 row") : tr(", %1 rows").arg(resultRowCount());
    if (!m_truncatedNote.isEmpty())
        text += tr(" — %1").arg(m_truncatedNote);
    return text;
}

void SQLEditorComponent::Show()
{
    clearOutcome();
    setQueryText(QString());
    if (!m_observing) {
        connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::SQL_EDITOR_RESULTChanged, this,
                &SQLEditorComponent::readModel);
        m_observing = true;
    }
    readModel();
}

QString SQLEditorComponent::validateQuery() const
{
    const QString query = m_queryText.trimmed();
    if (QString(query).remove(QLatin1Char(';')).isEmpty())
        return tr("Enter the Query.");
    if (!query.endsWith(QLatin1Char(';')))
        return tr("Query must be terminated with ';' character.");
    return QString();
}

void SQLEditorComponent::execute()
{
    // The busy shade stops clicks, not the keyboard shortcut: one run at a time.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    const QString message = validateQuery();
    if (!message.isEmpty()) {
        Utilities::DisplayError(message);
        return;
    }
    const QString query = m_queryText.trimmed();
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    params->setQUERY_STRING(query);
    AppEventDispatcher::getInstance()->raise<SQLEditorEvent>(SQLEditorEvent::EVENT_SQLEDITOR_EVENT, params);
    // Without connectivity nothing was sent and the flag stayed down.
    if (ORNAVELMODEL::getInstance()->showbusycursor()) {
        remember(query);
        startRunning();
    }
}

void SQLEditorComponent::clear()
{
    clearOutcome();
    setTruncatedNote(QString());
    setQueryText(QString());
}

void SQLEditorComponent::back()
{
    Utilities::OpenDatabaseExplorer();
}

void SQLEditorComponent::recallHistory(int index)
{
    if (index < 0 || index >= m_history.size())
        return;
    setQueryText(m_history.at(index));
}

void SQLEditorComponent::readModel()
{
    const ornavel::Document document = ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT();
    if (document == m_SQL_EDITOR_RESULT)
        return;
    m_SQL_EDITOR_RESULT = document;
    applyDocument(document);
}

void SQLEditorComponent::applyDocument(const ornavel::Document &document)
{
    // Not text(): for a table that writes the whole reply out as markup, on every big result.
    if (document.hasChildElements() || !document.ownText().isEmpty()) {
        applyExecutionReply(document);
        setTruncatedNote(GridTableModel::truncationNote(document.value("@Truncated")));
    } else {
        clearOutcome();
        setTruncatedNote(QString());
    }
}

void SQLEditorComponent::startRunning()
{
    m_receivedBytes = 0;
    m_totalBytes = -1;
    Q_EMIT progressChanged();
    m_clock.start();
    m_running = true;
    m_tick.start();
    Q_EMIT runningChanged();
    Q_EMIT elapsedChanged();
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::stopRunning()
{
    m_lastElapsedMs = m_clock.elapsed();
    m_running = false;
    m_tick.stop();
    Q_EMIT runningChanged();
    Q_EMIT elapsedChanged();
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::onReplyProgress(const QString &operation, qint64 received, qint64 total)
{
    if (!m_running || operation != operationName)
        return;
    m_receivedBytes = received;
    m_totalBytes = total;
    Q_EMIT progressChanged();
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::setTruncatedNote(const QString &note)
{
    if (note == m_truncatedNote)
        return;
    m_truncatedNote = note;
    Q_EMIT outcomeNoteChanged();
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::remember(const QString &statement)
{
    if (!m_history.isEmpty() && m_history.constFirst() == statement)
        return;
    m_history.prepend(statement);
    while (m_history.size() > kMaxHistory)
        m_history.removeLast();
    Q_EMIT historyChanged();
}
