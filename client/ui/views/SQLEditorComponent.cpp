#include "ui/views/SQLEditorComponent.h"

#include "business/ORNAVELSERVICES.h"
#include "events/AppEventDispatcher.h"
#include "events/SQLEditorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <QDateTime>
#include <QFile>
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
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    m_phoneKeyboard = true;
#endif
    m_tick.setInterval(100);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        Q_EMIT elapsedChanged();
        Q_EMIT statusTextChanged();
    });
    // Typing is saved once it pauses, so a restart finds the draft.
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(400);
    connect(&m_draftTimer, &QTimer::timeout, this, [this] { m_history.storeDraft(m_queryText); });
    // The busy flag falls when the delegate has answered, with an outcome or a fault.
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::showbusycursorChanged, this, [this] {
        if (m_running && !ORNAVELMODEL::getInstance()->showbusycursor())
            stopRunning();
    });
    if (const ORNAVELSERVICES *services = Utilities::serviceLocator()) {
        connect(services->ORNAVELWebServices(), &WebService::replyProgress, this,
                &SQLEditorComponent::onReplyProgress);
        connect(services->ORNAVELWebServices(), &WebService::replyRows, this,
                &SQLEditorComponent::onReplyRows);
    }
    connect(this, &ResultScreen::resultGridChanged, this, &SQLEditorComponent::statusTextChanged);
    connect(&m_outcomes, &StatementOutcomes::countChanged, this, &SQLEditorComponent::outcomeNoteChanged);
    connect(this, &ResultScreen::currentStateChanged, this, &SQLEditorComponent::statusTextChanged);
}

SQLEditorComponent::~SQLEditorComponent()
{
    if (m_draftTimer.isActive())
        m_history.storeDraft(m_queryText);
}

void SQLEditorComponent::setQueryText(const QString &value)
{
    if (value == m_queryText)
        return;
    m_queryText = value;
    m_draftTimer.start();
    Q_EMIT queryTextChanged();
}

void SQLEditorComponent::setPhoneKeyboard(bool phone)
{
    if (phone == m_phoneKeyboard)
        return;
    m_phoneKeyboard = phone;
    Q_EMIT phoneKeyboardChanged();
}

qint64 SQLEditorComponent::elapsedMs() const
{
    return m_running ? m_clock.elapsed() : m_lastElapsedMs;
}

bool SQLEditorComponent::showOutcomeList() const
{
    return m_outcomes.count() > 1;
}

QStringList SQLEditorComponent::history() const
{
    QStringList statements;
    for (const SqlHistory::Entry &entry : m_history.entries())
        statements.append(entry.statement);
    return statements;
}

QString SQLEditorComponent::statusText() const
{
    if (m_running) {
        QString text = tr("Running for %1 s").arg(seconds(m_clock.elapsed()));
        if (showsStreamedRows()) {
            const int rows = resultRowCount();
            return rows == 1 ? tr("%1, 1 row so far").arg(text)
                             : tr("%1, %2 rows so far").arg(text, GridTableModel::groupedNumber(rows));
        }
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
    const QString time = seconds(m_lastElapsedMs);
    if (m_cancelled) {
        if (showsStreamedRows()) {
            // The first row may well come on its own.
            if (resultRowCount() == 1)
                return tr("Cancelled after %1 s; the 1 row received is kept").arg(time);
            return tr("Cancelled after %1 s; the %2 received are kept")
                .arg(time, GridTableModel::rowsPhrase(resultRowCount(), QString()));
        }
        return tr("Cancelled after %1 s").arg(time);
    }
    if (!m_errorText.isEmpty()) {
        if (showsStreamedRows()) {
            if (resultRowCount() == 1)
                return tr("Failed after %1 s; the 1 row received is kept").arg(time);
            return tr("Failed after %1 s; the %2 received are kept")
                .arg(time, GridTableModel::rowsPhrase(resultRowCount(), QString()));
        }
        const int failed = m_outcomes.errorIndex();
        return failed > 0 ? tr("Statement %1 failed after %2 s").arg(failed + 1).arg(time)
                          : tr("Failed after %1 s").arg(time);
    }
    if (currentState() == RESULT_IS_GRID && hasResultGrid())
        return tr("%1 in %2 s").arg(GridTableModel::rowsPhrase(resultRowCount(), m_truncatedNote), time);
    if (m_outcomes.count() > 1)
        return tr("%1 statements ran in %2 s").arg(m_outcomes.count()).arg(time);
    return tr("Ran in %1 s").arg(time);
}

QString SQLEditorComponent::csvFileName() const
{
    return QStringLiteral("query-%1.csv")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void SQLEditorComponent::followOwner()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString before = m_history.ownerKey();
    m_history.setOwner(model->WEB_SERVER_ROOT_PATH(),
                       model->USER_INFO() ? model->USER_INFO()->USER_NAME() : QString());
    if (m_history.ownerKey() == before)
        return;
    // Another server or user: their own draft, not the last one's.
    m_draftTimer.stop();
    m_queryText = m_history.storedDraft();
    Q_EMIT queryTextChanged();
}

void SQLEditorComponent::Show()
{
    clearOutcome();
    setTruncatedNote(QString());
    setOutcomeState(QString(), false);
    m_outcomes.clear();
    followOwner();
    if (!m_observing) {
        connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::SQL_EDITOR_RESULTChanged, this,
                &SQLEditorComponent::readModel);
        m_observing = true;
    }
    readModel();
}

void SQLEditorComponent::hidden()
{
    // What still arrives would be released at once: the transfer ends with the screen.
    cancel();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (!model->SQL_EDITOR_RESULT().isNone())
        model->setSQL_EDITOR_RESULT(ornavel::Document());
    m_SQL_EDITOR_RESULT = ornavel::Document();
    m_streamStore.reset();
    clearOutcome();
    setTruncatedNote(QString());
    m_outcomes.clear();
    Utilities::releaseFreedMemory();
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
        m_history.add(query, QDateTime::currentDateTimeUtc());
        startRunning();
    }
}

void SQLEditorComponent::cancel()
{
    if (!m_running || m_cancelRequested)
        return;
    m_cancelRequested = true;
    const ORNAVELSERVICES *services = Utilities::serviceLocator();
    // The call's fault comes at once and lowers the busy flag, which ends the run.
    if (!services || services->ORNAVELWebServices()->abortCalls(operationName) == 0)
        m_cancelRequested = false;
}

void SQLEditorComponent::clear()
{
    // While running, the run's later rows must still know they are not to be shown.
    if (!m_running)
        m_streamStore.reset();
    clearOutcome();
    setTruncatedNote(QString());
    setOutcomeState(QString(), false);
    m_outcomes.clear();
    setQueryText(QString());
}

void SQLEditorComponent::back()
{
    // Rows may still be arriving with the shade lifted: leaving ends that transfer.
    cancel();
    if (m_draftTimer.isActive()) {
        m_draftTimer.stop();
        m_history.storeDraft(m_queryText);
    }
    Utilities::OpenDatabaseExplorer();
}

void SQLEditorComponent::recallHistory(int index)
{
    const QString statement = m_history.statementAt(index);
    if (!statement.isEmpty())
        setQueryText(statement);
}

void SQLEditorComponent::openOutcome(int index)
{
    if (index < 0 || index >= m_outcomes.count() || index == m_outcomes.current())
        return;
    if (m_outcomes.tableOf(index).isNone())
        return;
    showTable(index);
}

bool SQLEditorComponent::actionKey(int cursorPosition)
{
    if (!m_phoneKeyboard || m_running)
        return false;
    // Only at the end of the text: a line break typed in the middle stays a line break.
    if (!QStringView(m_queryText).mid(cursorPosition).trimmed().isEmpty())
        return false;
    if (!QStringView(m_queryText).left(cursorPosition).trimmed().endsWith(QLatin1Char(';')))
        return false;
    execute();
    return true;
}

QString SQLEditorComponent::exportCsv(const QUrl &file)
{
    // A content address (a phone's document provider) is opened as it is; Qt's file layer knows it.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return tr("The file %1 could not be written: %2").arg(path, out.errorString());
    const QByteArray csv = gridModel()->shownRowsAsCsv();
    if (out.write(csv) != csv.size() || !out.flush())
        return tr("The file %1 could not be written: %2").arg(path, out.errorString());
    return QString();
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
    const bool hasError = !document.value(ApplicationSettings::ERROR_ATTRIBUTE).isEmpty();
    const QString type = document.value(ApplicationSettings::RESULT_TYPE_ATTRIBUTE).toLower();
    // Not text(): for a table that writes the whole reply out as markup, on every big result. A table
    // without rows still counts: its headers say what would have come.
    const bool hasOutcome = hasError || document.hasChildElements() || !document.ownText().isEmpty() ||
                            (type == QLatin1String("xml") && document.isElement());
    if (!hasOutcome) {
        clearOutcome();
        setTruncatedNote(QString());
        setOutcomeState(QString(), false);
        m_outcomes.clear();
        return;
    }
    if (hasError && !document.value(ApplicationSettings::CALL_FAILED_ATTRIBUTE).isEmpty() &&
        showsStreamedRows()) {
        // The call broke off after this run's first rows were shown: they stay, with why no more came.
        gridModel()->rowsComplete(QString());
        setOutcomeState(document.value(ApplicationSettings::ERROR_ATTRIBUTE), false);
        m_history.finishLatest(elapsedMs(), resultRowCount(), QStringLiteral("error"));
        return;
    }
    m_outcomes.setReply(document);
    if (hasError) {
        // Nothing of the last run stays under the error.
        clearOutcome();
        setStrResultType(QString());
        setCurrentState(RESULT_IS_TEXT);
        setTruncatedNote(QString());
        setOutcomeState(document.value(ApplicationSettings::ERROR_ATTRIBUTE), false);
        m_history.finishLatest(m_lastElapsedMs, -1, QStringLiteral("error"));
        return;
    }
    setOutcomeState(QString(), false);
    if (type == QLatin1String("xml")) {
        const int last = m_outcomes.lastTableIndex();
        if (last >= 0) {
            showTable(last);
        } else {
            // A reply without a list of outcomes: its rows are the one table.
            showTable(document, -1);
        }
    } else {
        applyExecutionReply(document);
        setTruncatedNote(QString());
    }
    m_history.finishLatest(m_lastElapsedMs, currentState() == RESULT_IS_GRID ? resultRowCount() : -1,
                           QString());
}

void SQLEditorComponent::showTable(int outcome)
{
    showTable(m_outcomes.tableOf(outcome), outcome);
}

void SQLEditorComponent::showTable(const ornavel::Document &table, int outcome)
{
    // The reply's own table comes stored from the service; an earlier one is stored when opened.
    std::shared_ptr<const GridStore> store = GridStore::attachedTo(table);
    if (!store) {
        store = GridStore::fromRows(table.children(), Utilities::CreateGridCollumnsFromData(table));
        if (table == m_SQL_EDITOR_RESULT)
            releaseReplyRows(store);
    }
    setStrResultType(QStringLiteral("xml"));
    setCurrentState(RESULT_IS_GRID);
    const QString truncated = table.value("@Truncated");
    setResultTable(store, store->columns(), truncated, table.value("@RowEstimate"));
    setTruncatedNote(GridTableModel::truncationNote(truncated));
    m_outcomes.setCurrent(outcome);
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::releaseReplyRows(const std::shared_ptr<const GridStore> &store)
{
    // The rows live on in the store: the reply keeps its root and attributes (the outcomes, the
    // earlier tables), and its tree, the bulk of a big result, goes now.
    const ornavel::Document light = GridStore::withoutRows(m_SQL_EDITOR_RESULT, store);
    m_SQL_EDITOR_RESULT = light;
    m_outcomes.replaceReply(light);
    // Equal to what the editor holds now, so reading the model again changes nothing.
    ORNAVELMODEL::getInstance()->setSQL_EDITOR_RESULT(light);
}

void SQLEditorComponent::setOutcomeState(const QString &error, bool cancelled)
{
    if (error == m_errorText && cancelled == m_cancelled)
        return;
    m_errorText = error;
    m_cancelled = cancelled;
    Q_EMIT outcomeNoteChanged();
    Q_EMIT statusTextChanged();
}

void SQLEditorComponent::startRunning()
{
    m_cancelRequested = false;
    m_streamStore.reset();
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
    ORNAVELMODEL::getInstance()->setbusyShadeLifted(false);
    m_tick.stop();
    if (m_cancelRequested) {
        m_cancelRequested = false;
        // The rows that came before the cancel stay; the transfer stopped with it.
        const bool kept = showsStreamedRows();
        if (kept) {
            gridModel()->rowsComplete(QString());
        } else {
            clearOutcome();
            setTruncatedNote(QString());
            m_outcomes.clear();
        }
        setOutcomeState(QString(), true);
        m_history.finishLatest(m_lastElapsedMs, kept ? resultRowCount() : -1, QStringLiteral("cancelled"));
    }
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

bool SQLEditorComponent::showsStreamedRows() const
{
    return m_streamStore && m_streamStore == shownStore() && currentState() == RESULT_IS_GRID;
}

void SQLEditorComponent::onReplyRows(const QString &operation, const ornavel::Document &table)
{
    if (!m_running || m_cancelRequested || operation != operationName)
        return;
    const std::shared_ptr<const GridStore> store = GridStore::attachedTo(table);
    if (!store)
        return;
    if (store != m_streamStore) {
        // The first rows of this run: they replace the last run's outcome.
        m_streamStore = store;
        // The rows can be scrolled while more arrive; the screen's own buttons wait for the end.
        ORNAVELMODEL::getInstance()->setbusyShadeLifted(true);
        setOutcomeState(QString(), false);
        m_outcomes.setReply(table);
        showTable(table, m_outcomes.lastTableIndex());
        return;
    }
    // Cleared meanwhile, or another table opened: the rows go on arriving out of sight.
    if (shownStore() != store)
        return;
    gridModel()->rowsArrived();
    Q_EMIT resultGridChanged();
}

void SQLEditorComponent::setTruncatedNote(const QString &note)
{
    if (note == m_truncatedNote)
        return;
    m_truncatedNote = note;
    Q_EMIT outcomeNoteChanged();
    Q_EMIT statusTextChanged();
}
