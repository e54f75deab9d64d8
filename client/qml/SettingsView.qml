import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property SettingsComponent screen

    objectName: "SettingsView"
    shown: screen.visible
    title: screen.title

    actions: [
        ToolbarButton {
            objectName: "btnLogout"
            family: "exit"
            text: qsTr("Exit")
            onClicked: root.screen.exitApplication()
        }
    ]

    onShownChanged: {
        if (shown)
            Qt.callLater(() => txtWebserverpath.forceActiveFocus())
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 32, 480)
            x: (parent.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: Icons.connectionicon
                sourceSize.width: 72
                sourceSize.height: 72
                Accessible.ignored: true
            }

            Label {
                Layout.fillWidth: true
                text: qsTr("Connect to your server")
                font.pixelSize: 24
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Label {
                Layout.fillWidth: true
                text: qsTr("Enter the root address of the web server that hosts the service, with its scheme, host and port.")
                opacity: 0.72
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            CustomTitleWindow {
                Layout.fillWidth: true
                Layout.topMargin: 8
                title: qsTr("Web server")
                showCloseButton: false

                Label {
                    objectName: "lblWebserverPath"
                    text: qsTr("Webserver Path")
                    font.weight: Font.Medium
                    Accessible.name: text
                }

                TextField {
                    id: txtWebserverpath
                    objectName: "txtWebserverpath"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    text: root.screen.WEB_SERVER_ROOT_PATH
                    placeholderText: qsTr("http://server:8085")
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    selectByMouse: true
                    enabled: !root.screen.checking
                    Accessible.name: qsTr("Webserver Path")
                    onTextEdited: root.screen.WEB_SERVER_ROOT_PATH = text
                    onAccepted: root.screen.save()
                }

                Label {
                    Layout.fillWidth: true
                    visible: root.screen.checking
                    text: qsTr("Checking the server…")
                    opacity: 0.72
                    wrapMode: Text.Wrap
                }

                controlBar: [
                    Item {
                        Layout.fillWidth: true
                    },
                    Button {
                        objectName: "btnSave"
                        implicitHeight: 48
                        Layout.minimumWidth: 120
                        text: qsTr("Save")
                        highlighted: true
                        // Dark text reads on the pale accent that the dark theme uses.
                        Material.foreground: Material.theme === Material.Dark ? "#00201c" : "white"
                        enabled: !root.screen.checking
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: root.screen.save()
                    }
                ]
            }
        }
    }
}
