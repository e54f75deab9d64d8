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
            width: sideBySide ? Math.min(parent.width - 32, 2 * 480 + columnSpacing) : Math.min(parent.width - 32, 480)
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
            }

            CustomTitleWindow {
                Layout.preferredWidth: column.cellWidth
                Layout.topMargin: column.sideBySide ? 0 : 8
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
                        // The accent as a filled button, with dark text on the pale accent of the
                        // dark theme, where the style's own highlight keeps white text.
                        Material.background: Material.accentColor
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
