pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property DetailViewComponent screen

    objectName: "DetailView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScreenTabStrip {
            Layout.fillWidth: true
            screen: root.screen
            tabsDescription: qsTr("Detail screens")
            tabBarName: "tbDetailsViewHeaders"
        }

        ScrollView {
            visible: root.screen.currentState === "RESULT_IS_TEXT"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12

            TextArea {
                objectName: "txtDetailsView"
                text: root.screen.DETAILS_VIEW_TEXT_DATA
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: root.screen.fixedFontFamily
                font.pixelSize: 14
                background: null
                Accessible.name: qsTr("Details")
            }
        }

        RowLayout {
            visible: root.screen.currentState === "RESULT_IS_GRID"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Label {
                objectName: "lblRowCount"
                Layout.fillWidth: true
                text: root.screen.gridModel.rowCountText
                opacity: 0.75
                wrapMode: Text.WordWrap
                Accessible.name: text
            }
            Button {
                objectName: "btnOpenInSqlEditor"
                visible: root.screen.dataStatement.length > 0
                flat: true
                text: qsTr("Open in SQL editor")
                onClicked: root.screen.openInSqlEditor()
                Accessible.name: qsTr("Open the rows in the SQL editor")
                Accessible.onPressAction: clicked()
            }
        }

        CustomDataGrid {
            objectName: "grdDetailsView"
            visible: root.screen.currentState === "RESULT_IS_GRID"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            Layout.topMargin: 4
            model: root.screen.gridModel
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("Details")
        }
    }
}
