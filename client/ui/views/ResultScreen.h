#pragma once

#include "ui/components/GridTableModel.h"
#include "ui/views/ScreenComponent.h"
#include "vo/GridColumn.h"

#include <Document.h>

#include <QString>

/// A screen that shows a statement's outcome either as text or as a grid, switched by its view
/// state: the actions screen and the SQL editor. It holds the outcome and applies execution
/// replies the same way for both.
class ResultScreen : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ResultScreen)
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(QString RESULT_DATA_TEXT READ RESULT_DATA_TEXT NOTIFY RESULT_DATA_TEXTChanged)
    Q_PROPERTY(QString strResultType READ strResultType NOTIFY strResultTypeChanged)
    Q_PROPERTY(int resultRowCount READ resultRowCount NOTIFY resultGridChanged)
    Q_PROPERTY(int resultColumnCount READ resultColumnCount NOTIFY resultGridChanged)
    Q_PROPERTY(QString fixedFontFamily READ fixedFontFamily CONSTANT)
    Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)

public:
    static inline const QString RESULT_IS_TEXT = QStringLiteral("RESULT_IS_TEXT");
    static inline const QString RESULT_IS_GRID = QStringLiteral("RESULT_IS_GRID");

    ~ResultScreen() override;

    [[nodiscard]] QString currentState() const { return m_currentState; }
    [[nodiscard]] QString RESULT_DATA_TEXT() const { return m_RESULT_DATA_TEXT; }
    [[nodiscard]] QString strResultType() const { return m_strResultType; }
    /// The outcome grid's rows (none when emptied) and columns.
    [[nodiscard]] ornavel::DocumentList RESULT_DATA_GRID() const { return m_RESULT_DATA_GRID; }
    [[nodiscard]] GridColumnList RESULT_GRID_COLLUMNS() const { return m_RESULT_GRID_COLLUMNS; }
    [[nodiscard]] int resultRowCount() const { return m_gridModel.totalRowCount(); }
    /// A grid outcome is shown (rows or only headers), not emptied.
    [[nodiscard]] bool hasResultGrid() const { return !m_RESULT_DATA_GRID.isNone() || m_resultStore; }
    [[nodiscard]] int resultColumnCount() const { return m_RESULT_GRID_COLLUMNS.size(); }
    /// The outcome grid's rows and columns, for grdQueryResult.
    [[nodiscard]] GridTableModel *gridModel() { return &m_gridModel; }
    /// The cells the grid shows.
    [[nodiscard]] const std::shared_ptr<const GridStore> &shownStore() const { return m_gridModel.store(); }
    /// The platform's monospaced font family, for SQL text.
    [[nodiscard]] static QString fixedFontFamily();

Q_SIGNALS:
    void currentStateChanged();
    void RESULT_DATA_TEXTChanged();
    void strResultTypeChanged();
    void resultGridChanged();

protected:
    ResultScreen(const ScreenFlag &visibilityFlag, const QString &initialState, const QString &title,
                 QObject *parent);

    void setCurrentState(const QString &state);
    void setResultText(const QString &text);
    void setStrResultType(const QString &type);
    void setResultGrid(const ornavel::DocumentList &rows, const GridColumnList &columns);
    /// The outcome grid from stored cells; RESULT_DATA_GRID() is then none.
    void setResultTable(const std::shared_ptr<const GridStore> &store, const GridColumnList &columns,
                        const QString &truncated, const QString &rowEstimate);
    /// No rows, no columns, no text; the view state stays.
    void clearOutcome();
    /// The reply of an executed statement: "string" shows its text as received, "xml" its rows
    /// (never turned vertical), any other type switches to the grid and leaves it as it was.
    void applyExecutionReply(const ornavel::Document &document);

private:
    QString m_currentState;
    QString m_RESULT_DATA_TEXT;
    QString m_strResultType;
    ornavel::DocumentList m_RESULT_DATA_GRID;
    std::shared_ptr<const GridStore> m_resultStore;
    GridColumnList m_RESULT_GRID_COLLUMNS = GridColumnList::createEmpty();
    GridTableModel m_gridModel;
};
