pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property DatabaseMonitorComponent screen

    objectName: "DatabaseMonitorView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    actions: [
        ToolbarButton {
            objectName: "btnRefresh"
            family: "refresh"
            text: qsTr("Refresh")
            onClicked: root.screen.refresh()
        },
        ToolbarButton {
            objectName: "btnDetailsView"
            text: qsTr("Details")
            enabled: root.screen.detailViewEnabled
            onClicked: root.screen.openDetailView()
        },
        // The server's actions on the selected row (end a session, cancel its query), fetched
        // when first asked for on a tab.
        ChooserButton {
            id: btnMonitorActions
            objectName: "btnMonitorActions"
            listName: "lstMonitorActions"
            label: qsTr("Actions")
            flat: true
            // As the bar's other text actions are written.
            font.capitalization: Font.AllUppercase
            disabledColor: Qt.rgba(Material.foreground.r, Material.foreground.g, Material.foreground.b, 0.62)
            enabled: root.screen.actionsEnabled
            entries: root.screen.actionNames
            clearSelectionOnOpen: true
            opensItself: false
            onClicked: {
                if (popup.opened)
                    popup.close();
                else
                    root.screen.openActions();
            }
            onChosen: index => {
                if (root.screen.chooseAction(index))
                    btnMonitorActions.accept(index)
            }
        }
    ]

    Connections {
        target: root.screen
        function onActionsReady(): void {
            btnMonitorActions.popup.open();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScreenTabStrip {
            Layout.fillWidth: true
            screen: root.screen
            tabsDescription: qsTr("Monitor screens")
            tabBarName: "tbDBMonitorHeaders"
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8

            Switch {
                objectName: "swAutoRefresh"
                text: qsTr("Auto-refresh every %1 s").arg(Math.round(root.screen.refreshIntervalMs / 1000))
                checked: root.screen.autoRefresh
                Accessible.name: text
                Accessible.onPressAction: root.screen.autoRefresh = !root.screen.autoRefresh
                onToggled: root.screen.autoRefresh = checked
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "lblRowCount"
                text: root.screen.gridModel.rowCountText
                opacity: 0.7
            }
        }

        RowCountChart {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            visible: root.screen.autoRefresh
            compact: root.height < 480
            screen: root.screen
        }

        CustomDataGrid {
            objectName: "grdDBMonitorData"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: root.screen.gridModel
            // A double tap opens the row's detail view where the tab has one.
            onRowActivated: row => {
                if (root.screen.detailViewEnabled)
                    root.screen.openDetailView()
            }
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("Monitored rows")
        }
    }
}
