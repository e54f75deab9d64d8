/*
 * Holds the search bar's chosen column and typed text and turns them into filter calls on the
 * grid's model. Every change of either ends in applyFilter(), which sets a filter only when there
 * is both a column and a non-blank text, and otherwise removes it. The setters emit only on a real
 * change, which keeps QML bindings from looping.
 */
#include "ui/components/DatagridSearchBar.h"

DatagridSearchBar::DatagridSearchBar(QObject *parent) : QObject(parent) {}

DatagridSearchBar::~DatagridSearchBar() = default;

void DatagridSearchBar::setDatagrid(QObject *grid)
{
    if (grid == m_datagrid)
        return;
    m_datagrid = grid;
    Q_EMIT datagridChanged();
    reset();
}

void DatagridSearchBar::setDatagridData(GridTableModel *data)
{
    if (data == m_datagridData)
        return;
    // The old model must be let go first, or its later reloads would still reset a bar that has
    // moved on to another model.
    QObject::disconnect(m_contentConnection);
    m_datagridData = data;
    if (data) {
        // New rows or columns replace what the filter was about.
        m_contentConnection = connect(data, &GridTableModel::contentReplaced, this, [this] {
            reset();
            Q_EMIT columnsChanged();
        });
    }
    Q_EMIT datagridDataChanged();
    Q_EMIT columnsChanged();
    reset();
}

QStringList DatagridSearchBar::columns() const
{
    return m_datagridData ? m_datagridData->headers() : QStringList();
}

QString DatagridSearchBar::selectedColumnHeader() const
{
    const QStringList headers = columns();
    return m_selectedColumn >= 0 && m_selectedColumn < headers.size() ? headers.at(m_selectedColumn)
                                                                      : QString();
}

void DatagridSearchBar::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    // Typing a blank after "ab" changes the text but not the trimmed filter, so the model sees the
    // same filter again and returns early.
    setCurrentFilterString(text.trimmed());
    applyFilter();
}

void DatagridSearchBar::chooseColumn(int column)
{
    const int count = static_cast<int>(columns().size());
    // An index outside the current headers means no column.
    setSelectedColumn(column >= 0 && column < count ? column : -1);
    // Folds the column's values now, so that the first keystroke does not have to wait for it.
    if (m_datagridData && m_selectedColumn >= 0)
        m_datagridData->prepareFilter(m_selectedColumn);
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    setCurrentFilterString(QString());
    applyFilter();
}

void DatagridSearchBar::clear()
{
    setSelectedColumn(-1);
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    setCurrentFilterString(QString());
    applyFilter();
}

void DatagridSearchBar::reset()
{
    clear();
    Q_EMIT closePopupRequested();
}

void DatagridSearchBar::applyFilter()
{
    // The QPointer turns null when the model is destroyed, so this also covers a grid that has
    // gone away.
    if (!m_datagridData)
        return;
    if (!m_currentFilterString.isEmpty() && m_selectedColumn >= 0)
        m_datagridData->setFilter(m_selectedColumn, m_currentFilterString);
    else
        m_datagridData->clearFilter();
}

void DatagridSearchBar::setSelectedColumn(int column)
{
    if (column == m_selectedColumn)
        return;
    m_selectedColumn = column;
    Q_EMIT Selected_ColumnChanged();
}

void DatagridSearchBar::setCurrentFilterString(const QString &value)
{
    if (value == m_currentFilterString)
        return;
    m_currentFilterString = value;
    Q_EMIT currentFilterStringChanged();
}
