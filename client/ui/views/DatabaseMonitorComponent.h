#pragma once

#include "ui/components/GridTableModel.h"
#include "ui/views/TabbedScreenComponent.h"
#include "vo/GridColumn.h"

#include <Document.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>

/// The database monitor: one tab per server-defined monitor screen, the selected screen's rows in
/// a grid, and the monitor detail view for a selected row where the screen allows it. Beyond
/// that, a refresh of the selected tab and an optional auto-refresh that plots the tab's row
/// count (for sessions: the active ones) over the last minutes.
class DatabaseMonitorComponent : public TabbedScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(DatabaseMonitorComponent)
    Q_PROPERTY(bool detailViewEnabled READ IS_DETAIL_VIEW_ENABLED NOTIFY IS_DETAIL_VIEW_ENABLEDChanged)
    Q_PROPERTY(GridTableModel *gridModel READ gridModel CONSTANT)
    Q_PROPERTY(bool autoRefresh READ autoRefresh WRITE setAutoRefresh NOTIFY autoRefreshChanged)
    Q_PROPERTY(int refreshIntervalMs READ refreshIntervalMs NOTIFY refreshIntervalChanged)
    Q_PROPERTY(QVariantList historyPoints READ historyPoints NOTIFY historyChanged)
    Q_PROPERTY(int historyMaximum READ historyMaximum NOTIFY historyChanged)
    Q_PROPERTY(int historyLatest READ historyLatest NOTIFY historyChanged)
    Q_PROPERTY(QString historyCaption READ historyCaption NOTIFY historyChanged)
    /// The server's actions for the selected tab's rows, once asked for (openActions()).
    Q_PROPERTY(QStringList actionNames READ actionNames NOTIFY actionsChanged)
    /// A row of a tab whose rows are objects of a type is selected: its actions may be asked for.
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY actionsChanged)

public:
    /// How long the chart looks back; a younger history fills at least a minute of its width.
    static constexpr int HISTORY_WINDOW_MS = 5 * 60 * 1000;
    static constexpr int HISTORY_MIN_SPAN_MS = 60 * 1000;
    static constexpr int DEFAULT_REFRESH_INTERVAL_MS = 5000;

    DatabaseMonitorComponent(const ScreenFlag &flag, QObject *parent);
    ~DatabaseMonitorComponent() override;

    [[nodiscard]] ornavel::Document DB_MONITOR_HEADER_RESULT() const { return m_DB_MONITOR_HEADER_RESULT; }
    /// After a vertical conversion, the converted document.
    [[nodiscard]] ornavel::Document DB_MONITOR_DATA_RESULT() const { return m_DB_MONITOR_DATA_RESULT; }
    [[nodiscard]] ornavel::DocumentList DB_MONITOR_HEADERS() const { return headers(); }
    [[nodiscard]] ornavel::DocumentList DB_MONITOR_DATA() const { return m_DB_MONITOR_DATA; }
    [[nodiscard]] GridColumnList DB_MONITOR_GRID_COLLUMNS() const { return m_DB_MONITOR_GRID_COLLUMNS; }
    [[nodiscard]] bool IS_DETAIL_VIEW_ENABLED() const { return m_IS_DETAIL_VIEW_ENABLED; }
    /// grdDBMonitorData's rows, columns and selection.
    [[nodiscard]] GridTableModel *gridModel() { return &m_gridModel; }
    /// The grid's selected position, -1 for none.
    [[nodiscard]] int selectedRow() const { return m_gridModel.selectedRow(); }
    [[nodiscard]] int rowCount() const { return m_DB_MONITOR_DATA.size(); }

    /// Opens the screen: empties the screen's copies, observes the model's two fields (applying
    /// what they hold) and, when fetch is true, requests the selected tab's data once laid out.
    void Show(bool fetch);
    /// Shown without a fetch: the rows it holds.
    void Show() override { Show(false); }
    /// What the last Show was asked: fresh data (true) or the rows held (false).
    [[nodiscard]] bool fetchRequested() const { return m_fetch; }

    /// Selects a shown row of the grid as the user's tap does; -1 for none.
    Q_INVOKABLE void selectRow(int index);
    /// btnDetailsView: requests the detail view's tabs for the selected tab's object type.
    Q_INVOKABLE void openDetailView();
    /// btnRefresh: the selected tab's data again.
    Q_INVOKABLE void refresh();
    [[nodiscard]] QStringList actionNames() const;
    [[nodiscard]] bool actionsEnabled() const;
    /// btnMonitorActions: the selected tab's actions, asked for when they are not in yet;
    /// actionsReady() follows once they are there.
    Q_INVOKABLE void openActions();
    /// An action for the selected row: its statement is asked for, and the actions screen opens
    /// with it. Without a selected row, an error box and false.
    Q_INVOKABLE bool chooseAction(int index);
    /// btnBack: the database explorer.
    void back() override;

    [[nodiscard]] bool autoRefresh() const { return m_autoRefresh.isActive(); }
    /// Refreshes every refreshIntervalMs while the screen shows; leaving the screen switches it off.
    void setAutoRefresh(bool on);
    [[nodiscard]] int refreshIntervalMs() const { return m_autoRefresh.interval(); }
    void setRefreshIntervalMs(int ms);

    /// The chart's points while auto-refresh runs: x from 0 (the oldest time shown) to 1 (the
    /// latest sample), y the count divided by historyMaximum().
    [[nodiscard]] QVariantList historyPoints() const;
    /// historyPoints() in a plot of that size, y growing downwards, for the chart's polyline.
    [[nodiscard]] Q_INVOKABLE QList<QPointF> historyPath(qreal width, qreal height) const;
    [[nodiscard]] int historyMaximum() const;
    [[nodiscard]] int historyLatest() const { return m_history.isEmpty() ? 0 : m_history.last().count; }
    /// What the chart counts: "Active sessions" when rows carry a session state, else "Rows".
    [[nodiscard]] QString historyCaption() const { return m_historyCaption; }
    /// The clock the samples are taken by, in milliseconds; a steady clock unless a test sets one.
    void setHistoryClock(std::function<qint64()> now) { m_now = std::move(now); }
    /// The count plotted for a set of rows: rows whose state cell says "active" when the rows have
    /// a state cell, otherwise all rows.
    [[nodiscard]] static int plottedCount(const ornavel::DocumentList &rows, bool *countsStates = nullptr);

Q_SIGNALS:
    void IS_DETAIL_VIEW_ENABLEDChanged();
    void dataChanged();
    void autoRefreshChanged();
    void refreshIntervalChanged();
    void historyChanged();
    void actionsChanged();
    /// The actions asked for have come: the list can open.
    void actionsReady();

protected:
    void requestData() override;
    void tabChangedByUser() override;

private:
    void applyHeader(const ornavel::Document &document);
    void applyData(const ornavel::Document &document);
    void setDetailViewEnabled(bool enabled);
    /// The grid's selection changed by the user's hand.
    void gridSelectionChanged();
    /// The grid's content and selection change while the screen, not the user, does it.
    void showRows();
    /// The detail rule: a tab that allows the detail view, rows, and a selected row.
    void updateDetailViewEnabled();
    /// The row the user chose, found again among new rows: the same element, or the row of the
    /// same session after a refresh; none when it is gone.
    [[nodiscard]] ornavel::Document findRememberedRow() const;
    void forgetRememberedRow();
    void autoRefreshTick();
    /// A refresh of the rows shown failed: they stay, with a note of when and why.
    void noteFailure();
    void recordHistory();
    void clearHistory();
    /// The selected tab's "@ObjectTypeName": what its rows are.
    [[nodiscard]] QString tabObjectType() const;

    ornavel::Document m_DB_MONITOR_HEADER_RESULT;
    ornavel::Document m_DB_MONITOR_DATA_RESULT;
    ornavel::DocumentList m_DB_MONITOR_DATA;
    GridColumnList m_DB_MONITOR_GRID_COLLUMNS = GridColumnList::createEmpty();
    bool m_IS_DETAIL_VIEW_ENABLED = false;
    GridTableModel m_gridModel;
    /// Set while the screen itself replaces the grid's rows or selection.
    bool m_updatingGrid = false;
    bool m_observing = false;
    bool m_fetch = false;
    ornavel::Document m_rememberedRow;
    QString m_rememberedSid;
    /// The user's sort of this tab's rows, kept across refreshes.
    int m_rememberedSortColumn = -1;
    bool m_rememberedSortDescending = false;

    struct Sample
    {
        qint64 atMs;
        int count;
    };
    QTimer m_autoRefresh;
    /// An auto-refresh request is out and no rows have come back since.
    bool m_awaitingAutoRefresh = false;
    /// A refresh of the shown tab is out: its rows stay until new ones come.
    bool m_refreshing = false;
    QDateTime m_rowsAt;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    QList<Sample> m_history;
    QString m_historyCaption;
    bool m_actionsAsked = false;
};
