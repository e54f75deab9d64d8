pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property SQLEditorComponent screen
    // Landscape and wide screens put the query beside its outcome; portrait stacks them, sharing
    // the height.
    readonly property bool sideBySide: width > height ? width >= 560 : width >= 900
    readonly property bool canExport: screen.currentState === "RESULT_IS_GRID" && screen.gridModel.headers.length > 0

    objectName: "SQLEditorView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    actions: [
        ToolbarButton {
            id: btnHistory
            objectName: "btnHistory"
            text: qsTr("History")
            enabled: !root.screen.running
            onClicked: historyPanel.open()
        }
    ]

    onShownChanged: {
        if (shown)
            focusTimer.start()
    }

    // Once the shown screen has been laid out, the query takes the keyboard.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: txtQuery.forceActiveFocus()
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.shown
        onActivated: root.screen.execute()
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.shown && root.screen.running
        onActivated: root.screen.cancel()
    }
    Shortcut {
        sequence: "Ctrl+L"
        enabled: root.shown && !root.screen.running
        onActivated: root.screen.clear()
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 12
        columns: root.sideBySide ? 2 : 1
        columnSpacing: 16
        rowSpacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 1
            spacing: 6

            Label {
                objectName: "lblInputQuery"
                text: qsTr("SQL")
                font.weight: Font.Medium
                Accessible.name: qsTr("SQL query")
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 96

                TextArea {
                    id: txtQuery
                    objectName: "txtQuery"
                    text: root.screen.queryText
                    font.family: root.screen.fixedFontFamily
                    font.pixelSize: 14
                    padding: 8
                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.width: txtQuery.activeFocus ? 2 : 1
                        border.color: txtQuery.activeFocus ? txtQuery.Material.accentColor : txtQuery.Material.dividerColor
                    }
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    placeholderText: qsTr("SELECT * FROM ...;")
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    // A phone's keyboard offers to run a finished statement.
                    EnterKey.type: root.screen.phoneKeyboard && text.trim().endsWith(";") ? Qt.EnterKeyGo : Qt.EnterKeyDefault
                    Accessible.name: qsTr("SQL query")
                    Keys.onReturnPressed: event => event.accepted = root.screen.actionKey(cursorPosition)
                    Keys.onEnterPressed: event => event.accepted = root.screen.actionKey(cursorPosition)
                    onTextChanged: {
                        if (text !== root.screen.queryText)
                            root.screen.queryText = text
                    }
                }
            }

            SqlHighlighting {
                textDocument: txtQuery.textDocument
                dark: root.Material.theme === Material.Dark
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Button {
                    objectName: "btnClear"
                    implicitHeight: 48
                    text: qsTr("Clear")
                    flat: true
                    enabled: !root.screen.running
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: root.screen.clear()
                }
                Button {
                    objectName: "btnExportCsv"
                    implicitHeight: 48
                    text: qsTr("Save CSV")
                    flat: true
                    enabled: root.canExport && !root.screen.running
                    Accessible.name: qsTr("Save the result as CSV")
                    Accessible.onPressAction: clicked()
                    onClicked: csvDialog.open()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "btnExecuteQuery"
                    implicitHeight: 48
                    Layout.minimumWidth: 96
                    text: qsTr("Execute")
                    enabled: !root.screen.running
                    Material.background: Material.accentColor
                    Material.foreground: Material.theme === Material.Dark ? "#00201c" : "white"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: root.screen.execute()
                }
            }
        }

        OutcomePane {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 1
            caption: qsTr("Outcome")
            text: root.screen.RESULT_DATA_TEXT
            showText: root.screen.currentState === "RESULT_IS_TEXT"
            showGrid: root.screen.currentState === "RESULT_IS_GRID"
            gridModel: root.screen.gridModel
            fontFamily: root.screen.fixedFontFamily
            status: root.screen.statusText
            running: root.screen.running
            progress: root.screen.receivedFraction
            errorText: root.screen.errorText
            outcomes: root.screen.outcomes
            showOutcomes: root.screen.showOutcomeList
            emptyGridText: qsTr("0 rows")
            textPlaceholder: root.screen.cancelled ? root.screen.statusText : qsTr("No outcome yet")
            canExport: root.canExport
            canCancel: root.screen.running && ORNAVELMODEL.busyShadeLifted
            onCancelRequested: root.screen.cancel()
            onOutcomeOpened: index => root.screen.openOutcome(index)
            onExportRequested: csvDialog.open()
        }
    }

    FileDialog {
        id: csvDialog
        objectName: "csvDialog"
        // The screen is made before it joins the window; the dialog needs that window.
        parentWindow: root.Window.window
        title: qsTr("Save the result as CSV")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: [qsTr("CSV files (*.csv)")]
        selectedFile: root.screen.csvFileName
        onAccepted: {
            const problem = root.screen.exportCsv(selectedFile)
            if (problem.length > 0)
                exportProblem.open()
            exportProblem.text = problem
        }
    }

    Dialog {
        id: exportProblem
        objectName: "exportProblem"
        property string text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 480)
        title: qsTr("Not saved")
        modal: true
        standardButtons: Dialog.Ok
        contentItem: Label {
            text: exportProblem.text
            wrapMode: Text.Wrap
        }
    }

    // Above the busy shade while a statement runs: the time so far and the way out. Once rows
    // arrive the shade steps aside and the outcome's status line offers Cancel instead.
    Popup {
        id: runningCard
        objectName: "runningCard"
        parent: Overlay.overlay
        visible: root.shown && root.screen.running && !ORNAVELMODEL.busyShadeLifted
        modal: false
        closePolicy: Popup.NoAutoClose
        // Gone the moment rows show, not fading over them.
        exit: null
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height / 2 + 48 : 0
        padding: 12

        contentItem: RowLayout {
            spacing: 12
            Label {
                objectName: "lblRunning"
                text: root.screen.statusText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Button {
                objectName: "btnCancel"
                text: qsTr("Cancel")
                highlighted: true
                Accessible.name: qsTr("Cancel the statement")
                Accessible.onPressAction: clicked()
                onClicked: root.screen.cancel()
            }
        }
    }

    SqlHistoryPanel {
        id: historyPanel
        history: root.screen.historyModel
        fontFamily: root.screen.fixedFontFamily
        onChosen: index => {
            root.screen.recallHistory(index)
            historyPanel.close()
            txtQuery.forceActiveFocus()
        }
    }
}
