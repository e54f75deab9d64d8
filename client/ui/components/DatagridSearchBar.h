#pragma once

#include "ui/components/GridTableModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

/// The bar above a result grid that narrows its rows to those whose value in one chosen column
/// contains a typed text. It only sets and removes the filter of the grid's model; the rows are
/// never changed or reloaded. Replacing the grid, its model, or the model's rows and columns
/// resets the bar, so a new load starts unfiltered with an empty bar.
class DatagridSearchBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(DatagridSearchBar)
    Q_PROPERTY(QObject *datagrid READ datagrid WRITE setDatagrid NOTIFY datagridChanged)
    Q_PROPERTY(
        GridTableModel *datagridData READ datagridData WRITE setDatagridData NOTIFY datagridDataChanged)
    Q_PROPERTY(QStringList columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(int Selected_Column READ Selected_Column NOTIFY Selected_ColumnChanged)
    Q_PROPERTY(QString selectedColumnHeader READ selectedColumnHeader NOTIFY Selected_ColumnChanged)
    Q_PROPERTY(QString currentFilterString READ currentFilterString NOTIFY currentFilterStringChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit DatagridSearchBar(QObject *parent = nullptr);
    ~DatagridSearchBar() override;

    [[nodiscard]] QObject *datagrid() const { return m_datagrid; }
    void setDatagrid(QObject *grid);
    [[nodiscard]] GridTableModel *datagridData() const { return m_datagridData; }
    void setDatagridData(GridTableModel *data);
    /// The header texts of the grid's columns, the entries of the column chooser.
    [[nodiscard]] QStringList columns() const;
    /// The column chosen for filtering, -1 for none.
    [[nodiscard]] int Selected_Column() const { return m_selectedColumn; }
    [[nodiscard]] QString selectedColumnHeader() const;
    /// The filter text in force: the input trimmed.
    [[nodiscard]] QString currentFilterString() const { return m_currentFilterString; }
    /// The text input as typed; every change applies the filter at once.
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);

    /// A choice in the column chooser: the text empties and the filter goes until the user types.
    Q_INVOKABLE void chooseColumn(int column);
    /// btnClear: no column, no text, all rows.
    Q_INVOKABLE void clear();
    /// No column, no text, pop-up closed; the model's filter is removed.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void datagridChanged();
    void datagridDataChanged();
    void columnsChanged();
    void Selected_ColumnChanged();
    void currentFilterStringChanged();
    void textChanged();
    /// The column pop-up should close (a reset).
    void closePopupRequested();

private:
    void applyFilter();
    void setSelectedColumn(int column);
    void setCurrentFilterString(const QString &value);

    QPointer<QObject> m_datagrid;
    QPointer<GridTableModel> m_datagridData;
    QMetaObject::Connection m_contentConnection;
    int m_selectedColumn = -1;
    QString m_currentFilterString;
    QString m_text;
};
