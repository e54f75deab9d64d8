pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// The DDL and INSERT-statement screens: the model's text, monospaced, scrollable both ways,
// selectable and copyable; back returns to the explorer as it was.
ScreenPage {
    id: root

    required property TextResultScreen screen

    objectName: "TextResultView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    actions: [
        ToolbarButton {
            objectName: "btnCopy"
            text: qsTr("Copy")
            onClicked: root.screen.copyAll()
        }
    ]

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        ScrollBar.horizontal.policy: contentWidth > width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

        TextArea {
            objectName: root.screen.textControlName
            text: root.screen.text
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            // A phone wraps the text; a wider screen keeps the lines and scrolls sideways.
            wrapMode: root.width < 600 ? TextEdit.WrapAtWordBoundaryOrAnywhere : TextEdit.NoWrap
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: 14
            placeholderText: qsTr("(empty)")
            Accessible.name: root.screen.title
        }
    }
}
