#pragma once

#include "ui/components/GridTableModel.h"
#include "ui/views/ResultScreen.h"
#include "ui/views/TabbedScreenComponent.h"
#include "vo/GridColumn.h"

#include <Document.h>

#include <QString>

/// The tabbed detail view of the explorer's selected row: one tab per server-defined detail
/// screen, and the selected tab's content as text or as a grid.
class DetailViewComponent : public TabbedScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DetailViewComponent)
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(QString RESULT_TYPE READ RESULT_TYPE NOTIFY dataApplied)
    Q_PROPERTY(QString DETAILS_VIEW_TEXT_DATA READ DETAILS_VIEW_TEXT_DATA NOTIFY dataApplied)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY dataApplied)
    Q_PROPERTY(QString fixedFontFamily READ fixedFontFamily CONSTANT)
    Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)
    Q_PROPERTY(QString dataStatement READ dataStatement NOTIFY dataApplied)

public:
    // The same two view states as the other result screens.
    static inline const QString &RESULT_IS_TEXT = ResultScreen::RESULT_IS_TEXT;
    static inline const QString &RESULT_IS_GRID = ResultScreen::RESULT_IS_GRID;

    DetailViewComponent(const ScreenFlag &flag, QObject *parent);
    ~DetailViewComponent() override;

    [[nodiscard]] QString currentState() const { return m_currentState; }
    [[nodiscard]] QString RESULT_TYPE() const { return m_RESULT_TYPE; }
    [[nodiscard]] QString DETAILS_VIEW_TEXT_DATA() const { return m_DETAILS_VIEW_TEXT_DATA; }
    [[nodiscard]] ornavel::Document DETAIL_VIEW_HEADER_RESULT() const { return m_DETAIL_VIEW_HEADER_RESULT; }
    /// After a vertical conversion, the converted document.
    [[nodiscard]] ornavel::Document DETAIL_VIEW_DATA_RESULT() const { return m_DETAIL_VIEW_DATA_RESULT; }
    [[nodiscard]] ornavel::DocumentList DETAILS_VIEW_HEADERS() const { return headers(); }
    [[nodiscard]] GridColumnList DETAILS_VIEW_GRID_COLLUMNS() const { return m_DETAILS_VIEW_GRID_COLLUMNS; }
    [[nodiscard]] ornavel::DocumentList DETAILS_VIEW_XML_DATA() const { return m_DETAILS_VIEW_XML_DATA; }
    [[nodiscard]] int rowCount() const { return m_DETAILS_VIEW_XML_DATA.size(); }
    /// The rows and columns of grdDetailsView.
    [[nodiscard]] GridTableModel *gridModel() { return &m_gridModel; }
    [[nodiscard]] static QString fixedFontFamily() { return ResultScreen::fixedFontFamily(); }

    /// Starts observing the model's two results, then asks for the selected tab's data once the
    /// screen has been laid out.
    void Show() override;
    /// btnBack: the explorer, which keeps its data.
    void back() override;
    /// On the data tab, the statement that reads all the object's rows, for the SQL editor:
    /// SELECT * FROM "schema"."name"; "" on any other tab.
    [[nodiscard]] QString dataStatement() const;
    /// btnOpenInSqlEditor: the SQL editor with that statement, to page through with LIMIT/OFFSET.
    Q_INVOKABLE void openInSqlEditor();

Q_SIGNALS:
    void currentStateChanged();
    void dataApplied();

protected:
    void requestData() override;

private:
    void readHeader();
    void readData();
    void applyData(const ornavel::Document &document);
    void setCurrentState(const QString &state);

    QString m_currentState = RESULT_IS_TEXT;
    ornavel::Document m_DETAIL_VIEW_HEADER_RESULT;
    ornavel::Document m_DETAIL_VIEW_DATA_RESULT;
    QString m_RESULT_TYPE;
    QString m_DETAILS_VIEW_TEXT_DATA;
    GridColumnList m_DETAILS_VIEW_GRID_COLLUMNS = GridColumnList::createEmpty();
    ornavel::DocumentList m_DETAILS_VIEW_XML_DATA;
    GridTableModel m_gridModel;
    bool m_observing = false;
};
