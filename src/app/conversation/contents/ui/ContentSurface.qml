// The surface content rows stand out on: the message bubbles' own surface (their fill and corner
// radius), tinted or plain, with their edge, padded around what it holds.
import QtQuick
import QtQuick.Window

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
    radius: theme.messageCornerRadius
    // The tint lies over the surface, as a tinted bubble's does.
    function over(top, bottom) {
        const a = top.a + bottom.a * (1 - top.a)
        if (a <= 0)
            return Qt.rgba(0, 0, 0, 0)
        const mix = (t, b) => (t * top.a + b * bottom.a * (1 - top.a)) / a
        return Qt.rgba(mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a)
    }
    color: tint.a > 0 ? over(tint, theme.rowFill) : theme.rowFill
    // The bubbles' hairline in its top colour (a border takes no gradient), at least a device
    // pixel wide, its colour thinned to match; none while the theme turns the edge off.
    readonly property real thin: theme.messageEdge ? theme.messageEdgeWidth : 0
    readonly property real stroke: Math.max(thin, 1 / Math.max(1, Screen.devicePixelRatio))
    border.width: thin > 0 ? stroke : 0
    border.color: Qt.rgba(theme.messageEdgeTop.r, theme.messageEdgeTop.g, theme.messageEdgeTop.b,
                          theme.messageEdgeTop.a * thin / stroke)
    Item {
        id: holder
        x: surface.hPad
        y: surface.vPad
        width: surface.innerWidth
        height: childrenRect.height
    }
}
