// The round button at the conversation's top corner that switches the pane to its live terminal
// and back (Ctrl+T does the same). Layout and bindings only.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

Row {
    id: toggles
    property var theme: window.theme
    property string machine: ""
    property string pane: ""
    property bool showsTerminalToggle: true
    readonly property var face: replyArea.terminalToggle(terminal.shown)
    padding: 12
    // Clear of the live terminal's frame below the pane's line.
    topPadding: 4
    spacing: 8

    RoundButton {
        objectName: "terminal-toggle"
        visible: toggles.showsTerminalToggle
        width: 36
        height: 36
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: toggles.face.label
        Accessible.name: toggles.face.label
        contentItem: Glyph {
            name: toggles.face.symbol
            color: toggles.theme.text
            font.pixelSize: toggles.theme.textSize + 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: terminal.toggle()
    }
}
