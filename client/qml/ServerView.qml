pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The gateway in use: its address, the signed-in user, what it serves and offers, and whether it
// answers now; back returns to the connection list.
ScreenPage {
    id: root

    required property ServerComponent screen

    objectName: "ServerView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    actions: [
        ToolbarButton {
            objectName: "btnCheckServer"
            family: "refresh"
            text: qsTr("Check again")
            enabled: !root.screen.checking
            onClicked: root.screen.check()
        }
    ]

    component Fact: ColumnLayout {
        id: fact
        property string label
        property string value
        property string name
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: fact.label
            font.pixelSize: 13
            color: Material.secondaryTextColor
        }
        Label {
            objectName: fact.name
            Layout.fillWidth: true
            text: fact.value
            font.pixelSize: 16
            wrapMode: Text.WrapAnywhere
            Accessible.name: fact.label + ": " + fact.value
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 32, 640)
            x: (scroller.availableWidth - width) / 2
            spacing: 16

            Item { implicitHeight: 0 }

            CustomTitleWindow {
                Layout.fillWidth: true
                title: qsTr("Gateway")
                showCloseButton: false

                Fact {
                    name: "lblServerAddress"
                    label: qsTr("Address")
                    value: root.screen.address
                }
                Fact {
                    name: "lblServerUser"
                    label: qsTr("Signed in as")
                    value: root.screen.userName.length > 0 ? root.screen.userName : qsTr("(not signed in)")
                }
                Fact {
                    name: "lblServerProfiles"
                    label: qsTr("Connection profiles")
                    value: String(root.screen.profileCount)
                }
                Fact {
                    name: "lblServerDatabaseTypes"
                    label: qsTr("Database types served")
                    value: root.screen.databaseTypesText.length > 0 ? root.screen.databaseTypesText : qsTr("(not said)")
                }
            }

            CustomTitleWindow {
                Layout.fillWidth: true
                title: qsTr("Answer")
                showCloseButton: false

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    BusyIndicator {
                        visible: root.screen.checking
                        running: visible
                        implicitWidth: 32
                        implicitHeight: 32
                    }
                    Rectangle {
                        visible: !root.screen.checking && root.screen.status.length > 0
                        implicitWidth: 12
                        implicitHeight: 12
                        radius: 6
                        color: root.screen.answered ? "#2E7D32" : (Material.theme === Material.Dark ? "#F2B8B5" : "#B3261E")
                    }
                    Label {
                        objectName: "lblServerStatus"
                        Layout.fillWidth: true
                        text: root.screen.status
                        wrapMode: Text.Wrap
                        Accessible.role: root.screen.answered ? Accessible.StaticText : Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }

            CustomTitleWindow {
                Layout.fillWidth: true
                title: qsTr("Operations offered (%1)").arg(root.screen.operations.length)
                showCloseButton: false

                Label {
                    objectName: "lblServerOperations"
                    Layout.fillWidth: true
                    text: root.screen.operationsText
                    wrapMode: Text.Wrap
                    font.family: "monospace"
                    font.pixelSize: 13
                    Accessible.name: text
                }
            }

            Item { implicitHeight: 8 }
        }
    }
}
