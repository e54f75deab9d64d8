pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The grid of every result table: a header over a table of the shared C++ grid model. Columns
// start at the width their content needs (the model measures it) and share any room left over;
// the user resizes one by dragging the separator at a header's right edge; a header tap sorts the
// shown rows. A row is one line high unless a value holds line breaks. A long press or a secondary
// click offers the screen's row actions and the copies; a double tap activates the row.
Item {
    id: root

    property GridTableModel model
    readonly property string headerResizedEvent: "headerResized"
    // Rows without columns (a load under way, or one that failed) draw nothing either.
    readonly property int rows: model && model.headers.length > 0 ? model.shownRowCount : 0
    // Widths the user dragged, by column; reset with every new content.
    property var columnWidths: []
    // What the body says while there are no rows.
    property string emptyText: qsTr("No items in grid")
    // The screen's own entries of the row menu, above the copies (Detail view, DDL, ...).
    property list<Action> rowActions
    // The column of the cell the last row menu was asked for.
    property int menuColumn: -1
    property int menuRow: -1

    // Raised once per release of a header separator, after the new widths are laid out.
    signal headerResized(int column, real width)
    // A long press or a secondary click on a row, after the row has been selected.
    signal rowMenuRequested(int row, real x, real y)
    // A double tap on a row.
    signal rowActivated(int row)

    // A dragged width holds; the others take their fitted width, and share the room left over.
    function widthOf(column: int): real {
        const dragged = root.columnWidths[column]
        if (dragged !== undefined)
            return dragged
        const fitted = root.fittedWidthOf(column)
        const widths = root.model ? root.model.fittedWidths : []
        let total = 0
        for (let c = 0; c < widths.length; ++c)
            total += root.columnWidths[c] !== undefined ? root.columnWidths[c] : widths[c]
        const spare = table.width - 1 - total
        return spare > 0 && widths.length > 0 ? fitted + Math.floor(spare / widths.length) : fitted
    }

    function fittedWidthOf(column: int): real {
        return root.model && root.model.fittedWidths[column] !== undefined ? root.model.fittedWidths[column] : 120
    }

    function minimumWidthOf(column: int): real {
        return root.model && root.model.minimumWidths[column] !== undefined ? root.model.minimumWidths[column] : 120
    }

    function selectRow(row: int): void {
        if (root.model)
            root.model.selectedRow = row
    }

    function openRowMenu(row: int, column: int, x: real, y: real): void {
        root.selectRow(row)
        root.menuRow = row
        root.menuColumn = column
        root.rowMenuRequested(row, x, y)
        rowMenu.popup(root, x, y)
    }

    function openCellView(row: int, column: int): void {
        if (!root.model)
            return
        cellView.title = root.model.headers[column] !== undefined ? root.model.headers[column] : ""
        cellView.value = root.model.cellValue(row, column)
        cellView.isNull = root.model.cellText(row, column) === "NULL" && cellView.value === ""
        cellView.row = row
        cellView.column = column
        cellView.open()
    }

    Connections {
        target: root.model as QtObject
        function onContentReplaced() {
            root.columnWidths = []
            table.contentX = 0
            table.contentY = 0
            table.forceLayout()
        }
        function onFittedWidthsChanged() {
            table.forceLayout()
        }
    }

    // The fonts the cells and headers are drawn with, for the model's measuring.
    Label {
        id: cellFontProbe
        visible: false
    }
    Label {
        id: headerFontProbe
        visible: false
        font.weight: Font.Medium
    }
    Binding {
        target: root.model as QtObject
        property: "cellFont"
        value: cellFontProbe.font
        when: root.model !== null
    }
    Binding {
        target: root.model as QtObject
        property: "headerFont"
        value: headerFontProbe.font
        when: root.model !== null
    }

    implicitWidth: 360
    implicitHeight: 240
    clip: true

    Rectangle {
        id: failureBanner
        objectName: "lblGridFailure"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.model !== null && root.model.failureNote.length > 0
        height: visible ? failureLabel.implicitHeight + 12 : 0
        color: root.Material.theme === Material.Dark ? "#4a2b00" : "#fff3e0"

        Label {
            id: failureLabel
            anchors.fill: parent
            anchors.margins: 6
            anchors.leftMargin: 10
            text: root.model ? root.model.failureNote : ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: root.Material.theme === Material.Dark ? "#ffcc80" : "#8a4b00"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    HorizontalHeaderView {
        id: header
        objectName: "gridHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: failureBanner.bottom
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
                // Server text, never markup: rich text could fetch images from anywhere.
                textFormat: Text.PlainText
                // At blanks only: a column is never narrower than its header's longest word.
                wrapMode: Text.WordWrap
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
            // A row with long text takes at most the grid's height; the cell view shows the rest.
            maxHeight: Math.max(80, table.height)

            TapHandler {
                onTapped: root.selectRow(cell.row)
                onDoubleTapped: {
                    root.selectRow(cell.row)
                    root.rowActivated(cell.row)
                }
                onLongPressed: {
                    const p = cell.mapToItem(root, point.position.x, point.position.y)
                    root.openRowMenu(cell.row, cell.column, p.x, p.y)
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    const p = cell.mapToItem(root, eventPoint.position.x, eventPoint.position.y)
                    root.openRowMenu(cell.row, cell.column, p.x, p.y)
                }
            }
        }
    }

    Label {
        objectName: "lblEmptyGrid"
        anchors.centerIn: table
        visible: root.rows === 0
        text: root.emptyText
        opacity: 0.7
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"

        Instantiator {
            model: root.rowActions
            delegate: MenuItem {
                required property Action modelData
                action: modelData
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
        MenuSeparator {
            visible: root.rowActions.length > 0
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            objectName: "menuViewCell"
            text: qsTr("View cell")
            onTriggered: root.openCellView(root.menuRow, root.menuColumn)
        }
        MenuItem {
            objectName: "menuCopyCell"
            text: qsTr("Copy cell")
            onTriggered: if (root.model) root.model.copyCell(root.menuRow, root.menuColumn)
        }
        MenuItem {
            objectName: "menuCopyRow"
            text: qsTr("Copy row")
            onTriggered: if (root.model) root.model.copyRow(root.menuRow)
        }
        MenuItem {
            objectName: "menuCopyAll"
            text: qsTr("Copy all shown rows")
            onTriggered: if (root.model) root.model.copyShownRows()
        }
    }

    // The whole value of one cell, however long, with its line breaks.
    Dialog {
        id: cellView
        objectName: "cellView"
        property string value
        property bool isNull: false
        property int row: -1
        property int column: -1
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 480, 640)
        height: Math.min(parent ? parent.height - 64 : 480, 560)
        modal: true
        standardButtons: Dialog.Close

        contentItem: ColumnLayout {
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                TextArea {
                    objectName: "txtCellValue"
                    text: cellView.isNull ? "NULL" : cellView.value
                    font.italic: cellView.isNull
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    Accessible.name: cellView.title
                }
            }
            Button {
                objectName: "btnCopyCellValue"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Copy")
                flat: true
                onClicked: if (root.model) root.model.copyCell(cellView.row, cellView.column)
                Accessible.name: qsTr("Copy the value")
                Accessible.onPressAction: clicked()
            }
        }
    }
}
