pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// The scrolling tab strip of the monitor and its detail view: one tab per header entry, the
// screen's selected tab shown as current, a tab press handed to the screen.
Flickable {
    id: root

    required property TabbedScreenComponent screen
    property alias tabBarName: tabBar.objectName
    // What a screen reader calls the strip: which kind of screens its tabs open.
    property string tabsDescription: qsTr("Tabs")

    objectName: "headerscroller"
    implicitHeight: tabBar.implicitHeight
    contentWidth: tabBar.width
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: tabsDescription

    ScrollIndicator.horizontal: ScrollIndicator {}

    Connections {
        target: root.screen
        function onTabsScrolledToStart() { root.contentX = 0 }
        function onSelectedTabChanged() { tabBar.currentIndex = root.screen.selectedTab }
    }

    TabBar {
        id: tabBar
        width: Math.max(root.width, contentWidth)
        currentIndex: root.screen.selectedTab
        Accessible.name: root.tabsDescription

        Repeater {
            model: root.screen.tabCaptions

            TabButton {
                required property string modelData
                required property int index
                objectName: "tab" + index
                text: modelData
                width: Math.max(120, implicitWidth)
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.screen.selectTab(index)
            }
        }
    }
}
