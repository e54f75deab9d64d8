import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Ornavel

// The monitor's small chart: the selected tab's row count over the last minutes, so a spike is
// seen at a glance. Points arrive normalised (x and y from 0 to 1) from the screen.
Pane {
    id: root

    required property DatabaseMonitorComponent screen
    // A short screen (a phone on its side) keeps the grid's rows in view: a flatter chart.
    property bool compact: false

    objectName: "rowCountChart"
    padding: 8
    implicitHeight: compact ? 56 : 96
    Accessible.role: Accessible.Chart
    Accessible.name: qsTr("%1 over the last %2 minutes: now %3, at most %4")
                         .arg(screen.historyCaption).arg(5).arg(screen.historyLatest).arg(screen.historyMaximum)

    background: Rectangle {
        radius: 8
        color: root.Material.theme === Material.Dark ? Qt.lighter(root.Material.backgroundColor, 1.3)
                                                     : Qt.darker(root.Material.backgroundColor, 1.03)
        border.width: 1
        border.color: root.Material.dividerColor
    }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        // The figures keep a fixed width; the plot takes the rest.
        ColumnLayout {
            Layout.fillWidth: false
            Layout.preferredWidth: root.compact ? 128 : 104
            spacing: 0
            Label {
                objectName: "lblChartLatest"
                text: root.screen.historyLatest
                font.pixelSize: root.compact ? 20 : 28
                font.weight: Font.Medium
                color: root.Material.accent
            }
            Label {
                Layout.fillWidth: true
                text: root.screen.historyCaption
                opacity: 0.75
                wrapMode: Text.Wrap
                maximumLineCount: root.compact ? 1 : 2
                elide: Text.ElideRight
            }
            Label {
                visible: !root.compact
                text: qsTr("max %1").arg(root.screen.historyMaximum)
                opacity: 0.6
                font.pixelSize: 12
            }
        }

        Item {
            id: plot
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The points in this plot's pixels; reading historyPoints makes it follow each sample.
            readonly property var path: root.screen.historyPoints && root.screen.historyPath(width, height - 2)

            // The baseline and the top line (the maximum), so the curve has a frame of reference.
            Rectangle {
                width: parent.width
                height: 1
                y: parent.height - 1
                color: root.Material.dividerColor
            }
            Rectangle {
                width: parent.width
                height: 1
                color: root.Material.dividerColor
                opacity: 0.5
            }

            Shape {
                objectName: "chartShape"
                anchors.fill: parent
                anchors.topMargin: 1

                ShapePath {
                    strokeColor: root.Material.accent
                    strokeWidth: 2
                    fillColor: "transparent"
                    joinStyle: ShapePath.RoundJoin
                    capStyle: ShapePath.RoundCap

                    PathPolyline {
                        path: plot.path
                    }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: root.screen.historyPoints.length < 2
                text: qsTr("Collecting samples…")
                opacity: 0.6
            }
        }
    }
}
