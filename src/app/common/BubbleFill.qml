// The face of a reply bubble, behind its content, in a rounded shape of radius 16. Under "matrix"
// it is opaque: the background colour under the text colour at 0.07, the tint unused. Under the
// other palettes a translucent material (a grey wash, where the desktop offers no blur behind a
// window's own items) under the tint at 0.22, or under nothing without a tint.
import QtQuick

Item {
    id: fill
    required property var theme
    // The bubble's tint: a colour, or null for none.
    property var tint: null
    property real radius: 16

    Rectangle {
        objectName: "bubble-fill-base"
        anchors.fill: parent
        radius: fill.radius
        color: fill.theme.matrix ? fill.theme.background : Qt.rgba(0.5, 0.5, 0.5, 0.16)
    }
    Rectangle {
        objectName: "bubble-fill-over"
        anchors.fill: parent
        radius: fill.radius
        color: fill.theme.matrix ? Qt.alpha(fill.theme.text, 0.07)
             : fill.tint ? Qt.alpha(fill.tint, 0.22) : "transparent"
    }
}
