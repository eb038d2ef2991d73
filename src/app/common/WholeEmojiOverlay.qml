// Over a label that shows what an agent or the user wrote: where its text holds an emoji of
// several code points, a box that draws the text whole in the label's place, with the label's
// colour, font, wrapping and lines. The label (its text set empty meanwhile, since it would
// draw the emoji's pieces in colour whatever its own colour) keeps its room and is what is read
// out; the box stands only where it is needed.
import QtQuick
import Tolvan.Common

Loader {
    id: over
    required property Text label
    // What the label shows.
    property string text
    // The box's name, for what looks for it.
    property string boxName
    readonly property WholeEmojiText box: item as WholeEmojiText
    active: EmojiText.styled(EmojiText.label(text, label.font), text)
    width: label.width
    sourceComponent: WholeEmojiText {
        Accessible.ignored: true
    }
    Binding { target: over.box; property: "objectName"; value: over.boxName; when: over.box !== null }
    Binding { target: over.box; property: "text"; value: over.text; when: over.box !== null }
    Binding { target: over.box; property: "color"; value: over.label.color; when: over.box !== null }
    Binding { target: over.box; property: "font"; value: over.label.font; when: over.box !== null }
    Binding { target: over.box; property: "wrapMode"; value: over.label.wrapMode; when: over.box !== null }
    Binding { target: over.box; property: "maximumLineCount"; value: over.label.maximumLineCount; when: over.box !== null }
}
