// A cell's reply area while its pane is neither focused nor waiting: the composer's box with the
// line its editor would show (the draft's first line, else the placeholder) and the send button's
// face, a handful of plain items where the full reply area has hundreds. A click, the keyboard
// arriving by Tab, or a key typed into it opens the full one; the typed text goes to the pane's
// draft through the canvas, so a key typed before the full area takes the keyboard is kept.
// Layout and bindings only.
import QtQuick

Rectangle {
    id: light
    objectName: "light-reply"
    property var theme
    property string text: ""
    property bool placeholder: true
    property bool more: false
    property bool canSend: false
    // Asked whether the send face stands beside the line (width, text size, the face's width);
    // without it, it does.
    property var fits: null
    readonly property bool beside: fits === null || fits(width, theme.textSize, send.width)
    // The user reached for the area (click, Tab or a key): its full form is wanted.
    signal opened()
    // A key's text, for the pane's draft; returns nothing, the canvas decides what it keeps.
    signal typed(string text)

    activeFocusOnTab: true
    implicitHeight: beside ? send.height + 20 : line.implicitHeight + send.height + 26
    radius: 12
    color: theme.matrix ? Qt.rgba(0.5, 0.5, 0.5, 0.07) : Qt.rgba(0.5, 0.5, 0.5, 0.12)
    border.color: activeFocus ? Qt.rgba(0.5, 0.5, 0.5, 0.45) : Qt.rgba(0.5, 0.5, 0.5, 0.2)

    onActiveFocusChanged: if (activeFocus) light.opened()
    Keys.onPressed: function(event) {
        if (event.text.length > 0 && !(event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
            light.typed(event.text)
            event.accepted = true
        }
    }

    Text {
        id: line
        objectName: "light-reply-text"
        x: 14
        y: light.beside ? (light.height - height) / 2 : 10
        width: (light.beside ? send.x - 10 : light.width - 14) - x
        text: light.text + (light.more ? " …" : "")
        color: light.placeholder ? light.theme.faint : light.theme.text
        font.pixelSize: light.theme.textSize
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    // The send button's face: the same words and shape, dimmed while there is nothing to send.
    Rectangle {
        id: send
        objectName: "light-reply-send"
        x: light.width - 14 - width
        y: light.beside ? (light.height - height) / 2 : line.y + line.height + 6
        width: sendLabel.implicitWidth + 24
        height: sendLabel.implicitHeight + 12
        radius: 4
        color: Qt.rgba(0.5, 0.5, 0.5, light.canSend ? 0.3 : 0.15)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        Text {
            id: sendLabel
            anchors.centerIn: parent
            text: "Send"
            color: light.theme.text
            opacity: light.canSend ? 1 : 0.45
            font.pixelSize: light.theme.textSize
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: light.opened()
    }
}
