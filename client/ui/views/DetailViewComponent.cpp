/*
 * Shows the details of the explorer's selected row, one tab per detail screen, with the selected
 * tab's content as text or as a grid. Show() connects to the model's header and data results and
 * reads both at once; requestData() raises the event that asks for the selected tab's content.
 * Answers arrive through readData() and applyData(), which picks the view state from the result
 * type and then emits dataApplied for the bound properties. For the data tab, the screen can also
 * build a SELECT statement and hand it to the SQL editor.
 */
#include "ui/views/DetailViewComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/DetailsViewEvent.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"
#include "util/ObjectNames.h"
#include "util/Utilities.h"

namespace {

/// A name as both databases read an identifier: in double quotes, each quote doubled.
QString quotedIdentifier(const QString &name)
{
    // The name is copied because replace() edits in place. For example, my"t becomes "my""t".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

DetailViewComponent::DetailViewComponent(const ScreenFlag &flag, QObject *parent)
    : TabbedScreenComponent(flag, tr("Detail View"), parent)
{
}

DetailViewComponent::~DetailViewComponent() = default;

void DetailViewComponent::Show()
{
    // Connected on the first Show() only; repeated connections would run the readers several times
    // per change.
    if (!m_observing) {
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        connect(model, &ORNAVELMODEL::DETAIL_VIEW_DATA_RESULTChanged, this, &DetailViewComponent::readData);
        connect(model, &ORNAVELMODEL::DETAIL_VIEW_HEADER_RESULTChanged, this,
                &DetailViewComponent::readHeader);
        m_observing = true;
    }
    nameObject(tr("Details"), ObjectNames::selectedInExplorer().fullName);
    // The signals tell only of later changes, so results already in the model are read here; each
    // reader returns early when it holds the same document.
    readData();
    readHeader();
    scheduleDataRequest();
}

void DetailViewComponent::back()
{
    Utilities::OpenDatabaseExplorer();
}

QString DetailViewComponent::dataStatement() const
{
    // Only the data tab shown as a grid has a statement; the empty string returned otherwise also
    // makes openInSqlEditor() do nothing.
    if (selectedHeader().value(ApplicationSettings::SCREEN_ID_ATTRIBUTE) != QLatin1String("DATA") ||
        m_currentState != RESULT_IS_GRID)
        return {};
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const ornavel::Document row = model->SELECTED_ROW();
    QString name;
    // The first field with text wins, so the order matters: a row with both TABLE_NAME and NAME is
    // read by its TABLE_NAME.
    for (const char *field : {"TABLE_NAME", "VIEW_NAME", "MVIEW_NAME", "OBJECT_NAME", "NAME"}) {
        name = row.childText(field);
        if (!name.isEmpty())
            break;
    }
    if (name.isEmpty())
        return {};
    // The row's own owner goes before the schema selected in the explorer, which may be null. With
    // neither, the name stands unqualified.
    QString schema = row.childText("OWNER");
    if (schema.isEmpty() && model->SELECTED_SCHEMA())
        schema = model->SELECTED_SCHEMA()->SCHEMA_NAME();
    const QString object = schema.isEmpty()
                               ? quotedIdentifier(name)
                               : quotedIdentifier(schema) + QLatin1Char('.') + quotedIdentifier(name);
    // With OWNER HR and TABLE_NAME EMP this gives SELECT * FROM "HR"."EMP"; and a percent sign
    // inside a name is left alone, as arg() does not scan the text it inserts.
    return QStringLiteral("SELECT * FROM %1;").arg(object);
}

void DetailViewComponent::openInSqlEditor()
{
    const QString statement = dataStatement();
    DialogUtils *navigator = Utilities::navigator();
    // Checked before any screen is switched, so the user stays here when there is nothing to open.
    if (statement.isEmpty() || !navigator)
        return;
    navigator->DisplaySQLEditorView();
    if (SQLEditorComponent *editor = navigator->dlgSQLEditorView())
        editor->setQueryText(statement);
}

void DetailViewComponent::readHeader()
{
    const ornavel::Document document = ORNAVELMODEL::getInstance()->DETAIL_VIEW_HEADER_RESULT();
    // Applying the same headers again would select the first tab and lose the one the user had
    // chosen.
    if (document == m_DETAIL_VIEW_HEADER_RESULT)
        return;
    m_DETAIL_VIEW_HEADER_RESULT = document;
    // The first tab is selected whenever the tabs are replaced, so the deferred request finds one.
    applyHeaderEntries(document);
}

void DetailViewComponent::readData()
{
    const ornavel::Document document = ORNAVELMODEL::getInstance()->DETAIL_VIEW_DATA_RESULT();
    if (document == m_DETAIL_VIEW_DATA_RESULT)
        return;
    // Stored before applyData(), which may overwrite it with the converted document; the other way
    // round, the converted one would be lost.
    m_DETAIL_VIEW_DATA_RESULT = document;
    applyData(document);
}

void DetailViewComponent::applyData(const ornavel::Document &document)
{
    if (document.isNone()) {
        // Emptied by the delegate as a new request goes out: the previous content goes at once.
        setCurrentState(RESULT_IS_GRID);
        m_DETAILS_VIEW_TEXT_DATA.clear();
        m_DETAILS_VIEW_XML_DATA = {};
        m_DETAILS_VIEW_GRID_COLLUMNS = GridColumnList::createEmpty();
        m_gridModel.clear();
        Q_EMIT dataApplied();
        return;
    }
    m_RESULT_TYPE = document.value(ApplicationSettings::RESULT_TYPE_ATTRIBUTE).toLower();
    if (m_RESULT_TYPE == QLatin1String("string")) {
        setCurrentState(RESULT_IS_TEXT);
        m_DETAILS_VIEW_TEXT_DATA = document.ownText().trimmed();
    } else {
        // Every result type other than "string", an empty one included, is treated as a table.
        setCurrentState(RESULT_IS_GRID);
        // Columns come from the table as sent; only the rows are turned into name/value pairs.
        m_DETAILS_VIEW_GRID_COLLUMNS = Utilities::CreateGridCollumnsFromData(document);
        m_DETAIL_VIEW_DATA_RESULT = displayedDocument(document);
        m_DETAILS_VIEW_XML_DATA = m_DETAIL_VIEW_DATA_RESULT.children();
        m_gridModel.setContent(m_DETAILS_VIEW_XML_DATA, m_DETAILS_VIEW_GRID_COLLUMNS);
    }
    // Emitted last, once state and content agree: dataStatement is announced by this signal and
    // depends on the view state as well.
    Q_EMIT dataApplied();
}

void DetailViewComponent::setCurrentState(const QString &state)
{
    if (state == m_currentState)
        return;
    m_currentState = state;
    Q_EMIT currentStateChanged();
}

void DetailViewComponent::requestData()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    const ornavel::Document tab = selectedHeader();
    // A missing tab does not stop the request here; it goes out without a screen id.
    if (!tab.isNone())
        params->setSCREEN_ID(tab.value(ApplicationSettings::SCREEN_ID_ATTRIBUTE));
    if (const SchemaVO *schema = model->SELECTED_SCHEMA()) {
        params->setSCHEMA_NAME(schema->SCHEMA_NAME());
        params->setSCHEMA_INDEX(schema->SCHEMA_INDEX());
    }
    params->setProperties(model->SELECTED_ROW());
    // The delegate empties the model's field, which only announces a change when it held a
    // document; the screen empties itself the same way when it already held none.
    if (m_DETAIL_VIEW_DATA_RESULT.isNone())
        applyData({});
    // Raised after the screen has emptied itself, so that step cannot wipe out an answer to this
    // request.
    AppEventDispatcher::getInstance()->raise<DetailsViewEvent>(
        DetailsViewEvent::EVENT_DETAILS_VIEW, DetailsViewEvent::TYPE_GET_DETAILS_VIEW_DATA, params);
}
