// An agent's or space's status as a small filled circle, as big as the window's text size less
// five points, so the dots grow and shrink with the text beside them.
import QtQuick
import Tolvan.Common

Item {
    id: dot
    required property color tint
    property var theme: AppWindow.theme
    readonly property real size: Math.max(2, (dot.theme && dot.theme.textSize ? dot.theme.textSize : 13) - 5)
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Rectangle {
        objectName: "status-dot-circle"
        anchors.centerIn: parent
        width: Math.min(dot.width, dot.height)
        height: width
        radius: width / 2
        color: dot.tint
    }
}
