// Where a dragged pane would land on a cell: the half of the cell at the zone's edge, or all of
// it for the centre, tinted in the accent. It never takes the pointer.
import QtQuick

Rectangle {
    id: lit
    property string zone: ""
    property color accent: "steelblue"
    // The cell's size, set by the drop target.
    required property real areaWidth
    required property real areaHeight

    x: zone === "right" ? areaWidth / 2 : 0
    y: zone === "bottom" ? areaHeight / 2 : 0
    width: zone === "left" || zone === "right" ? areaWidth / 2 : areaWidth
    height: zone === "top" || zone === "bottom" ? areaHeight / 2 : areaHeight
    radius: 8
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.4)
    border.width: 1.5
    border.color: accent
    // It springs between zones only while shown: hidden, it follows its cell's size at once
    // (a divider drag resizes every cell of a column at each pointer event).
    Behavior on x { enabled: lit.visible; SpringAnimation { spring: 6; damping: 0.85 } }
    Behavior on y { enabled: lit.visible; SpringAnimation { spring: 6; damping: 0.85 } }
    Behavior on width { enabled: lit.visible; SpringAnimation { spring: 6; damping: 0.85 } }
    Behavior on height { enabled: lit.visible; SpringAnimation { spring: 6; damping: 0.85 } }
}
