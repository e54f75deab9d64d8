pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// One cell of a result grid. It draws only what the C++ preparation gave for this cell, and every
// value comes from the cell's roles, so a reused delegate keeps nothing of the cell it showed before.
Rectangle {
    id: root

    required property string display
    required property var foreground
    required property var background
    required property bool showImage
    required property bool isNull
    required property bool numeric
    required property int row
    required property int column
    // The row is the grid's single selection.
    property bool selected: false
    // The tallest a row may grow for a value with line breaks.
    property real maxHeight: 640
    readonly property bool dark: Material.theme === Material.Dark

    implicitWidth: 120
    implicitHeight: Math.min(maxHeight, Math.max(40, (showImage ? imgGreenLogo.height : lblData.implicitHeight) + 16))
    color: root.background !== undefined ? root.background
                                          : (row % 2 === 0 ? "transparent" : (dark ? "#14ffffff" : "#0a000000"))

    Label {
        id: lblData
        objectName: "lblData"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: root.numeric ? Text.AlignRight : Text.AlignLeft
        visible: !root.showImage
        text: root.display
        // NULL reads apart from an empty string and from the text 'NULL': dimmed and slanted.
        font.italic: root.isNull
        opacity: root.isNull ? 0.6 : 1
        // On a server-chosen background the default text follows that colour, not the theme.
        color: root.foreground !== undefined && !root.isNull ? root.foreground
               : root.background !== undefined ? (Qt.color(root.background).hslLightness > 0.55 ? "#212121" : "#fafafa")
               : root.Material.foreground
        // One line per line of the value; the cell view shows what is cut off.
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        clip: true
        textFormat: Text.PlainText
    }

    Image {
        id: imgGreenLogo
        objectName: "imgGreenLogo"
        anchors.centerIn: parent
        visible: root.showImage
        width: 20
        height: 20
        sourceSize.width: 40
        sourceSize.height: 40
        source: root.showImage ? Icons.url("GreenCircleIcon") : ""
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Marked")
    }

    // The selection tints the row over the server's colours rather than replacing them.
    Rectangle {
        anchors.fill: parent
        visible: root.selected
        color: root.Material.accent
        opacity: 0.28
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: root.dark ? "#22ffffff" : "#1f000000"
    }
}
