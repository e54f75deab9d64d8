pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property SQLEditorComponent screen
    // Landscape and wide screens put the query beside its outcome; portrait stacks them, sharing
    // the height.
    readonly property bool sideBySide: width > height ? width >= 560 : width >= 900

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
            enabled: root.screen.history.length > 0
            onClicked: historyMenu.open()

            Menu {
                id: historyMenu
                objectName: "historyMenu"
                y: btnHistory.height
                width: Math.min(root.width - 16, 420)

                Repeater {
                    model: root.screen.history
                    delegate: MenuItem {
                        required property string modelData
                        required property int index
                        objectName: "historyItem" + index
                        text: modelData.replace(/\s+/g, " ")
                        font.family: root.screen.fixedFontFamily
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: root.screen.recallHistory(index)
                    }
                }
            }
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
                    Accessible.name: qsTr("SQL query")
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
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: root.screen.clear()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "btnExecuteQuery"
                    implicitHeight: 48
                    Layout.minimumWidth: 96
                    text: qsTr("Execute")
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
        }
    }
}
