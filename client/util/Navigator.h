#pragma once

#include <QSharedPointer>
#include <QString>

#include <optional>

class ConnectionInfoVO;

/// What the connection list hands to the details screen: its state ("Create" or "Edit") and the
/// profile to edit. Passed through the navigator unchanged.
struct ConnectionDetailsRequest
{
    QString currentState;
    QSharedPointer<ConnectionInfoVO> connectionvo;
};

/// The one screen navigator: every change of screen goes through one of these operations. The
/// shell implements it; `Utilities` reaches it through a pointer set once at start-up.
class Navigator
{
public:
    virtual ~Navigator() = default;

    virtual void DisplayLoginDialog() = 0;
    virtual void DisplaySettingsDialog() = 0;
    virtual void DisplayConnectionsDialog() = 0;
    virtual void
    DisplayConnectionDetailsDialog(const std::optional<ConnectionDetailsRequest> &request = std::nullopt) = 0;
    virtual void DisplayDatabaseExplorerView() = 0;
    virtual void DisplayDDLView() = 0;
    virtual void DisplayGeneratedInsertStatementView() = 0;
    virtual void DisplayDetailView() = 0;
    virtual void DisplayActionsView() = 0;
    virtual void DisplaySQLEditorView() = 0;
    /// true: the monitor requests fresh data once shown; false: it shows what it holds.
    virtual void DisplayDbmonitorView(bool fetch) = 0;
    virtual void DisplayDbmonitorDetailView() = 0;

protected:
    Navigator() = default;
    Navigator(const Navigator &) = default;
    Navigator &operator=(const Navigator &) = default;
};
