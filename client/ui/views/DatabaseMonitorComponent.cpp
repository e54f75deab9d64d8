#include "ui/views/DatabaseMonitorComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/DbmonitorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <algorithm>

namespace {
const char *const detailViewFlag = "@IsDeatilViewEnabled";
const char *const sessionIdCell = "SID";
} // namespace

DatabaseMonitorComponent::DatabaseMonitorComponent(QObject *parent)
    : TabbedScreenComponent({&ORNAVELMODEL::IsDatabaseMonitorDialogVisible,
                             &ORNAVELMODEL::IsDatabaseMonitorDialogVisibleChanged,
                             &ORNAVELMODEL::setIsDatabaseMonitorDialogVisible},
                            tr("Database Monitor"), parent)
{
    m_autoRefresh.setInterval(DEFAULT_REFRESH_INTERVAL_MS);
    connect(&m_autoRefresh, &QTimer::timeout, this, &DatabaseMonitorComponent::autoRefreshTick);
    // Auto-refresh belongs to the visit: it stops when the user leaves, for any screen.
    connect(this, &ScreenComponent::visibleChanged, this, [this] {
        if (!isVisible())
            setAutoRefresh(false);
    });
    m_clock.start();
}

DatabaseMonitorComponent::~DatabaseMonitorComponent() = default;

void DatabaseMonitorComponent::Show(bool fetch)
{
    m_fetch = fetch;
    setDetailViewEnabled(false);
    // Coming back from the detail view keeps the tab and the row the user was on; a new visit
    // starts at the first tab with nothing selected.
    const int preferredTab = fetch ? 0 : selectedTab();
    if (fetch)
        forgetRememberedRow();
    applyData({});
    applyHeader({});

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (!m_observing) {
        m_observing = true;
        connect(model, &ORNAVELMODEL::DB_MONITOR_DATA_RESULTChanged, this,
                [this, model] { applyData(model->DB_MONITOR_DATA_RESULT()); });
        connect(model, &ORNAVELMODEL::DB_MONITOR_HEADER_RESULTChanged, this,
                [this, model] { applyHeader(model->DB_MONITOR_HEADER_RESULT()); });
    }
    applyData(model->DB_MONITOR_DATA_RESULT());
    m_DB_MONITOR_HEADER_RESULT = model->DB_MONITOR_HEADER_RESULT();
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
    if (document.isNone()) {
        m_DB_MONITOR_DATA_RESULT = {};
        m_DB_MONITOR_DATA = {};
        m_DB_MONITOR_GRID_COLLUMNS = GridColumnList::createEmpty();
    } else {
        m_DB_MONITOR_GRID_COLLUMNS = Utilities::CreateGridCollumnsFromData(document);
        m_DB_MONITOR_DATA_RESULT = displayedDocument(document);
        m_DB_MONITOR_DATA = m_DB_MONITOR_DATA_RESULT.children();
    }
    if (!document.isNone())
        m_awaitingAutoRefresh = false;
    Q_EMIT dataChanged();
    setSelectedRow(findRememberedRow());
    updateDetailViewEnabled();
    if (!document.isNone() && autoRefresh())
        recordHistory();
}

void DatabaseMonitorComponent::requestData()
{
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

void DatabaseMonitorComponent::tabChangedByUser()
{
    // Another tab's rows are other things: nothing of this tab's selection or chart carries over.
    forgetRememberedRow();
    setSelectedRow(-1);
    setDetailViewEnabled(false);
    clearHistory();
}

void DatabaseMonitorComponent::selectRow(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (index < 0 || index >= m_DB_MONITOR_DATA.size()) {
        forgetRememberedRow();
        setSelectedRow(-1);
        model->setDB_MONITOR_SESSION_SELECTED_ROW({});
        setDetailViewEnabled(false);
        return;
    }
    const ornavel::Document row = m_DB_MONITOR_DATA.at(index);
    m_rememberedRow = row;
    m_rememberedSid = row.hasChild(sessionIdCell) ? row.childText(sessionIdCell) : QString();
    setSelectedRow(index);
    model->setDB_MONITOR_SESSION_SELECTED_ROW(row);
    updateDetailViewEnabled();
}

int DatabaseMonitorComponent::findRememberedRow() const
{
    if (m_rememberedRow.isNone())
        return -1;
    for (int i = 0; i < m_DB_MONITOR_DATA.size(); ++i) {
        if (m_DB_MONITOR_DATA.at(i) == m_rememberedRow)
            return i;
    }
    if (m_rememberedSid.isEmpty())
        return -1;
    for (int i = 0; i < m_DB_MONITOR_DATA.size(); ++i) {
        const ornavel::Document row = m_DB_MONITOR_DATA.at(i);
        if (row.hasChild(sessionIdCell) && row.childText(sessionIdCell) == m_rememberedSid)
            return i;
    }
    return -1;
}

void DatabaseMonitorComponent::forgetRememberedRow()
{
    m_rememberedRow = {};
    m_rememberedSid.clear();
}

void DatabaseMonitorComponent::openDetailView()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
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

void DatabaseMonitorComponent::refresh()
{
    scheduleDataRequest();
}

void DatabaseMonitorComponent::back()
{
    setAutoRefresh(false);
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}

void DatabaseMonitorComponent::setDetailViewEnabled(bool enabled)
{
    if (enabled == m_IS_DETAIL_VIEW_ENABLED)
        return;
    m_IS_DETAIL_VIEW_ENABLED = enabled;
    Q_EMIT IS_DETAIL_VIEW_ENABLEDChanged();
}

void DatabaseMonitorComponent::setSelectedRow(int index)
{
    if (index == m_selectedRow)
        return;
    m_selectedRow = index;
    Q_EMIT selectedRowChanged();
}

void DatabaseMonitorComponent::updateDetailViewEnabled()
{
    const QString flag = selectedHeader().value(detailViewFlag).toLower();
    const bool allowed = flag == QLatin1String("yes") || flag == QLatin1String("true");
    setDetailViewEnabled(allowed && !m_DB_MONITOR_DATA.isEmpty() && m_selectedRow >= 0);
}

void DatabaseMonitorComponent::setAutoRefresh(bool on)
{
    // Only a shown monitor refreshes; a hidden one would send requests nobody reads.
    on = on && isVisible();
    if (on == autoRefresh())
        return;
    clearHistory();
    m_awaitingAutoRefresh = false;
    if (on) {
        m_autoRefresh.start();
        if (!m_DB_MONITOR_DATA_RESULT.isNone())
            recordHistory();
    } else {
        m_autoRefresh.stop();
    }
    Q_EMIT autoRefreshChanged();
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
        setAutoRefresh(false);
        if (!model->IsInternetConnectionAvailable())
            Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    m_awaitingAutoRefresh = true;
    requestData();
}

int DatabaseMonitorComponent::plottedCount(const ornavel::DocumentList &rows, bool *countsStates)
{
    QString stateCell;
    if (!rows.isEmpty()) {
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
    const qint64 now = m_clock.elapsed();
    m_history.append({now, count});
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
    int maximum = 1;
    for (const Sample &sample : m_history)
        maximum = std::max(maximum, sample.count);
    return maximum;
}

QVariantList DatabaseMonitorComponent::historyPoints() const
{
    QVariantList points;
    if (m_history.isEmpty())
        return points;
    const qint64 now = m_history.last().atMs;
    const qreal maximum = historyMaximum();
    for (const Sample &sample : m_history) {
        const qreal x = 1.0 - qreal(now - sample.atMs) / HISTORY_WINDOW_MS;
        points.append(QPointF(x, sample.count / maximum));
    }
    return points;
}

QList<QPointF> DatabaseMonitorComponent::historyPath(qreal width, qreal height) const
{
    QList<QPointF> path;
    for (const QVariant &point : historyPoints()) {
        const QPointF p = point.toPointF();
        path.append(QPointF(p.x() * width, (1.0 - p.y()) * height));
    }
    return path;
}
