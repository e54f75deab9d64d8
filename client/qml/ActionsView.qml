pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property ActionsComponent screen
    readonly property bool sideBySide: width > height ? width >= 560 : width >= 900

    objectName: "ActionsView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    GridLayout {
        anchors.fill: parent
        anchors.margins: 12
        columns: root.sideBySide && root.screen.showQuery ? 2 : 1
        columnSpacing: 16
        rowSpacing: 8

        ColumnLayout {
            visible: root.screen.showQuery
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 1
            spacing: 6

            Label {
                objectName: "lblInputQuery"
                text: qsTr("Statement")
                font.weight: Font.Medium
                Accessible.name: text
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 72

                // What is sent is always rebuilt from the server's statement, so it is not edited here.
                TextArea {
                    id: txtActionsQuery
                    objectName: "txtActionsQuery"
                    text: root.screen.QUERY_RESULT
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: root.screen.fixedFontFamily
                    font.pixelSize: 14
                    padding: 8
                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.width: txtActionsQuery.activeFocus ? 2 : 1
                        border.color: txtActionsQuery.activeFocus ? txtActionsQuery.Material.accentColor : txtActionsQuery.Material.dividerColor
                    }
                    Accessible.name: qsTr("Statement")
                }
            }

            SqlHighlighting {
                textDocument: txtActionsQuery.textDocument
                dark: root.Material.theme === Material.Dark
            }

            ColumnLayout {
                objectName: "vgrpInputForQuery"
                visible: root.screen.showInputGroup
                Layout.fillWidth: true
                spacing: 4

                Label {
                    objectName: "lblInputParmLable"
                    text: root.screen.currentLabel
                    font.weight: Font.Medium
                    Accessible.name: text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    TextField {
                        objectName: "txtInputParmValue"
                        Layout.fillWidth: true
                        implicitHeight: 48
                        text: root.screen.inputValue
                        selectByMouse: true
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        Accessible.name: root.screen.currentLabel
                        onTextEdited: root.screen.inputValue = text
                        onAccepted: root.screen.applyInput()
                    }
                    Button {
                        objectName: "btnRefreshActionsQuery"
                        implicitHeight: 48
                        text: qsTr("Apply")
                        Accessible.name: qsTr("Apply the new name")
                        Accessible.onPressAction: clicked()
                        onClicked: root.screen.applyInput()
                    }
                }
            }

            Button {
                objectName: "btnExecuteActionsQuery"
                visible: root.screen.showExecute
                Layout.alignment: Qt.AlignRight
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

        OutcomePane {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 1
            caption: qsTr("Outcome")
            text: root.screen.RESULT_DATA_TEXT
            textName: "txtActionsQueryResult"
            showText: root.screen.showOutcomeText
            showGrid: root.screen.showOutcomeGrid
            gridModel: root.screen.gridModel
            fontFamily: root.screen.fixedFontFamily
        }
    }
}
