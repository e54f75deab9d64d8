pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

FormScreen {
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

    heading: qsTr("Connect to your server")
    subtitle: qsTr("Enter the root address of the web server that hosts the service, with its scheme, host and port.")
    formWidth: 480
    initialFocus: txtWebserverpath

    CustomTitleWindow {
        Layout.fillWidth: true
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
            PrimaryButton {
                objectName: "btnSave"
                text: qsTr("Save")
                enabled: !root.screen.checking
                onClicked: root.screen.save()
            }
        ]
    }
}
