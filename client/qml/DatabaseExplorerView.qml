pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The database explorer: three choosers for schema, category and object type, the row buttons
// and the action chooser, the search bar, the grid and its row count.
ScreenPage {
    id: root

    required property DatabaseExplorerComponent screen
    readonly property GridTableModel grid: screen.gridModel
    readonly property bool narrow: width < 600

    objectName: "DatabaseExplorerView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    function nameAt(names: var, index: int, fallback: string): string {
        return index >= 0 && index < names.length && names[index].length > 0 ? names[index] : fallback
    }

    actions: [
        ToolbarButton {
            objectName: "btnSQLEdiotor"
            text: qsTr("SQL")
            onClicked: root.screen.openSQLEditor()
            Accessible.name: qsTr("SQL editor")
        },
        ToolbarButton {
            objectName: "btnDBMonitor"
            text: qsTr("Monitor")
            onClicked: root.screen.openDBMonitor()
            Accessible.name: qsTr("Database monitor")
        },
        ToolbarButton {
            objectName: "btnLogOut"
            family: "logout"
            text: qsTr("Log out")
            onClicked: root.screen.logout()
        }
    ]

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        GridLayout {
            Layout.fillWidth: true
            columns: root.narrow ? 2 : 3
            columnSpacing: 8
            rowSpacing: 0

            ChooserButton {
                id: btnAllSchemaCalloutButton
                objectName: "btnAllSchemaCalloutButton"
                listName: "lstAllSchemas"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.columnSpan: root.narrow ? 2 : 1
                label: qsTr("Schema: %1").arg(root.nameAt(entries, selectedIndex, qsTr("none")))
                entries: root.screen.schemaNames
                selectedIndex: root.screen.selectedSchemaIndex
                onChosen: index => {
                    if (root.screen.chooseSchema(index))
                        btnAllSchemaCalloutButton.accept(index)
                }
            }
            ChooserButton {
                id: btnSchemaSysCalloutButton
                objectName: "btnSchemaSysCalloutButton"
                listName: "lstSchemaSysOption"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Category: %1").arg(root.nameAt(entries, selectedIndex, qsTr("none")))
                entries: root.screen.categoryNames
                selectedIndex: root.screen.selectedCategoryIndex
                onChosen: index => {
                    if (root.screen.chooseCategory(index))
                        btnSchemaSysCalloutButton.accept(index)
                }
            }
            ChooserButton {
                id: btnSelectedSchemaObjectsCalloutButton
                objectName: "btnSelectedSchemaObjectsCalloutButton"
                listName: "lstSelectedSchemaObjects"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Type: %1").arg(root.nameAt(entries, selectedIndex, qsTr("none")))
                entries: root.screen.objectTypeNames
                selectedIndex: root.screen.selectedObjectTypeIndex
                onChosen: index => {
                    if (root.screen.chooseObjectType(index))
                        btnSelectedSchemaObjectsCalloutButton.accept(index)
                }
            }
        }

        // Wide screens put the row buttons and the search bar on one line, so a landscape phone
        // keeps room for the rows.
        GridLayout {
            Layout.fillWidth: true
            columns: root.narrow ? 1 : 2
            columnSpacing: 12
            rowSpacing: 6

        Flow {
            Layout.fillWidth: root.narrow
            Layout.preferredWidth: root.narrow ? -1 : implicitWidth
            spacing: 6

            Button {
                objectName: "btnDetailsView"
                text: qsTr("Details")
                enabled: root.screen.IS_DETAIL_VIEW_ENABLED
                onClicked: root.screen.openDetailsView()
                Accessible.name: qsTr("Detail view")
                Accessible.onPressAction: clicked()
            }
            Button {
                objectName: "btnDDL"
                text: qsTr("DDL")
                enabled: root.screen.IS_DDL_ENABLED
                onClicked: root.screen.openDDL()
                Accessible.name: qsTr("Show DDL")
                Accessible.onPressAction: clicked()
            }
            Button {
                objectName: "btnGenerateInsertStatement"
                text: qsTr("Insert")
                enabled: root.screen.IS_INSERT_STATEMENT_ENABLED
                onClicked: root.screen.openInsertStatement()
                Accessible.name: qsTr("Generate INSERT statement")
                Accessible.onPressAction: clicked()
            }
            ChooserButton {
                id: btnActionsCalloutButton
                objectName: "btnActionsCalloutButton"
                listName: "lstActions"
                label: qsTr("Actions")
                enabled: entries.length > 0
                entries: root.screen.actionNames
                clearSelectionOnOpen: true
                onChosen: index => {
                    if (root.screen.chooseAction(index))
                        btnActionsCalloutButton.accept(index)
                }
            }
        }

        GridSearchBarView {
            objectName: "gridSearchBar"
            Layout.fillWidth: true
            bar: root.screen.gridSearchBar
        }
        }

        CustomDataGrid {
            id: grdDisplay
            objectName: "grdDisplay"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: root.grid
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("Objects")
            // A double tap opens the row's detail view where its object type has one.
            onRowActivated: row => {
                if (root.screen.IS_DETAIL_VIEW_ENABLED)
                    root.screen.openDetailsView()
            }
            rowActions: [
                Action {
                    text: qsTr("Detail view")
                    enabled: root.screen.IS_DETAIL_VIEW_ENABLED
                    onTriggered: root.screen.openDetailsView()
                },
                Action {
                    text: qsTr("DDL")
                    enabled: root.screen.IS_DDL_ENABLED
                    onTriggered: root.screen.openDDL()
                },
                Action {
                    text: qsTr("INSERT statement")
                    enabled: root.screen.IS_INSERT_STATEMENT_ENABLED
                    onTriggered: root.screen.openInsertStatement()
                }
            ]
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "lblRowCount"
                Layout.fillWidth: true
                text: root.grid.rowCountText
                opacity: 0.75
                // A phone has room for the count but not for the gateway's note beside it.
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Button {
                objectName: "btnCopyRows"
                flat: true
                text: qsTr("Copy rows")
                enabled: root.grid.shownRowCount > 0
                onClicked: root.screen.copyShownRows()
                Accessible.name: qsTr("Copy the shown rows")
                Accessible.onPressAction: clicked()
            }
        }
    }
}
