pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// One row of the connection list (ConnectionsListRenderer): normal and hovered look the same,
// with the title and the short description; selected shows the full description in white on the
// highlight, with the #438BA7 outline.
Rectangle {
    id: root

    required property int index
    required property QtObject record
    property bool selected: false

    signal selectRequested()
    signal connectRequested()
    signal editRequested()
    signal removeRequested(Item button)

    readonly property color textColor: selected ? "#FFFFFF" : Material.foreground

    objectName: "connectionRow"
    implicitHeight: Math.max(72, content.implicitHeight + 20)
    radius: 10
    color: selected ? "#2A637A" : (Material.theme === Material.Dark ? Qt.lighter(Material.backgroundColor, 1.35)
                                                                    : Material.backgroundColor)
    border.width: selected ? 2 : 1
    border.color: selected ? "#438BA7" : Material.dividerColor

    Accessible.role: Accessible.ListItem
    Accessible.name: renderer.title
    Accessible.description: selected ? renderer.fullDescription : renderer.shortDescription
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: root.selectRequested()

    ConnectionsListRenderer {
        id: renderer
        record: root.record
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.selectRequested()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 4

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Label {
                    objectName: "lblTitle"
                    Layout.fillWidth: true
                    text: renderer.title
                    color: root.textColor
                    font.pixelSize: 17
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "lblDatabaseType"
                    visible: renderer.databaseType.length > 0
                    text: renderer.databaseType
                    color: root.selected ? "#FFFFFF" : root.Material.accentColor
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: root.selected ? "#FFFFFF" : root.Material.accentColor
                    }
                    Accessible.name: qsTr("Type %1").arg(text)
                }
            }

            Label {
                objectName: "lblDescription"
                Layout.fillWidth: true
                visible: text.length > 0
                // The texts end in a line break; the label shows the lines, not an empty last one.
                text: (root.selected ? renderer.fullDescription : renderer.shortDescription).replace(/\n$/, "")
                color: root.textColor
                opacity: root.selected ? 1 : 0.72
                wrapMode: Text.Wrap
            }
        }

        RowToolButton {
            objectName: "btnConnectDatabase"
            family: "connect"
            iconColor: root.textColor
            text: qsTr("Connect")
            Accessible.name: qsTr("Connect to %1").arg(renderer.title)
            Accessible.onPressAction: root.connectRequested()
            // Acts at touch-down.
            onPressed: root.connectRequested()
        }

        RowToolButton {
            objectName: "btnEditConnection"
            family: "edit"
            iconColor: root.textColor
            text: qsTr("Edit")
            Accessible.name: qsTr("Edit %1").arg(renderer.title)
            Accessible.onPressAction: root.editRequested()
            onPressed: root.editRequested()
        }

        RowToolButton {
            id: btnRemoveConnection
            objectName: "btnRemoveConnection"
            family: "remove"
            iconColor: root.textColor
            text: qsTr("Remove")
            Accessible.name: qsTr("Remove %1").arg(renderer.title)
            Accessible.onPressAction: clicked()
            // Acts on a completed tap, so a touch that slides off it removes nothing.
            onClicked: root.removeRequested(btnRemoveConnection)
        }
    }
}
