import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ornavel

// A caption and its input on the connection form, bound to one of its input texts (`inputs[key]`).
ColumnLayout {
    id: root

    required property ConnectionDetailsComponent screen
    required property string key
    property alias caption: label.text
    property alias labelName: label.objectName
    property alias field: input
    property alias placeholderText: input.placeholderText
    property alias inputMethodHints: input.inputMethodHints

    signal accepted()

    Layout.fillWidth: true
    spacing: 4

    Label {
        id: label
        font.weight: Font.Medium
        Accessible.name: text
    }

    TextField {
        id: input
        objectName: root.key
        Layout.fillWidth: true
        implicitHeight: 48
        text: root.screen.inputs[root.key] ?? ""
        selectByMouse: true
        Accessible.name: label.text
        onTextEdited: root.screen.setInput(root.key, text)
        onAccepted: root.accepted()
    }
}
