import QtQuick
import QtQuick.Controls

// A masked input. A screen reader hears its label's name and that it is a password field, never
// the characters typed or stored (see PasswordAccessibility in C++).
TextField {
    id: root

    // The caption a screen reader says for the field.
    property string label
    // Marks the field for its accessibility interface before its echo mode is set.
    readonly property bool masksAccessibleText: true

    implicitHeight: 48
    echoMode: TextInput.Password
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
    selectByMouse: true
    Accessible.name: label
}
