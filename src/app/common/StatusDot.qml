// An agent's or space's status as a small coloured dot.
import QtQuick

Rectangle {
    required property color tint
    width: 8
    height: 8
    radius: 4
    color: tint
}
