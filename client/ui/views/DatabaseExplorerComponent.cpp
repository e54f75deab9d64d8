/*
 * Drives the explorer screen over the shared ORNAVELMODEL. The choosers write the chosen schema,
 * category or object type to the model, GetData then raises a request, and the answer comes back
 * as model change signals that showModelGrid turns into grid content. Selecting a grid row writes
 * SELECTED_ROW and sets the row buttons; detail view and action requests are built from that row.
 * Rows being reloaded stay in the grid meanwhile, which m_loading, m_shownOf and m_reloading track
 * together.
 */
#include "ui/views/DatabaseExplorerComponent.h"

#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "events/DbmonitorEvent.h"
#include "events/DetailsViewEvent.h"
#include "events/GetDataEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// A null list gives no names. An entry that is not a SchemaVO still adds an empty name, so that
// positions here match the indexes the choosers receive.
QStringList schemaNamesOf(const RecordList *list)
{
    QStringList names;
    for (int i = 0; list && i < list->count(); ++i) {
        const auto *schema = list->itemAt<SchemaVO>(i);
        names.append(schema ? schema->SCHEMA_NAME() : QString());
    }
    return names;
}

// Compares pointers, not names: the chosen record must be the very object held in the list, and an
// equal copy gives -1, as do a null list and a null record.
int indexOf(const RecordList *list, const SchemaVO *record)
{
    for (int i = 0; list && record && i < list->count(); ++i) {
        if (list->at(i) == record)
            return i;
    }
    return -1;
}

/// The entry at index as a new choice; none when it is out of range or already the chosen one.
QSharedPointer<SchemaVO> newChoice(const RecordList *list, int index, int chosen)
{
    if (!list || index < 0 || index >= list->count() || index == chosen)
        return {};
    // An entry that is no SchemaVO casts to null, which the choosers treat as no choice.
    return list->shared(index).objectCast<SchemaVO>();
}

// A free function has no tr() of its own, so the class name is given as the translation context.
QString rowMissingMessage()
{
    return QCoreApplication::translate("DatabaseExplorerComponent", "Please select the row in the grid");
}

} // namespace

DatabaseExplorerComponent::DatabaseExplorerComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Database Explorer"), parent)
{
    // The search bar is handed a pointer to m_gridModel, which is declared before it in the class
    // and so is built earlier and destroyed later.
    m_gridSearchBar.setDatagridData(&m_gridModel);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Rows and columns are reported by separate signals. Both lead to showModelGrid, which reads
    // the two together, so whichever is set last leaves the grid with both.
    connect(model, &ORNAVELMODEL::DATABASE_EXPLORER_GRID_DATAChanged, this,
            &DatabaseExplorerComponent::showModelGrid);
    connect(model, &ORNAVELMODEL::DATABASE_EXPLORER_GRID_COLLUMNSChanged, this,
            &DatabaseExplorerComponent::showModelGrid);
    // One signal serves all choosers because their lists depend on each other: the object types,
    // for example, are those of the selected category.
    for (auto signal :
         {&ORNAVELMODEL::SCHEMASChanged, &ORNAVELMODEL::SCHEMAS_LISTChanged,
          &ORNAVELMODEL::SELECTED_SCHEMAChanged, &ORNAVELMODEL::SELECTED_SCHEMA_SYS_OBJECTChanged,
          &ORNAVELMODEL::SELECTED_SCHEMA_OBJECTChanged})
        connect(model, signal, this, &DatabaseExplorerComponent::choicesChanged);
    connect(model, &ORNAVELMODEL::ACTIONSChanged, this, &DatabaseExplorerComponent::actionsChanged);
    connect(&m_gridModel, &GridTableModel::selectedRowChanged, this,
            &DatabaseExplorerComponent::gridSelectionChanged);
    connect(model, &ORNAVELMODEL::LAST_REQUEST_FAILUREChanged, this, &DatabaseExplorerComponent::noteFailure);
    // The signals report later changes only; rows already in the model are picked up here.
    showModelGrid();
}

DatabaseExplorerComponent::~DatabaseExplorerComponent() = default;

void DatabaseExplorerComponent::showModelGrid()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::DocumentList rows = model->DATABASE_EXPLORER_GRID_DATA();
    // Emptied as a reload of the same rows goes out: they stay until the answer.
    if (m_reloading && rows.isNone())
        return;
    m_reloading = false;
    if (!rows.isNone()) {
        // Credits the rows to the schema and type of the latest GetData, so that the next one can
        // tell a reload of them from a switch to others.
        m_shownOf = m_loading;
        m_rowsAt = QDateTime::currentDateTime();
    }
    m_gridModel.setContent(rows, model->DATABASE_EXPLORER_GRID_COLLUMNS());
}

// Takes only failures of data requests, and only once GetData has run with a schema chosen, since
// m_loading.first is null until then.
void DatabaseExplorerComponent::noteFailure()
{
    const ornavel::Document failure = ORNAVELMODEL::getInstance()->LAST_REQUEST_FAILURE();
    if (failure.attribute("Event") != GetDataEvent::EVENT_GET_DATA || m_loading.first.isNull())
        return;
    // Read before the flag is cleared, because it picks the message: either the old rows are still
    // shown and their time is named, or there was nothing to keep.
    const bool kept = m_reloading;
    m_reloading = false;
    const QLocale locale;
    const QString at = locale.toString(
        QDateTime::fromString(failure.attribute("At"), Qt::ISODateWithMs).toLocalTime().time(),
        QLocale::LongFormat);
    // The arg call with several arguments fills all places in one pass, so a sequence such as %1
    // inside the failure message is not replaced in turn.
    m_gridModel.setFailureNote(kept ? tr("Refresh failed at %1: %2. Shown: the rows of %3.")
                                          .arg(at, failure.attribute("Message"),
                                               locale.toString(m_rowsAt.time(), QLocale::LongFormat))
                                    : tr("Loading failed at %1: %2").arg(at, failure.attribute("Message")));
}

QStringList DatabaseExplorerComponent::schemaNames() const
{
    return schemaNamesOf(ORNAVELMODEL::getInstance()->SCHEMAS_LIST());
}

int DatabaseExplorerComponent::selectedSchemaIndex() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return indexOf(model->SCHEMAS_LIST(), model->SELECTED_SCHEMA());
}

QStringList DatabaseExplorerComponent::categoryNames() const
{
    return schemaNamesOf(ORNAVELMODEL::getInstance()->SCHEMAS());
}

int DatabaseExplorerComponent::selectedCategoryIndex() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return indexOf(model->SCHEMAS(), model->SELECTED_SCHEMA_SYS_OBJECT());
}

// The types are the sub-schemas of the selected category; without a category the list is empty and
// the selected index is -1.
QStringList DatabaseExplorerComponent::objectTypeNames() const
{
    const SchemaVO *category = ORNAVELMODEL::getInstance()->SELECTED_SCHEMA_SYS_OBJECT();
    return schemaNamesOf(category ? category->SUB_SCHEMAS() : nullptr);
}

int DatabaseExplorerComponent::selectedObjectTypeIndex() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const SchemaVO *category = model->SELECTED_SCHEMA_SYS_OBJECT();
    return indexOf(category ? category->SUB_SCHEMAS() : nullptr, model->SELECTED_SCHEMA_OBJECT());
}

// Keeps the order of ACTIONS, since chooseAction takes an index into that same list.
QStringList DatabaseExplorerComponent::actionNames() const
{
    QStringList names;
    for (const ornavel::Document &action : ORNAVELMODEL::getInstance()->ACTIONS())
        names.append(action.attribute("Name"));
    return names;
}

void DatabaseExplorerComponent::Show()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (!model->IS_REFRESH_DATA())
        return;
    // Cleared before loading, so that the next showing keeps the rows unless the flag has been set
    // again.
    model->setIS_REFRESH_DATA(false);
    GetData();
}

void DatabaseExplorerComponent::GetData()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    m_gridModel.setSelectedRow(-1);
    // The model's row and the buttons are reset here directly, so that no detail or action request
    // can start from a row of the earlier data.
    model->setSELECTED_ROW(ornavel::Document());
    setButtons(false, false, false);
    const SchemaVO *schema = model->SELECTED_SCHEMA();
    const SchemaVO *objectType = model->SELECTED_SCHEMA_OBJECT();
    // Schema name and object type name together identify the rows. Going from HR with TABLE to HR
    // with TABLE again is a reload; going to HR with VIEW is not, and the old content is cleared.
    m_loading = {schema ? schema->SCHEMA_NAME() : QString(),
                 objectType ? objectType->OBJECT_TYPE_NAME() : QString()};
    // The same rows again (after an action, say) stay until the new ones come; other rows go.
    m_reloading =
        m_loading == m_shownOf && m_gridModel.totalRowCount() > 0 && model->IsInternetConnectionAvailable();
    // Only the columns are emptied and the rows are handed back as they are; showModelGrid
    // replaces both when the answer comes. A reload without an internet connection also takes this
    // path.
    if (!m_reloading && m_gridModel.columnCount() > 0)
        m_gridModel.setContent(m_gridModel.rows(), GridColumnList::createEmpty());

    // The params carry the schema and the database user. The object type is not among them and
    // stays in the model as SELECTED_SCHEMA_OBJECT.
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    if (const SchemaVO *schema = model->SELECTED_SCHEMA()) {
        params->setSCHEMA_NAME(schema->SCHEMA_NAME());
        params->setSCHEMA_INDEX(schema->SCHEMA_INDEX());
    }
    if (const ConnectionInfoVO *connection = model->CONNECTION_VO())
        params->setUSER_NAME(connection->DB_USER_NAME());
    AppEventDispatcher::getInstance()->raise<GetDataEvent>(GetDataEvent::EVENT_GET_DATA,
                                                           GetDataEvent::TYPE_GET_DATABASE_DATA, params);
}

bool DatabaseExplorerComponent::chooseSchema(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<SchemaVO> schema = newChoice(model->SCHEMAS_LIST(), index, selectedSchemaIndex());
    if (!schema)
        return false;
    // Must come before GetData, which reads the schema back from the model.
    model->setSELECTED_SCHEMA(schema);
    GetData();
    return true;
}

bool DatabaseExplorerComponent::chooseCategory(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<SchemaVO> category = newChoice(model->SCHEMAS(), index, selectedCategoryIndex());
    if (!category)
        return false;
    // Unless the old object type is also listed under the new category, selectedObjectTypeIndex is
    // -1 until the first type is set below.
    model->setSELECTED_SCHEMA_SYS_OBJECT(category);
    // A category without object types keeps the previous type chosen.
    if (category->SUB_SCHEMAS() && !category->SUB_SCHEMAS()->isEmpty())
        model->setSELECTED_SCHEMA_OBJECT(category->SUB_SCHEMAS()->shared(0).objectCast<SchemaVO>());
    GetData();
    return true;
}

bool DatabaseExplorerComponent::chooseObjectType(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const SchemaVO *category = model->SELECTED_SCHEMA_SYS_OBJECT();
    const QSharedPointer<SchemaVO> objectType =
        newChoice(category ? category->SUB_SCHEMAS() : nullptr, index, selectedObjectTypeIndex());
    if (!objectType)
        return false;
    model->setSELECTED_SCHEMA_OBJECT(objectType);
    GetData();
    return true;
}

bool DatabaseExplorerComponent::chooseAction(int index)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::DocumentList actions = model->ACTIONS();
    if (index < 0 || index >= actions.size())
        return false;
    // Stored before the row check, so SELECTED_ACTION holds the entry even when the request is
    // refused for want of a row. The model's SELECTED_ACTION_NAME changes only when a request goes
    // out.
    m_SELECTED_ACTION = actions.at(index);
    const QString name = m_SELECTED_ACTION.attribute("Name");
    // No schema goes with an action: the row's fields name the object.
    const QSharedPointer<ParamsVO> params = rowRequest(false, name);
    if (!params) {
        Utilities::DisplayError(rowMissingMessage());
        return false;
    }
    model->setSELECTED_ACTION_NAME(name);
    AppEventDispatcher::getInstance()->raise<ActionEvent>(ActionEvent::EVENT_ACTION,
                                                          ActionEvent::TYPE_GET_ACTIONS_QUERY, params);
    return true;
}

// A null result means that no row is selected; callers must test it and show the message instead
// of raising an event.
QSharedPointer<ParamsVO> DatabaseExplorerComponent::rowRequest(bool withSchema,
                                                               const QString &actionName) const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document row = model->SELECTED_ROW();
    if (row.isNone() || row.isEmpty())
        return {};
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    // The schema is added only when the caller wants it and one is selected; a missing schema does
    // not stop the request.
    if (const SchemaVO *schema = model->SELECTED_SCHEMA(); withSchema && schema) {
        params->setSCHEMA_NAME(schema->SCHEMA_NAME());
        params->setSCHEMA_INDEX(schema->SCHEMA_INDEX());
    }
    if (!actionName.isEmpty())
        params->setACTION_NAME(actionName);
    params->setProperties(row);
    return params;
}

void DatabaseExplorerComponent::openDetailsView()
{
    // Unlike an action, the detail view request carries the schema along with the row's fields.
    const QSharedPointer<ParamsVO> params = rowRequest(true);
    if (!params) {
        Utilities::DisplayError(rowMissingMessage());
        return;
    }
    AppEventDispatcher::getInstance()->raise<DetailsViewEvent>(
        DetailsViewEvent::EVENT_DETAILS_VIEW, DetailsViewEvent::TYPE_GET_DETAILS_VIEW_HEADERS, params);
}

void DatabaseExplorerComponent::openDDL()
{
    Utilities::GetDDLInfo();
}

void DatabaseExplorerComponent::openInsertStatement()
{
    Utilities::GenderateInsertStatemetForTable();
}

void DatabaseExplorerComponent::openSQLEditor()
{
    // Without a navigator the call does nothing; back() works the same way.
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplaySQLEditorView();
}

void DatabaseExplorerComponent::openDBMonitor()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Both results are emptied before the request is raised, so the monitor does not start from an
    // earlier visit's tabs and rows. Clearing them afterwards could wipe an answer that had
    // already come.
    model->setDB_MONITOR_HEADER_RESULT(ornavel::Document());
    model->setDB_MONITOR_DATA_RESULT(ornavel::Document());
    AppEventDispatcher::getInstance()->raise<DbmonitorEvent>(DbmonitorEvent::EVENT_DB_MONITOR,
                                                             DbmonitorEvent::TYPE_GET_DBMONITOR_HEADER);
}

void DatabaseExplorerComponent::back()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}

void DatabaseExplorerComponent::logout()
{
    Utilities::logout();
}

// Also runs when the selection is removed: the model then gets a row that is no element, and all
// three buttons go off. With a row, each button follows the object type's own flag, so a type that
// allows only DDL gives false, true, false.
void DatabaseExplorerComponent::gridSelectionChanged()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document row = m_gridModel.selectedElement();
    model->setSELECTED_ROW(row);
    const SchemaVO *objectType = model->SELECTED_SCHEMA_OBJECT();
    const bool selected = row.isElement() && objectType;
    // The test of selected comes first in each argument because it covers a null objectType, which
    // must not be dereferenced.
    setButtons(selected && objectType->IsDeatilViewEnabled(), selected && objectType->IsShowDDLEnabled(),
               selected && objectType->IsGenerateInstStmtEnabled());
}

// The three flags share one signal, which is sent only if at least one of them changed.
void DatabaseExplorerComponent::setButtons(bool detailView, bool ddl, bool insertStatement)
{
    if (detailView == m_IS_DETAIL_VIEW_ENABLED && ddl == m_IS_DDL_ENABLED &&
        insertStatement == m_IS_INSERT_STATEMENT_ENABLED)
        return;
    m_IS_DETAIL_VIEW_ENABLED = detailView;
    m_IS_DDL_ENABLED = ddl;
    m_IS_INSERT_STATEMENT_ENABLED = insertStatement;
    Q_EMIT buttonsChanged();
}

void DatabaseExplorerComponent::copyCell(int row, int column)
{
    m_gridModel.copyCell(row, column);
}

void DatabaseExplorerComponent::copyRow(int row)
{
    m_gridModel.copyRow(row);
}

void DatabaseExplorerComponent::copyShownRows()
{
    m_gridModel.copyShownRows();
}
