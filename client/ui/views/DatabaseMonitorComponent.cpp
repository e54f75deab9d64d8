/*
 * Runs the monitor screen. Show resets it, takes over the results held in the model and, on a new
 * visit, schedules a data request; later results arrive by model signals in applyHeader and
 * applyData. applyData replaces the rows, has showRows restore sorting and selection, and adds a
 * chart sample while auto-refresh is on. The remembered row, SID and sort column are kept outside
 * the grid because each result replaces its content, and m_updatingGrid makes the handlers ignore
 * changes made by the component itself. m_refreshing keeps old rows visible until the answer.
 */
#include "ui/views/DatabaseMonitorComponent.h"

#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "events/DbmonitorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QLocale>

#include <algorithm>

namespace {
// Looked up by this exact text in a tab's header entry, so the spelling has to stay as it is.
const char *const detailViewFlag = "@IsDeatilViewEnabled";
// The cell by which a selected row is found again when a refresh has brought new row documents.
const char *const sessionIdCell = "SID";
} // namespace

DatabaseMonitorComponent::DatabaseMonitorComponent(const ScreenFlag &flag, QObject *parent)
    : TabbedScreenComponent(flag, tr("Database Monitor"), parent)
{
    m_autoRefresh.setInterval(DEFAULT_REFRESH_INTERVAL_MS);
    connect(&m_autoRefresh, &QTimer::timeout, this, &DatabaseMonitorComponent::autoRefreshTick);
    // Auto-refresh belongs to the visit: it stops when the user leaves, for any screen.
    connect(this, &ScreenComponent::visibleChanged, this, [this] {
        if (!isVisible())
            setAutoRefresh(false);
    });
    // Sample times are milliseconds since this start, read through m_now. The chart uses only
    // differences between them, so the starting point does not matter.
    m_clock.start();
    m_now = [this] { return m_clock.elapsed(); };
    connect(&m_gridModel, &GridTableModel::selectedRowChanged, this,
            &DatabaseMonitorComponent::gridSelectionChanged);
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::LAST_REQUEST_FAILUREChanged, this,
            &DatabaseMonitorComponent::noteFailure);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    connect(model, &ORNAVELMODEL::DB_MONITOR_ACTIONSChanged, this, [this] {
        Q_EMIT actionsChanged();
        // actionsReady answers openActions only. A list changed for another reason is not
        // announced, and emptying the list does not use up the pending question.
        if (m_actionsAsked && !ORNAVELMODEL::getInstance()->DB_MONITOR_ACTIONS().isNone()) {
            m_actionsAsked = false;
            Q_EMIT actionsReady();
        }
    });
    connect(model, &ORNAVELMODEL::DB_MONITOR_SESSION_SELECTED_ROWChanged, this,
            &DatabaseMonitorComponent::actionsChanged);
    connect(this, &TabbedScreenComponent::selectedTabChanged, this,
            &DatabaseMonitorComponent::actionsChanged);
    // Qt calls slots in the order they were connected, so gridSelectionChanged has already stored
    // the user's new row in the model when actionsEnabled is read again.
    connect(&m_gridModel, &GridTableModel::selectedRowChanged, this,
            &DatabaseMonitorComponent::actionsChanged);
    connect(&m_gridModel, &GridTableModel::sortChanged, this, [this] {
        // showRows sets content and sorting itself; without this guard a refresh would overwrite
        // the sorting the user chose.
        if (m_updatingGrid)
            return;
        m_rememberedSortColumn = m_gridModel.sortColumn();
        m_rememberedSortDescending = m_gridModel.sortDescending();
    });
}

DatabaseMonitorComponent::~DatabaseMonitorComponent() = default;

// With fetch this is a new visit; without it, a return that shows the results the model still
// holds and sends no request.
void DatabaseMonitorComponent::Show(bool fetch)
{
    m_fetch = fetch;
    // Must be false before the empty applyData below, which would otherwise keep the old rows.
    m_refreshing = false;
    setDetailViewEnabled(false);
    // Coming back from the detail view keeps the tab and the row the user was on; a new visit
    // starts at the first tab with nothing selected.
    const int preferredTab = fetch ? 0 : selectedTab();
    if (fetch) {
        forgetRememberedRow();
        m_rememberedSortColumn = -1;
    }
    applyData({});
    // Empties the tabs; preferredTab was read before this because the current selection may not
    // outlast it.
    applyHeader({});

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The screen can be shown many times, but the model is connected only on the first showing.
    // Connecting again would run applyData several times for one result and record several
    // samples.
    if (!m_observing) {
        m_observing = true;
        connect(model, &ORNAVELMODEL::DB_MONITOR_DATA_RESULTChanged, this,
                [this, model] { applyData(model->DB_MONITOR_DATA_RESULT()); });
        connect(model, &ORNAVELMODEL::DB_MONITOR_HEADER_RESULTChanged, this,
                [this, model] { applyHeader(model->DB_MONITOR_HEADER_RESULT()); });
    }
    applyData(model->DB_MONITOR_DATA_RESULT());
    m_DB_MONITOR_HEADER_RESULT = model->DB_MONITOR_HEADER_RESULT();
    // Called directly instead of through applyHeader, which has no way to pass the preferred tab.
    applyHeaderEntries(m_DB_MONITOR_HEADER_RESULT, preferredTab);
    updateDetailViewEnabled();

    if (fetch)
        scheduleDataRequest();
}

void DatabaseMonitorComponent::applyHeader(const ornavel::Document &document)
{
    m_DB_MONITOR_HEADER_RESULT = document;
    applyHeaderEntries(document);
    updateDetailViewEnabled();
}

void DatabaseMonitorComponent::applyData(const ornavel::Document &document)
{
    // Emptied as a refresh goes out: what is shown stays until the answer.
    if (document.isNone() && m_refreshing && !m_DB_MONITOR_DATA.isEmpty())
        return;
    m_refreshing = false;
    if (!document.isNone())
        m_rowsAt = QDateTime::currentDateTime();
    if (document.isNone()) {
        m_DB_MONITOR_DATA_RESULT = {};
        m_DB_MONITOR_DATA = {};
        m_DB_MONITOR_GRID_COLLUMNS = GridColumnList::createEmpty();
    } else {
        // Columns come from the document as received, rows from what displayedDocument makes of
        // it.
        m_DB_MONITOR_GRID_COLLUMNS = Utilities::CreateGridCollumnsFromData(document);
        m_DB_MONITOR_DATA_RESULT = displayedDocument(document);
        m_DB_MONITOR_DATA = m_DB_MONITOR_DATA_RESULT.children();
        // An answer has come, so the next tick may ask again. The empty branch leaves the flag
        // alone, since an emptied result is not an answer.
        m_awaitingAutoRefresh = false;
    }
    showRows();
    Q_EMIT dataChanged();
    updateDetailViewEnabled();
    // Only real results are plotted; an emptied one would otherwise add a false drop to zero.
    if (!document.isNone() && autoRefresh())
        recordHistory();
}

void DatabaseMonitorComponent::requestData()
{
    // The button stays off while the request runs; applyData works it out again when the rows
    // arrive.
    setDetailViewEnabled(false);
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    const ornavel::Document tab = selectedHeader();
    if (!tab.isNone())
        params->setSCREEN_ID(tab.value(ApplicationSettings::SCREEN_ID_ATTRIBUTE));
    if (const SchemaVO *schema = ORNAVELMODEL::getInstance()->SELECTED_SCHEMA()) {
        params->setSCHEMA_NAME(schema->SCHEMA_NAME());
        params->setSCHEMA_INDEX(schema->SCHEMA_INDEX());
    }
    AppEventDispatcher::getInstance()->raise<DbmonitorEvent>(DbmonitorEvent::EVENT_DB_MONITOR,
                                                             DbmonitorEvent::TYPE_GET_DBMONITOR_DATA, params);
}

// Acts only while a refresh is keeping old rows on screen. m_awaitingAutoRefresh stays set, so
// unless an answer comes first, the next tick that finds no request under way switches
// auto-refresh off.
void DatabaseMonitorComponent::noteFailure()
{
    const ornavel::Document failure = ORNAVELMODEL::getInstance()->LAST_REQUEST_FAILURE();
    if (!m_refreshing || failure.attribute("Event") != DbmonitorEvent::EVENT_DB_MONITOR)
        return;
    m_refreshing = false;
    const QDateTime at = QDateTime::fromString(failure.attribute("At"), Qt::ISODateWithMs).toLocalTime();
    const QLocale locale;
    m_gridModel.setFailureNote(tr("Refresh failed at %1: %2. Shown: the rows of %3.")
                                   .arg(locale.toString(at.time(), QLocale::LongFormat),
                                        failure.attribute("Message"),
                                        locale.toString(m_rowsAt.time(), QLocale::LongFormat)));
}

void DatabaseMonitorComponent::tabChangedByUser()
{
    // The old rows must not be kept when the result is emptied for the new tab, which applyData
    // would do with this flag set.
    m_refreshing = false;
    // Another tab's rows are other things: nothing of this tab's selection or chart carries over.
    forgetRememberedRow();
    m_rememberedSortColumn = -1;
    // Under the guard gridSelectionChanged does nothing, so the model's session row stays as it
    // was. That is why actionsEnabled and chooseAction also check the grid's own selection.
    m_updatingGrid = true;
    m_gridModel.setSelectedRow(-1);
    m_updatingGrid = false;
    setDetailViewEnabled(false);
    clearHistory();
}

void DatabaseMonitorComponent::selectRow(int index)
{
    m_gridModel.setSelectedRow(index);
}

void DatabaseMonitorComponent::gridSelectionChanged()
{
    if (m_updatingGrid)
        return;
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document row = m_gridModel.selectedElement();
    if (row.isNone()) {
        forgetRememberedRow();
        model->setDB_MONITOR_SESSION_SELECTED_ROW({});
        setDetailViewEnabled(false);
        return;
    }
    m_rememberedRow = row;
    // A row without this cell leaves the SID empty, which turns off the second search in
    // findRememberedRow.
    m_rememberedSid = row.hasChild(sessionIdCell) ? row.childText(sessionIdCell) : QString();
    model->setDB_MONITOR_SESSION_SELECTED_ROW(row);
    updateDetailViewEnabled();
}

// The order matters: content first, then sorting, then selection, because the selected row is
// given by its shown position. The first of five rows, for example, may stand at position 4 after
// a descending sort.
void DatabaseMonitorComponent::showRows()
{
    m_updatingGrid = true;
    m_gridModel.setContent(m_DB_MONITOR_DATA, m_DB_MONITOR_GRID_COLLUMNS);
    // A column of -1 means the user has not sorted since the new visit or tab change, and the rows
    // keep the order of the result.
    if (m_rememberedSortColumn >= 0)
        m_gridModel.sort(m_rememberedSortColumn,
                         m_rememberedSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    const ornavel::Document row = findRememberedRow();
    if (!row.isNone())
        m_gridModel.setSelectedRow(m_gridModel.shownPositionOf(row));
    m_updatingGrid = false;
}

// Searches for the remembered row itself first and only then for its SID, so if two rows share SID
// 42 the exact one wins over the first in the list. The memory is kept when neither is found, so a
// session missing from one result is selected again if it returns in a later one.
ornavel::Document DatabaseMonitorComponent::findRememberedRow() const
{
    if (m_rememberedRow.isNone())
        return {};
    for (const ornavel::Document &row : m_DB_MONITOR_DATA) {
        if (row == m_rememberedRow)
            return row;
    }
    if (m_rememberedSid.isEmpty())
        return {};
    for (const ornavel::Document &row : m_DB_MONITOR_DATA) {
        if (row.hasChild(sessionIdCell) && row.childText(sessionIdCell) == m_rememberedSid)
            return row;
    }
    return {};
}

void DatabaseMonitorComponent::forgetRememberedRow()
{
    m_rememberedRow = {};
    m_rememberedSid.clear();
}

void DatabaseMonitorComponent::openDetailView()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Cleared first, so that no earlier screen name is left behind when there is no tab to open.
    model->setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME(QString());
    const ornavel::Document tab = selectedHeader();
    if (tab.isNone()) {
        Utilities::DisplayError(tr("Please select the row in the grid."));
        return;
    }
    model->setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME(tab.value(ApplicationSettings::OBJECT_TYPE_NAME_ATTRIBUTE));
    AppEventDispatcher::getInstance()->raise<DbmonitorEvent>(
        DbmonitorEvent::EVENT_DB_MONITOR, DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_HEADER,
        ParamsVO::create());
}

// Empty without a selected tab, which the action methods take to mean that no actions are
// available.
QString DatabaseMonitorComponent::tabObjectType() const
{
    const ornavel::Document tab = selectedHeader();
    return tab.isNone() ? QString() : tab.value(ApplicationSettings::OBJECT_TYPE_NAME_ATTRIBUTE);
}

QStringList DatabaseMonitorComponent::actionNames() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QStringList names;
    // A list asked for another tab's rows is not this tab's.
    if (tabObjectType().isEmpty() || model->DB_MONITOR_ACTION_OBJECT_TYPE() != tabObjectType())
        return names;
    for (const ornavel::Document &action : model->DB_MONITOR_ACTIONS())
        names.append(action.attribute("Name"));
    return names;
}

bool DatabaseMonitorComponent::actionsEnabled() const
{
    // Both selections are needed: the model's row can outlast the grid's, as after a change of
    // tab.
    return !tabObjectType().isEmpty() && m_gridModel.selectedRow() >= 0 &&
           ORNAVELMODEL::getInstance()->DB_MONITOR_SESSION_SELECTED_ROW().isElement();
}

void DatabaseMonitorComponent::openActions()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString type = tabObjectType();
    if (type.isEmpty())
        return;
    // The list already held is for this object type, so it is announced at once without a request.
    if (model->DB_MONITOR_ACTION_OBJECT_TYPE() == type && !model->DB_MONITOR_ACTIONS().isNone()) {
        Q_EMIT actionsReady();
        return;
    }
    model->setDB_MONITOR_ACTION_OBJECT_TYPE(type);
    // Set before the event is raised, so that an answer arriving within the call is still
    // announced.
    m_actionsAsked = true;
    AppEventDispatcher::getInstance()->raise<ActionEvent>(ActionEvent::EVENT_ACTION,
                                                          ActionEvent::TYPE_GET_MONITOR_ACTIONS);
}

bool DatabaseMonitorComponent::chooseAction(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::DocumentList actions = model->DB_MONITOR_ACTIONS();
    // The index counts only within the list of this tab's object type; applied to another type's
    // list it would pick an unrelated action.
    if (index < 0 || index >= actions.size() || model->DB_MONITOR_ACTION_OBJECT_TYPE() != tabObjectType())
        return false;
    const ornavel::Document row = model->DB_MONITOR_SESSION_SELECTED_ROW();
    if (!row.isElement() || m_gridModel.selectedRow() < 0) {
        Utilities::DisplayError(tr("Please select the row in the grid."));
        return false;
    }
    const QString name = actions.at(index).attribute("Name");
    model->setSELECTED_ACTION_NAME(name);
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    params->setACTION_NAME(name);
    params->setProperties(row);
    AppEventDispatcher::getInstance()->raise<ActionEvent>(
        ActionEvent::EVENT_ACTION, ActionEvent::TYPE_GET_MONITOR_ACTIONS_QUERY, params);
    return true;
}

void DatabaseMonitorComponent::refresh()
{
    // Set before the request goes out, because the result may be emptied at that moment. With no
    // rows shown there is nothing to keep.
    m_refreshing = !m_DB_MONITOR_DATA.isEmpty();
    scheduleDataRequest();
}

void DatabaseMonitorComponent::back()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}

void DatabaseMonitorComponent::setDetailViewEnabled(bool enabled)
{
    if (enabled == m_IS_DETAIL_VIEW_ENABLED)
        return;
    m_IS_DETAIL_VIEW_ENABLED = enabled;
    Q_EMIT IS_DETAIL_VIEW_ENABLEDChanged();
}

void DatabaseMonitorComponent::updateDetailViewEnabled()
{
    // Letter case does not matter: YES and True both allow the detail view, while a value such as
    // 1 does not. Rows and a selected row are required as well.
    const QString flag = selectedHeader().value(detailViewFlag).toLower();
    const bool allowed = flag == QLatin1String("yes") || flag == QLatin1String("true");
    setDetailViewEnabled(allowed && !m_DB_MONITOR_DATA.isEmpty() && m_gridModel.selectedRow() >= 0);
}

void DatabaseMonitorComponent::setAutoRefresh(bool on)
{
    // Only a shown monitor refreshes; a hidden one would send requests nobody reads.
    on = on && isVisible();
    if (on == autoRefresh())
        return;
    // The chart starts over at each switch, on or off, so samples from before a pause are not
    // joined to later ones.
    clearHistory();
    m_awaitingAutoRefresh = false;
    if (on) {
        m_autoRefresh.start();
        // The rows already shown give the first sample, so the chart need not wait for the first
        // tick.
        if (!m_DB_MONITOR_DATA_RESULT.isNone())
            recordHistory();
    } else {
        m_autoRefresh.stop();
    }
    Q_EMIT autoRefreshChanged();
}

void DatabaseMonitorComponent::setRefreshIntervalMs(int ms)
{
    if (ms == m_autoRefresh.interval())
        return;
    // Qt restarts a running timer when its interval is set, so the wait begins again with the new
    // length; the early return spares an unchanged interval that restart.
    m_autoRefresh.setInterval(ms);
    Q_EMIT refreshIntervalChanged();
}

void DatabaseMonitorComponent::autoRefreshTick()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // A request still under way answers first; piling more on a slow server helps nobody.
    if (model->showbusycursor() || dataRequestPending())
        return;
    // A failed refresh has shown its message once; repeating it every few seconds would bury
    // the screen in boxes, so auto-refresh ends and the user switches it on again.
    if (m_awaitingAutoRefresh || !model->IsInternetConnectionAvailable()) {
        // This also clears m_awaitingAutoRefresh, so switching on again begins with a fresh
        // attempt.
        setAutoRefresh(false);
        if (!model->IsInternetConnectionAvailable())
            Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    // Stays set until applyData receives a document. One tick sets it and sends the request; if a
    // later tick finds it still set with nothing under way, the refresh is taken as failed.
    m_awaitingAutoRefresh = true;
    m_refreshing = !m_DB_MONITOR_DATA.isEmpty();
    requestData();
}

// Counts active sessions if the rows have a State cell, otherwise all rows. States of active,
// INACTIVE and ACTIVE give 2; three rows without such a cell give 3. countsStates may be null.
int DatabaseMonitorComponent::plottedCount(const ornavel::DocumentList &rows, bool *countsStates)
{
    QString stateCell;
    if (!rows.isEmpty()) {
        // The first row alone decides, matching the name in any letter case; the other rows are
        // then read by the spelling found here.
        for (ornavel::Document cell = rows.at(0).firstChild(); !cell.isNone(); cell = cell.nextSibling()) {
            if (cell.name().compare(QLatin1String("State"), Qt::CaseInsensitive) == 0) {
                stateCell = cell.name();
                break;
            }
        }
    }
    if (countsStates)
        *countsStates = !stateCell.isEmpty();
    if (stateCell.isEmpty())
        return rows.size();
    int active = 0;
    for (const ornavel::Document &row : rows) {
        if (row.childText(stateCell).trimmed().compare(QLatin1String("active"), Qt::CaseInsensitive) == 0)
            ++active;
    }
    return active;
}

void DatabaseMonitorComponent::recordHistory()
{
    bool countsStates = false;
    const int count = plottedCount(m_DB_MONITOR_DATA, &countsStates);
    const qint64 now = m_now();
    m_history.append({now, count});
    // Drops samples older than the window, counted from the new one; a sample exactly at the limit
    // stays.
    while (!m_history.isEmpty() && m_history.first().atMs < now - HISTORY_WINDOW_MS)
        m_history.removeFirst();
    m_historyCaption = countsStates ? tr("Active sessions") : tr("Rows");
    Q_EMIT historyChanged();
}

void DatabaseMonitorComponent::clearHistory()
{
    if (m_history.isEmpty())
        return;
    m_history.clear();
    Q_EMIT historyChanged();
}

int DatabaseMonitorComponent::historyMaximum() const
{
    // Starting at 1 keeps the division in historyPoints from being by zero when all counts are 0.
    int maximum = 1;
    for (const Sample &sample : m_history)
        maximum = std::max(maximum, sample.count);
    return maximum;
}

// Scales the samples to 0 to 1 in both directions, newest at the right. With a span of 60000 ms
// and a maximum of 6, a sample 15000 ms old with count 3 becomes x 0.75, y 0.5.
QVariantList DatabaseMonitorComponent::historyPoints() const
{
    QVariantList points;
    if (m_history.isEmpty())
        return points;
    // Time is taken from the newest sample, not the clock, so that sample is at x 1 and the points
    // move only when one is added.
    const qint64 now = m_history.last().atMs;
    // The lower bound keeps a few early samples from being stretched across the full width and
    // gives a lone sample, whose age is 0, a span to divide by.
    const qreal span =
        qreal(std::clamp<qint64>(now - m_history.first().atMs, HISTORY_MIN_SPAN_MS, HISTORY_WINDOW_MS));
    const qreal maximum = historyMaximum();
    for (const Sample &sample : m_history) {
        const qreal x = 1.0 - qreal(now - sample.atMs) / span;
        points.append(QPointF(x, sample.count / maximum));
    }
    return points;
}

QList<QPointF> DatabaseMonitorComponent::historyPath(qreal width, qreal height) const
{
    QList<QPointF> path;
    for (const QVariant &point : historyPoints()) {
        const QPointF p = point.toPointF();
        // Screen coordinates grow downwards, so y is turned over: at width 200 and height 100 the
        // point 0.75, 1 lands at 150, 0, on the top edge.
        path.append(QPointF(p.x() * width, (1.0 - p.y()) * height));
    }
    return path;
}
