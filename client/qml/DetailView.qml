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

    Connections {
        target: root.screen
        function onHeaderScrollReset(): void {
            headerscroller.contentX = 0
            headerscroller.contentY = 0
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: headerscroller
            objectName: "headerscroller"
            Layout.fillWidth: true
            implicitHeight: tbDetailsViewHeaders.implicitHeight
            contentWidth: tbDetailsViewHeaders.implicitWidth
            contentHeight: tbDetailsViewHeaders.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            visible: tbDetailsViewHeaders.count > 0

            ScrollIndicator.horizontal: ScrollIndicator {}

            onWidthChanged: showCurrentTab()

            // A tab chosen off-screen (or selected by the screen) scrolls into view.
            function showCurrentTab(): void {
                const tab = tbDetailsViewHeaders.itemAt(tbDetailsViewHeaders.currentIndex)
                if (!tab)
                    return
                if (tab.x < contentX)
                    contentX = tab.x
                else if (tab.x + tab.width > contentX + width)
                    contentX = Math.min(tab.x + tab.width - width, contentWidth - width)
            }

            TabBar {
                id: tbDetailsViewHeaders
                objectName: "tbDetailsViewHeaders"
                width: Math.max(implicitWidth, headerscroller.width)
                currentIndex: root.screen.selectedTab
                Accessible.name: qsTr("Detail screens")
                onCurrentIndexChanged: {
                    root.screen.selectTab(currentIndex)
                    showTabTimer.start()
                }

                // After the tab strip has laid out the new current tab.
                Timer {
                    id: showTabTimer
                    interval: 0
                    onTriggered: headerscroller.showCurrentTab()
                }

                Repeater {
                    model: root.screen.tabCaptions
                    delegate: TabButton {
                        required property string modelData
                        required property int index
                        objectName: "tab" + index
                        text: modelData
                        width: implicitWidth
                        implicitHeight: 48
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                    }
                }
            }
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

        CustomDataGrid {
            objectName: "grdDetailsView"
            visible: root.screen.currentState === "RESULT_IS_GRID"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            model: root.screen.gridModel
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("Details")
        }
    }
}
