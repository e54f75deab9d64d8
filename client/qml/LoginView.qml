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
        contentHeight: Math.max(height, column.implicitHeight + (column.sideBySide ? 24 : 48))
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollIndicator.vertical: ScrollIndicator {}

        // Portrait and tablets stack the heading above the form; a short landscape screen puts
        // them side by side so the form fits without scrolling.
        GridLayout {
            id: column
            readonly property bool sideBySide: root.width > root.height && root.height < 560
            readonly property real cellWidth: sideBySide ? (width - columnSpacing) / 2 : width
            columns: sideBySide ? 2 : 1
            columnSpacing: 32
            rowSpacing: 16
            width: sideBySide ? Math.min(parent.width - 32, 2 * 440 + columnSpacing) : Math.min(parent.width - 32, 440)
            x: (parent.width - width) / 2
            y: Math.max(sideBySide ? 12 : 24, (parent.height - implicitHeight) / 2)

            ColumnLayout {
                Layout.preferredWidth: column.cellWidth
                Layout.alignment: Qt.AlignVCenter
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
            }

            CustomTitleWindow {
                Layout.preferredWidth: column.cellWidth
                Layout.topMargin: column.sideBySide ? 0 : 8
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
                        // The accent as a filled button, with dark text on the pale accent of the
                        // dark theme, where the style's own highlight keeps white text.
                        Material.background: Material.accentColor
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
