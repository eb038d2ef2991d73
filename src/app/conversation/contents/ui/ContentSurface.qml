// The surface content rows stand out on: a rounded message surface, tinted or plain, with its
// edge, padded around what it holds.
import QtQuick

Rectangle {
    id: surface
    required property var theme
    property color tint: "transparent"
    property real hPad: 16 * theme.textSize / 13
    property real vPad: 12 * theme.textSize / 13
    default property alias content: holder.data
    readonly property real innerWidth: width - 2 * hPad
    implicitWidth: holder.childrenRect.width + 2 * hPad
    implicitHeight: holder.childrenRect.height + 2 * vPad
    radius: 10
    color: tint.a > 0 ? tint : Qt.rgba(0.5, 0.5, 0.5, theme.isLight ? 0.07 : 0.1)
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    border.width: 1
    Item {
        id: holder
        x: surface.hPad
        y: surface.vPad
        width: surface.innerWidth
        height: childrenRect.height
    }
}
