// The icon of an agent kind: the icon font's glyph for Claude Code and Codex where that font is
// installed, else the kind's symbol, at the text size plus `delta`. It takes the colour it is
// given (the surrounding text's).
import QtQuick
import Tolvan.Settings

Item {
    id: icon
    required property string kind
    required property var theme
    property real delta: 0
    property color color: theme.text
    readonly property var face: Styling.agentIcon(kind, theme.textSize, delta)
    implicitWidth: face.glyph !== "" ? glyphText.implicitWidth : symbol.implicitWidth
    implicitHeight: face.glyph !== "" ? glyphText.implicitHeight : symbol.implicitHeight

    Text {
        id: glyphText
        objectName: "agent-icon-glyph"
        visible: icon.face.glyph !== ""
        text: icon.face.glyph
        font.family: icon.face.font
        font.pixelSize: icon.face.size
        color: icon.color
    }
    Glyph {
        id: symbol
        objectName: "agent-icon-symbol"
        visible: icon.face.glyph === ""
        name: icon.face.symbol
        font.pixelSize: icon.face.size
        color: icon.color
    }
}
