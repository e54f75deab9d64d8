/*
 * Shows the server's details for the row selected in the monitor, one tab per detail screen and
 * its rows in a grid. Show() hooks up to two model fields, applies what they already hold and
 * schedules the request. requestData() then sends the selected tab's screen id and the row's
 * session cells as an event. The answer comes back through the model's change signal into
 * applyData(), which rebuilds the columns, the rows and the grid.
 */
#include "ui/views/DatabaseMonitorDetailViewComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/DbmonitorEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/ObjectNames.h"
#include "util/Utilities.h"

namespace {
const char *const sessionIdCell = "SID";
const char *const clientUserCell = "ClientUser";
} // namespace

DatabaseMonitorDetailViewComponent::DatabaseMonitorDetailViewComponent(const ScreenFlag &flag,
                                                                       QObject *parent)
    : TabbedScreenComponent(flag, tr("Session Details"), parent)
{
}

DatabaseMonitorDetailViewComponent::~DatabaseMonitorDetailViewComponent() = default;

void DatabaseMonitorDetailViewComponent::Show()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Show() can run again on the same screen; a second round of connections would make each
    // change apply twice.
    if (!m_observing) {
        m_observing = true;
        connect(model, &ORNAVELMODEL::DB_MONITOR_DETAIL_VIEW_DATA_RESULTChanged, this,
                [this, model] { applyData(model->DB_MONITOR_DETAIL_VIEW_DATA_RESULT()); });
        connect(model, &ORNAVELMODEL::DB_MONITOR_DETAIL_VIEW_HEADER_RESULTChanged, this,
                [this, model] { applyHeader(model->DB_MONITOR_DETAIL_VIEW_HEADER_RESULT()); });
    }
    // A session is known by its number; any other monitored row by its name.
    const ObjectName object = ObjectNames::of(model->DB_MONITOR_SESSION_SELECTED_ROW(),
                                              model->DB_MONITOR_DETAIL_VIEW_SCREEN_NAME(), QString());
    if (!object.fullName.isEmpty() && object.noun == ObjectNames::sessionNoun())
        setTitle(tr("Session %1").arg(object.fullName));
    else
        nameObject(tr("Details"), object.fullName);
    // The change signals only report later changes, so what the model already holds is applied
    // here. After a vertical conversion the held copy is the converted document and may differ
    // from the model's; the same content is then simply rebuilt.
    if (model->DB_MONITOR_DETAIL_VIEW_DATA_RESULT() != m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT)
        applyData(model->DB_MONITOR_DETAIL_VIEW_DATA_RESULT());
    if (model->DB_MONITOR_DETAIL_VIEW_HEADER_RESULT() != m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT)
        applyHeader(model->DB_MONITOR_DETAIL_VIEW_HEADER_RESULT());
    scheduleDataRequest();
}

void DatabaseMonitorDetailViewComponent::applyHeader(const ornavel::Document &document)
{
    m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT = document;
    applyHeaderEntries(document);
}

void DatabaseMonitorDetailViewComponent::applyData(const ornavel::Document &document)
{
    m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT = document;
    // An empty field clears the rows, the columns and the grid together, so none of them outlives
    // the others.
    if (document.isNone()) {
        m_DETAILS_VIEW_XML_DATA = {};
        m_DETAILS_VIEW_GRID_COLLUMNS = GridColumnList::createEmpty();
        m_gridModel.clear();
        return;
    }
    m_RESULT_TYPE = document.value(ApplicationSettings::RESULT_TYPE_ATTRIBUTE).toLower();
    // This screen has no text area: only a table is shown.
    if (m_RESULT_TYPE != QLatin1String("xml"))
        return;
    // Columns are read from the document as received, before the next step may replace it with its
    // converted form; the rows are taken from the result of that step.
    m_DETAILS_VIEW_GRID_COLLUMNS = Utilities::CreateGridCollumnsFromData(document);
    m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT = displayedDocument(document);
    m_DETAILS_VIEW_XML_DATA = m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT.children();
    m_gridModel.setContent(m_DETAILS_VIEW_XML_DATA, m_DETAILS_VIEW_GRID_COLLUMNS);
}

void DatabaseMonitorDetailViewComponent::requestData()
{
    const ornavel::Document tab = selectedHeader();
    // Without a selected tab there is no screen id to ask for, so an error box is shown and no
    // event is raised.
    if (tab.isNone()) {
        Utilities::DisplayError(tr("Please select the row in the grid."));
        return;
    }
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    params->setSCREEN_ID(tab.value(ApplicationSettings::SCREEN_ID_ATTRIBUTE));
    const ornavel::Document row = ORNAVELMODEL::getInstance()->DB_MONITOR_SESSION_SELECTED_ROW();
    // Rows that are not sessions may lack this cell; the parameter is then left unset.
    if (row.isElement() && row.hasChild(sessionIdCell))
        params->setSID(row.childText(sessionIdCell));
    // The delegate puts the logged-in user's name in its place: the session's client user is set
    // here only so that a delegate that keeps it would send it.
    if (row.isElement() && row.hasChild(clientUserCell))
        params->setUSER_NAME(row.childText(clientUserCell));
    AppEventDispatcher::getInstance()->raise<DbmonitorEvent>(
        DbmonitorEvent::EVENT_DB_MONITOR, DbmonitorEvent::TYPE_GET_DBMONITOR_DETAIL_VIEW_DATA, params);
}

void DatabaseMonitorDetailViewComponent::back()
{
    Utilities::OpenDBMonitorView(false);
}
