pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The SQL editor's history: a search over the statements, the latest first with when they ran,
// how long and how many rows; whether the device keeps them; and clearing them.
Popup {
    id: root

    required property SqlHistory history
    property string fontFamily

    // The user picked the statement at this position among the shown ones.
    signal chosen(int index)

    objectName: "historyPanel"
    parent: Overlay.overlay
    modal: true
    focus: true
    // A phone gets the whole screen; a tablet a panel at the right.
    readonly property bool narrow: parent ? parent.width < 600 : true
    width: parent ? (narrow ? parent.width : Math.min(480, parent.width * 0.45)) : 360
    height: parent ? parent.height : 640
    x: parent ? parent.width - width : 0
    y: 0
    padding: 12
    onOpened: txtHistorySearch.forceActiveFocus()

    function details(when: string, duration: string, rows: string): string {
        let text = when
        for (const part of [duration, rows]) {
            if (part.length > 0)
                text += (text.length > 0 ? " · " : "") + part
        }
        return text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("History")
                font.pixelSize: 20
                font.weight: Font.Medium
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ToolButton {
                objectName: "btnCloseHistory"
                text: qsTr("Close")
                onClicked: root.close()
                Accessible.name: qsTr("Close the history")
                Accessible.onPressAction: clicked()
            }
        }

        TextField {
            id: txtHistorySearch
            objectName: "txtHistorySearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search statements")
            text: root.history.search
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextChanged: root.history.search = text
            Accessible.name: qsTr("Search the history")
        }

        RowLayout {
            Layout.fillWidth: true
            Switch {
                objectName: "swKeepHistory"
                Layout.fillWidth: true
                text: qsTr("Keep history on this device")
                checked: root.history.keep
                onToggled: root.history.keep = checked
                Accessible.name: text
                Accessible.onPressAction: root.history.keep = !root.history.keep
            }
            Button {
                objectName: "btnClearHistory"
                text: qsTr("Clear history")
                flat: true
                enabled: root.history.totalCount > 0
                onClicked: root.history.clear()
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }
        }

        ListView {
            id: list
            objectName: "lstHistory"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.history
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Statements run")

            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string statement
                required property string when
                required property string duration
                required property string rows
                objectName: "historyItem" + index
                width: ListView.view.width
                Accessible.name: statement
                Accessible.onPressAction: clicked()
                onClicked: root.chosen(index)

                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: entry.statement.replace(/\s+/g, " ")
                        font.family: root.fontFamily
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: root.details(entry.when, entry.duration, entry.rows)
                        opacity: 0.7
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: list.count === 0
                text: root.history.totalCount === 0 ? qsTr("No statements yet") : qsTr("No statement matches")
                opacity: 0.7
            }
        }
    }
}
