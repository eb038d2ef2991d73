// A space's label as the multiplexer shows it: its leading icon glyph, when it has one, in the
// theme's glyph font one point above the text size, then its name at the text size. Without that
// font installed the glyph would be an empty box, so the name shows alone.
import QtQuick
import Tolvan.Styling

Row {
    id: label
    property string text
    property var theme
    property color color: theme.text
    readonly property var parts: Styling.splitLabel(text)
    spacing: 5

    Text {
        objectName: "space-label-glyph"
        visible: label.parts.glyph !== "" && Styling.hasFont(label.theme.glyphFont || "")
        anchors.verticalCenter: parent.verticalCenter
        text: label.parts.glyph
        font.family: label.theme.glyphFont || ""
        font.pixelSize: label.theme.textSize + 1
        color: label.color
    }
    Text {
        objectName: "space-label-name"
        anchors.verticalCenter: parent.verticalCenter
        text: label.parts.name
        font.pixelSize: label.theme.textSize
        color: label.color
    }
}
