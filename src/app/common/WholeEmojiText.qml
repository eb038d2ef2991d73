// What an agent or the user wrote, read only, wrapped as `wrapMode` says and kept to
// `maximumLineCount` lines (the last one shown ends in an ellipsis where more follows), with each
// emoji of several code points drawn whole: a label draws those as pictures, which this Qt puts
// in the wrong place once the label wraps or elides, so a text box's document gives them the
// emoji font instead. Its text reads as the plain text it is. The boxes take no press, hover or
// focus: the control it stands in keeps them.
import QtQuick
import Tolvan.Common

Item {
    id: whole
    property string text
    property alias color: box.color
    property alias font: box.font
    property int wrapMode: Text.Wrap
    // None where 0.
    property int maximumLineCount: 0
    readonly property alias lineCount: box.lineCount
    readonly property alias contentHeight: box.contentHeight
    // As a label's: whether its lines leave some of the text out.
    readonly property bool truncated: box.text !== text
    // The widest line of the whole text wrapped between its words at this width: wider than it
    // where one word is.
    readonly property alias wordWrappedWidth: probe.contentWidth
    // As a label's: the whole text on one line.
    implicitWidth: probe.implicitWidth
    implicitHeight: box.implicitHeight
    // As a label's: its first line's baseline, which a row aligns on.
    baselineOffset: box.baselineOffset
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    component Box: TextEdit {
        enabled: false
        readOnly: true
        activeFocusOnPress: false
        textFormat: TextEdit.PlainText
        Accessible.ignored: true
        Component.onCompleted: EmojiText.keepWhole(textDocument)
    }
    Box {
        id: box
        width: whole.width
        wrapMode: whole.wrapMode
        text: whole.maximumLineCount > 0
              ? EmojiText.fitted(whole.text, font, width, whole.maximumLineCount, whole.wrapMode)
              : whole.text
    }
    Box {
        id: probe
        visible: false
        width: whole.width
        wrapMode: TextEdit.WordWrap
        text: whole.text
        font: box.font
    }
}
