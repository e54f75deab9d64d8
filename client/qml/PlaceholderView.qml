import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property PlaceholderScreen screen

    objectName: "PlaceholderView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: root.screen.title
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("This screen is not available yet.")
            opacity: 0.7
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
