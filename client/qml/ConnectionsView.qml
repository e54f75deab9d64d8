pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

ScreenPage {
    id: root

    required property ConnectionsComponent screen

    objectName: "ConnectionsView"
    shown: screen.visible
    title: screen.title

    // The toolbar buttons act at touch-down.
    actions: [
        ToolbarButton {
            objectName: "btnAddConnection"
            family: "add"
            text: qsTr("Add Connection")
            actOnPress: true
            onActivated: root.screen.add()
        },
        ToolbarButton {
            objectName: "btnRefreshConnectionList"
            family: "refresh"
            text: qsTr("Refresh")
            actOnPress: true
            enabled: !root.screen.loading
            onActivated: root.screen.refresh()
        },
        ToolbarButton {
            objectName: "btnServer"
            family: "database"
            text: qsTr("Server")
            actOnPress: true
            onActivated: root.screen.openScreen("ServerDialog")
        },
        ToolbarButton {
            objectName: "btnSettings"
            family: "settings"
            text: qsTr("Settings")
            actOnPress: true
            onActivated: root.screen.openSettings()
        },
        // Ends the session; btnLogout below leaves the application.
        ToolbarButton {
            objectName: "btnLogOut"
            family: "logout"
            text: qsTr("Log out")
            actOnPress: true
            onActivated: root.screen.logout()
        },
        ToolbarButton {
            objectName: "btnLogout"
            family: "exit"
            text: qsTr("Exit")
            actOnPress: true
            onActivated: root.screen.exitApplication()
        }
    ]

    // A new window size (a phone turned) moves the rows: the confirmation would point elsewhere.
    onWidthChanged: deleteCallout.close()
    onHeightChanged: deleteCallout.close()

    // Every list reply is a new list: nothing stays selected from the one before.
    Connections {
        target: root.screen
        function onConnectionsChanged(): void {
            lstConnections.currentIndex = -1;
        }
    }

    ListView {
        id: lstConnections
        objectName: "lstConnections"

        readonly property real pullThreshold: 72
        readonly property bool pulledFarEnough: verticalOvershoot < -pullThreshold

        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        width: Math.min(parent.width - 24, 840)
        spacing: 8
        clip: true
        model: root.screen.connections
        currentIndex: -1
        boundsBehavior: Flickable.DragOverBounds
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Connections")

        ScrollIndicator.vertical: ScrollIndicator {}

        // A pull down past the threshold fetches the list again once the finger lets go.
        onDragEnded: {
            if (pulledFarEnough && !root.screen.loading)
                root.screen.refresh();
        }

        delegate: ConnectionRow {
            id: row
            width: lstConnections.width
            selected: ListView.isCurrentItem
            onSelectRequested: lstConnections.currentIndex = index
            onConnectRequested: root.screen.connectTo(index)
            onEditRequested: root.screen.edit(index)
            onRemoveRequested: button => deleteCallout.openAt(button, index)
            // The selected row grows to its full description and is kept fully in view.
            onHeightChanged: {
                if (selected)
                    lstConnections.positionViewAtIndex(index, ListView.Contain);
            }
            onSelectedChanged: {
                if (selected)
                    lstConnections.positionViewAtIndex(index, ListView.Contain);
            }
        }
    }

    Label {
        objectName: "lblPullToRefresh"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        visible: lstConnections.verticalOvershoot < -8 && !root.screen.loading
        text: lstConnections.pulledFarEnough ? qsTr("Release to refresh") : qsTr("Pull to refresh")
        opacity: 0.72
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        visible: root.screen.loading

        BusyIndicator {
            objectName: "connectionsProgress"
            Layout.alignment: Qt.AlignHCenter
            running: root.screen.loading
            Accessible.name: qsTr("Loading connections")
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Loading connections…")
            opacity: 0.72
            horizontalAlignment: Text.AlignHCenter
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        // Only a list that came and was empty says so; a failed one says that instead.
        visible: root.screen.count === 0 && !root.screen.loading && !root.screen.loadFailed

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: Icons.buttonImage("add")
            sourceSize.width: 48
            sourceSize.height: 48
            opacity: 0.6
            Accessible.ignored: true
        }
        Label {
            objectName: "lblNoConnections"
            Layout.fillWidth: true
            text: qsTr("No connections yet: add one")
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.name: text
        }
        Button {
            objectName: "btnAddFirstConnection"
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 48
            text: qsTr("Add Connection")
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: root.screen.add()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        visible: root.screen.loadFailed

        Label {
            objectName: "lblConnectionsFailed"
            Layout.fillWidth: true
            text: qsTr("The connections could not be loaded.")
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.name: text
        }
        Button {
            objectName: "btnRetryConnections"
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 48
            text: qsTr("Try again")
            Accessible.name: qsTr("Load the connections again")
            Accessible.onPressAction: clicked()
            onClicked: root.screen.refresh()
        }
    }

    // The delete confirmation, anchored at the remove button that opened it. Modal, so a press
    // outside only closes it.
    Popup {
        id: deleteCallout
        objectName: "deleteCallout"

        property int row: -1

        function openAt(button: Item, index: int): void {
            row = index;
            const overlay = Overlay.overlay;
            const below = button.mapToItem(overlay, 0, button.height);
            const w = implicitWidth;
            const h = implicitHeight;
            x = Math.max(8, Math.min(below.x + button.width - w, overlay.width - w - 8));
            y = below.y + h + 8 <= overlay.height ? below.y : Math.max(8, below.y - button.height - h);
            open();
        }

        parent: Overlay.overlay
        modal: true
        dim: false
        focus: true
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        contentItem: ColumnLayout {
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Delete connection")

            Label {
                objectName: "lblDeleteQuestion"
                Layout.maximumWidth: 260
                text: qsTr("Delete this connection?")
                wrapMode: Text.Wrap
                font.weight: Font.Medium
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8

                Button {
                    objectName: "btnNo"
                    implicitHeight: 48
                    flat: true
                    text: qsTr("No")
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: deleteCallout.close()
                }
                Button {
                    objectName: "btnYes"
                    implicitHeight: 48
                    text: qsTr("Yes")
                    Material.background: "#B3261E"
                    Material.foreground: "white"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: {
                        // A profile never stored (id 0) leaves the confirmation open, as nothing happens.
                        if (root.screen.deleteConnection(deleteCallout.row))
                            deleteCallout.close();
                    }
                }
            }
        }
    }
}
