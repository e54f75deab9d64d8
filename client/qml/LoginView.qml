import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property LoginComponent screen

    objectName: "LoginView"
    shown: screen.visible
    title: screen.title

    actions: [
        ToolbarButton {
            objectName: "btnSettings"
            family: "settings"
            text: qsTr("Settings")
            onClicked: root.screen.openSettings()
        },
        ToolbarButton {
            objectName: "btnHelp"
            family: "help"
            text: qsTr("Help")
            onClicked: root.screen.openHelp()
        },
        ToolbarButton {
            objectName: "btnLogout"
            family: "exit"
            text: qsTr("Exit")
            onClicked: root.screen.exitApplication()
        }
    ]

    onShownChanged: {
        if (shown)
            Qt.callLater(() => txtUserName.forceActiveFocus())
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
            width: Math.min(parent.width - 32, 440)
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
                text: qsTr("Sign in")
                font.pixelSize: 24
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
            }

            Label {
                objectName: "lblServerAddress"
                Layout.fillWidth: true
                visible: root.screen.serverAddress.length > 0
                text: root.screen.serverAddress
                opacity: 0.72
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                Accessible.name: qsTr("Server %1").arg(text)
            }

            CustomTitleWindow {
                Layout.fillWidth: true
                Layout.topMargin: 8
                title: qsTr("Account")
                showCloseButton: false

                Label {
                    objectName: "lblUserName"
                    text: qsTr("User Name")
                    font.weight: Font.Medium
                    Accessible.name: text
                }

                TextField {
                    id: txtUserName
                    objectName: "txtUserName"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    text: root.screen.userName
                    placeholderText: qsTr("User name")
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    selectByMouse: true
                    Accessible.name: qsTr("User Name")
                    onTextEdited: root.screen.userName = text
                    onAccepted: txtPassword.forceActiveFocus()
                    KeyNavigation.tab: txtPassword
                }

                Label {
                    objectName: "lblPassword"
                    Layout.topMargin: 8
                    text: qsTr("Password")
                    font.weight: Font.Medium
                    Accessible.name: text
                }

                TextField {
                    id: txtPassword
                    objectName: "txtPassword"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    text: root.screen.password
                    placeholderText: qsTr("Password")
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    selectByMouse: true
                    Accessible.name: qsTr("Password")
                    Accessible.passwordEdit: true
                    onTextEdited: root.screen.password = text
                    onAccepted: root.screen.login()
                }

                controlBar: [
                    Button {
                        objectName: "btnClear"
                        implicitHeight: 48
                        text: qsTr("Clear")
                        flat: true
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: root.screen.cleardata()
                    },
                    Item {
                        Layout.fillWidth: true
                    },
                    Button {
                        objectName: "btnLogin"
                        implicitHeight: 48
                        Layout.minimumWidth: 120
                        text: qsTr("Login")
                        highlighted: true
                        // Dark text reads on the pale accent that the dark theme uses.
                        Material.foreground: Material.theme === Material.Dark ? "#00201c" : "white"
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: root.screen.login()
                    }
                ]
            }
        }
    }
}
