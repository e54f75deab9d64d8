import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// The frame of every full-size screen: a toolbar with an optional back button, the title and the
// screen's actions. It fills the main container and is shown while the screen's flag is set.
Page {
    id: root

    property bool shown: false
    property bool showBack: false
    property alias actions: actionRow.data

    signal backClicked()

    anchors.fill: parent
    visible: shown
    enabled: shown

    header: ToolBar {
        id: bar
        objectName: "toolbar"
        Material.foreground: "white"

        // Where the title and the actions do not fit on one line (a phone held upright with many
        // actions), the title takes a line of its own under them instead of shrinking to "Co…".
        readonly property real inlineTitleX: root.showBack ? 56 : 16
        readonly property bool prominent: titleLabel.implicitWidth >
                                          availableWidth - inlineTitleX - actionRow.width - 8
        contentHeight: prominent ? 92 : 48

        ToolbarButton {
            objectName: "btnBack"
            x: 4
            visible: root.showBack
            family: "back"
            text: qsTr("Back")
            onClicked: root.backClicked()
        }

        Label {
            id: titleLabel
            objectName: "lblScreenTitle"
            x: bar.prominent ? 16 : bar.inlineTitleX
            y: bar.prominent ? 48 : 0
            width: bar.prominent ? bar.availableWidth - 32
                                 : bar.availableWidth - bar.inlineTitleX - actionRow.width - 8
            height: bar.prominent ? 36 : 48
            text: root.title
            font.pixelSize: 20
            font.weight: Font.Medium
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Row {
            id: actionRow
            x: bar.availableWidth - width - 4
            height: 48
            spacing: 0
        }
    }
}
