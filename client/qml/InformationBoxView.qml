import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// One message: centred over the main container, modal, above any box opened before it.
Popup {
    id: root
    objectName: "InformationBoxView"

    required property InformationBox box

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    // As wide as the message needs on one line, up to 560, never below 200 nor above 90 % of the
    // window: a tablet shows an error in a line or two, a phone in the width it has.
    width: Math.min((parent ? parent.width : 360) * 0.9,
                    Math.max(200, Math.min(560, messageMetrics.advanceWidth + 16 + 32 + 12 + 16 + 2)))
    height: Math.min(Math.max(130, implicitHeight), parent ? parent.height - 32 : implicitHeight)
    padding: 0
    topPadding: 0
    bottomPadding: 0

    // Escape counts as the close button: the box goes without its OK action.
    onClosed: box.close()
    onOpened: focusTimer.restart()

    // Focus moves once the opening has been processed, not inside it.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: root.takeFocus()
    }

    // The message's width on one line, in the font it is shown in.
    TextMetrics {
        id: messageMetrics
        font: lblMessage.font
        text: root.box.message
    }

    // Called for the box that is on top again once the one above it has gone.
    function takeFocus(): void {
        btnOK.forceActiveFocus()
    }

    // One scrim for both themes: the dark theme's own would lighten the screen behind.
    Overlay.modal: Rectangle {
        color: "#73000000"
    }

    background: Rectangle {
        radius: 12
        color: root.Material.dialogColor
        border.width: 1
        border.color: root.Material.dividerColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: root.box.title
        Accessible.description: root.box.message

        Rectangle {
            objectName: "titleBar"
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 12
            color: root.box.isError || root.box.isQuestion ? root.Material.color(Material.Red, Material.Shade700)
                                                          : root.Material.primaryColor

            // Square off the lower corners so only the box's outer corners are round.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                spacing: 0

                Label {
                    objectName: "lblTitle"
                    Layout.fillWidth: true
                    text: root.box.title
                    color: "white"
                    font.bold: true
                    font.letterSpacing: 1
                    elide: Text.ElideRight
                    Accessible.name: text
                }

                ToolButton {
                    id: btnClose
                    objectName: "btnClose"
                    implicitWidth: 48
                    implicitHeight: 48
                    icon.source: Icons.CloseIcon
                    icon.color: "white"
                    icon.width: 20
                    icon.height: 20
                    text: qsTr("Close")
                    display: AbstractButton.IconOnly
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: root.box.close()
                }
            }
        }

        ScrollView {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 40
            contentWidth: availableWidth
            clip: true

            RowLayout {
                width: body.availableWidth
                spacing: 12

                Image {
                    objectName: "imgIcon"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 16
                    Layout.leftMargin: 16
                    source: root.box.icon
                    sourceSize.width: 32
                    sourceSize.height: 32
                    Accessible.role: Accessible.Graphic
                    Accessible.name: root.box.isQuestion ? qsTr("Warning")
                                                         : root.box.isError ? qsTr("Error") : qsTr("Information")
                }

                Label {
                    id: lblMessage
                    objectName: "lblMessage"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 8
                    text: root.box.message
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.name: text
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 8
            Layout.bottomMargin: 4
            spacing: 4

            Button {
                objectName: "btnCancel"
                visible: root.box.isQuestion
                implicitHeight: 48
                text: qsTr("Cancel")
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.box.close()
            }

            Button {
                id: btnOK
                objectName: "btnOK"
                implicitHeight: 48
                text: root.box.okText
                flat: !root.box.isQuestion
                // A confirmation's button does what cannot be undone: filled, in the error red.
                Material.background: root.box.isQuestion ? "#B3261E" : undefined
                Material.foreground: root.box.isQuestion ? "white"
                                     : root.box.isError ? root.Material.color(Material.Red) : root.Material.accentColor
                Accessible.name: text
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.box.ok()
            }
        }
    }
}
