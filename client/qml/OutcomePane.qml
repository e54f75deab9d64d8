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
    // How the run failed, shown in the pane itself; "" when it did not.
    property string errorText
    // Each statement's outcome (a StatementOutcomes), listed when showOutcomes is set.
    property var outcomes: null
    property bool showOutcomes: false
    property string emptyGridText: qsTr("No items in grid")
    property string textPlaceholder: qsTr("No outcome yet")
    // The table shown in the grid can be saved.
    property bool canExport: false
    // Rows are arriving and can be looked at: the way out sits beside the status, not over them.
    property bool canCancel: false

    // A statement's outcome with a table was tapped.
    signal outcomeOpened(int index)
    signal exportRequested()
    signal cancelRequested()

    spacing: 6

    Label {
        objectName: root.captionName
        text: root.caption
        font.weight: Font.Medium
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        visible: statusLabel.text.length > 0 || cancelRows.visible
        spacing: 8

        Label {
            id: statusLabel
            objectName: "lblStatus"
            Layout.fillWidth: true
            text: root.status
            // "Failed after 0.4 s; the 5,460 rows received are kept" is two lines on a phone.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            opacity: 0.8
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Button {
            id: cancelRows
            objectName: "btnCancelRows"
            visible: root.canCancel
            flat: true
            highlighted: true
            // As tall as the status line, so the grid does not move when it comes and goes.
            topInset: 0
            bottomInset: 0
            implicitHeight: Math.max(statusLabel.implicitHeight, 28)
            text: qsTr("Cancel")
            Accessible.name: qsTr("Cancel the statement")
            Accessible.onPressAction: clicked()
            onClicked: root.cancelRequested()
        }
    }

    Rectangle {
        objectName: "paneError"
        Layout.fillWidth: true
        Layout.maximumHeight: root.height / 2
        // The grid beside it gives way first: the error is read whole, up to half the pane.
        Layout.minimumHeight: Math.min(implicitHeight, root.height / 2)
        visible: root.errorText.length > 0
        implicitHeight: errorLabel.implicitHeight + 16
        radius: 4
        color: root.Material.theme === Material.Dark ? "#3b1f1f" : "#fdecea"
        border.color: root.Material.theme === Material.Dark ? "#8c3a3a" : "#f5c2c0"
        clip: true

        Label {
            id: errorLabel
            objectName: "lblQueryError"
            // Wrapped to the pane's width, which is known before this box is laid out, so the
            // box's height follows all its lines, not the one line it had before it was wrapped.
            x: 8
            y: 8
            width: root.width - 16
            height: parent.height - 16
            text: root.errorText
            color: root.Material.theme === Material.Dark ? "#ffb4ab" : "#b3261e"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.family: root.fontFamily
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    ListView {
        id: outcomeList
        objectName: "lstOutcomes"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 4 * 36)
        visible: root.showOutcomes && root.outcomes !== null
        clip: true
        model: root.outcomes
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Outcome of each statement")

        delegate: ItemDelegate {
            id: outcomeRow
            required property int index
            required property string line
            required property string kind
            required property bool openable
            required property bool current
            objectName: "outcome" + index
            width: ListView.view.width
            height: 36
            text: line
            highlighted: current
            font.family: root.fontFamily
            enabled: openable || kind === "error"
            Material.foreground: kind === "error" ? (root.Material.theme === Material.Dark ? "#ffb4ab" : "#b3261e")
                                                  : root.Material.foreground
            Accessible.name: line
            Accessible.onPressAction: clicked()
            onClicked: if (openable) root.outcomeOpened(index)
        }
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
        // Several statements' lines are the list above; an error shows in its own box.
        visible: root.showText && !root.showOutcomes && root.errorText.length === 0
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
            placeholderText: root.textPlaceholder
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
        emptyText: root.emptyGridText
        rowActions: root.canExport ? [csvAction] : []
        Accessible.role: Accessible.Table
        Accessible.name: root.caption
    }

    Action {
        id: csvAction
        text: qsTr("Save as CSV…")
        onTriggered: root.exportRequested()
    }

    // An outcome that fills no grid and no text (a run cancelled, an error) still gives the pane
    // its share of the height.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !root.showGrid && !(root.showText && !root.showOutcomes && root.errorText.length === 0)
    }
}
