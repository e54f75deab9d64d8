import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// An icon button of a list row. Its tooltip stands beside it, within the row: above or below, it
// would cover the buttons of the next row.
ToolButton {
    id: root

    // The icon family: "connect", "edit", "remove".
    property string family
    property color iconColor: Material.foreground

    implicitWidth: 48
    implicitHeight: 48
    icon.source: Icons.buttonImage(family)
    icon.width: 24
    icon.height: 24
    icon.color: iconColor
    display: AbstractButton.IconOnly

    ToolTip {
        objectName: root.objectName + "ToolTip"
        parent: root
        visible: root.hovered && root.enabled
        delay: 600
        text: root.text
        x: -implicitWidth - 4
        y: (root.height - implicitHeight) / 2
    }
}
