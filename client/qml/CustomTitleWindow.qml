import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// A titled panel: a title bar with the title and a close button, a content area, and an optional
// control bar below it.
Pane {
    id: root
    objectName: "CustomTitleWindow"

    property string title
    property bool showHeader: true
    property bool showCloseButton: true
    default property alias content: contentArea.data
    property alias controlBar: controlBarArea.data

    signal closeRequested()

    padding: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    background: Rectangle {
        radius: 12
        color: root.Material.theme === Material.Dark ? Qt.lighter(root.Material.backgroundColor, 1.35)
                                                     : root.Material.backgroundColor
        border.width: 1
        border.color: root.Material.dividerColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "titleBar"
            visible: root.showHeader
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: root.showCloseButton ? 4 : 20
            Layout.topMargin: 8
            Layout.minimumHeight: 48
            spacing: 0

            Label {
                objectName: "lblTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 18
                font.weight: Font.Medium
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            ToolButton {
                objectName: "btnClose"
                visible: root.showCloseButton
                implicitWidth: 48
                implicitHeight: 48
                icon.source: Icons.CloseIcon
                icon.width: 20
                icon.height: 20
                text: qsTr("Close")
                display: AbstractButton.IconOnly
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.closeRequested()
            }
        }

        ColumnLayout {
            id: contentArea
            Layout.fillWidth: true
            Layout.margins: 20
            Layout.topMargin: root.showHeader ? 4 : 20
            spacing: 8
        }

        RowLayout {
            id: controlBarArea
            objectName: "controlBar"
            visible: children.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            spacing: 8
        }
    }
}
