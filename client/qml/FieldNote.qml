import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The line under a form input: what it wants, or, in the error colour, what is wrong with it.
Label {
    property bool error: false

    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font.pixelSize: 13
    color: error ? (Material.theme === Material.Dark ? "#F2B8B5" : "#B3261E") : Material.secondaryTextColor
    Accessible.role: error ? Accessible.AlertMessage : Accessible.StaticText
    Accessible.name: text
}
