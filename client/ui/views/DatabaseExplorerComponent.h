#pragma once

#include "ui/components/DatagridSearchBar.h"
#include "ui/components/GridTableModel.h"
#include "ui/views/ScreenComponent.h"
#include "vo/ParamsVO.h"

#include <Document.h>

#include <QDateTime>
#include <QPair>
#include <QStringList>

/// The working screen of a connected database: choose a schema, an object category and an object
/// type, see that type's data in the grid, filter it, select a row and open its detail view, DDL,
/// INSERT statement or one of the type's actions; or go to the SQL editor or the monitor.
class DatabaseExplorerComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseExplorerComponent)
    Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)
    Q_PROPERTY(DatagridSearchBar *gridSearchBar READ gridSearchBar CONSTANT)
    Q_PROPERTY(QStringList schemaNames READ schemaNames NOTIFY choicesChanged)
    Q_PROPERTY(int selectedSchemaIndex READ selectedSchemaIndex NOTIFY choicesChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames NOTIFY choicesChanged)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY choicesChanged)
    Q_PROPERTY(QStringList objectTypeNames READ objectTypeNames NOTIFY choicesChanged)
    Q_PROPERTY(int selectedObjectTypeIndex READ selectedObjectTypeIndex NOTIFY choicesChanged)
    Q_PROPERTY(QStringList actionNames READ actionNames NOTIFY actionsChanged)
    Q_PROPERTY(bool IS_DETAIL_VIEW_ENABLED READ IS_DETAIL_VIEW_ENABLED NOTIFY buttonsChanged)
    Q_PROPERTY(bool IS_DDL_ENABLED READ IS_DDL_ENABLED NOTIFY buttonsChanged)
    Q_PROPERTY(bool IS_INSERT_STATEMENT_ENABLED READ IS_INSERT_STATEMENT_ENABLED NOTIFY buttonsChanged)

public:
    DatabaseExplorerComponent(const ScreenFlag &flag, QObject *parent);
    ~DatabaseExplorerComponent() override;

    [[nodiscard]] GridTableModel *gridModel() { return &m_gridModel; }
    [[nodiscard]] DatagridSearchBar *gridSearchBar() { return &m_gridSearchBar; }

    [[nodiscard]] QStringList schemaNames() const;
    [[nodiscard]] int selectedSchemaIndex() const;
    [[nodiscard]] QStringList categoryNames() const;
    [[nodiscard]] int selectedCategoryIndex() const;
    [[nodiscard]] QStringList objectTypeNames() const;
    [[nodiscard]] int selectedObjectTypeIndex() const;
    [[nodiscard]] QStringList actionNames() const;

    [[nodiscard]] bool IS_DETAIL_VIEW_ENABLED() const { return m_IS_DETAIL_VIEW_ENABLED; }
    [[nodiscard]] bool IS_DDL_ENABLED() const { return m_IS_DDL_ENABLED; }
    [[nodiscard]] bool IS_INSERT_STATEMENT_ENABLED() const { return m_IS_INSERT_STATEMENT_ENABLED; }
    /// The entry last chosen in the action list; empty until one is chosen.
    [[nodiscard]] ornavel::Document SELECTED_ACTION() const { return m_SELECTED_ACTION; }

    /// Run on every showing: loads the data once when IS_REFRESH_DATA is set.
    void Show() override;
    void Hide() {}
    /// Loads the data of the chosen schema and object type; the selection and the row buttons go.
    void GetData();

    /// The choosers. A choice of the entry already chosen does nothing (the pop-up stays open);
    /// the result says whether the choice was taken, so that the pop-up closes.
    Q_INVOKABLE bool chooseSchema(int index);
    Q_INVOKABLE bool chooseCategory(int index);
    Q_INVOKABLE bool chooseObjectType(int index);
    /// An action for the selected row; without one, an error box and false (the pop-up stays).
    Q_INVOKABLE bool chooseAction(int index);

    Q_INVOKABLE void openDetailsView();
    Q_INVOKABLE void openDDL();
    Q_INVOKABLE void openInsertStatement();
    Q_INVOKABLE void openSQLEditor();
    Q_INVOKABLE void openDBMonitor();
    Q_INVOKABLE void back();
    /// btnLogOut: ends the session and returns to the login screen.
    Q_INVOKABLE void logout();

    /// Copies to the clipboard as tab-separated text: one cell, a row with its header line, or all
    /// shown rows with the header line.
    Q_INVOKABLE void copyCell(int row, int column);
    Q_INVOKABLE void copyRow(int row);
    Q_INVOKABLE void copyShownRows();

Q_SIGNALS:
    void choicesChanged();
    void actionsChanged();
    void buttonsChanged();

private:
    void showModelGrid();
    /// A reload of the rows shown failed: they stay, with a note of when and why.
    void noteFailure();
    void gridSelectionChanged();
    void setButtons(bool detailView, bool ddl, bool insertStatement);
    /// The schema name and index or the action name, then the selected row's fields; none
    /// without a selected row.
    [[nodiscard]] QSharedPointer<ParamsVO> rowRequest(bool withSchema, const QString &actionName = {}) const;

    GridTableModel m_gridModel;
    DatagridSearchBar m_gridSearchBar;
    bool m_IS_DETAIL_VIEW_ENABLED = false;
    bool m_IS_DDL_ENABLED = false;
    bool m_IS_INSERT_STATEMENT_ENABLED = false;
    ornavel::Document m_SELECTED_ACTION = ornavel::Document::createEmpty();
    /// What the shown rows are of, and a reload of those same rows under way.
    QPair<QString, QString> m_shownOf;
    QPair<QString, QString> m_loading;
    bool m_reloading = false;
    QDateTime m_rowsAt;
};
