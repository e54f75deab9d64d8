import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: qsTr("Ornavel")

    // The user's choice of light, dark or the device's look, applied as soon as it is made.
    Material.theme: ORNAVEL.appearance.materialTheme
    Material.primary: Material.Indigo
    Material.accent: Material.Teal

    // The main container: every screen is added to it and every message box is centred over it.
    Item {
        id: globalcontainer
        objectName: "globalcontainer"
        anchors.fill: parent
        Component.onCompleted: ORNAVEL.containerCreated(globalcontainer)
    }

    // While a request is under way the screens take no input, so nothing is sent twice.
    Rectangle {
        id: busyShade
        objectName: "busyShade"
        anchors.fill: parent
        z: 1000
        visible: ORNAVELMODEL.showbusycursor && !ORNAVELMODEL.busyShadeLifted
        color: Material.theme === Material.Dark ? "#66000000" : "#33000000"

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }

        BusyIndicator {
            id: busyIndicator
            objectName: "busyIndicator"
            anchors.centerIn: parent
            width: 64
            height: 64
            running: busyShade.visible
            Accessible.name: qsTr("Working")
        }
    }
}
