pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The outcome of a statement: its caption, then either its text or its grid. The screen decides
// which is shown; a hidden one gives up its place.
ColumnLayout {
    id: root

    required property string caption
    required property string text
    required property bool showText
    required property bool showGrid
    required property GridTableModel gridModel
    property string captionName: "lblQueryResult"
    property string textName: "txtQueryResult"
    property string gridName: "grdQueryResult"
    property string fontFamily
    // While a statement runs: what to say about it, and how much of its reply has arrived
    // (0 to 1, or -1 while unknown).
    property string status
    property bool running: false
    property real progress: -1

    spacing: 6

    Label {
        objectName: root.captionName
        text: root.caption
        font.weight: Font.Medium
        Accessible.name: text
    }

    Label {
        objectName: "lblStatus"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.status
        elide: Text.ElideRight
        opacity: 0.8
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ProgressBar {
        objectName: "progressReply"
        Layout.fillWidth: true
        visible: root.running
        indeterminate: root.progress < 0
        value: Math.max(0, root.progress)
        Accessible.name: root.status
    }

    ScrollView {
        visible: root.showText
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 96

        TextArea {
            objectName: root.textName
            text: root.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: root.fontFamily
            font.pixelSize: 14
            background: null
            placeholderText: qsTr("No outcome yet")
            Accessible.name: root.caption
        }
    }

    CustomDataGrid {
        objectName: root.gridName
        visible: root.showGrid
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 96
        model: root.gridModel
        Accessible.role: Accessible.Table
        Accessible.name: root.caption
    }
}
