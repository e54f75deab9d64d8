pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// The grid of every result table: a header over a table of the shared C++ grid model. Rows take
// the height their visible cells need; columns start at their minimum width and are resized by
// dragging the separator at a header's right edge; a header tap sorts the shown rows.
Item {
    id: root

    property GridTableModel model
    readonly property string headerResizedEvent: "headerResized"
    // Rows without columns (a load under way, or one that failed) draw nothing either.
    readonly property int rows: model && model.headers.length > 0 ? model.shownRowCount : 0
    // Widths the user dragged, by column; reset with every new content.
    property var columnWidths: []

    // Raised once per release of a header separator, after the new widths are laid out.
    signal headerResized(int column, real width)
    // The column of the cell the last row menu was asked for.
    property int menuColumn: -1

    // A long press or a secondary click on a row: the screen offers what applies to the row.
    signal rowMenuRequested(int row, real x, real y)

    // A dragged width holds; other columns share the room the grid has, never below their minimum.
    function widthOf(column: int): real {
        const dragged = root.columnWidths[column]
        if (dragged !== undefined)
            return dragged
        const columns = root.model ? root.model.headers.length : 0
        const share = columns > 0 ? Math.floor((table.width - 1) / columns) : 0
        return Math.max(root.minimumWidthOf(column), share)
    }

    function minimumWidthOf(column: int): real {
        return root.model && root.model.minimumWidths[column] !== undefined ? root.model.minimumWidths[column] : 120
    }

    function selectRow(row: int): void {
        if (root.model)
            root.model.selectedRow = row
    }

    Connections {
        target: root.model as QtObject
        function onContentReplaced() {
            root.columnWidths = []
            table.contentX = 0
            table.contentY = 0
            table.forceLayout()
        }
    }

    implicitWidth: 360
    implicitHeight: 240
    clip: true

    HorizontalHeaderView {
        id: header
        objectName: "gridHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        syncView: table
        clip: true
        visible: root.model !== null && root.model.headers.length > 0
        height: visible ? implicitHeight : 0

        delegate: Rectangle {
            id: headerCell

            required property string display
            required property int column
            readonly property bool sorted: root.model !== null && root.model.sortColumn === column

            implicitWidth: 120
            implicitHeight: Math.max(44, headerLabel.implicitHeight + 16)
            color: root.Material.theme === Material.Dark ? "#2c2c2c" : "#eceff1"

            Label {
                id: headerLabel
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                verticalAlignment: Text.AlignVCenter
                text: headerCell.display + (headerCell.sorted ? (root.model.sortDescending ? " \u25BC" : " \u25B2") : "")
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            TapHandler {
                onTapped: if (root.model) root.model.toggleSort(headerCell.column)
            }

            Accessible.role: Accessible.ColumnHeader
            Accessible.name: headerCell.display
            Accessible.onPressAction: if (root.model) root.model.toggleSort(headerCell.column)

            // The separator: wide enough for a finger, drawn as a thin line.
            MouseArea {
                id: separator
                objectName: "columnSeparator"
                property real startX: 0
                property real startWidth: 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 16
                cursorShape: Qt.SplitHCursor
                preventStealing: true
                onPressed: mouse => {
                    startX = mapToItem(root, mouse.x, 0).x
                    startWidth = headerCell.width
                }
                onPositionChanged: mouse => {
                    const x = mapToItem(root, mouse.x, 0).x
                    const widths = root.columnWidths.slice()
                    widths[headerCell.column] = Math.max(root.minimumWidthOf(headerCell.column),
                                                         startWidth + x - startX)
                    root.columnWidths = widths
                    table.forceLayout()
                }
                onReleased: {
                    table.forceLayout()
                    root.headerResized(headerCell.column, root.widthOf(headerCell.column))
                }

                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: parent.height * 0.6
                    color: root.Material.theme === Material.Dark ? "#55ffffff" : "#40000000"
                }
            }
        }
    }

    TableView {
        id: table
        objectName: "gridTable"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true
        model: root.model
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        columnWidthProvider: column => root.widthOf(column)
        onWidthChanged: forceLayout()

        ScrollBar.vertical: ScrollBar { policy: table.contentHeight > table.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar {}

        delegate: CustomGridItemRenderer {
            id: cell
            selected: root.model !== null && root.model.selectedRow === cell.row

            TapHandler {
                onTapped: root.selectRow(cell.row)
                onLongPressed: {
                    root.selectRow(cell.row)
                    root.menuColumn = cell.column
                    const p = cell.mapToItem(root, point.position.x, point.position.y)
                    root.rowMenuRequested(cell.row, p.x, p.y)
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    root.selectRow(cell.row)
                    root.menuColumn = cell.column
                    const p = cell.mapToItem(root, eventPoint.position.x, eventPoint.position.y)
                    root.rowMenuRequested(cell.row, p.x, p.y)
                }
            }
        }
    }

    Label {
        objectName: "lblEmptyGrid"
        anchors.centerIn: table
        visible: root.rows === 0
        text: qsTr("No items in grid")
        opacity: 0.7
    }
}
