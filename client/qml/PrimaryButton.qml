import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The one filled accent button of a form: the accent as background, with dark text on the pale
// accent of the dark theme, where the style's own highlight keeps white text.
Button {
    implicitHeight: 48
    Layout.minimumWidth: 120
    Material.background: Material.accentColor
    Material.foreground: Material.theme === Material.Dark ? "#00201c" : "white"
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
