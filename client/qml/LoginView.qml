pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

FormScreen {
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

    heading: qsTr("Sign in")
    // Back after a session ended the name is there already: the cursor goes to the password.
    initialFocus: root.screen.userName.length > 0 ? txtPassword : txtUserName

    headingExtra: Label {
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
            id: lblPassword
            objectName: "lblPassword"
            Layout.topMargin: 8
            text: qsTr("Password")
            font.weight: Font.Medium
            Accessible.name: text
        }

        PasswordField {
            id: txtPassword
            objectName: "txtPassword"
            Layout.fillWidth: true
            text: root.screen.password
            placeholderText: qsTr("Password")
            label: lblPassword.text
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
            PrimaryButton {
                objectName: "btnLogin"
                text: qsTr("Login")
                onClicked: root.screen.login()
            }
        ]
    }
}
