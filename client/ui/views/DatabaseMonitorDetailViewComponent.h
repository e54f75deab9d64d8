#pragma once

#include "ui/components/GridTableModel.h"
#include "ui/views/TabbedScreenComponent.h"
#include "vo/GridColumn.h"

#include <Document.h>

/// The monitor detail view: for the row selected in the monitor (typically a session), one tab
/// per server-defined detail screen and the selected screen's rows in a grid.
class DatabaseMonitorDetailViewComponent : public TabbedScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseMonitorDetailViewComponent)
    Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)

public:
    DatabaseMonitorDetailViewComponent(const ScreenFlag &flag, QObject *parent);
    ~DatabaseMonitorDetailViewComponent() override;

    [[nodiscard]] ornavel::Document DB_MONITOR_DETAIL_VIEW_HEADER_RESULT() const
    {
        return m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT;
    }
    /// After a vertical conversion, the converted document.
    [[nodiscard]] ornavel::Document DB_MONITOR_DETAIL_VIEW_DATA_RESULT() const
    {
        return m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT;
    }
    [[nodiscard]] ornavel::DocumentList DETAILS_VIEW_HEADERS() const { return headers(); }
    [[nodiscard]] QString RESULT_TYPE() const { return m_RESULT_TYPE; }
    [[nodiscard]] ornavel::DocumentList DETAILS_VIEW_XML_DATA() const { return m_DETAILS_VIEW_XML_DATA; }
    [[nodiscard]] GridColumnList DETAILS_VIEW_GRID_COLLUMNS() const { return m_DETAILS_VIEW_GRID_COLLUMNS; }
    [[nodiscard]] int rowCount() const { return m_DETAILS_VIEW_XML_DATA.size(); }
    /// grdDetailsView's rows and columns.
    [[nodiscard]] GridTableModel *gridModel() { return &m_gridModel; }

    /// Observes the model's two fields (applying what they hold) and requests the selected tab's
    /// data once laid out.
    void Show() override;
    /// btnBack: the monitor again, with the rows it holds and no request.
    void back() override;

protected:
    void requestData() override;

private:
    void applyHeader(const ornavel::Document &document);
    void applyData(const ornavel::Document &document);

    ornavel::Document m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT;
    ornavel::Document m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT;
    QString m_RESULT_TYPE;
    ornavel::DocumentList m_DETAILS_VIEW_XML_DATA;
    GridColumnList m_DETAILS_VIEW_GRID_COLLUMNS = GridColumnList::createEmpty();
    GridTableModel m_gridModel;
    bool m_observing = false;
};
