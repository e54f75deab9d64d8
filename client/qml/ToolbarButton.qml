import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Ornavel

// A toolbar action: its button image at the size for the screen's density, its text as tooltip
// and as the name a screen reader says.
ToolButton {
    id: root

    // The icon family: "back", "settings", "logout", "help", "exit", ...
    property string family
    // Acts at touch-down instead of on a completed tap; either way `activated` fires once.
    property bool actOnPress: false

    signal activated()

    onPressed: {
        if (actOnPress)
            activated();
    }
    onClicked: {
        if (!actOnPress)
            activated();
    }

    // The bar's foreground, dimmed but readable on the bar when the action is not available: the
    // style's own disabled colour is meant for a light page, not for a coloured bar.
    readonly property color disabledColor: Qt.rgba(Material.foreground.r, Material.foreground.g,
                                                   Material.foreground.b, 0.62)

    implicitWidth: Math.max(48, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    icon.source: family.length > 0 ? Icons.buttonImage(family) : ""
    icon.width: 24
    icon.height: 24
    icon.color: enabled ? Material.foreground : disabledColor
    display: family.length > 0 ? AbstractButton.IconOnly : AbstractButton.TextOnly

    contentItem: IconLabel {
        objectName: "toolbarButtonContent"
        spacing: root.spacing
        mirrored: root.mirrored
        display: root.display
        icon: root.icon
        text: root.text
        font: root.font
        color: root.enabled ? root.Material.foreground : root.disabledColor
    }

    ToolTip.visible: hovered && display === AbstractButton.IconOnly
    ToolTip.text: text
    ToolTip.delay: 600

    Accessible.name: text
    Accessible.onPressAction: {
        if (actOnPress)
            activated();
        else
            clicked();
    }
}
