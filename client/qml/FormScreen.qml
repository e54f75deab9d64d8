pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The layout that settings, login and connection details share: a heading with an image and a
// subtitle, and the form beside it on a short landscape screen or below it otherwise. It scrolls
// when it does not fit, and keeps the focused input clear of the on-screen keyboard.
ScreenPage {
    id: root

    property string heading
    property string subtitle
    property real formWidth: 440
    property url image: Icons.connectionicon
    // Shown under the subtitle (the login screen's server address).
    property alias headingExtra: extraArea.data
    default property alias form: formArea.data
    // The input that takes the cursor each time the screen is shown.
    property Item initialFocus: null

    // Typed loosely: Qt 6.4 describes Qt.inputMethod to tools as a plain QObject.
    readonly property var inputMethod: Qt.inputMethod
    readonly property real keyboardHeight: inputMethod.visible ? inputMethod.keyboardRectangle.height : 0

    // Brings an input of the form fully into view, above the keyboard.
    function ensureVisible(item: Item): void {
        if (!item || !flick.contentItem)
            return;
        let inForm = false;
        for (let p = item; p; p = p.parent) {
            if (p === flick.contentItem) {
                inForm = true;
                break;
            }
        }
        if (!inForm)
            return;
        const margin = 16;
        const top = item.mapToItem(flick.contentItem, 0, 0).y - margin;
        const bottom = top + item.height + 2 * margin;
        const visibleHeight = flick.height - root.keyboardHeight;
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top);
        else if (bottom > flick.contentY + visibleHeight)
            flick.contentY = Math.min(flick.contentHeight - visibleHeight, bottom - visibleHeight);
    }

    // Brings an item into view that has just appeared, and keeps it there while the form is still
    // being laid out around it; the user's own scrolling ends that.
    property Item revealed: null
    function reveal(item: Item): void {
        revealed = item;
        ensureVisible(item);
    }

    Connections {
        target: root.revealed
        function onHeightChanged(): void {
            root.ensureVisible(root.revealed);
        }
    }

    // Every showing starts at the top of the form, not where the last visit left it.
    onShownChanged: {
        revealed = null;
        if (!shown)
            return;
        flick.contentY = 0;
        if (initialFocus)
            focusTimer.restart();
    }

    // The cursor goes in once the screen has been laid out and can take focus.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: {
            if (root.initialFocus)
                root.initialFocus.forceActiveFocus();
        }
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged(): void {
            if (root.shown)
                root.ensureVisible(root.Window.window.activeFocusItem);
        }
    }

    Flickable {
        id: flick
        objectName: "formFlickable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + (column.sideBySide ? 24 : 48)) + root.keyboardHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onContentHeightChanged: {
            if (root.revealed)
                root.ensureVisible(root.revealed);
        }
        onMovementStarted: root.revealed = null

        ScrollIndicator.vertical: ScrollIndicator {}

        // Portrait and tablets stack the heading above the form; a short landscape screen puts
        // them side by side so the form fits without scrolling.
        GridLayout {
            id: column
            readonly property bool sideBySide: root.width > root.height && root.height < 560
            readonly property real cellWidth: sideBySide ? (width - columnSpacing) / 2 : width
            columns: sideBySide ? 2 : 1
            columnSpacing: 32
            rowSpacing: 16
            width: sideBySide ? Math.min(flick.width - 32, 2 * root.formWidth + columnSpacing)
                              : Math.min(flick.width - 32, root.formWidth)
            x: (flick.width - width) / 2
            y: Math.max(sideBySide ? 12 : 24, (flick.height - implicitHeight) / 2)

            ColumnLayout {
                Layout.preferredWidth: column.cellWidth
                // Beside a form taller than the screen, the heading stays at the top, in view.
                Layout.alignment: formArea.implicitHeight > flick.height ? Qt.AlignTop : Qt.AlignVCenter
                spacing: 16

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: root.image
                    sourceSize.width: 72
                    sourceSize.height: 72
                    Accessible.ignored: true
                }

                Label {
                    objectName: "lblHeading"
                    Layout.fillWidth: true
                    text: root.heading
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Label {
                    Layout.fillWidth: true
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    opacity: 0.72
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                ColumnLayout {
                    id: extraArea
                    Layout.fillWidth: true
                    visible: children.length > 0
                    spacing: 8
                }
            }

            ColumnLayout {
                id: formArea
                Layout.preferredWidth: column.cellWidth
                Layout.topMargin: column.sideBySide ? 0 : 8
                spacing: 16
            }
        }
    }
}
