import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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

    implicitWidth: Math.max(48, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    icon.source: family.length > 0 ? Icons.buttonImage(family) : ""
    icon.width: 24
    icon.height: 24
    display: family.length > 0 ? AbstractButton.IconOnly : AbstractButton.TextOnly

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
