// The next-needs-you capsule: how many agents wait, and a jump to the next of them.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

AbstractButton {
    id: button
    objectName: "next-needs-you"
    property var theme: window.theme
    property var face: window.next
    property int count: window.needsYou
    readonly property color base: theme.matrix ? theme.text : (theme.isLight ? "black" : "white")
    Accessible.name: face.label
    ToolTip.visible: hovered
    ToolTip.text: face.help
    implicitWidth: Math.max(30, row.implicitWidth + 12) + 2 * face.sidePadding
    implicitHeight: 30
    onClicked: window.goNext()

    background: Rectangle {
        radius: height / 2
        color: count > 0 ? Qt.rgba(pulse.blocked.r, pulse.blocked.g, pulse.blocked.b, 0.22)
                         : Qt.rgba(button.base.r, button.base.g, button.base.b, 0.07)
        border.width: 1
        border.color: count > 0 ? Qt.rgba(pulse.blocked.r, pulse.blocked.g, pulse.blocked.b, 0.35)
                                : Qt.rgba(button.base.r, button.base.g, button.base.b, 0.10)
        QtObject { id: pulse; property color blocked: button.theme.blocked }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Glyph {
                name: face.symbol
                font.pixelSize: theme.textSize
                color: count > 0 ? theme.blocked : theme.secondary
            }
            Text {
                visible: face.showsCount
                text: count
                font.pixelSize: theme.textSize
                font.bold: true
                color: theme.blocked
            }
        }
    }
    // A pulse on every change of the count.
    onCountChanged: bump.restart()
    SequentialAnimation {
        id: bump
        NumberAnimation { target: button; property: "scale"; to: 1.04; duration: 120; easing.type: Easing.InOutCubic }
        NumberAnimation { target: button; property: "scale"; to: 1.0; duration: 500; easing.type: Easing.OutBack }
    }
}
