pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

// The search bar above a grid: a column chooser, the filter text and a clear button. It only
// draws the C++ bar; every keystroke goes to it and filters at once.
RowLayout {
    id: root

    required property DatagridSearchBar bar

    spacing: 4

    Connections {
        target: root.bar
        function onClosePopupRequested() {
            btnFilter.popup.close()
        }
    }

    ChooserButton {
        id: btnFilter
        objectName: "btnFilter"
        listName: "lstGridColumnsList"
        Layout.preferredWidth: Math.min(implicitWidth, 160)
        label: root.bar.Selected_Column >= 0 ? root.bar.selectedColumnHeader : qsTr("Column")
        entries: root.bar.columns
        selectedIndex: root.bar.Selected_Column
        onChosen: index => {
            root.bar.chooseColumn(index)
            btnFilter.accept(index)
        }
        Accessible.name: qsTr("Filter column: %1").arg(label)
    }

    TextField {
        id: txtColumnFilter
        objectName: "txtColumnFilter"
        Layout.fillWidth: true
        Layout.minimumWidth: 80
        text: root.bar.text
        placeholderText: root.bar.Selected_Column >= 0 ? qsTr("Filter %1").arg(root.bar.selectedColumnHeader)
                                                        : qsTr("Choose a column to filter")
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: root.bar.text = text
        Accessible.name: qsTr("Filter text")
    }

    Button {
        id: btnClear
        objectName: "btnClear"
        flat: true
        implicitHeight: 48
        text: qsTr("Clear")
        onClicked: root.bar.clear()
        Accessible.name: qsTr("Clear filter")
        Accessible.onPressAction: clicked()
    }
}
