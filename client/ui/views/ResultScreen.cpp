/*
 * Keeps a statement's outcome as text and as a grid, with a view state that says which of them
 * shows. Grid content comes either from document rows or from a shared GridStore, and setting one
 * drops the other. The setters signal only real changes, and applyExecutionReply() drives them
 * from a reply's type.
 */
#include "ui/views/ResultScreen.h"

#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <QFontDatabase>

ResultScreen::ResultScreen(const ScreenFlag &visibilityFlag, const QString &initialState,
                           const QString &title, QObject *parent)
    : ScreenComponent(visibilityFlag, title, parent), m_currentState(initialState)
{
}

ResultScreen::~ResultScreen() = default;

QString ResultScreen::fixedFontFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void ResultScreen::setCurrentState(const QString &state)
{
    if (state == m_currentState)
        return;
    m_currentState = state;
    Q_EMIT currentStateChanged();
}

void ResultScreen::setResultText(const QString &text)
{
    if (text == m_RESULT_DATA_TEXT)
        return;
    m_RESULT_DATA_TEXT = text;
    Q_EMIT RESULT_DATA_TEXTChanged();
}

void ResultScreen::setStrResultType(const QString &type)
{
    if (type == m_strResultType)
        return;
    m_strResultType = type;
    Q_EMIT strResultTypeChanged();
}

void ResultScreen::setResultGrid(const ornavel::DocumentList &rows, const GridColumnList &columns)
{
    // After setResultTable() the row list is none although a store is shown, so equal rows and
    // columns alone don't prove that nothing changed.
    if (rows == m_RESULT_DATA_GRID && columns == m_RESULT_GRID_COLLUMNS && !m_resultStore)
        return;
    m_resultStore.reset();
    m_RESULT_DATA_GRID = rows;
    m_RESULT_GRID_COLLUMNS = columns;
    // The row count is read from the grid model, so it must be filled before the signal makes
    // bindings read it.
    m_gridModel.setContent(rows, columns);
    Q_EMIT resultGridChanged();
}

void ResultScreen::setResultTable(const std::shared_ptr<const GridStore> &store,
                                  const GridColumnList &columns, const QString &truncated,
                                  const QString &rowEstimate)
{
    if (store == m_resultStore && columns == m_RESULT_GRID_COLLUMNS) {
        // Shown while its rows arrived: the last of them, and how the reply ended.
        m_gridModel.rowsComplete(truncated);
        return;
    }
    m_RESULT_DATA_GRID = ornavel::DocumentList();
    m_resultStore = store;
    m_RESULT_GRID_COLLUMNS = columns;
    m_gridModel.setContent(store, columns, truncated, rowEstimate);
    Q_EMIT resultGridChanged();
}

void ResultScreen::clearOutcome()
{
    // Columns are tested as well, since they can remain when there are neither rows nor a store.
    if (hasResultGrid() || !m_RESULT_GRID_COLLUMNS.isEmpty())
        setResultGrid({}, GridColumnList::createEmpty());
    setResultText(QString());
}

void ResultScreen::applyExecutionReply(const ornavel::Document &document)
{
    const QString type = document.value(ApplicationSettings::RESULT_TYPE_ATTRIBUTE).toLower();
    setStrResultType(type);
    const bool text = type == QLatin1String("string");
    // Switching the view empties nothing: a text reply leaves the former grid stored behind it
    // until clearOutcome() or a new grid replaces it.
    setCurrentState(text ? RESULT_IS_TEXT : RESULT_IS_GRID);
    if (text) {
        setResultText(document.ownText());
    } else if (type == QLatin1String("xml")) {
        setResultGrid(document.children(), Utilities::CreateGridCollumnsFromData(document));
    }
}
