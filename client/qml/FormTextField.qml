import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// A caption, its input and what is wrong with it, on the connection form, bound to one of its
// input texts (`inputs[key]`) and errors (`errors[key]`). Shown only while the chosen database
// type uses it.
ColumnLayout {
    id: root

    required property ConnectionDetailsComponent screen
    required property string key
    property alias caption: label.text
    property alias labelName: label.objectName
    property alias field: input
    property alias placeholderText: input.placeholderText
    property alias inputMethodHints: input.inputMethodHints
    // A line under the input that says what the field wants.
    property string hint
    readonly property string errorText: screen.errors[key] ?? ""

    signal accepted()

    Layout.fillWidth: true
    visible: screen.inputsShown[key] ?? false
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
        Accessible.description: root.errorText.length > 0 ? root.errorText : root.hint
        onTextEdited: root.screen.setInput(root.key, text)
        onAccepted: root.accepted()
    }

    FieldNote {
        objectName: root.key + "Hint"
        visible: root.hint.length > 0 && root.errorText.length === 0
        text: root.hint
    }

    FieldNote {
        objectName: root.key + "Error"
        visible: root.errorText.length > 0
        text: root.errorText
        error: true
    }
}
