// A space's label as the multiplexer shows it: its leading icon glyph, when it has one, in the
// theme's glyph font one point above the text size, then its name at the text size, elided when
// the label is given less room than it needs. Without that font installed the glyph would be an
// empty box, so the name shows alone.
import QtQuick
import Tolvan.Common
import Tolvan.Settings

Item {
    id: label
    required property string text
    required property var theme
    property color color: theme.text
    property int weight: Font.Normal
    readonly property var parts: Styling.splitLabel(text)
    readonly property bool showsGlyph: parts.glyph !== "" && Styling.hasFont(theme.glyphFont || "")
    readonly property real nameX: showsGlyph ? glyph.implicitWidth + 5 : 0
    implicitWidth: nameX + name.implicitWidth
    implicitHeight: Math.max(showsGlyph ? glyph.implicitHeight : 0, name.implicitHeight)

    Text {
        id: glyph
        objectName: "space-label-glyph"
        visible: label.showsGlyph
        anchors.verticalCenter: parent.verticalCenter
        text: label.parts.glyph
        font.family: label.theme.glyphFont || ""
        font.pixelSize: label.theme.textSize + 1
        color: label.color
    }
    Text {
        id: name
        objectName: "space-label-name"
        x: label.nameX
        width: Math.max(0, label.width - x)
        anchors.verticalCenter: parent.verticalCenter
        text: EmojiText.label(label.parts.name, font, width, elide)
        textFormat: EmojiText.styled(text, label.parts.name) ? Text.StyledText : Text.PlainText
        // Read out as written, not as the markup that draws it.
        Accessible.name: label.parts.name
        font.pixelSize: label.theme.textSize
        font.weight: label.weight
        color: label.color
        elide: Text.ElideRight
        // A name in a right-to-left script stays beside what stands before it.
        horizontalAlignment: Text.AlignLeft
    }
}
