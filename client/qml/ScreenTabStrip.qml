pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ornavel

// The scrolling tab strip of the three tabbed screens: one tab per header entry, the screen's
// selected tab shown as current and scrolled into view, a tab press handed to the screen. Hidden
// while there are no tabs.
Flickable {
    id: root

    required property TabbedScreenComponent screen
    property alias tabBarName: tabBar.objectName
    // What a screen reader calls the strip: which kind of screens its tabs open.
    property string tabsDescription: qsTr("Tabs")

    objectName: "headerscroller"
    visible: tabBar.count > 0
    implicitHeight: tabBar.implicitHeight
    contentWidth: tabBar.width
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: tabsDescription

    ScrollIndicator.horizontal: ScrollIndicator {}

    onWidthChanged: showCurrentTab()

    // Brings the current tab wholly into view, scrolling as little as it takes.
    function showCurrentTab(): void {
        const tab = tabBar.itemAt(tabBar.currentIndex)
        if (!tab)
            return
        if (tab.x < contentX)
            contentX = tab.x
        else if (tab.x + tab.width > contentX + width)
            contentX = Math.min(tab.x + tab.width - width, contentWidth - width)
    }

    Connections {
        target: root.screen
        function onSelectedTabChanged(): void {
            tabBar.currentIndex = root.screen.selectedTab
            showTabTimer.restart()
        }
        // New tabs start at the left, whichever tab the screen keeps selected.
        function onScrollTabsToStart(): void {
            showTabTimer.stop()
            root.contentX = 0
        }
    }

    // After the strip has laid out the current tab.
    Timer {
        id: showTabTimer
        interval: 0
        onTriggered: root.showCurrentTab()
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
