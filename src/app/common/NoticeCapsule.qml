// One notice in a capsule: monospaced text that wraps rather than growing past 640 points, on the
// window's background with a thin accent outline. No text: nothing shown and no space taken.
import QtQuick

Item {
    id: capsule
    property string text: ""
    required property var theme
    property color outline: theme.accent
    visible: text.length > 0
    implicitWidth: visible ? Math.min(label.implicitWidth + 24, 640) + 24 : 0
    implicitHeight: visible ? label.implicitHeight + 16 + 24 : 0

    Rectangle {
        anchors.fill: parent
        anchors.margins: 12
        radius: 12
        color: capsule.theme.background
        border.width: 1
        border.color: Qt.rgba(capsule.outline.r, capsule.outline.g, capsule.outline.b, 0.5)
        Text {
            id: label
            x: 12
            y: 8
            width: Math.min(implicitWidth, 640 - 24)
            text: capsule.text
            color: capsule.theme.text
            font.family: capsule.theme.monoFont || "monospace"
            font.pixelSize: capsule.theme.textSize
            wrapMode: Text.Wrap
        }
    }
}
