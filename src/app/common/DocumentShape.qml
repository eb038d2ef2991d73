pragma ComponentBehavior: Bound
// A page with a few lines of text, drawn from rectangles so it needs no glyph of any font: the
// picture of a file that is not an image.
import QtQuick

Item {
    id: page
    property color tint: "white"
    implicitWidth: 14
    implicitHeight: 18
    Rectangle {
        anchors.fill: parent
        radius: 2
        color: "transparent"
        border.color: page.tint
        border.width: 1.5
    }
    Column {
        x: 3
        y: 5
        spacing: 2
        Repeater {
            model: [8, 8, 5]
            Rectangle { required property int modelData; width: modelData; height: 1.5; color: page.tint }
        }
    }
}
