pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property DatabaseMonitorDetailViewComponent screen

    objectName: "DatabaseMonitorDetailView"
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

        CustomDataGrid {
            objectName: "grdDetailsView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: root.screen.gridModel
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("Session details")
        }
    }
}
