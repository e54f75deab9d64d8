pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button that opens a list anchored below it. Opening scrolls the chosen entry into view; a tap
// on another entry raises chosen(), and the user calls accept() when the choice was taken, which
// closes the list;
// a tap on the chosen entry does nothing; a press outside closes the list without a choice.
Button {
    id: root

    property string label
    property var entries: []
    property int selectedIndex: -1
    // The action list forgets its selection on opening, so the same action can be chosen again.
    property bool clearSelectionOnOpen: false
    property string listName
    // On a coloured bar the style's disabled colour is unreadable: the bar gives its own.
    property color disabledColor: Material.hintTextColor

    signal chosen(int index)

    // The choice was taken: it becomes the shown selection and the list closes.
    function accept(index: int): void {
        popup.shownSelection = index
        popup.close()
    }
    readonly property alias popup: popup

    text: label
    flat: false
    // The label holds server names: plain text, elided, never markup.
    contentItem: Label {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.enabled ? root.Material.foreground : root.disabledColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    implicitHeight: 48
    Accessible.name: label
    Accessible.onPressAction: clicked()
    // False when the screen fetches the entries first and opens the list itself (popup.open()).
    property bool opensItself: true
    onClicked: {
        if (opensItself)
            popup.opened ? popup.close() : popup.open();
    }
    // A list left open would float over the next screen.
    onVisibleChanged: if (!visible) popup.close()

    Popup {
        id: popup
        objectName: root.listName + "Popup"
        y: root.height
        width: Math.max(root.width, 240)
        height: Math.min(list.contentHeight + topPadding + bottomPadding, 320)
        padding: 4
        // Kept inside the window, also for a button at its right edge.
        margins: 8
        closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
        modal: false
        focus: true

        property int shownSelection: -1

        onAboutToShow: {
            shownSelection = root.clearSelectionOnOpen ? -1 : root.selectedIndex
            list.currentIndex = shownSelection
            if (shownSelection >= 0)
                list.positionViewAtIndex(shownSelection, ListView.Contain)
            else
                list.positionViewAtBeginning()
        }

        ListView {
            id: list
            objectName: root.listName
            anchors.fill: parent
            clip: true
            model: root.entries
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            ScrollIndicator.vertical: ScrollIndicator {}

            delegate: ItemDelegate {
                id: entry
                required property string modelData
                required property int index
                width: ListView.view.width
                text: modelData
                highlighted: index === popup.shownSelection
                Accessible.name: modelData
                Accessible.onPressAction: clicked()
                contentItem: Label {
                    text: entry.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.weight: entry.highlighted ? Font.Medium : Font.Normal
                }
                onClicked: {
                    if (index === popup.shownSelection)
                        return
                    root.chosen(index)
                }
            }
        }
    }
}
