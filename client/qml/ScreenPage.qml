import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The frame of every full-size screen: a toolbar with an optional back button, the title and the
// screen's actions. It fills the main container and is shown while the screen's flag is set.
Page {
    id: root

    property bool shown: false
    property bool showBack: false
    property alias actions: actionRow.data

    signal backClicked()

    anchors.fill: parent
    visible: shown
    enabled: shown

    header: ToolBar {
        objectName: "toolbar"
        Material.foreground: "white"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: root.showBack ? 4 : 16
            anchors.rightMargin: 4
            spacing: 4

            ToolbarButton {
                objectName: "btnBack"
                visible: root.showBack
                family: "back"
                text: qsTr("Back")
                onClicked: root.backClicked()
            }

            Label {
                objectName: "lblScreenTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Row {
                id: actionRow
                spacing: 0
            }
        }
    }
}
