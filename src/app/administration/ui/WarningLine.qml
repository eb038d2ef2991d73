// A failure or warning in place: the warning triangle and the text, wrapped, in the blocked
// colour. Shown only while it has text.
import QtQuick
import Tolvan.Common

Row {
    id: line
    required property var theme
    required property string text
    property int size: theme.textSize - 2
    property string symbol: "exclamationmark.triangle"
    property color colour: theme.blocked
    visible: text.length > 0
    spacing: 5
    Glyph {
        name: line.symbol
        color: line.colour
        font.pixelSize: line.size
    }
    Text {
        // A line a removed delegate leaves without a parent takes no width: following its own
        // implicit width there loops, as a wrapped text's implicit width follows its width.
        width: line.parent ? line.parent.width - 24 : 0
        wrapMode: Text.Wrap
        text: line.text
        color: line.colour
        font.pixelSize: line.size
    }
}
